/* The bit-level pieces of the writer against independent references: the
 * LSB-first bit order, CRC-24 against its published check value and against
 * libavutil's CRC-24, MD5 against RFC 1321 vectors and libavutil, the
 * frame-size table, the exact bytes of a one-sample file's metadata and
 * frame, the last-frame block's offset and size, and the coding counters
 * that say which modes were written. */
#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavutil/crc.h>
#include <libavutil/md5.h>
}

#include "tak_internal.h"

namespace {

using takwrite::BitWriter;

// The terminating NUL is not included.
std::vector<uint8_t> BytesOf(const char *text) {
  return std::vector<uint8_t>(text, text + std::strlen(text));
}

/* The CRC FFmpeg computes over `size` bytes, as FFmpeg compares it with the
 * three stored bytes read big-endian. */
uint32_t FfmpegCrc(const uint8_t *data, size_t size) {
  // av_crc is given the 24-bit IEEE table and a fixed initial value. Its result is compared with
  // the three stored bytes read big-endian.
  return av_crc(av_crc_get_table(AV_CRC_24_IEEE), 0xCE04B7U, data, size);
}
// The bytes {0x21, 0xCF, 0x02} give 0x21CF02.
uint32_t StoredCrc(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]; }

TEST(TakwriteBitWriter, FieldsGoInLeastSignificantBitFirst) {
  BitWriter w;
  // The three fields occupy bits 0–2 (101), bits 3–10 (all ones) and bits 11–12 (the
  // two's-complement 11 of -1). Byte 0 is 11111101, which is 0xFD. Byte 1 holds three more ones
  // from 0xFF plus the 11, giving 00011111, which is 0x1F. AlignToByte pads the 13 bits to 16 with
  // zeros.
  takwrite::PutBits(w, 0b101, 3);
  takwrite::PutBits(w, 0xFF, 8);
  takwrite::PutSigned(w, -1, 2);
  EXPECT_EQ(takwrite::BitCount(w), 13u);
  takwrite::AlignToByte(w);
  EXPECT_EQ(w.bytes, (std::vector<uint8_t>{0xFD, 0x1F}));
}

TEST(TakwriteBitWriter, SixtyFourBitFieldsSplitLowWordFirst) {
  BitWriter w;
  // The low 32 bits, 0x12345678, go out first as 78 56 34 12, followed by the top three bits, 0x5,
  // padded to 0x05.
  takwrite::PutBits64(w, 0x512345678ull, 35);
  takwrite::AlignToByte(w);
  EXPECT_EQ(w.bytes, (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 0x05}));
}

TEST(TakwriteCrc24, MatchesThePublishedCheckValue) {
  std::vector<uint8_t> data = BytesOf("123456789");
  EXPECT_EQ(takwrite::Crc24(data.data(), data.size()), 0x21CF02u);
  // AppendCrc24 stores the value low byte first. Read little-endian, the bytes give Crc24's value;
  // read big-endian, they must match av_crc, as the next test checks.
  takwrite::AppendCrc24(data, 0);
  EXPECT_EQ(std::vector<uint8_t>(data.end() - 3, data.end()), (std::vector<uint8_t>{0x02, 0xCF, 0x21}));
}

TEST(TakwriteCrc24, StoredBytesAreWhatFfmpegChecks) {
  // Size 0 checks the CRC of no data at all. The byte pattern i * 37 + 11 wraps modulo 256.
  for (size_t size : {0u, 1u, 7u, 64u, 1000u}) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
      data[i] = static_cast<uint8_t>(i * 37 + 11);
    takwrite::AppendCrc24(data, 0);
    EXPECT_EQ(StoredCrc(data.data() + size), FfmpegCrc(data.data(), size)) << size;
  }
}

