/* The playback measurements (see playback_cases.h). The update thread is
 * found by its name ("vardek-update") among the process's threads; its CPU
 * time is the first field of /proc/self/task/TID/schedstat (nanoseconds on a
 * CPU), so one reading costs nothing in the thread measured. */
#include "playback_cases.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "bass_api.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr char kDevice[] = "file:FILE=/dev/null,FORMAT=raw";
constexpr int kFirstByteRuns = 15;

std::string UpdateThread() {
  DIR *tasks = opendir("/proc/self/task");
  std::string found;
  while (dirent *entry = tasks ? readdir(tasks) : nullptr) {
    std::string id = entry->d_name, name;
    std::ifstream comm("/proc/self/task/" + id + "/comm");
    if (std::getline(comm, name) && name == "vardek-update") found = id;
  }
  if (tasks) closedir(tasks);
  return found;
}

/* Nanoseconds the thread has run, or -1. */
double ThreadNanoseconds(const std::string &id) {
  std::ifstream in("/proc/self/task/" + id + "/schedstat");
  double ns = -1;
  in >> ns;
  return ns;
}

bool Init() {
  BASS_SetConfigPtr(BASS_CONFIG_ALSA_DEVICE, kDevice);
  if (BASS_Init(-1, 44100, 0, nullptr, nullptr)) return true;
  std::fprintf(stderr, "bench: cannot open %s: error %d\n", kDevice, BASS_ErrorGetCode());
  return false;
}

/* Update-thread CPU ms per second of audio with `count` streams playing:
 * the lowest of kPlaybackSeconds one-second windows. */
double CpuPerSecond(const BenchFile &file, int count) {
  if (!Init()) return -1;
  std::vector<HostStream> streams;
  for (int i = 0; i < count; ++i) streams.push_back(BASS_StreamCreateFile(0, file.path.c_str(), 0, 0, 0));
  std::string thread = UpdateThread();
  for (HostStream s : streams) BASS_ChannelPlay(s, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(600)); /* past the first fill */
  /* The best one-second window, as the other cases keep their best run:
   * other work on the machine only ever adds to a window. */
  double best = -1;
  for (int window = 0; window < int(kPlaybackSeconds); ++window) {
    double before = ThreadNanoseconds(thread);
    auto begun = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double after = ThreadNanoseconds(thread);
    double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    double rate = (after - before) / 1e6 / seconds;
    if (before >= 0 && after >= 0 && (best < 0 || rate < best)) best = rate;
  }
  BASS_Free();
  for (HostStream s : streams) BASS_StreamFree(s);
  if (thread.empty() || streams.size() != size_t(count) || std::count(streams.begin(), streams.end(), 0u))
    return -1;
  return best;
}

/* Microseconds from BASS_ChannelPlay to the first frames written: the
 * median of several starts. */
double FirstByte(const BenchFile &file) {
  if (!Init()) return -1;
  HostStream stream = BASS_StreamCreateFile(0, file.path.c_str(), 0, 0, 0);
  std::vector<double> times;
  for (int run = 0; run < kFirstByteRuns && stream; ++run) {
    BASS_ChannelStop(stream);
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); /* the device runs dry */
    uint64_t written = BASS_GetOutputFramesWritten();
    auto begun = Clock::now();
    BASS_ChannelPlay(stream, 1);
    while (BASS_GetOutputFramesWritten() == written && Clock::now() - begun < std::chrono::seconds(1))
      std::this_thread::yield();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begun).count());
  }
  BASS_Free();
  if (stream) BASS_StreamFree(stream);
  if (times.empty()) return -1;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}
}  // namespace

void MeasurePlayback(const std::vector<BenchFile> &files, RunResults &results) {
  const BenchFile &file = files.front(); /* one minute, 44.1 kHz stereo 16-bit */
  std::fprintf(stderr, "bench: playback in real time (about %.0f s)\n",
               2 * (kPlaybackSeconds + 1) + kFirstByteRuns * 0.75);
  results["playback/1"].counters["cpu_ms_per_s"] = CpuPerSecond(file, 1);
  results["playback/8"].counters["cpu_ms_per_s"] = CpuPerSecond(file, 8);
  results["firstbyte"].counters["us"] = FirstByte(file);
}
