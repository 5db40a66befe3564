/* bench_decode_to_end: opens one TAK file from disk through the host and the
 * plug-in, decodes it to the end with 16-bit (or float) output and prints
 * its peak resident memory ("VmHWM <kB>") and the bytes decoded. The
 * benchmark runs it as a process of its own, so that the peak belongs to the
 * decode alone (a spawned child's own rusage would also count the pages of
 * the benchmark it was started from); it is also the program to profile a
 * whole decode with. threads=N sets the decoder library's thread count.
 * Usage: bench_decode_to_end PLUGIN FILE [float] [threads=N] */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host_chain.h"
#include "tak_deco_lib.h"

namespace {

/* The process's peak resident set in kB from /proc/self/status, or -1. */
long PeakResidentKb() {
  std::FILE *status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
  std::fclose(status);
  return kb;
}

}  // namespace

int main(int argc, char **argv) {
  bool floatOutput = false, usage = argc < 3;
  int threads = 1;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "float") == 0) floatOutput = true;
    else if (std::strncmp(argv[i], "threads=", 8) == 0) threads = std::atoi(argv[i] + 8);
    else usage = true;
  }
  if (usage || tak_SetDecodeThreads(threads) != TAK_RES_OK) {
    std::fprintf(stderr, "usage: bench_decode_to_end PLUGIN FILE [float] [threads=N]\n");
    return 2;
  }
  if (!LoadPlugin(argv[1])) return 1;
  const HostStream stream = OpenPathStream(argv[2], floatOutput);
  if (!stream) return 1;
  std::vector<uint8_t> buffer(kDrainRequest);
  const uint64_t bytes = DrainStream(stream, buffer.data());
  BASS_StreamFree(stream);
  std::printf("VmHWM %ld\nbytes %llu\n", PeakResidentKb(), static_cast<unsigned long long>(bytes));
  return 0;
}
