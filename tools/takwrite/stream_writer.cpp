/* The whole TAK file image: the "tBaK" marker, the metadata blocks (stream
 * information, MD5 of the PCM, position and size of the last frame, end),
 * the frames, then the tags. Splits the interleaved PCM into frames of planes
 * and hands each to the frame encoder. Borrows the caller's PCM and options,
 * fills the caller's output buffer. Called by the takwrite command, tests and
 * benchmarks through tak_writer.h. */
#include <cstdio>
#include <memory>

#include "tak_internal.h"

namespace takwrite {

namespace {

// Metadata block type codes. Each block is the type byte, a 3-byte little-endian length, the
// payload and the payload's CRC-24.
constexpr uint8_t kBlockEnd = 0;
constexpr uint8_t kBlockStreamInfo = 1;
constexpr uint8_t kBlockMd5 = 6;
constexpr uint8_t kBlockLastFrame = 7;
// The rate range that the 18-bit rate-minus-6000 field of the stream information can hold: 6000 to
// 268143 Hz.
constexpr uint32_t kMinRate = 6000;
constexpr uint32_t kMaxRate = kMinRate + (1u << 18) - 1;
// Limits set by the 21-bit frame number in each frame header and the 35-bit sample total in the
// stream information.
constexpr uint64_t kMaxFrames = 1u << 21;
constexpr uint64_t kMaxSamples = (1ull << 35) - 1;

void AppendLe(std::vector<uint8_t> &out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The length counts the payload plus the 3 CRC bytes, and the CRC covers the payload alone. The
// 16-byte MD5 block is thus 1 + 3 + 16 + 3 bytes with a stored length of 19.
void AppendBlock(std::vector<uint8_t> &out, uint8_t type, const std::vector<uint8_t> &payload) {
  out.push_back(type);
  AppendLe(out, payload.size() + 3, 3);
  size_t start = out.size();
  out.insert(out.end(), payload.begin(), payload.end());
  AppendCrc24(out, start);
}

// Reports only the first failing check, and expects error to be empty on entry. The channel and
// bit checks come before the modulo, so its divisor is never zero; the last check also rejects
// frame-size types the rate does not allow.
bool CheckFormat(const PcmFormat &f, size_t bytes, const WriteOptions &o, std::string &error) {
  if (f.channels < 1 || f.channels > 6)
    error = "channels must be 1 to 6";
  else if (f.bits != 8 && f.bits != 16 && f.bits != 24)
    error = "bits per sample must be 8, 16 or 24";
  else if (f.sampleRate < kMinRate || f.sampleRate > kMaxRate)
    error = "sample rate must be 6000 to 268143 Hz";
  else if (bytes % (f.channels * (f.bits / 8u)) != 0)
    error = "PCM size is not a whole number of sample frames";
  else if (o.maxPredictor < 0 || o.maxPredictor > 3)
    error = "predictor order must be 0 to 3";
  else if (o.infoEvery < 0)
    error = "stream information interval must not be negative";
  else if (FrameSamplesFor(o.frameSizeType, f.sampleRate) == 0)
    error = "frame-size type not allowed at this sample rate";
  return error.empty();
}

// 8-bit PCM is unsigned and is centred by subtracting 128; 16 and 24 bits are signed
// little-endian. The 24-bit value is sign-extended by shifting it to the top and back, so the
// bytes 00 00 80 give -8388608.
int32_t ReadSample(const uint8_t *p, int bits) {
  if (bits == 8)
    return static_cast<int32_t>(p[0]) - 128;
  if (bits == 16)
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
  uint32_t v = p[0] | p[1] << 8 | static_cast<uint32_t>(p[2]) << 16;
  return static_cast<int32_t>(v << 8) >> 8;
}

// De-interleaves count sample frames, starting at sample frame first, into one plane per channel,
// reusing the storage of audio.
void LoadFrame(const PcmFormat &f, const uint8_t *pcm, uint64_t first, uint32_t count,
                FrameAudio &audio) {
  size_t width = f.bits / 8u;
  audio.count = count;
  audio.planes.assign(f.channels, std::vector<int32_t>(count));
  const uint8_t *p = pcm + first * f.channels * width;
  for (uint32_t i = 0; i < count; ++i)
    for (int ch = 0; ch < f.channels; ++ch, p += width)
      audio.planes[ch][i] = ReadSample(p, f.bits);
}

struct FrameRun {
  std::vector<uint8_t> bytes;
  uint64_t lastOffset = 0;
  uint64_t lastSize = 0;
  uint32_t frames = 0;
};

// Cuts totalSamples into frames of frameSamples, the last taking the rest: 10000 samples at 4096
// per frame give 4096, 4096 and 1808. With an exact multiple the last full frame is marked last,
// and zero samples give no frames.
FrameRun EncodeFrames(const FrameSetup &setup, const uint8_t *pcm, uint32_t frameSamples) {
  FrameRun run;
  const WriteOptions &o = *setup.options;
  FrameAudio audio;
  for (uint64_t first = 0; first < setup.totalSamples; first += frameSamples) {
    uint64_t left = setup.totalSamples - first;
    uint32_t count = left < frameSamples ? static_cast<uint32_t>(left) : frameSamples;
    bool isLast = left <= frameSamples;
    // The first frame always carries the stream information, then every infoEvery-th frame after
    // it; 0 means only the first.
    bool withInfo = run.frames == 0 || (o.infoEvery > 0 && run.frames % o.infoEvery == 0);
    LoadFrame(setup.format, pcm, first, count, audio);
    // lastOffset and lastSize end up describing the final frame, with the offset counted from the
    // first frame's start.
    run.lastOffset = run.bytes.size();
    EncodeFrame(setup, run.frames, isLast, withInfo, audio, run.bytes);
    run.lastSize = run.bytes.size() - run.lastOffset;
    ++run.frames;
  }
  return run;
}

std::vector<uint8_t> StreamInfoPayload(const FrameSetup &setup) {
  BitWriter w;
  PutStreamInfo(w, setup);
  AlignToByte(w);
  return w.bytes;
}

// Offset in 5 little-endian bytes, then size in 3.
std::vector<uint8_t> LastFramePayload(const FrameRun &run) {
  std::vector<uint8_t> payload;
  AppendLe(payload, run.lastOffset, 5);
  AppendLe(payload, run.lastSize, 3);
  return payload;
}

} // namespace

// Frame length for a type, or 0 when the type is not allowed. Types up to kFrame250ms scale with
// the rate (rate * quantum / 32, at most 16384); fixed lengths may not exceed a quarter of the
// rate. A quantum of 3 at 44100 Hz gives 4134, while 4096 at 8000 Hz exceeds 2000 and returns 0.
uint32_t FrameSamplesFor(int type, uint32_t rate) {
  static const uint32_t kQuanta[10] = {3, 4, 6, 8, 4096, 8192, 16384, 512, 1024, 2048};
  if (type == kFrameAuto)
    type = FrameSamplesFor(kFrame94ms, rate) ? kFrame94ms : kFrame4096;
  if (type < 0 || type > 9)
    return 0;
  uint64_t n, limit;
  if (type <= kFrame250ms) {
    n = (static_cast<uint64_t>(rate) * kQuanta[type]) >> 5;
    limit = 16384;
  } else {
    n = kQuanta[type];
    limit = (static_cast<uint64_t>(rate) * 8) >> 5;
  }
  return n > 0 && n <= limit ? static_cast<uint32_t>(n) : 0;
}

bool EncodeTak(const PcmFormat &format, const uint8_t *pcm, size_t bytes,
                const WriteOptions &options, std::vector<uint8_t> &out, std::string &error,
                EncodeStats *stats) {
  error.clear();
  if (!CheckFormat(format, bytes, options, error))
    return false;
  EncodeStats counters;
  FrameSetup setup;
  setup.format = format;
  setup.options = &options;
  setup.stats = &counters;
  // Resolves auto the same way FrameSamplesFor does, so the stream information records a concrete
  // type.
  setup.frameSizeType = options.frameSizeType == kFrameAuto
                              ? (FrameSamplesFor(kFrame94ms, format.sampleRate) ? kFrame94ms : kFrame4096)
                              : options.frameSizeType;
  // bytes is a whole number of sample frames, checked above, so this division is exact.
  setup.totalSamples = bytes / (format.channels * (format.bits / 8u));
  uint32_t frameSamples = FrameSamplesFor(setup.frameSizeType, format.sampleRate);
  // frameSamples is nonzero here because CheckFormat rejected every type the rate disallows; the
  // frame count is rounded up.
  if (setup.totalSamples > kMaxSamples ||
      (setup.totalSamples + frameSamples - 1) / frameSamples > kMaxFrames) {
    error = "too many samples for one TAK stream";
    return false;
  }

  FrameRun run = EncodeFrames(setup, pcm, frameSamples);
  // The frames are encoded before the metadata is assembled so that the last-frame block can give
  // their position and size.
  out.assign({'t', 'B', 'a', 'K'});
  AppendBlock(out, kBlockStreamInfo, StreamInfoPayload(setup));
  if (options.Md5Block) {
    std::array<uint8_t, 16> digest = Md5(pcm, bytes);
    AppendBlock(out, kBlockMd5, std::vector<uint8_t>(digest.begin(), digest.end()));
  }
  /* An empty stream still gets the block (offset 0, size 0), so that readers
   * that trust it stop before the tags instead of searching them for frames. */
  if (options.lastFrameBlock)
    AppendBlock(out, kBlockLastFrame, LastFramePayload(run));
  // The end block has type 0 and length 0, with no CRC.
  out.insert(out.end(), {kBlockEnd, 0, 0, 0});
  out.insert(out.end(), run.bytes.begin(), run.bytes.end());
  // The tags receive the full image length so that a footer claiming a size past the file can be
  // computed.
  std::vector<uint8_t> tags = BuildTags(options, out.size());
  out.insert(out.end(), tags.begin(), tags.end());

  // The per-frame counters come from the encoder, and the totals are filled in afterwards.
  if (stats) {
    *stats = counters;
    stats->samples = setup.totalSamples;
    stats->frameSamples = frameSamples;
    stats->frames = run.frames;
    stats->audioBytes = run.bytes.size();
    stats->fileBytes = out.size();
  }
  return true;
}

bool WriteTakFile(const std::string &path, const PcmFormat &format, const uint8_t *pcm,
                    size_t bytes, const WriteOptions &options, std::string &error,
                    EncodeStats *stats) {
  std::vector<uint8_t> image;
  if (!EncodeTak(format, pcm, bytes, options, image, error, stats))
    return false;
  // The deleter closes the file on every early return. On success the file is released and closed
  // by hand, so a failing fclose, which can flush buffered data, is reported.
  std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file || std::fwrite(image.data(), 1, image.size(), file.get()) != image.size()) {
    error = "cannot write " + path;
    return false;
  }
  if (std::fclose(file.release()) != 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

} // namespace takwrite
