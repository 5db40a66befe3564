/* libcurl, loaded when the first URL is opened instead of with the host.
 * A program that only plays local files then never maps libcurl and the
 * thirty-odd libraries it depends on (TLS, Kerberos, LDAP, SSH, IDN...),
 * which cost every process several milliseconds of start-up. The calls the
 * URL source makes go through the table below. Owns the loaded library,
 * which stays loaded for the life of the process: curl's global state is
 * set up once and never torn down. Called by url_source.cpp and
 * url_transfer.cpp. */
#ifndef BASS_URL_CURL_LIBRARY_H
#define BASS_URL_CURL_LIBRARY_H

#include <curl/curl.h>

#include <string>

struct CurlLibrary {
  void *handle; /* from dlopen */
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_pause) easy_pause;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_multi_wakeup) multi_wakeup;
  decltype(&curl_multi_cleanup) multi_cleanup;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_free) free;
};

/* The library under `soname` with every call above found in it, or null
 * with why in *reason (not found, a call missing, or too old a libcurl).
 * Loads it and does not set up curl's global state. A library found
 * incomplete is unloaded again. */
const CurlLibrary *CurlLibraryLoad(const char *soname, std::string *reason);

/* Unloads what CurlLibraryLoad gave (null does nothing). */
void CurlLibraryUnload(const CurlLibrary *curl);

/* The process's libcurl, loaded and globally initialized on the first call
 * (thread-safe); null, with why in *reason, when either failed. Every later
 * call gives the same answer. */
const CurlLibrary *CurlLibraryShared(std::string *reason);

#endif
