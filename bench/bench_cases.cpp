/* The benchmark cases (see bench_cases.h). The two that run a child process
 * time it by hand (wall time) and report its CPU time as the counter cpu_s.
 * Other counters carry what the summary needs besides time: sample frames and
 * TAK frames decoded, and the peak resident set of the child. */
#include "bench_cases.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "ceiling_decode.h"
#include "child_process.h"
#include "host_chain.h"
#include "kernel_cases.h"
#include "tak_deco_lib.h"

namespace {

// Over ten minutes counts as long; of the three files LoadBenchFiles gives, only the sixty-minute
// one (3600 s) passes.
bool IsLong(const BenchFile &f) { return f.seconds > 600; }

/* Whole decodes: many short runs of the one-minute files, three of the long
 * one; the best of many is what a busy machine leaves steady. */
void Shape(benchmark::internal::Benchmark *b, const BenchFile &f) {
  b->Unit(benchmark::kMillisecond);
  // A long file is decoded once per repetition, three times in all. A short one is decoded twice
  // per repetition over fifteen repetitions, so thirty decodes feed the reported figures.
  if (IsLong(f)) b->Iterations(1)->Repetitions(3);
  else b->Iterations(2)->Repetitions(15);
}

void HostDecode(benchmark::State &state, const BenchFile *f, bool floatOutput) {
  std::vector<uint8_t> buffer(kDrainRequest);
  uint64_t bytes = 0;
  for (auto _ : state) {
    // Each iteration opens a fresh stream, so the timed work includes opening the stream as well
    // as decoding it.
    const HostStream stream = OpenMemoryStream(f->bytes.data(), f->size, floatOutput);
    if (!stream) return state.SkipWithError("the host did not open the stream");
    bytes = DrainStream(stream, buffer.data());
    BASS_StreamFree(stream);
  }
  // Bytes are divided by the output frame size, which depends only on the output type and not on
  // the file's bits. For example, one minute of 44.1 kHz stereo gives 10,584,000 bytes at 16-bit;
  // divided by 4 bytes per frame that is 2,646,000 frames. With float output a frame is 8 bytes.
  state.counters["frames"] = double(bytes / (f->channels * (floatOutput ? 4u : 2u)));
}

void Ceiling(benchmark::State &state, const BenchFile *f) {
  CeilingResult r{};
  // Only the last run's result is kept, so the check and the counters reflect that run alone.
  for (auto _ : state) r = CeilingDecode(*f);
  if (!r.ok) return state.SkipWithError("libavcodec could not decode the file");
  state.counters["frames"] = double(r.frames);
  state.counters["tak_frames"] = double(r.takFrames);
}

// Counts CPU time of the calling thread only; time spent on any other thread is not included.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

/* The ceiling and the host chain back to back, in alternating order, many
 * times; the median of the pairs' speed ratios. A shared machine drifts
 * between faster and slower spells that last longer than one decode, so
 * ratios of neighbouring runs are far steadier than ratios of best times. */
void PairedRatio(benchmark::State &state, const BenchFile *f, bool floatOutput) {
  std::vector<uint8_t> buffer(kDrainRequest);
  std::vector<double> ratios;
  auto host = [&] {
    const HostStream stream = OpenMemoryStream(f->bytes.data(), f->size, floatOutput);
    const bool ok = stream && DrainStream(stream, buffer.data()) > 0;
    BASS_StreamFree(stream);
    return ok;
  };
  for (auto _ : state) {
    // The first pair (size 0) runs the ceiling first, and the order then flips each pair. With 21
    // pairs, 11 run ceiling-first and 10 host-first.
    const bool hostFirst = ratios.size() % 2 == 1;
    const double t0 = ThreadCpuSeconds();
    const bool firstOk = hostFirst ? host() : CeilingDecode(*f).ok;
    const double t1 = ThreadCpuSeconds();
    const bool secondOk = hostFirst ? CeilingDecode(*f).ok : host();
    const double t2 = ThreadCpuSeconds();
    if (!firstOk || !secondOk) return state.SkipWithError("a decode failed");
    // A ratio above 1 means the ceiling took longer than our chain. For example, 0.9 means ours
    // took about 11% longer.
    const double ceiling = hostFirst ? t2 - t1 : t1 - t0, ours = hostFirst ? t1 - t0 : t2 - t1;
    ratios.push_back(ceiling / ours);
  }
  std::sort(ratios.begin(), ratios.end());
  // Takes the upper middle element; with 21 ratios that is index 10, and with 6 it is index 3.
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.counters["pairs"] = double(ratios.size());
}

void Ffmpeg(benchmark::State &state, const BenchFile *f) {
  const std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-i", f->path,
                                         "-f", "s16le", "-"};
  double cpu = 0;
  for (auto _ : state) {
    const ChildRun run = RunChild(argv, false);
    if (!run.ok) return state.SkipWithError("ffmpeg failed");
    // Manual time, matching UseManualTime at registration. The child's wall time stands for the
    // iteration, and CPU time is taken from the last run.
    state.SetIterationTime(run.wallSeconds);
    cpu = run.cpuSeconds;
  }
  state.counters["cpu_s"] = cpu;
}

