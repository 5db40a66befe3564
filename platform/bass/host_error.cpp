/* The per-thread error code: what ReportError (slot 0) sets and what
 * BASS_ErrorGetCode reads back, the system's or the server's reason that
 * came with the last error (BASS_ErrorGetReason), plus the English meaning of
 * each code for programs that print it. Every other host file sets the code
 * through HostReportError or HostReportErrorReason; nothing here is shared
 * between threads. */
#include <string>

#include "host_internal.h"

namespace {
thread_local int32_t lastError = HOST_OK;
thread_local std::string lastReason;

struct ErrorText {
  int32_t code;
  const char *text;
};

constexpr ErrorText kErrorTexts[] = {
    {HOST_OK, "no error"},
    {HOST_ERROR_MEMORY, "out of memory"},
    {HOST_ERROR_FILEOPEN, "the file could not be opened"},
    {BASS_ERROR_DRIVER, "the output device could not be used"},
    {HOST_ERROR_HANDLE, "not a valid handle"},
    {HOST_ERROR_POSITION, "position beyond the end"},
    {BASS_ERROR_FORMAT, "the output device refused the sample format"},
    {BASS_ERROR_INIT, "the output device has not been initialized (BASS_Init)"},
    {HOST_ERROR_SSL, "TLS is not available or failed"},
    {BASS_ERROR_ALREADY, "already initialized, paused or playing"},
    {HOST_ERROR_ILLTYPE, "an illegal type was given"},
    {HOST_ERROR_ILLPARAM, "an illegal parameter was given"},
    {BASS_ERROR_DEVICE, "no such output device, or it could not be opened"},
    {BASS_ERROR_NOPLAY, "the channel is not playing"},
    {HOST_ERROR_NONET, "no connection could be made"},
    {HOST_ERROR_NOTAVAIL, "the requested data or mode is not available"},
    {HOST_ERROR_DECODE, "the channel is (or is not) a decoding channel, as the call needs"},
    {HOST_ERROR_TIMEOUT, "the connection timed out"},
    {HOST_ERROR_FILEFORM, "not a file format that can be played"},
    {HOST_ERROR_VERSION, "the plug-in needs another host version"},
    {HOST_ERROR_ENDED, "the channel has ended"},
    {HOST_ERROR_PROTOCOL, "the server answered with an error or an unusable response"},
};
}  // namespace

void VARDEK_CALL HostReportError(int32_t code) {
  lastError = code;
  lastReason.clear();
}

void HostReportErrorReason(int32_t code, const std::string &reason) {
  lastError = code;
  lastReason = reason;
}

extern "C" int32_t VARDEK_CALL BASS_ErrorGetCode(void) { return lastError; }

extern "C" const char *VARDEK_CALL BASS_ErrorGetReason(void) { return lastReason.c_str(); }

extern "C" const char *VARDEK_CALL BASS_ErrorGetText(int32_t code) {
  for (const ErrorText &entry : kErrorTexts)
    if (entry.code == code) return entry.text;
  return "unknown error";
}