TEST(TakwriteMd5, MatchesRfc1321Vectors) {
  struct Case {
    const char *text;
    const char *hex;
  } cases[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"},
               {"abc", "900150983cd24fb0d6963f7d28e17f72"},
               {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"}};
  for (const Case &c : cases) {
    std::vector<uint8_t> data = BytesOf(c.text);
    std::array<uint8_t, 16> d = takwrite::Md5(data.data(), data.size());
    char hex[33];
    // Each snprintf writes two hex digits plus a NUL, and the last NUL lands in hex[32].
    for (int i = 0; i < 16; ++i)
      std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    EXPECT_STREQ(hex, c.hex) << c.text;
  }
}

TEST(TakwriteMd5, MatchesLibavutilAcrossBlockBoundaries) {
  std::vector<uint8_t> data(200);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7 + 3);
  // Lengths 0 to 200 cross MD5's 64-byte blocks and the lengths where padding needs one block or
  // two, such as 55 versus 56 and 119 versus 120.
  for (size_t size = 0; size <= data.size(); ++size) {
    uint8_t expected[16];
    av_md5_sum(expected, data.data(), size);
    std::array<uint8_t, 16> d = takwrite::Md5(data.data(), size);
    EXPECT_EQ(std::memcmp(d.data(), expected, 16), 0) << size;
  }
}

TEST(TakwriteFrameSize, FollowsTheTypeAndRateLimits) {
  struct Case {
    int type;
    uint32_t rate;
    uint32_t samples;
  } cases[] = {
      {takwrite::kFrame94ms, 44100, 4134},  {takwrite::kFrame94ms, 6000, 562},
      {takwrite::kFrame250ms, 8000, 2000},  {takwrite::kFrame94ms, 192000, 0},
      {takwrite::kFrameAuto, 192000, 4096}, {takwrite::kFrameAuto, 44100, 4134},
      {takwrite::kFrame16384, 96000, 16384}, {takwrite::kFrame16384, 48000, 0},
      {takwrite::kFrame512, 8000, 512},     {takwrite::kFrame2048, 8000, 0},
      {takwrite::kFrame4096, 8000, 0},      {10, 44100, 0},
  };
  // An expected 0 means the type is refused at that rate. The same type can pass at one rate and
  // fail at another: 16384 passes at 96000 but not at 48000, and 512 passes at 8000 while 2048 and
  // 4096 do not. Type 10 lies outside the table.
  for (const Case &c : cases)
    EXPECT_EQ(takwrite::FrameSamplesFor(c.type, c.rate), c.samples) << c.type << " @ " << c.rate;
}

// The check is non-fatal, so on failure the caller still gets whatever the encoder left in out.
std::vector<uint8_t> encode(const takwrite::PcmFormat &f, const std::vector<uint8_t> &pcm,
                            const takwrite::WriteOptions &o, takwrite::EncodeStats *stats = nullptr) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(takwrite::EncodeTak(f, pcm.data(), pcm.size(), o, out, error, stats)) << error;
  return out;
}