void PeakMemory(benchmark::State &state, const BenchFile *f, const BenchPaths *paths) {
  long peak = 0, bytes = 0;
  double cpu = 0;
  for (auto _ : state) {
    const ChildRun run = RunChild({paths->decodeToEnd, paths->plugin, f->path}, true);
    const char *hwm = std::strstr(run.output.c_str(), "VmHWM ");
    const char *count = std::strstr(run.output.c_str(), "bytes ");
    if (!run.ok || !hwm || !count) return state.SkipWithError("the decode-to-end program failed");
    state.SetIterationTime(run.wallSeconds);
    cpu = run.cpuSeconds;
    // Adding 6 skips the six-character label "VmHWM " or "bytes ". atol stops at the first
    // non-digit, so a trailing unit is ignored.
    peak = std::atol(hwm + 6);
    bytes = std::atol(count + 6);
  }
  state.counters["peak_kb"] = double(peak);
  state.counters["cpu_s"] = cpu;
  // The divisor assumes 2 bytes per sample in the program's output, whatever the file's bits.
  state.counters["frames"] = double(bytes / (f->channels * 2));
}

void Open(benchmark::State &state, const BenchFile *f) {
  for (auto _ : state) {
    const HostStream stream = OpenPathStream(f->path, false);
    if (!stream) return state.SkipWithError("the host did not open the file");
    BASS_StreamFree(stream);
  }
}

/* Random sample positions, the same sequence in every run; the stream's
 * decoder made with `threads` decode threads. */
void SeekRead(benchmark::State &state, const BenchFile *f, int32_t threads) {
  // The count applies to the decoder made while opening. Setting it back to 1 right away keeps
  // streams opened later on one thread.
  tak_SetDecodeThreads(threads);
  const HostStream stream = OpenPathStream(f->path, false);
  tak_SetDecodeThreads(1);
  if (!stream) return state.SkipWithError("the host did not open the file");
  const uint32_t frameBytes = f->channels * 2u;
  std::mt19937_64 random(42);
  // The upper bound leaves room for a whole read before the end. For the one-minute stereo file
  // this is 2,646,000 − 4096/4 = 2,644,976. The fixed seed gives every run the same positions.
  std::uniform_int_distribution<uint64_t> frame(0, FileFrames(*f) - kSeekRequest / frameBytes);
  uint8_t buffer[kSeekRequest];
  for (auto _ : state) {
    // Positions are in bytes of the 16-bit output, so the frame index is scaled by frameBytes.
    const bool moved = BASS_ChannelSetPosition(stream, frame(random) * frameBytes, BASS_POS_BYTE);
    if (!moved || BASS_ChannelGetData(stream, buffer, kSeekRequest) != kSeekRequest) {
      state.SkipWithError("seek or read failed");
      break;
    }
  }
  BASS_StreamFree(stream);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // For an even count this returns the upper middle element, and an empty list gives 0.
  return values.empty() ? 0 : values[values.size() / 2];
}

void ThreadedDecode(benchmark::State &state, const BenchFile *f, const BenchPaths *paths) {
  auto vardek = [&](const char *threads) {
    return std::vector<std::string>{paths->cli, "decode", f->path, "-o", "-", "--raw", "--threads", threads};
  };
  const std::vector<std::string> commands[3] = {
      vardek("1"), vardek("2"), {"ffmpeg", "-nostdin", "-v", "error", "-i", f->path, "-f", "s16le", "-"}};
  std::vector<double> speedups, versusFfmpeg, cpuShares;
  // Starts far above any real wall time, so the first run always becomes the best.
  double best[3] = {1e30, 1e30, 1e30};
  for (auto _ : state) {
    double wall[3] = {0, 0, 0}, cpu[3] = {0, 0, 0};
    // One ratio is pushed per finished round, so this is the round number.
    const size_t round = speedups.size();
    for (size_t k = 0; k < 3; ++k) {
      // The order rotates each round: round 0 runs 0,1,2, round 1 runs 1,2,0, and round 2 runs
      // 2,0,1. Over 15 rounds each command runs first five times.
      const size_t which = (round + k) % 3;
      const ChildRun run = RunChild(commands[which], false);
      if (!run.ok) return state.SkipWithError("a decode failed");
      wall[which] = run.wallSeconds;
      cpu[which] = run.cpuSeconds;
      best[which] = std::min(best[which], run.wallSeconds);
    }
    state.SetIterationTime(wall[1]);
    // For example, 10 s on one thread and 6 s on two gives a speedup of 1.67. A vs_ffmpeg value
    // below 1 means two threads beat ffmpeg.
    speedups.push_back(wall[0] / wall[1]);
    versusFfmpeg.push_back(wall[1] / wall[2]);
    cpuShares.push_back(cpu[1] / cpu[0]);
  }
  /* Peak memory from the decode-to-end program, which reads its own VmHWM. */
  long rss[2] = {0, 0};
  for (int threads = 1; threads <= 2; ++threads) {
    const ChildRun run = RunChild({paths->decodeToEnd, paths->plugin, f->path, "threads=" + std::to_string(threads)}, true);
    const char *hwm = std::strstr(run.output.c_str(), "VmHWM ");
    if (!run.ok || !hwm) return state.SkipWithError("the decode-to-end program failed");
    // Index 0 holds one thread and index 1 holds two.
    rss[threads - 1] = std::atol(hwm + 6);
  }
  state.counters["speedup"] = Median(speedups);
  state.counters["vs_ffmpeg"] = Median(versusFfmpeg);
  state.counters["wall1"] = best[0];
  state.counters["wall2"] = best[1];
  state.counters["wall_ffmpeg"] = best[2];
  state.counters["cpu_ratio"] = Median(cpuShares);
  state.counters["rss1_kb"] = double(rss[0]);
  state.counters["rss2_kb"] = double(rss[1]);
}

