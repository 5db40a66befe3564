/* The process-wide decode thread count (see tak_deco_lib.h): one atomic
 * integer, read by DecoderOpen through DecodeThreads() and written by the two
 * exports, from any thread. */
#include "decode_threads.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "tak_deco_lib.h"

namespace {

std::atomic<int32_t> threadCount{1};

int32_t ProcessorsOnline() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? int32_t(std::min<long>(online, TAK_MAX_DECODE_THREADS)) : 1;
}

}  // namespace

int32_t DecodeThreads() { return threadCount.load(std::memory_order_relaxed); }

extern "C" {

VARDEK_DECODER_EXPORT int32_t VARDEK_CALL tak_SetDecodeThreads(int32_t threads) {
  if (threads < 0) return TAK_RES_INVALID;
  const int32_t count = threads == 0 ? ProcessorsOnline() : std::min<int32_t>(threads, TAK_MAX_DECODE_THREADS);
  threadCount.store(count, std::memory_order_relaxed);
  return TAK_RES_OK;
}

VARDEK_DECODER_EXPORT int32_t VARDEK_CALL tak_GetDecodeThreads(void) { return DecodeThreads(); }

}