TEST(TakwriteFileImage, OneSampleFileHasTheExpectedBytes) {
  /* 16-bit stereo, 44100 Hz, one sample: L = 0x1234, R = -2. */
  std::vector<uint8_t> pcm{0x34, 0x12, 0xFE, 0xFF};
  takwrite::WriteOptions o;
  // Without the MD5 block, no other block sits between STREAMINFO and the last-frame block, which
  // keeps every offset below fixed.
  o.Md5Block = false;
  std::vector<uint8_t> file = encode({44100, 2, 16}, pcm, o);

  const std::vector<uint8_t> info{0x02, 0x40, 0x00, 0x00, 0x00, 0x00, 0x40, 0x4D, 0x09, 0x0A};
  // Block type 1 has size 0x0D, which is 13: ten info bytes plus a three-byte CRC.
  std::vector<uint8_t> expected{'t', 'B', 'a', 'K', 0x01, 0x0D, 0x00, 0x00};
  expected.insert(expected.end(), info.begin(), info.end());
  ASSERT_GE(file.size(), 18u + 3);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 18), expected);
  // The CRC covers only the ten info bytes, not the four-byte block header.
  EXPECT_EQ(StoredCrc(&file[18]), FfmpegCrc(&file[8], 10));

  /* Last-frame block: offset 0, size 18 + 3 + 4 + 3. */
  const std::vector<uint8_t> last{0x07, 0x0B, 0x00, 0x00, 0, 0, 0, 0, 0, 28, 0, 0};
  // Block type 7 has size 0x0B, which is 11: a five-byte offset of 0, a three-byte size of 28, and
  // the CRC over those eight bytes.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 21, file.begin() + 33), last);
  EXPECT_EQ(StoredCrc(&file[33]), FfmpegCrc(&file[25], 8));
  // Type 0 with size 0 ends the metadata, so the frames start at byte 40.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 36, file.begin() + 40), (std::vector<uint8_t>{0, 0, 0, 0}));

  /* Frame: sync, flags last|info, frame 0, one sample, stream info, pad. */
  std::vector<uint8_t> header{0xFF, 0xA0, 0x03, 0x00, 0x00, 0x00, 0x00};
  header.insert(header.end(), info.begin(), info.end());
  header.push_back(0x00);
  // The frame is 28 bytes: 40 + 28 = 68.
  ASSERT_EQ(file.size(), 40u + 28u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 40, file.begin() + 58), header);
  EXPECT_EQ(StoredCrc(&file[58]), FfmpegCrc(&file[40], 18));
  // The single sample is stored exactly as the input PCM, followed by a CRC of its own.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 61, file.begin() + 65), pcm);
  EXPECT_EQ(StoredCrc(&file[65]), FfmpegCrc(&file[61], 4));
}

TEST(TakwriteFileImage, LastFrameBlockPointsAtTheLastFrame) {
  takwrite::SynthSpec spec;
  // With 512-sample frames, 1636 samples make frames 0 to 3, and the last one holds 100 samples.
  spec.samples = 3 * 512 + 100;
  std::vector<uint8_t> pcm = takwrite::Synthesize(spec);
  takwrite::WriteOptions o;
  o.frameSizeType = takwrite::kFrame512;
  o.tags = {takwrite::TextItem("Title", "x")};
  std::vector<uint8_t> file = encode(spec.format, pcm, o);
  std::vector<uint8_t> tags = takwrite::BuildTags(o, 0);

  size_t at = 4;
  uint64_t offset = 0, size = 0;
  // The walk stops at the END block. The type 7 block's offset is five little-endian bytes, built
  // here from the top byte down.
  while (file[at] != 0) {
    size_t block = file[at + 1] | file[at + 2] << 8 | file[at + 3] << 16;
    if (file[at] == 7) {
      for (int i = 4; i >= 0; --i)
        offset = offset << 8 | file[at + 4 + i];
      size = file[at + 9] | file[at + 10] << 8 | file[at + 11] << 16;
    }
    at += 4 + block;
  }
  // The frames begin after the END block's four-byte header.
  size_t framesStart = at + 4;
  ASSERT_GT(size, 0u);
  // Tags follow the frames, so the last frame must end where the tag bytes that BuildTags
  // reproduces begin.
  EXPECT_EQ(framesStart + offset + size, file.size() - tags.size());
  EXPECT_EQ(file[framesStart + offset], 0xFF);
  EXPECT_EQ(file[framesStart + offset + 1], 0xA0);
  EXPECT_EQ(file[framesStart + offset + 2] & 1, 1) << "last-frame flag";
  // The frame number spans byte 2 from bit 3 upward and continues in byte 3 shifted by 5.
  EXPECT_EQ((file[framesStart + offset + 2] >> 3) | file[framesStart + offset + 3] << 5, 3)
      << "frame number";
  // The sample count minus one comes from byte 5 plus the low six bits of byte 6: 100 - 1 = 99.
  EXPECT_EQ(file[framesStart + offset + 5] | (file[framesStart + offset + 6] & 0x3F) << 8, 99)
      << "last frame's sample count minus one";
}

