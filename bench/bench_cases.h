/* The benchmark cases, registered with Google Benchmark per file: decode
 * throughput (host + plug-in with 16-bit and float output, the plain
 * libavcodec loop, the ffmpeg command), stream open time, seek + first read,
 * peak memory of a whole decode in a process of its own, the conversion
 * kernels beside memcpy, and whole-file decodes on one and two threads. Each case's name is "<measure>/<file or kernel>";
 * the summary looks the figures up by those names. Borrows the files, which
 * must outlive the run. */
#ifndef VARDEK_BENCH_BENCH_CASES_H
#define VARDEK_BENCH_BENCH_CASES_H

#include <cstdint>
#include <string>
#include <vector>

#include "bench_files.h"

/* Bytes one seek's first read asks for (1024 frames of 16-bit stereo). */
constexpr uint32_t kSeekRequest = 4096;

struct BenchPaths {
  std::string plugin;       /* the plug-in library */
  std::string decodeToEnd;  /* the bench_decode_to_end program */
  std::string cli;          /* the vardek command line */
};

void RegisterBenchCases(const std::vector<BenchFile> &files, const BenchPaths &paths);

/* Whole-file decodes on threads ("threads/<file>"): rounds of `vardek decode
 * FILE -o - --raw` with --threads 1 and 2 and `ffmpeg -i FILE -f s16le -`,
 * back to back in rotating order, each a process of its own timed by the
 * wall clock. Counters: the median over rounds of the 1-thread / 2-thread
 * time ("speedup") and of the 2-thread / ffmpeg time ("vs_ffmpeg"), the best
 * wall time of each ("wall1", "wall2", "wall_ffmpeg"), the median CPU time
 * (user + system) of 2 threads over 1 ("cpu_ratio"), and the peak resident
 * set of a whole decode on 1 and 2 threads by bench_decode_to_end ("rss1_kb",
 * "rss2_kb"). */
void RegisterThreadCases(const std::vector<BenchFile> &files, const BenchPaths &paths);

#endif
