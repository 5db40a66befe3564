/* The transfer thread of a URL file: one libcurl multi handle per source,
 * driving one easy handle at a time, so never more than one request is in
 * flight. It starts a request whenever the reader asks for a new one
 * (UrlSource::generation), turns the final response's headers into length
 * and range support, appends body bytes to the window, pauses the transfer
 * while the window is full, hands the bytes to the download procedure, and
 * gives up a transfer that stalls longer than the timeout.
 *
 * A transfer that ends before the file's end (closed, reset, stalled, a 5xx
 * answer) is resumed where the window ends: with "Range: bytes=N-" where the
 * server serves ranges, else from the top, reading through to N. Every answer
 * after the first must describe the same file: a 206 starting where asked
 * with a Content-Range that agrees with its Content-Length, the same length,
 * the same ETag (or Last-Modified) as the first answer; anything else fails
 * the download for good rather than splice two files. After a failed request
 * at most kMaxRetries + 1 more follow: the first at once when the failed one
 * had brought at least kSteadyBytes new bytes, the others after waits of
 * 1/16, 1/8, 1/4 and 1/2 of the timeout. A request that brings new bytes
 * resets the count. No request starts earlier than the wait that follows a
 * failed one, whoever asks for it.
 *
 * Owns the curl handles; borrows the UrlSource, whose shared fields it
 * touches only under its lock. Called by url_source.cpp. */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "url_source_internal.h"

