/* Round trips through Debian's FFmpeg: for a table of shapes (bit depths,
 * channel counts, rates, frame layouts, signal kinds), the file takwrite_lib
 * writes must decode with `ffmpeg` to exactly the input PCM with no CRC
 * complaint, `ffprobe` must report its rate, channels and sample count, and
 * the stored MD5 must be the MD5 of the input (computed by libavutil). */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/md5.h>
}

#include "tak_writer.h"
#include "command.h"
#include "case_name.h"

namespace {

// One table row: the PCM shape, frame size type and signal kind, plus writer options that most
// rows leave at their defaults.
struct Shape {
  const char *name;
  uint16_t bits;
  uint16_t channels;
  uint32_t rate;
  int64_t samples;  /* negative: that many frames' worth plus (-samples - 1) */
  int frameSizeType;
  const char *kind;
  // The defaults apply to rows that stop after kind; info_in_first_frame_only sets 0 here.
  int infoEvery = 1;
  bool lastFrameBlock = true;
  bool withTags = false;
};

/* Test names carry the row; print only its name in failures. */
void PrintTo(const Shape &row, std::ostream *os) { *os << row.name; }

/* Samples per channel for a row: fixed, or "k whole frames plus r". */
uint64_t ShapeSamples(const Shape &s) {
  // A negative count splits into k = -samples / 1000 whole frames and r = -samples % 1000 extra
  // samples. FramesPlus(3, 7) is -3007, giving 3 × FrameSamplesFor(kFrame512, rate) + 7.
  return s.samples >= 0 ? static_cast<uint64_t>(s.samples)
                        : takwrite::FrameSamplesFor(s.frameSizeType, s.rate) *
                              static_cast<uint64_t>((-s.samples) / 1000) +
                              static_cast<uint64_t>((-s.samples) % 1000);
}
/* Encodes "k frames plus r samples" as a negative number for the table. */
constexpr int64_t FramesPlus(int k, int r) { return -(k * 1000 + r); }

// Rows cover empty input, fewer than 16 samples, exactly one frame and one past it, short last
// frames, 1 to 6 channels, 8 to 192 kHz, each signal kind, the info and last-frame switches, and
// tags.
const Shape kShapes[] = {
    {"empty_16bit_stereo", 16, 2, 44100, 0, takwrite::kFrameAuto, "music"},
    {"one_sample_8bit_mono_8k", 8, 1, 8000, 1, takwrite::kFrameAuto, "noise"},
    {"fifteen_samples_24bit_stereo_44k", 24, 2, 44100, 15, takwrite::kFrameAuto, "noise"},
    {"sixteen_samples_16bit_mono_96k", 16, 1, 96000, 16, takwrite::kFrameAuto, "music"},
    {"one_frame_16bit_stereo_44k", 16, 2, 44100, FramesPlus(1, 0), takwrite::kFrameAuto, "music"},
    {"one_frame_plus_one_16bit_stereo_44k", 16, 2, 44100, FramesPlus(1, 1), takwrite::kFrameAuto, "music"},
    {"one_frame_24bit_3ch_96k", 24, 3, 96000, FramesPlus(1, 0), takwrite::kFrameAuto, "music"},
    {"one_frame_plus_one_8bit_6ch_192k", 8, 6, 192000, FramesPlus(1, 1), takwrite::kFrameAuto, "music"},
    {"short_last_frame_16bit_6ch_192k", 16, 6, 192000, FramesPlus(3, 7), takwrite::kFrame512, "music"},
    {"last_frame_under_16_24bit_mono_8k", 24, 1, 8000, FramesPlus(4, 15), takwrite::kFrame512, "sine"},
    {"many_small_frames_8bit_stereo_44k", 8, 2, 44100, FramesPlus(40, 300), takwrite::kFrame512, "music"},
    {"full_scale_noise_24bit_stereo_192k", 24, 2, 192000, FramesPlus(2, 100), takwrite::kFrameAuto, "noise"},
    {"full_scale_noise_16bit_3ch_8k", 16, 3, 8000, FramesPlus(2, 100), takwrite::kFrameAuto, "noise"},
    {"extremes_24bit_6ch_44k", 24, 6, 44100, FramesPlus(2, 20), takwrite::kFrameAuto, "extremes"},
    {"extremes_8bit_stereo_96k", 8, 2, 96000, FramesPlus(2, 20), takwrite::kFrameAuto, "extremes"},
    {"silence_16bit_stereo_44k", 16, 2, 44100, FramesPlus(2, 50), takwrite::kFrameAuto, "silence"},
    {"sine_16bit_stereo_8k_250ms_frames", 16, 2, 8000, FramesPlus(3, 33), takwrite::kFrame250ms, "sine"},
    {"music_24bit_stereo_96k_16384_frames", 24, 2, 96000, FramesPlus(2, 1), takwrite::kFrame16384, "music"},
    {"info_in_first_frame_only_16bit_stereo", 16, 2, 44100, FramesPlus(5, 9), takwrite::kFrame1024, "music", 0},
    {"no_last_frame_block_with_tags", 16, 2, 44100, FramesPlus(3, 5), takwrite::kFrame2048, "music", 1, false, true},
    {"last_frame_block_with_tags", 24, 1, 44100, FramesPlus(3, 5), takwrite::kFrame2048, "music", 1, true, true},
    {"three_minutes_16bit_mono_8k", 16, 1, 8000, 3 * 60 * 8000, takwrite::kFrameAuto, "music"},
};

std::vector<uint8_t> SynthPcm(const Shape &s) {
  takwrite::SynthSpec spec;
  spec.kind = s.kind;
  spec.format = {s.rate, s.channels, s.bits};
  spec.samples = ShapeSamples(s);
  // Only music gets added noise; the other kinds stay noise-free.
  spec.noise = std::string(s.kind) == "music" ? 0.002 : 0.0;
  return takwrite::Synthesize(spec);
}

/* What ffmpeg prints for our input: 8-bit as u8 and 16-bit as s16le
 * unchanged; 24-bit as s32le, the 24 bits in the top of each word. */
const char *FfmpegFormat(uint16_t bits) { return bits == 8 ? "u8" : bits == 16 ? "s16le" : "s32le"; }

std::vector<uint8_t> ExpectedFfmpegPcm(const std::vector<uint8_t> &pcm, uint16_t bits) {
  if (bits != 24)
    return pcm;
  std::vector<uint8_t> out;
  // Each 3-byte sample becomes 4 bytes, so the output is pcm.size() / 3 × 4 long.
  out.reserve(pcm.size() / 3 * 4);
  for (size_t i = 0; i < pcm.size(); i += 3)
    out.insert(out.end(), {0, pcm[i], pcm[i + 1], pcm[i + 2]});
  return out;
}

/* The MD5 block's 16 bytes, found by walking the metadata blocks. */
std::vector<uint8_t> StoredMd5(const std::vector<uint8_t> &file) {
  // The walk starts after the first 4 bytes. Each block has a 4-byte header: the low 7 bits of its
  // first byte give the type and the next three bytes the little-endian body size, followed by the
  // body.
  for (size_t at = 4; at + 4 <= file.size();) {
    uint8_t type = file[at] & 0x7F;
    size_t size = file[at + 1] | file[at + 2] << 8 | file[at + 3] << 16;
    // A block of type 0 ends the search without a match.
    if (type == 0)
      break;
    // A type 6 block of size 19 is taken as the MD5 block and its first 16 body bytes are
    // returned. The bound check stops a short file from being read past its end.
    if (type == 6 && size == 19 && at + 4 + 16 <= file.size())
      return std::vector<uint8_t>(file.begin() + static_cast<long>(at) + 4,
                                  file.begin() + static_cast<long>(at) + 20);
    at += 4 + size;
  }
  // Empty when no such block is found, so the MD5 comparison fails.
  return {};
}

std::vector<uint8_t> LibavutilMd5(const std::vector<uint8_t> &pcm) {
  std::vector<uint8_t> digest(16);
  // Digest of the exact input bytes handed to the writer.
  av_md5_sum(digest.data(), pcm.data(), pcm.size());
  return digest;
}

std::string ProbeValue(const std::string &probe, const std::string &key) {
  // Takes the first "key=" anywhere in the output.
  size_t at = probe.find(key + "=");
  if (at == std::string::npos)
    return "";
  size_t end = probe.find('\n', at);
  // If the value is on the last line with no newline, end is npos and the oversized count makes
  // substr take the rest of the string.
  return probe.substr(at + key.size() + 1, end - at - key.size() - 1);
}

class TakwriteRoundTrip : public testing::TestWithParam<Shape> {};

TEST_P(TakwriteRoundTrip, FfmpegDecodesTheInputExactly) {
  const Shape &s = GetParam();
  std::vector<uint8_t> pcm = SynthPcm(s);
  takwrite::WriteOptions options;
  options.frameSizeType = s.frameSizeType;
  options.infoEvery = s.infoEvery;
  options.lastFrameBlock = s.lastFrameBlock;
  // Two text items, so these rows also end with an APE tag after the last frame.
  if (s.withTags)
    options.tags = {takwrite::TextItem("Title", "Round trip"), takwrite::TextItem("Track", "3")};
  std::string path = TestPath(std::string(s.name) + ".tak"), error;
  ASSERT_TRUE(takwrite::WriteTakFile(path, {s.rate, s.channels, s.bits}, pcm.data(), pcm.size(),
                                       options, error))
      << error;

  // The same ffmpeg call the command tests use: errors only, CRC checks on, raw samples on
  // standard output.
  CommandResult decoded = RunCommand(std::string(TAKWRITE_FFMPEG) + " -nostdin -v error -err_detect crccheck -i " +
                                Quote(path) + " -f " + FfmpegFormat(s.bits) + " -");
  EXPECT_EQ(decoded.exitCode, 0);
  EXPECT_EQ(decoded.err, "");
  std::vector<uint8_t> expected = ExpectedFfmpegPcm(pcm, s.bits);
  // Sizes are checked first, so a length mismatch stops the test before the byte comparison.
  ASSERT_EQ(decoded.out.size(), expected.size());
  EXPECT_TRUE(decoded.out == expected) << "decoded PCM differs from the input";

  // The writer's stored MD5 must equal libavutil's digest of the input PCM.
  EXPECT_EQ(StoredMd5(ReadBytes(path)), LibavutilMd5(pcm));
}

TEST_P(TakwriteRoundTrip, FfprobeReportsRateChannelsAndSampleCount) {
  const Shape &s = GetParam();
  std::vector<uint8_t> pcm = SynthPcm(s);
  std::string path = TestPath(std::string(s.name) + "-probe.tak"), error;
  // Only the frame size is set, so this file keeps the writer's default info, last-frame and tag
  // options.
  takwrite::WriteOptions options;
  options.frameSizeType = s.frameSizeType;
  ASSERT_TRUE(takwrite::WriteTakFile(path, {s.rate, s.channels, s.bits}, pcm.data(), pcm.size(),
                                       options, error));
  CommandResult probe = RunCommand(std::string(TAKWRITE_FFPROBE) +
                              " -v error -show_entries stream=sample_rate,channels,duration_ts"
                              " -of default=noprint_wrappers=1 " + Quote(path));
  ASSERT_EQ(probe.exitCode, 0) << probe.err;
  std::string text(probe.out.begin(), probe.out.end());
  EXPECT_EQ(ProbeValue(text, "sample_rate"), std::to_string(s.rate));
  EXPECT_EQ(ProbeValue(text, "channels"), std::to_string(s.channels));
  // duration_ts must equal the samples per channel, such as 1440000 for three minutes at 8 kHz.
  uint64_t samples = ShapeSamples(s);
  /* An empty stream has no duration to report. */
  EXPECT_EQ(ProbeValue(text, "duration_ts"), samples ? std::to_string(samples) : "N/A");
}

INSTANTIATE_TEST_SUITE_P(Shapes, TakwriteRoundTrip, testing::ValuesIn(kShapes),
                         CaseName());

/* Each coding switch still round-trips on its own. */
struct CodingCase {
  const char *name;
  int maxPredictor;
  bool decorrelation;
  bool partitions;
};

/* Test names carry the row; print only its name in failures. */
void PrintTo(const CodingCase &row, std::ostream *os) { *os << row.name; }

// Each row differs from all switches on with predictor 3, except plain_residuals_only, which turns
// all three off.
const CodingCase kCodingCases[] = {
    {"predictor_0", 0, true, true},      {"predictor_1", 1, true, true},
    {"predictor_2", 2, true, true},      {"predictor_3", 3, true, true},
    {"no_decorrelation", 3, false, true}, {"no_partitions", 3, true, false},
    {"plain_residuals_only", 0, false, false},
};

class TakwriteCodingSwitch : public testing::TestWithParam<CodingCase> {};

TEST_P(TakwriteCodingSwitch, StereoMusicRoundTrips) {
  const CodingCase &c = GetParam();
  takwrite::SynthSpec spec;
  // 30000 samples per channel in SynthSpec's default format and kind, with light noise.
  spec.samples = 30000;
  spec.noise = 0.001;
  std::vector<uint8_t> pcm = takwrite::Synthesize(spec);
  takwrite::WriteOptions options;
  options.maxPredictor = c.maxPredictor;
  options.stereoDecorrelation = c.decorrelation;
  options.partitionedResiduals = c.partitions;
  std::string path = TestPath(std::string(c.name) + ".tak"), error;
  ASSERT_TRUE(takwrite::WriteTakFile(path, spec.format, pcm.data(), pcm.size(), options, error));
  CommandResult decoded = RunCommand(std::string(TAKWRITE_FFMPEG) + " -nostdin -v error -err_detect crccheck -i " +
                                Quote(path) + " -f s16le -");
  EXPECT_EQ(decoded.err, "");
  EXPECT_TRUE(decoded.out == pcm);
}

INSTANTIATE_TEST_SUITE_P(Switches, TakwriteCodingSwitch, testing::ValuesIn(kCodingCases),
                         CaseName());

} // namespace
