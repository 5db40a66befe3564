/* `vardek decode FILE -o OUT.wav|- [-f] [--keep-partial] [--bits 16|24|32]
 * [--raw] [--start S] [--duration S] [--threads N]`: sets the decoder
 * library's decode threads, pulls the stream's output with
 * BASS_ChannelGetData and writes it as WAV (wav_header, with the file's tags
 * in a LIST/INFO chunk from wav_info_chunk) or bare samples, through
 * output_file so that a failure leaves no OUT. 24-bit output is the host's
 * float output scaled back to integers: a float holds every 24-bit sample
 * exactly, so a 24-bit source comes out bit for bit. An input that ends
 * before its stated length (the host's data call ends or fails early) is a
 * failure: "input ended at S s of T s[: reason]", exit 1, and OUT is kept
 * (with a header for what was decoded) only with --keep-partial. Draws a
 * progress bar on standard error when that is a terminal, the work has taken
 * over a second and --quiet is off. */
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <vector>

#include "commands.h"
#include "decode_threads_option.h"
#include "file_check.h"
#include "output_file.h"
#include "stream_source.h"
#include "tag_reader.h"
#include "text_out.h"
#include "wav_header.h"
#include "wav_info_chunk.h"
#include "set_error.h"

namespace {
constexpr uint32_t kChunkBytes = 1 << 16;

struct Progress {
  std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
  bool terminal = false; /* standard error is a terminal and --quiet is off */
  bool shown = false;
  int percent = -1; /* last drawn */
};

void ShowProgress(Progress &p, uint64_t done, uint64_t total, bool last) {
  if (!p.terminal || total == 0) return;
  if (!p.shown && std::chrono::steady_clock::now() - p.begun < std::chrono::seconds(1)) return;
  int percent = int(done * 100 / total);
  if (percent == p.percent && !last) return;
  p.percent = percent;
  std::string bar(size_t(percent / 4), '#');
  bar.resize(25, '.');
  std::fprintf(stderr, "\rdecoding [%s] %3d%%%s", bar.c_str(), percent, last ? "\n" : "");
  p.shown = true;
}

struct Plan {
  HostChannelInfo info{};
  uint32_t frameBytes = 0;    /* of the host's output */
  uint32_t outFrameBytes = 0; /* of what is written */
  uint64_t lengthBytes = 0;   /* the stream's stated length, in the host's output */
  uint64_t startBytes = 0;
  uint64_t totalBytes = 0; /* of the host's output, to write */
  std::vector<uint8_t> infoChunk; /* LIST/INFO, empty for --raw */
};

uint64_t WrittenBytes(const Plan &plan, uint64_t hostBytes) {
  return hostBytes / plan.frameBytes * plan.outFrameBytes;
}

/* Host floats (+-1.0 full scale) to 24-bit little-endian integers, in place;
 * returns the bytes now held. Out-of-range values are clamped. */
uint32_t FloatsTo24(uint8_t *bytes, uint32_t size) {
  uint32_t count = size / 4;
  for (uint32_t i = 0; i < count; ++i) {
    float f;
    std::memcpy(&f, bytes + 4 * i, 4);
    long v = std::clamp(std::lrint(double(f) * 8388608.0), -8388608L, 8388607L);
    bytes[3 * i] = uint8_t(v), bytes[3 * i + 1] = uint8_t(v >> 8), bytes[3 * i + 2] = uint8_t(v >> 16);
  }
  return count * 3;
}

/* How a pump ended short of its plan: the input stopped early. */
struct EarlyEnd {
  bool happened = false;
  std::string reason; /* the host's, may be empty */
};

std::string Seconds(uint64_t bytes, const Plan &plan) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", double(bytes / plan.frameBytes) / plan.info.freq);
  return text;
}

uint64_t SecondsToBytes(double seconds, const Plan &plan) {
  return uint64_t(std::llround(seconds * plan.info.freq)) * plan.frameBytes;
}