namespace {

enum class Room { Ready, Wait, NoMemory };

constexpr int kMaxRetries = 4;
constexpr uint64_t kSteadyBytes = 64u << 10;

/* The wait before the next request after `failures` failed ones in a row
 * (1 to kMaxRetries): 1/16 of the timeout, doubling. */
UrlClock::duration Backoff(const UrlSource *s, int failures) {
  uint64_t ms = (uint64_t(s->timeoutMs) << (failures - 1)) / 16;
  return std::chrono::milliseconds(std::max<uint64_t>(ms, 1));
}

/* The ring's size: the window, or the file when it is shorter. */
uint64_t WindowCapacity(const UrlSource *s) {
  uint64_t cap = s->windowBytes;
  if (s->total != UINT64_MAX && s->total > s->offset) cap = std::min(cap, s->total - s->offset);
  return std::max<uint64_t>(cap, 1);
}

/* Under the lock: makes room for `count` more bytes, forgetting what lies
 * more than half a window behind the reader. Wait when the reader still has
 * bytes ahead of it that fill the window. */
Room MakeRoom(UrlSource *s, size_t count) {
  UrlWindow &w = s->window;
  if (w.ring.empty() && !WindowReserve(w, WindowCapacity(s))) return Room::NoMemory;
  if (WindowRoom(w) >= count) return Room::Ready;
  uint64_t behind = s->position - w.start;
  WindowDropBefore(w, s->position - std::min<uint64_t>(behind, w.ring.size() / 2));
  if (WindowRoom(w) >= count) return Room::Ready;
  if (s->position < w.end) return Room::Wait;
  WindowDropBefore(w, s->position);
  if (WindowRoom(w) >= count) return Room::Ready;
  return WindowReserve(w, count) ? Room::Ready : Room::NoMemory; /* a chunk larger than the window */
}

bool Superseded(const UrlSource *s) { return s->stop || s->generation != s->activeGeneration; }

void EndDownloadProc(UrlSource *s) {
  if (s->procEnded) return;
  s->procEnded = true;
  if (s->proc) s->proc(nullptr, 0, s->user);
}

/* The download procedure sees the body in order from `offset`: the part of
 * each chunk that continues what it has seen so far. */
void DeliverToProc(UrlSource *s, uint64_t at, const char *data, size_t count) {
  if (!s->proc || s->procEnded || at > s->procNext || at + count <= s->procNext) return;
  size_t from = static_cast<size_t>(s->procNext - at);
  s->proc(data + from, static_cast<uint32_t>(count - from), s->user);
  s->procNext = at + count;
}

size_t OnBody(char *data, size_t size, size_t items, void *user) {
  auto *s = static_cast<UrlSource *>(user);
  size_t count = size * items;
  uint64_t at = s->incoming;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    if (Superseded(s)) return 0;
    UrlWindow &w = s->window;
    size_t skip = static_cast<size_t>(std::min<uint64_t>(count, w.end - at));
    if (skip < count) {
      Room room = MakeRoom(s, count - skip);
      if (room == Room::Wait) {
        s->paused = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      if (room == Room::NoMemory) {
        s->statusError = HOST_ERROR_MEMORY;
        return 0;
      }
      WindowAppend(w, reinterpret_cast<const uint8_t *>(data) + skip, count - skip);
      s->gained += count - skip;
      s->peakHeld = std::max(s->peakHeld, WindowHeld(w));
    }
    s->incoming = at + count;
    s->lastProgress = UrlClock::now();
    s->changed.notify_all();
  }
  DeliverToProc(s, at, data, count);
  return count;
}

/* Under the lock: marks the answer unusable, with `reason`. */
bool Refuse(UrlSource *s, int32_t error, std::string reason) {
  s->statusError = error;
  s->statusReason = std::move(reason);
  return false;
}

std::string Number(uint64_t value) { return value == UINT64_MAX ? "unknown" : std::to_string(value); }

/* Under the lock: false when an answer after the first describes another
 * file than the first did (length, ETag, Last-Modified). */
bool SameFile(UrlSource *s, uint64_t total) {
  const UrlResponse &r = s->response;
  if (!s->identityKnown) {
    s->identityKnown = true;
    s->identityEtag = r.etag;
    s->identityModified = r.lastModified;
    return true;
  }
  if (s->total != UINT64_MAX && total != UINT64_MAX && total != s->total)
    return Refuse(s, HOST_ERROR_PROTOCOL,
                  "the file changed on the server: its length went from " + Number(s->total) + " to " + Number(total));
  if (!s->identityEtag.empty() && r.etag != s->identityEtag)
    return Refuse(s, HOST_ERROR_PROTOCOL,
                  "the file changed on the server: ETag " + s->identityEtag + " became " + (r.etag.empty() ? "none" : r.etag));
  if (s->identityEtag.empty() && !s->identityModified.empty() && r.lastModified != s->identityModified)
    return Refuse(s, HOST_ERROR_PROTOCOL,
                  "the file changed on the server: Last-Modified " + s->identityModified + " became " +
                      (r.lastModified.empty() ? "none" : r.lastModified));
  return true;
}

/* Under the lock: a 206 must start where it was asked to, and its
 * Content-Range must agree with its Content-Length. */
bool PartFits(UrlSource *s) {
  const UrlResponse &r = s->response;
  if (!r.hasContentRange || r.rangeFirst == UINT64_MAX)
    return Refuse(s, HOST_ERROR_PROTOCOL, "206 Partial Content without a usable Content-Range");
  uint64_t from = s->sentRange ? s->sentFrom : 0;
  if (r.rangeFirst != from)
    return Refuse(s, HOST_ERROR_PROTOCOL,
                  "asked for bytes from " + std::to_string(from) + ", the server sent bytes from " + std::to_string(r.rangeFirst));
  if (r.contentLength != UINT64_MAX && r.contentLength != r.rangeLast - r.rangeFirst + 1)
    return Refuse(s, HOST_ERROR_PROTOCOL,
                  "Content-Length " + std::to_string(r.contentLength) + " disagrees with Content-Range bytes " +
                      std::to_string(r.rangeFirst) + "-" + std::to_string(r.rangeLast));
  return true;
}

/* Under the lock: what the final response's headers say. False when the
 * transfer must stop (an error status, an unusable answer, or a request
 * past the end, which `rangeEnd` marks as a clean end). */
bool TakeResponse(UrlSource *s, long status) {
  const UrlResponse &r = s->response;
  uint64_t bodyAt = 0;
  if (status == 206) {
    if (!PartFits(s) || !SameFile(s, r.rangeTotal)) return false;
    bodyAt = r.rangeFirst;
    if (r.rangeTotal != UINT64_MAX) s->total = r.rangeTotal;
    s->ranges = UrlRanges::Accepted;
  } else if (status == 200) {
    if (!SameFile(s, r.contentLength)) return false;
    if (r.contentLength != UINT64_MAX) s->total = r.contentLength;
    bool askedPart = s->sentRange && s->sentFrom > 0;
    s->ranges = r.acceptRanges && !askedPart ? UrlRanges::Accepted : UrlRanges::Refused;
  } else if (status == 416) {
    if (r.hasContentRange && r.rangeTotal != UINT64_MAX) s->total = r.rangeTotal;
    bool pastEnd = s->total != UINT64_MAX && s->sentFrom > s->total;
    s->statusError = pastEnd ? HOST_ERROR_POSITION : HOST_OK;
    if (pastEnd) s->statusReason = "the file ends at byte " + std::to_string(s->total);
    s->rangeEnd = !pastEnd;
    s->answered = true;
    s->changed.notify_all();
    return false;
  } else {
    s->statusTransient = StatusIsTransient(status);
    return Refuse(s, HOST_ERROR_FILEOPEN, StatusReason(status, r.statusText));
  }
  s->incoming = bodyAt;
  s->bodyStarted = true;
  s->answered = true;
  s->changed.notify_all();
  return true;
}

size_t OnHeader(char *data, size_t size, size_t items, void *user) {
  auto *s = static_cast<UrlSource *>(user);
  size_t count = size * items;
  std::string_view line(data, count);
  s->lastProgress = UrlClock::now();
  if (line != "\r\n" && line != "\n") {
    ResponseAddLine(s->response, line);
    return count;
  }
  long status = 0;
  s->curl->easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || (status >= 300 && status < 400 && s->response.hasLocation)) return count;
  std::lock_guard<std::mutex> hold(s->lock);
  if (Superseded(s)) return 0;
  return TakeResponse(s, status) ? count : 0;
}