void Kernel(benchmark::State &state, const KernelCase *c) {
  std::vector<uint8_t> output(kKernelRequest);
  for (auto _ : state) {
    // DoNotOptimize and ClobberMemory keep the compiler from dropping the conversion or its
    // stores.
    benchmark::DoNotOptimize(RunKernel(*c, output.data()));
    benchmark::ClobberMemory();
  }
}

// Copies as many bytes as the kernel reads, giving a memory-bandwidth reference beside it.
void Memcpy(benchmark::State &state, uint32_t bytes) {
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

void RegisterBenchCases(const std::vector<BenchFile> &files, const BenchPaths &paths) {
  using benchmark::RegisterBenchmark;
  // Registered cases keep the address of this copy until RunSpecifiedBenchmarks. Making it static
  // lets it outlive this call, so the caller's paths need not. The &f pointers, by contrast, point
  // into the caller's vector.
  static BenchPaths kept;
  kept = paths;
  for (const BenchFile &f : files) {
    Shape(RegisterBenchmark(("ceiling/" + f.key).c_str(), Ceiling, &f)->UseRealTime(), f);
    Shape(RegisterBenchmark(("host16/" + f.key).c_str(), HostDecode, &f, false)->UseRealTime(), f);
    Shape(RegisterBenchmark(("hostfloat/" + f.key).c_str(), HostDecode, &f, true)->UseRealTime(), f);
    Shape(RegisterBenchmark(("ffmpeg/" + f.key).c_str(), Ffmpeg, &f)->UseManualTime(), f);
    // The paired cases skip Shape: an odd 21 pairs gives a true middle ratio, while the long file
    // gets 6 pairs.
    for (const bool floatOutput : {false, true})
      RegisterBenchmark(((floatOutput ? "pairfloat/" : "pair16/") + f.key).c_str(), PairedRatio, &f,
                        floatOutput)
          ->Iterations(IsLong(f) ? 6 : 21)->Unit(benchmark::kMillisecond);
    // A single whole decode per case, timed by the child's wall clock.
    RegisterBenchmark(("rss/" + f.key).c_str(), PeakMemory, &f, &kept)
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    RegisterBenchmark(("open/" + f.key).c_str(), Open, &f)
        ->UseRealTime()->Repetitions(5)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark(("seek/" + f.key).c_str(), SeekRead, &f, 1)
        ->UseRealTime()->Repetitions(5)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark(("seek2t/" + f.key).c_str(), SeekRead, &f, 2)
        ->UseRealTime()->Repetitions(5)->Unit(benchmark::kMicrosecond);
  }
  for (const KernelCase &c : KernelCases()) {
    // Each repetition runs for at least 0.1 s, and each kernel is paired with a memcpy of its
    // input size.
    RegisterBenchmark(("kernel/" + c.key).c_str(), Kernel, &c)->MinTime(0.1)->Repetitions(5);
    RegisterBenchmark(("memcpy/" + c.key).c_str(), Memcpy, KernelInputBytes(c))->MinTime(0.1)->Repetitions(5);
  }
}

void RegisterThreadCases(const std::vector<BenchFile> &files, const BenchPaths &paths) {
  // A separate static copy, kept for the same reason as in RegisterBenchCases.
  static BenchPaths kept;
  kept = paths;
  // 15 iterations are 15 rounds of three child processes each.
  for (const BenchFile &f : files)
    benchmark::RegisterBenchmark(("threads/" + f.key).c_str(), ThreadedDecode, &f, &kept)
        ->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
}