/* The length a local file's stream information states, in output bytes (0
 * when unknown): more than the host's length when the file was cut short, so
 * that decoding to the end meets the cut as an early end. */
uint64_t StatedBytes(const CliOptions &o, const Plan &plan) {
  if (o.input.find("://") != std::string::npos) return 0;
  FileCheck check;
  std::string error;
  if (!CheckTakFile(o.input, false, check, error) || !check.opened || check.statedFrames < 0) return 0;
  return uint64_t(check.statedFrames) * plan.frameBytes;
}

bool MakePlan(const CliOptions &o, HostStream stream, Plan &plan, std::string &error) {
  if (!BASS_ChannelGetInfo(stream, &plan.info))
    return SetError(error, "no channel information: " + HostErrorText(BASS_ErrorGetCode()));
  plan.frameBytes = plan.info.chans * (o.floatOutput ? 4 : 2);
  plan.outFrameBytes = plan.info.chans * uint32_t(o.bits / 8);
  if (!o.raw) {
    auto ape = reinterpret_cast<const uint8_t *>(BASS_ChannelGetTags(stream, HOST_TAG_APE));
    std::vector<TagItem> items = ape ? ReadApeItems(ape, ApeBlockSize(ape)) : std::vector<TagItem>{};
    plan.infoChunk = WavInfoChunk(items, std::string("vardek ") + VARDEK_VERSION);
  }
  uint64_t length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  if (length == UINT64_MAX) return SetError(error, "no length: " + HostErrorText(BASS_ErrorGetCode()));
  plan.lengthBytes = std::max(length, StatedBytes(o, plan));
  plan.startBytes = SecondsToBytes(o.start, plan);
  if (plan.startBytes > 0 && plan.startBytes >= length)
    return SetError(error, "--start " + Seconds(plan.startBytes, plan) + " s is at or past the end (" +
                   Seconds(length, plan) + " s)");
  if (plan.startBytes > 0 && !BASS_ChannelSetPosition(stream, plan.startBytes, BASS_POS_BYTE))
    return SetError(error, "cannot start at " + std::to_string(o.start) + " s: " +
                   HostErrorText(BASS_ErrorGetCode()));
  plan.totalBytes = plan.startBytes < length ? plan.lengthBytes - plan.startBytes : 0;
  if (o.duration >= 0) plan.totalBytes = std::min(plan.totalBytes, SecondsToBytes(o.duration, plan));
  return true;
}

/* At the stream's end, one more data call tells a clean end (HOST_ERROR_ENDED)
 * from a source that failed for good (its own code and reason). */
void CheckEnd(HostStream stream, std::vector<uint8_t> &chunk, EarlyEnd &early) {
  if (BASS_ChannelGetData(stream, chunk.data(), uint32_t(chunk.size())) != 0xFFFFFFFFu) return;
  int32_t code = BASS_ErrorGetCode();
  if (code == HOST_ERROR_ENDED) return;
  const char *reason = BASS_ErrorGetReason();
  early.happened = true;
  early.reason = reason && *reason ? reason : HostErrorText(code);
}

/* Copies the stream to `out`; the host's bytes consumed in `done`. Ending
 * before the plan is not an error here: `early` says so, with the host's
 * reason. */
