/* Loading libcurl on demand (see curl_library.h). */
#include "curl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <new>

namespace {

// The versioned soname, so the loader picks the runtime library without needing a development
// link.
constexpr const char *kCurlSoname = "libcurl.so.4";

/* Looks up `name` into `slot`; false when the library lacks it. */
template <typename Function>
bool Find(void *handle, const char *name, Function *slot, std::string *missing) {
  *slot = reinterpret_cast<Function>(dlsym(handle, name));
  // Only the first absent symbol is kept, so the error names one function, the earliest in the
  // lookup order.
  if (!*slot && missing->empty()) *missing = name;
  return *slot != nullptr;
}

}  // namespace

const CurlLibrary *CurlLibraryLoad(const char *soname, std::string *reason) {
  // RTLD_NOW resolves every symbol at load, so a broken dependency fails here rather than at a
  // later call; RTLD_LOCAL keeps libcurl's symbols out of the global namespace.
  void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror can return null, in which case the message falls back to the soname.
    const char *why = dlerror();
    *reason = std::string("libcurl could not be loaded: ") + (why ? why : soname);
    return nullptr;
  }
  auto *curl = new (std::nothrow) CurlLibrary{};
  std::string missing;
  bool found = curl != nullptr;
  if (found) {
    CurlLibrary &c = *curl;
    // Combined with &= rather than &&, so every lookup still runs after a miss and the record is
    // filled as far as the library allows.
    found &= Find(handle, "curl_global_init", &c.global_init, &missing);
    found &= Find(handle, "curl_easy_init", &c.easy_init, &missing);
    found &= Find(handle, "curl_easy_setopt", &c.easy_setopt, &missing);
    found &= Find(handle, "curl_easy_getinfo", &c.easy_getinfo, &missing);
    found &= Find(handle, "curl_easy_pause", &c.easy_pause, &missing);
    found &= Find(handle, "curl_easy_strerror", &c.easy_strerror, &missing);
    found &= Find(handle, "curl_easy_cleanup", &c.easy_cleanup, &missing);
    found &= Find(handle, "curl_multi_init", &c.multi_init, &missing);
    found &= Find(handle, "curl_multi_add_handle", &c.multi_add_handle, &missing);
    found &= Find(handle, "curl_multi_remove_handle", &c.multi_remove_handle, &missing);
    found &= Find(handle, "curl_multi_perform", &c.multi_perform, &missing);
    found &= Find(handle, "curl_multi_info_read", &c.multi_info_read, &missing);
    found &= Find(handle, "curl_multi_poll", &c.multi_poll, &missing);
    found &= Find(handle, "curl_multi_wakeup", &c.multi_wakeup, &missing);
    found &= Find(handle, "curl_multi_cleanup", &c.multi_cleanup, &missing);
    found &= Find(handle, "curl_url", &c.url, &missing);
    found &= Find(handle, "curl_url_set", &c.url_set, &missing);
    found &= Find(handle, "curl_url_get", &c.url_get, &missing);
    found &= Find(handle, "curl_url_cleanup", &c.url_cleanup, &missing);
    found &= Find(handle, "curl_free", &c.free, &missing);
  }
  if (curl) curl->handle = handle;
  if (!found) {
    *reason = curl ? "libcurl is too old: it lacks " + missing : std::string("out of memory");
    delete curl;
    dlclose(handle);
    return nullptr;
  }
  return curl;
}

// Accepts null, so a failed load can be passed straight in.
void CurlLibraryUnload(const CurlLibrary *curl) {
  if (!curl) return;
  dlclose(curl->handle);
  delete curl;
}

const CurlLibrary *CurlLibraryShared(std::string *reason) {
  static std::once_flag once;
  static const CurlLibrary *loaded = nullptr; /* kept even when its global set-up failed */
  static const CurlLibrary *shared = nullptr;
  static std::string why;
  // Runs once for the process; a failure is not retried, and every later caller gets the same
  // outcome.
  std::call_once(once, [] {
    loaded = CurlLibraryLoad(kCurlSoname, &why);
    if (loaded && loaded->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      why = "libcurl could not be initialized";
    else
      shared = loaded;
  });
  // The reason is written only on failure, and only when the caller passed somewhere to put it.
  if (!shared && reason) *reason = why;
  return shared;
}