CURL *NewEasy(UrlSource *s) {
  const CurlLibrary *curl = s->curl;
  CURL *easy = curl->easy_init();
  if (!easy) return nullptr;
  long timeoutMs = static_cast<long>(s->timeoutMs);
  bool ok = curl->easy_setopt(easy, CURLOPT_URL, s->url.c_str()) == CURLE_OK &&
            curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl->easy_setopt(easy, CURLOPT_MAXREDIRS, 5L) == CURLE_OK &&
            curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs) == CURLE_OK &&
            curl->easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK &&
            curl->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl->easy_setopt(easy, CURLOPT_USERAGENT, "vardek") == CURLE_OK &&
            curl->easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L) == CURLE_OK &&
            curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK &&
            curl->easy_setopt(easy, CURLOPT_WRITEDATA, s) == CURLE_OK &&
            curl->easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader) == CURLE_OK &&
            curl->easy_setopt(easy, CURLOPT_HEADERDATA, s) == CURLE_OK &&
            curl->easy_setopt(easy, CURLOPT_ERRORBUFFER, s->curlError) == CURLE_OK;
  if (ok && s->sentRange) {
    char range[32];
    std::snprintf(range, sizeof range, "%llu-", static_cast<unsigned long long>(s->sentFrom));
    ok = curl->easy_setopt(easy, CURLOPT_RANGE, range) == CURLE_OK;
  }
  if (!ok) curl->easy_cleanup(easy);
  return ok ? easy : nullptr;
}

void DropEasy(UrlSource *s) {
  if (!s->easy) return;
  s->curl->multi_remove_handle(s->multi, s->easy);
  s->curl->easy_cleanup(s->easy);
  s->easy = nullptr;
}

/* libcurl's words for a failed transfer, with the system's when it has them
 * ("Connection refused"). Before the easy handle goes. */
std::string CurlReason(UrlSource *s, CURLcode result) {
  std::string text = s->curlError[0] ? s->curlError : s->curl->easy_strerror(result);
  long osErrno = 0;
  if (s->easy && s->curl->easy_getinfo(s->easy, CURLINFO_OS_ERRNO, &osErrno) == CURLE_OK && osErrno != 0) {
    std::string system = std::strerror(static_cast<int>(osErrno));
    if (text.find(system) == std::string::npos) text += " (" + system + ")";
  }
  return text;
}

