/* `vardek decode FILE -o OUT.wav|- [--bits 16|24|32] [--raw] [--start S]
 * [--duration S]`: pulls the stream's output with BASS_ChannelGetData and
 * writes it as WAV (wav_header, with the file's tags in a LIST/INFO chunk
 * from wav_info_chunk) or bare samples, through output_file so that a
 * failure leaves no OUT. 24-bit output is the host's float output scaled
 * back to integers: a float holds every 24-bit sample exactly, so a 24-bit
 * source comes out bit for bit. Draws a progress bar on standard error when
 * that is a terminal, the work has taken over a second and --quiet is off. */
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <vector>

#include "commands.h"
#include "output_file.h"
#include "stream_source.h"
#include "tag_reader.h"
#include "text_out.h"
#include "wav_header.h"
#include "wav_info_chunk.h"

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

uint64_t SecondsToBytes(double seconds, const Plan &plan) {
  return uint64_t(std::llround(seconds * plan.info.freq)) * plan.frameBytes;
}

bool MakePlan(const CliOptions &o, HostStream stream, Plan &plan, std::string &error) {
  if (!BASS_ChannelGetInfo(stream, &plan.info))
    return error = "no channel information: " + HostErrorText(BASS_ErrorGetCode()), false;
  plan.frameBytes = plan.info.chans * (o.floatOutput ? 4 : 2);
  plan.outFrameBytes = plan.info.chans * uint32_t(o.bits / 8);
  if (!o.raw) {
    auto ape = reinterpret_cast<const uint8_t *>(BASS_ChannelGetTags(stream, HOST_TAG_APE));
    std::vector<TagItem> items = ape ? ReadApeItems(ape, ApeBlockSize(ape)) : std::vector<TagItem>{};
    plan.infoChunk = WavInfoChunk(items, std::string("vardek ") + VARDEK_VERSION);
  }
  uint64_t length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  if (length == UINT64_MAX) return error = "no length: " + HostErrorText(BASS_ErrorGetCode()), false;
  plan.startBytes = SecondsToBytes(o.start, plan);
  if (plan.startBytes > 0 && !BASS_ChannelSetPosition(stream, plan.startBytes, BASS_POS_BYTE))
    return error = "cannot start at " + std::to_string(o.start) + " s: " +
                   HostErrorText(BASS_ErrorGetCode()), false;
  plan.totalBytes = plan.startBytes < length ? length - plan.startBytes : 0;
  if (o.duration >= 0) plan.totalBytes = std::min(plan.totalBytes, SecondsToBytes(o.duration, plan));
  return true;
}

/* Copies the stream to `out`; the bytes written in `done`. */
bool Pump(const CliOptions &o, HostStream stream, const Plan &plan, OutputFile &out, uint64_t &done,
          std::string &error) {
  std::vector<uint8_t> chunk(kChunkBytes - kChunkBytes % plan.frameBytes);
  Progress progress;
  progress.terminal = !o.quiet && isatty(STDERR_FILENO) == 1;
  while (done < plan.totalBytes) {
    uint32_t want = uint32_t(std::min<uint64_t>(chunk.size(), plan.totalBytes - done));
    uint32_t got = BASS_ChannelGetData(stream, chunk.data(), want);
    if (got == 0xFFFFFFFFu && BASS_ErrorGetCode() == HOST_ERROR_ENDED) break;
    if (got == 0xFFFFFFFFu) return error = "decoding failed: " + HostErrorText(BASS_ErrorGetCode()), false;
    if (got == 0) break;
    uint32_t size = o.bits == 24 ? FloatsTo24(chunk.data(), got) : got;
    if (!OutputWrite(out, chunk.data(), size)) return error = "cannot write " + out.path, false;
    done += got;
    ShowProgress(progress, done, plan.totalBytes, false);
  }
  if (progress.shown) ShowProgress(progress, done, plan.totalBytes, true);
  return true;
}

bool WriteAll(const CliOptions &o, HostStream stream, const Plan &plan, std::string &error) {
  OutputFile out;
  if (!OutputOpen(o.output, out, error)) return false;
  std::vector<uint8_t> header;
  if (!o.raw)
    header = WavHeader(plan.info.freq, plan.info.chans, uint32_t(o.bits), WrittenBytes(plan, plan.totalBytes),
                       plan.infoChunk);
  uint64_t done = 0;
  bool ok = OutputWrite(out, header.data(), header.size()) || (error = "cannot write " + o.output, false);
  ok = ok && Pump(o, stream, plan, out, done, error);
  if (ok && !o.raw && done != plan.totalBytes && OutputIsFile(out)) {
    std::vector<uint8_t> fixed =
        WavHeader(plan.info.freq, plan.info.chans, uint32_t(o.bits), WrittenBytes(plan, done), plan.infoChunk);
    ok = OutputPatch(out, 0, fixed.data(), fixed.size()) || (error = "cannot write " + o.output, false);
  }
  if (!ok) {
    OutputAbandon(out);
    return false;
  }
  if (!OutputCommit(out, error)) return false;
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
  uint32_t flags = BASS_STREAM_DECODE | (o.floatOutput ? BASS_SAMPLE_FLOAT : 0);
  if (!OpenStreamSource(o, flags, source, error)) return Fail(error);
  Plan plan;
  bool ok = MakePlan(o, source.stream, plan, error) && WriteAll(o, source.stream, plan, error);
  CloseStreamSource(source);
  return ok ? 0 : Fail(error);
}
