/* The output engine's costs, measured in real time on ALSA's file: device
 * writing to /dev/null: the update thread's CPU time per second of audio
 * played, for one stream and for eight at once (the one-minute 44.1 kHz
 * file; the best one-second window), and the time from BASS_ChannelPlay to
 * the first frames handed to ALSA (the median of several starts). They run after the Google Benchmark cases (they need the clock, not
 * repetitions) and put their figures into the same results, as counters of
 * "playback/1", "playback/8" and "firstbyte". Called by main. */
#ifndef VARDEK_BENCH_PLAYBACK_CASES_H
#define VARDEK_BENCH_PLAYBACK_CASES_H

#include <vector>

#include "bench_files.h"
#include "run_results.h"

/* Seconds of audio each playback case measures (one-second windows). */
constexpr double kPlaybackSeconds = 6;

void MeasurePlayback(const std::vector<BenchFile> &files, RunResults &results);

#endif