/* Under the lock: whether a request that failed this way may be asked
 * again. Only once the file is known (never at open), and only for a cause
 * that can pass: a connection lost, reset or stalled, or a server busy for
 * now. A changed file, an unusable answer or a 4xx status is final. */
bool Transient(const UrlSource *s, CURLcode result) {
  if (!s->identityKnown) return false;
  if (s->statusError != HOST_OK) return s->statusError == HOST_ERROR_FILEOPEN && s->statusTransient;
  return result == CURLE_OK || CurlIsTransient(result);
}

/* Under the lock: plans the next request after a failed one, or gives up. */
bool PlanRetry(UrlSource *s) {
  s->failures = s->gained > 0 ? 0 : s->failures + 1;
  if (s->failures > kMaxRetries) return false;
  bool steady = s->failures == 0 && s->gained >= kSteadyBytes;
  UrlClock::duration wait = steady ? UrlClock::duration::zero() : Backoff(s, std::max(s->failures, 1));
  s->retryPending = true;
  s->retryAt = UrlClock::now() + wait;
  s->notBefore = s->retryAt;
  return true;
}

/* Ends the current transfer with `result`, unless the reader has moved on.
 * `reason` overrides libcurl's words (a stall the watch gave up). */
void Finish(UrlSource *s, CURLcode result, const char *reason = nullptr) {
  std::string why = reason ? reason : result == CURLE_OK ? std::string() : CurlReason(s, result);
  DropEasy(s);
  bool extendsProc = (s->bodyStarted && s->incoming == s->procNext) ||
                     (s->rangeEnd && s->sentFrom == s->procNext);
  {
    std::lock_guard<std::mutex> hold(s->lock);
    s->paused = false;
    if (Superseded(s)) return;
    bool whole = s->total == UINT64_MAX || s->incoming >= s->total;
    if (s->rangeEnd || (result == CURLE_OK && s->bodyStarted && whole && s->statusError == HOST_OK)) {
      s->state = UrlTransferState::Done;
      if (s->total == UINT64_MAX && s->bodyStarted) s->total = s->incoming;
      s->failures = 0;
      s->changed.notify_all();
    } else {
      if (s->statusError != HOST_OK) why = s->statusReason;
      else if (result == CURLE_OK && s->bodyStarted)
        why = "the server ended the body at byte " + std::to_string(s->incoming) + " of " + Number(s->total);
      if (Transient(s, result) && PlanRetry(s)) {
        s->changed.notify_all();
        return; /* still running: the download procedure goes on too */
      }
      s->state = UrlTransferState::Failed;
      s->error = s->statusError != HOST_OK ? s->statusError
                 : result == CURLE_OK      ? (s->bodyStarted ? HOST_ERROR_NONET : HOST_ERROR_PROTOCOL)
                                           : HostErrorFromCurl(result);
      s->reason = why.empty() ? "the transfer failed" : why;
      s->notBefore = UrlClock::now() + Backoff(s, 1);
      s->changed.notify_all();
    }
  }
  if (extendsProc) EndDownloadProc(s);
}

void Start(UrlSource *s, uint64_t generation, uint64_t from, bool useRange) {
  DropEasy(s);
  s->activeGeneration = generation;
  s->response = UrlResponse{};
  s->bodyStarted = false;
  s->rangeEnd = false;
  s->statusError = HOST_OK;
  s->statusReason.clear();
  s->statusTransient = false;
  s->curlError[0] = '\0';
  s->gained = 0;
  s->retryPending = false;
  s->incoming = 0;
  s->sentRange = useRange;
  s->sentFrom = from;
  s->lastProgress = UrlClock::now();
  s->easy = NewEasy(s);
  bool added = s->easy && s->curl->multi_add_handle(s->multi, s->easy) == CURLM_OK;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    s->paused = false;
    s->requests++;
  }
  if (!added) {
    s->statusError = HOST_ERROR_MEMORY;
    s->statusReason = "out of memory";
    Finish(s, CURLE_OUT_OF_MEMORY);
  }
}

