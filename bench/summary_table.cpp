/* The summary table (see summary_table.h). Throughput ratios compare speeds
 * (the ceiling's time over ours), so 1.00 means as fast as the plain
 * libavcodec loop; the ratios against the ceiling come from paired runs, and
 * so do those of the decodes on threads (wall time: threads only pay off in
 * it), rounds of three processes back to back. A figure the run could not measure prints as "-" and its
 * target as missed. */
#include "summary_table.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "bench_cases.h"
#include "kernel_cases.h"

namespace {

// The rule PrintRule draws is 40 + 5 × 17 = 125 characters wide: the label column, then five
// cell-wide columns.
constexpr int kLabelWidth = 40;
constexpr int kCellWidth = 17;

/* A signed change in percent, e.g. "+1.2 %". */
std::string Percent(double change) {
  char text[32];
  // The sign is always printed, so a change of 0.012 gives "+1.2 %" and -0.05 gives "-5.0 %".
  std::snprintf(text, sizeof text, "%+.1f %%", change * 100);
  return text;
}

using Cells = std::vector<std::string>;

/* b - a with its sign, one decimal; "-" when either was not measured. */
std::string Difference(double a, double b) {
  // A NaN fails both comparisons, so a figure that is missing prints "-" just like a zero or a -1;
  // otherwise a = 12.0 and b = 15.5 give "+3.5".
  if (!(a > 0 && b > 0)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f", b - a);
  return text;
}

/* `value` with `decimals` decimals and a suffix; "-" when not measured. */
std::string Fixed(double value, int decimals, const char *suffix = "") {
  // NaN from an absent result, infinity from dividing by a zero time, and the -1 the playback
  // measurements return on failure all print "-".
  if (!std::isfinite(value) || value <= 0) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f%s", decimals, value, suffix);
  return text;
}

void PrintRow(const std::string &label, const Cells &cells, const std::string &target = "",
              const std::string &met = "") {
  // A text longer than its width is not cut; it pushes the columns after it to the right.
  std::printf("%-*s", kLabelWidth, label.c_str());
  for (const std::string &cell : cells) std::printf("%-*s", kCellWidth, cell.c_str());
  // The target gets a cell-wide column even when it is empty, so the "met" text always starts at
  // the same place.
  std::printf("%-*s%s\n", kCellWidth, target.c_str(), met.c_str());
}

void PrintRule() { std::printf("%s\n", std::string(kLabelWidth + 5 * kCellWidth, '-').c_str()); }

/* Best time of `name`, or NaN when it did not run. */
double Seconds(const RunResults &r, const std::string &name) {
  // The NaN carries through every ratio built from it, and any comparison against it is false, so
  // a check that uses it fails.
  auto found = r.find(name);
  return found == r.end() ? NAN : found->second.seconds;
}

double Counter(const RunResults &r, const std::string &name, const std::string &counter) {
  auto found = r.find(name);
  // NaN when either the case or its counter is absent.
  if (found == r.end()) return NAN;
  auto c = found->second.counters.find(counter);
  return c == found->second.counters.end() ? NAN : c->second;
}

/* Tracks one target over several figures: met only when every one is. */
struct Verdict {
  bool met = true;
  std::string worst;
  void Check(bool ok, const std::string &where) {
    // Only the first failing place is kept, because `worst` is set only while `met` is still true:
    // failures at "60min" and then at "1min" give "NO (60min)".
    if (!ok && met) worst = where;
    met = met && ok;
  }
  std::string Text() const { return met ? "yes" : "NO (" + worst + ")"; }
};

struct Printer {
  const RunResults &r;
  const std::vector<BenchFile> &files;
  int missed = 0;

  void Finish(const Verdict &v, const std::string &label, const Cells &cells, const std::string &target) {
    PrintRow(label, cells, target, v.Text());
    // The count is per verdict, not per figure: a row where three files fail adds one.
    if (!v.met) ++missed;
  }

  void Throughput(const std::string &label, const std::string &measure) {
    Cells rt, fps;
    for (const BenchFile &f : files) {
      const double t = Seconds(r, measure + "/" + f.key);
      // Audio seconds over the best decode time: 60 s decoded in 0.2 s gives "300x".
      rt.push_back(Fixed(f.seconds / t, 0, "x"));
      fps.push_back(Fixed(double(FileFrames(f)) / t / 1e6, 2, " M"));
    }
    PrintRow(label + ", x real time", rt);
    PrintRow("  sample frames/s", fps);
  }

  /* The median ratio of back-to-back pairs (see PairedRatio). */
  void RatioToCeiling(const std::string &pair, double target) {
    Cells cells;
    Verdict v;
    for (const BenchFile &f : files) {
      const double ratio = Counter(r, pair + "/" + f.key, "ratio");
      cells.push_back(Fixed(ratio, 3));
      // A missing ratio is NaN, so `ratio >= target` is false and that file's key is recorded as
      // the failure.
      v.Check(ratio >= target, f.key);
    }
    Finish(v, "  speed / ceiling (paired runs)", cells, ">= " + Fixed(target, 2));
  }

  void Decode() {
    Throughput("libavcodec loop (ceiling)", "ceiling");
    Throughput("host + plug-in, 16-bit", "host16");
    RatioToCeiling("pair16", 0.95);
    Throughput("host + plug-in, float", "hostfloat");
    RatioToCeiling("pairfloat", 0.93);
    Throughput("ffmpeg -i FILE -f s16le -", "ffmpeg");
    Cells cells;
    for (const BenchFile &f : files)
      cells.push_back(Fixed(Seconds(r, "ffmpeg/" + f.key) / Seconds(r, "host16/" + f.key), 2));
    PrintRow("  host+plug-in 16-bit speed / ffmpeg", cells);
  }

  /* Figures per file, and the long file's against the short one's. */
  void Flat(const std::string &label, const std::string &measure, double scale, int decimals,
            double limit) {
    Cells cells;
    for (const BenchFile &f : files) cells.push_back(Fixed(Seconds(r, measure + "/" + f.key) * scale, decimals));
    // Needs files keyed "60min" and "1min". For example, 1.2 ms / 1.0 ms = 1.20, which is within a
    // limit of 1.5.
    const double ratio = Seconds(r, measure + "/60min") / Seconds(r, measure + "/1min");
    Verdict v;
    // The ratio itself is the place named when the check fails.
    v.Check(ratio <= limit, Fixed(ratio, 2));
    Finish(v, label, cells, "60/1 <= " + Fixed(limit, 1));
    // The ratio goes under the second file's column; the first cell is left blank.
    PrintRow("  60 min / 1 min", {"", Fixed(ratio, 2), ""});
  }

  void Seek() {
    Cells frame, ratio, threaded;
    Verdict v, same;
    for (const BenchFile &f : files) {
      // Time per TAK frame: 0.5 s of ceiling decode over 20000 frames is 25 us.
      const double one = Seconds(r, "ceiling/" + f.key) / Counter(r, "ceiling/" + f.key, "tak_frames");
      const double seek = Seconds(r, "seek/" + f.key);
      frame.push_back(Fixed(one * 1e6, 0));
      // A seek costing 40 us against a 25 us frame gives 1.60, which is under the 2.0 target.
      ratio.push_back(Fixed(seek / one, 2));
      v.Check(seek / one <= 2.0, f.key);
    }
    PrintRow("one TAK frame, ceiling decode (us)", frame);
    // Flat prints the per-file seek times and counts its own 60/1 target before the ratio row that
    // follows.
    Flat("seek + first read of " + std::to_string(kSeekRequest) + " B (us)", "seek", 1e6, 0, 1.5);
    Finish(v, "  seek + read / one frame", ratio, "<= 2.0");
    for (const BenchFile &f : files) {
      // Two-thread seek time over one-thread seek time; the cell reads, for example, "42 (1.05)".
      const double change = Seconds(r, "seek2t/" + f.key) / Seconds(r, "seek/" + f.key);
      threaded.push_back(Fixed(Seconds(r, "seek2t/" + f.key) * 1e6, 0) + " (" + Fixed(change, 2) + ")");
      same.Check(change <= 1.10, f.key);
    }
    Finish(same, "  with 2 decode threads (/ 1 thread)", threaded, "<= 1.10");
  }

  void Memory() {
    Cells cells;
    // kB over 1024 gives MiB.
    for (const BenchFile &f : files) cells.push_back(Fixed(Counter(r, "rss/" + f.key, "peak_kb") / 1024, 1));
    // A relative change: 52000 kB / 50000 kB - 1 = 0.04, shown as "+4.0 %". fabs makes a shrink of
    // more than 10% fail too.
    const double change = Counter(r, "rss/60min", "peak_kb") / Counter(r, "rss/1min", "peak_kb") - 1;
    Verdict v;
    v.Check(std::fabs(change) <= 0.10, Percent(change));
    Finish(v, "peak memory, whole decode (MiB)", cells, "60/1 within 10%");
    // Adding 1 turns the change back into the plain ratio, shown as 1.040.
    PrintRow("  60 min / 1 min", {"", Fixed(change + 1, 3), ""});
  }

  /* Whole-file decodes as processes, on one and two decode threads. */
  void Threads(const std::vector<BenchFile> &threadFiles) {
    Cells heads, one, two, ffmpeg, speedup, versus, cpu, rss1, rss2, rssDiff;
    Verdict fast, beat, memory;
    for (const BenchFile &f : threadFiles) {
      const std::string name = "threads/" + f.key;
      heads.push_back(f.label);
      one.push_back(Fixed(Counter(r, name, "wall1"), 3));
      two.push_back(Fixed(Counter(r, name, "wall2"), 3));
      ffmpeg.push_back(Fixed(Counter(r, name, "wall_ffmpeg"), 3));
      const double s = Counter(r, name, "speedup"), v = Counter(r, name, "vs_ffmpeg");
      speedup.push_back(Fixed(s, 2));
      cpu.push_back(Fixed(Counter(r, name, "cpu_ratio"), 2));
      versus.push_back(Fixed(v, 2));
      fast.Check(s >= 1.8, f.key);
      beat.Check(v <= 0.55, f.key);
      // Both peaks in MiB. The check needs both to have been measured and allows at most 10 MiB of
      // growth; a drop always passes.
      const double a = Counter(r, name, "rss1_kb") / 1024, b = Counter(r, name, "rss2_kb") / 1024;
      rss1.push_back(Fixed(a, 1));
      rss2.push_back(Fixed(b, 1));
      rssDiff.push_back(Difference(a, b));
      memory.Check(a > 0 && b > 0 && b - a <= 10, f.key);
    }
    PrintRow("whole file: vardek decode (process)", heads);
    PrintRow("  --threads 1, best wall time (s)", one);
    PrintRow("  --threads 2, best wall time (s)", two);
    PrintRow("  ffmpeg, best wall time (s)", ffmpeg);
    Finish(fast, "  speed-up 2 threads / 1 (median)", speedup, ">= 1.80");
    Finish(beat, "  2 threads time / ffmpeg's (median)", versus, "<= 0.55");
    PrintRow("  CPU time, 2 threads / 1 (median)", cpu);
    PrintRow("  peak RSS, 1 thread (MiB)", rss1);
    PrintRow("  peak RSS, 2 threads (MiB)", rss2);
    Finish(memory, "  2 threads - 1 thread (MiB)", rssDiff, "<= +10");
  }

  void Playback() {
    const double one = Counter(r, "playback/1", "cpu_ms_per_s");
    const double eight = Counter(r, "playback/8", "cpu_ms_per_s");
    // Microseconds to ms. A failed FirstByte returns -1, which becomes -0.001 and fails the `first
    // > 0` check.
    const double first = Counter(r, "firstbyte", "us") / 1e3;
    Verdict cpu, start;
    // `one > 0` turns CpuPerSecond's -1 into a miss.
    cpu.Check(one > 0 && one <= 2.0, Fixed(one, 2));
    start.Check(first > 0 && first <= 100.0, Fixed(first, 2));
    Finish(cpu, "update thread, ms CPU / s played, 1 stream", {Fixed(one, 2)}, "<= 2");
    // The eight-stream figure has no target, so it prints without a verdict.
    PrintRow("  8 streams at once", {Fixed(eight, 2)});
    Finish(start, "ChannelPlay to first byte to ALSA (ms)", {Fixed(first, 2)}, "<= 100 (1 period)");
  }

  void Kernels() {
    // The three cell columns serve as titles here, and no target or verdict is printed.
    PrintRow("kernel (one 64 KiB output request)", {"kernel GB/s", "memcpy GB/s", "time / memcpy"});
    for (const KernelCase &c : KernelCases()) {
      // Input bytes over the best time: 65536 B in 10 us is 6.55 GB/s.
      const double bytes = KernelInputBytes(c);
      const double kernel = Seconds(r, "kernel/" + c.key), copy = Seconds(r, "memcpy/" + c.key);
      PrintRow("  " + c.label + " (" + std::to_string(KernelInputBytes(c) / 1024) + " KiB in)",
               {Fixed(bytes / kernel / 1e9, 2), Fixed(bytes / copy / 1e9, 2), Fixed(kernel / copy, 2)});
    }
  }
};

std::string FirstLine(const std::string &path) {
  // A file that cannot be opened yields an empty line.
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::string LoadAverage() {
  const std::string line = FirstLine("/proc/loadavg");
  size_t end = 0;
  // Each pass moves to the next space, so three passes stop at the third one: "0.52 0.48 0.40
  // 1/523 12345" becomes "0.52 0.48 0.40". With fewer than three spaces, `end` reaches npos and
  // the whole line is kept.
  for (int field = 0; field < 3 && end != std::string::npos; ++field) end = line.find(' ', end + 1);
  return line.substr(0, end);
}

MachineNote DescribeMachine() {
  // The load fields are left empty here.
  MachineNote note{"unknown processor", int(sysconf(_SC_NPROCESSORS_ONLN)), "", ""};
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
      note.cpu = line.substr(line.find(':') + 2);
      break;
    }
  return note;
}

int PrintSummary(const RunResults &results, const std::vector<BenchFile> &files,
                 const std::vector<BenchFile> &threadFiles, const MachineNote &machine) {
  std::printf("\nvardek bench: %s, %d cores; load average %s before, %s after.\n",
              machine.cpu.c_str(), machine.cores, machine.loadBefore.c_str(), machine.loadAfter.c_str());
  std::printf("Times are the best CPU time of each case's runs (a child's user + system time for ffmpeg).\n"
              "Decodes read the file from memory; open, seek and peak memory from disk (page cache).\n"
              "One TAK frame = the ceiling's time per TAK frame.\n");
  // The printer borrows the results and the files by reference; `missed` accumulates across all
  // the section calls below.
  Printer p{results, files};
  Cells heads;
  for (const BenchFile &f : files) heads.push_back(f.label);
  PrintRule();
  PrintRow("measure", heads, "target", "met");
  PrintRule();
  p.Decode();
  PrintRule();
  // Open time is shown in ms with three decimals, and the 60-minute file may take at most 1.5
  // times the 1-minute file's time.
  p.Flat("stream open (ms)", "open", 1e3, 3, 1.5);
  p.Seek();
  p.Memory();
  PrintRule();
  p.Threads(threadFiles);
  p.Playback();
  PrintRule();
  p.Kernels();
  PrintRule();
  std::printf("targets missed: %d\n", p.missed);
  // Returns the number of target rows that missed.
  return p.missed;
}