TEST(TakwriteCoding, StereoMusicUsesEveryCodingTool) {
  takwrite::SynthSpec spec;
  spec.samples = 44100 * 4;
  std::vector<uint8_t> pcm = takwrite::Synthesize(spec);
  takwrite::EncodeStats s;
  encode(spec.format, pcm, takwrite::WriteOptions{}, &s);
  EXPECT_GT(s.predictorUses[2] + s.predictorUses[3], 0u);
  EXPECT_GT(s.stereoModeUses[1] + s.stereoModeUses[2] + s.stereoModeUses[3], 0u);
  EXPECT_GT(s.partitionedBlocks, 0u);
  EXPECT_EQ(s.rawFrames, 0u);
  // Each frame must add exactly two predictor uses.
  EXPECT_EQ(s.predictorUses[0] + s.predictorUses[1] + s.predictorUses[2] + s.predictorUses[3],
            2 * s.frames);
}

TEST(TakwriteCoding, SwitchesRestrictTheTools) {
  takwrite::SynthSpec spec;
  spec.samples = 44100;
  std::vector<uint8_t> pcm = takwrite::Synthesize(spec);
  takwrite::WriteOptions o;
  // A limit of 1 leaves only indices 0 and 1 usable.
  o.maxPredictor = 1;
  o.stereoDecorrelation = false;
  o.partitionedResiduals = false;
  takwrite::EncodeStats s;
  encode(spec.format, pcm, o, &s);
  EXPECT_EQ(s.predictorUses[2] + s.predictorUses[3], 0u);
  EXPECT_EQ(s.stereoModeUses[0], s.frames);
  EXPECT_EQ(s.partitionedBlocks, 0u);
}

TEST(TakwriteCoding, SineChoosesTheHighestUsefulPredictor) {
  takwrite::SynthSpec spec;
  spec.kind = "sine";
  spec.format.channels = 1;
  spec.samples = 8192;
  std::vector<uint8_t> pcm = takwrite::Synthesize(spec);
  // For every cap from 0 to 3, each frame must use exactly the cap, so on a sine a higher order
  // always wins up to the limit.
  for (int order = 0; order <= 3; ++order) {
    takwrite::WriteOptions o;
    o.maxPredictor = order;
    takwrite::EncodeStats s;
    encode(spec.format, pcm, o, &s);
    EXPECT_EQ(s.predictorUses[order], s.frames) << order;
  }
}

TEST(TakwriteCoding, FramesUnderSixteenSamplesAreRaw) {
  takwrite::SynthSpec spec;
  // 527 samples split into frames of 512 and 15. Only the 15-sample frame falls under 16 and is
  // written raw.
  spec.samples = 512 + 15;
  std::vector<uint8_t> pcm = takwrite::Synthesize(spec);
  takwrite::WriteOptions o;
  o.frameSizeType = takwrite::kFrame512;
  takwrite::EncodeStats s;
  encode(spec.format, pcm, o, &s);
  EXPECT_EQ(s.frames, 2u);
  EXPECT_EQ(s.rawFrames, 1u);
}

TEST(TakwriteEncode, RefusesWhatTheFormatCannotHold) {
  struct Case {
    takwrite::PcmFormat format;
    size_t bytes;
    int frameType;
  } cases[] = {
      {{44100, 7, 16}, 14, takwrite::kFrameAuto},   {{44100, 0, 16}, 0, takwrite::kFrameAuto},
      {{44100, 2, 32}, 8, takwrite::kFrameAuto},    {{5999, 2, 16}, 4, takwrite::kFrameAuto},
      {{268144, 2, 16}, 4, takwrite::kFrameAuto},   {{44100, 2, 16}, 3, takwrite::kFrameAuto},
      {{8000, 1, 16}, 2, takwrite::kFrame4096},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> pcm(c.bytes), out;
    std::string error;
    takwrite::WriteOptions o;
    o.frameSizeType = c.frameType;
    EXPECT_FALSE(takwrite::EncodeTak(c.format, pcm.data(), pcm.size(), o, out, error));
    // A refusal must come with a non-empty message.
    EXPECT_NE(error, "");
  }
}

} // namespace