/* Stops the transfer without starting another: the reader sits at the end. */
void Idle(UrlSource *s, uint64_t generation) {
  DropEasy(s);
  s->activeGeneration = generation;
  std::lock_guard<std::mutex> hold(s->lock);
  s->paused = false;
}

/* Resumes a paused transfer once the window has room for a chunk. */
void Resume(UrlSource *s) {
  {
    std::lock_guard<std::mutex> hold(s->lock);
    if (!s->paused || MakeRoom(s, CURL_MAX_WRITE_SIZE) != Room::Ready) return;
    s->paused = false;
  }
  s->lastProgress = UrlClock::now();
  if (s->easy) s->curl->easy_pause(s->easy, CURLPAUSE_CONT);
}

/* Gives up a transfer that has seen nothing for the timeout; returns how
 * long to wait for libcurl before looking again. */
int Watch(UrlSource *s) {
  if (!s->easy) return 1000;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    if (s->paused) return 1000;
  }
  auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(UrlClock::now() - s->lastProgress);
  if (quiet.count() >= s->timeoutMs) {
    std::string reason = "Operation timed out: no data for " + std::to_string(s->timeoutMs) + " ms";
    Finish(s, CURLE_OPERATION_TIMEDOUT, reason.c_str());
    return 1000;
  }
  return static_cast<int>(std::clamp<int64_t>(s->timeoutMs - quiet.count(), 1, 1000));
}

void Drive(UrlSource *s) {
  int running = 0;
  s->curl->multi_perform(s->multi, &running);
  int queued = 0;
  while (CURLMsg *message = s->curl->multi_info_read(s->multi, &queued))
    if (message->msg == CURLMSG_DONE && message->easy_handle == s->easy) Finish(s, message->data.result);
}

}  // namespace

bool TransferCreate(UrlSource *source) {
  source->multi = source->curl->multi_init();
  return source->multi != nullptr;
}

/* Milliseconds until `when`, at least 0 and at most `cap`. */
static int MsUntil(UrlClock::time_point when, int cap) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(when - UrlClock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, cap));
}

/* How long the thread may sleep: until the watch looks again, a resume is
 * due or the backoff lets a wanted request start. */
static int SleepMs(UrlSource *s) {
  int waitMs = Watch(s);
  std::lock_guard<std::mutex> hold(s->lock);
  if (s->generation != s->activeGeneration) waitMs = std::min(waitMs, MsUntil(s->notBefore, 1000));
  else if (s->retryPending) waitMs = std::min(waitMs, MsUntil(s->retryAt, 1000));
  return waitMs;
}

void TransferRun(UrlSource *s) {
  for (;;) {
    uint64_t generation = 0, from = 0;
    bool useRange = true, retry = false;
    UrlClock::time_point due;
    {
      std::lock_guard<std::mutex> hold(s->lock);
      if (s->stop) break;
      generation = s->generation;
      from = s->requestAt;
      useRange = s->ranges != UrlRanges::Refused;
      if (generation != s->activeGeneration) {
        s->retryPending = false; /* the reader wants another place: forget the resume */
        s->failures = 0;
        due = s->notBefore;
      } else if (s->retryPending) {
        retry = true;
        due = s->retryAt;
        from = useRange ? s->window.end : 0;
      }
    }
    if (generation != s->activeGeneration && from == kNoRequest) {
      Idle(s, generation);
    } else if ((generation != s->activeGeneration || retry) && UrlClock::now() >= due) {
      Start(s, generation, from, useRange);
    }
    Resume(s);
    Drive(s);
    s->curl->multi_poll(s->multi, nullptr, 0, SleepMs(s), nullptr);
  }
  DropEasy(s);
}

void TransferDestroy(UrlSource *source) {
  DropEasy(source);
  if (source->multi) source->curl->multi_cleanup(source->multi);
  source->multi = nullptr;
}

void TransferWake(UrlSource *source) { source->curl->multi_wakeup(source->multi); }

void TransferEndDownloadProc(UrlSource *source) { EndDownloadProc(source); }