bool Pump(const CliOptions &o, HostStream stream, const Plan &plan, OutputFile &out, uint64_t &done,
          EarlyEnd &early, std::string &error) {
  std::vector<uint8_t> chunk(kChunkBytes - kChunkBytes % plan.frameBytes);
  Progress progress;
  progress.terminal = !o.quiet && isatty(STDERR_FILENO) == 1;
  while (done < plan.totalBytes) {
    uint32_t want = uint32_t(std::min<uint64_t>(chunk.size(), plan.totalBytes - done));
    uint32_t got = BASS_ChannelGetData(stream, chunk.data(), want);
    if (got == 0xFFFFFFFFu || got == 0) {
      int32_t code = BASS_ErrorGetCode();
      const char *reason = BASS_ErrorGetReason();
      early.happened = true;
      early.reason = reason && *reason ? reason
                     : (got == 0 || code == HOST_ERROR_ENDED) ? std::string()
                                                              : HostErrorText(code);
      break;
    }
    uint32_t size = o.bits == 24 ? FloatsTo24(chunk.data(), got) : got;
    if (!OutputWrite(out, chunk.data(), size, error)) return false;
    done += got;
    ShowProgress(progress, done, plan.totalBytes, false);
  }
  if (progress.shown) ShowProgress(progress, done, plan.totalBytes, true);
  if (!early.happened && plan.startBytes + done >= plan.lengthBytes) CheckEnd(stream, chunk, early);
  return true;
}

std::string EarlyEndText(const Plan &plan, uint64_t done, const EarlyEnd &early) {
  std::string text = "input ended at " + Seconds(plan.startBytes + done, plan) + " s of " +
                     Seconds(plan.lengthBytes, plan) + " s";
  return early.reason.empty() ? text : text + ": " + early.reason;
}

bool WriteAll(const CliOptions &o, HostStream stream, const Plan &plan, std::string &error) {
  OutputFile out;
  OutputRules rules;
  rules.force = o.force;
  rules.inputs = {o.input};
  if (!OutputOpen(o.output, rules, out, error)) return false;
  std::vector<uint8_t> header;
  if (!o.raw)
    header = WavHeader(plan.info.freq, plan.info.chans, uint32_t(o.bits), WrittenBytes(plan, plan.totalBytes),
                       plan.infoChunk);
  uint64_t done = 0;
  EarlyEnd early;
  bool ok = OutputWrite(out, header.data(), header.size(), error) &&
            Pump(o, stream, plan, out, done, early, error);
  bool keep = ok && (!early.happened || o.keepPartial);
  if (keep && !o.raw && done != plan.totalBytes && out.seekable) {
    std::vector<uint8_t> fixed =
        WavHeader(plan.info.freq, plan.info.chans, uint32_t(o.bits), WrittenBytes(plan, done), plan.infoChunk);
    keep = OutputPatch(out, 0, fixed.data(), fixed.size(), error);
    ok = ok && keep;
  }
  if (!keep) OutputAbandon(out);
  else if (!OutputCommit(out, error)) return false;
  if (!ok) return false;
  if (early.happened) {
    error = EarlyEndText(plan, done, early);
    if (o.output != "-" && out.target.empty() && !o.keepPartial)
      error += " (" + o.output + " received the partial output)";
    else if (o.output != "-")
      error += o.keepPartial ? " (partial output kept in " + o.output + ")" : " (" + o.output + " not written)";
    return false;
  }
  if (o.output != "-" && !o.quiet) {
    uint64_t frames = done / plan.frameBytes;
    std::fprintf(stderr, "vardek: wrote %s: %llu frames, %.3f seconds, %s%s\n", o.output.c_str(),
                 (unsigned long long)frames, double(frames) / plan.info.freq,
                 o.bits == 32 ? "32-bit float" : o.bits == 24 ? "24-bit PCM" : "16-bit PCM",
                 o.raw ? " (raw)" : "");
  }
  return true;
}
}  // namespace

int RunDecode(const CliOptions &o) {
  StreamSource source;
  std::string error;
  if (!ApplyDecodeThreads(o, error)) return Fail(error);
  uint32_t flags = BASS_STREAM_DECODE | (o.floatOutput ? BASS_SAMPLE_FLOAT : 0);
  if (!OpenStreamSource(o, flags, source, error)) return Fail(error);
  Plan plan;
  bool ok = MakePlan(o, source.stream, plan, error) && WriteAll(o, source.stream, plan, error);
  CloseStreamSource(source);
  return ok ? 0 : Fail(error);
}
