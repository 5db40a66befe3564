/* Decoding whole files: every writer shape gives exactly the writer's input
 * PCM, ffmpeg's decode and the MD5 the file stores; the stream information
 * and total length are exact; the end of the stream stays the end. */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/md5.h>
}

#include "decoder_fixture.h"
#include "case_name.h"
#include "tak_deco_lib.h"

namespace {

// One writer configuration per case: the case name, the MakeTak spec, and the frame size type and
// infoEvery values copied into the writer's options.
struct Shape {
  const char *name;
  const char *spec;
  int frameSizeType;
  int infoEvery;
};

const Shape kShapes[] = {
    {"Stereo16", "seconds=3,rate=44100,channels=2,bits=16", takwrite::kFrameAuto, 1},
    {"Mono8", "seconds=2,rate=22050,channels=1,bits=8", takwrite::kFrameAuto, 1},
    {"Stereo24At96k", "seconds=1,rate=96000,channels=2,bits=24", takwrite::kFrameAuto, 1},
    {"Three16At48k", "seconds=1,rate=48000,channels=3,bits=16", takwrite::kFrameAuto, 1},
    {"Six24", "seconds=1,rate=48000,channels=6,bits=24", takwrite::kFrameAuto, 1},
    {"Six8At8k", "seconds=1,rate=8000,channels=6,bits=8", takwrite::kFrameAuto, 1},
    {"OneSample", "samples=1,channels=2,bits=16", takwrite::kFrameAuto, 1},
    {"TenSamples", "samples=10,rate=8000,channels=1,bits=16", takwrite::kFrameAuto, 1},
    {"Noise", "seconds=1,kind=noise,channels=2,bits=16", takwrite::kFrameAuto, 1},
    {"Extremes24", "seconds=1,kind=extremes,channels=2,bits=24", takwrite::kFrameAuto, 1},
    {"Silence8", "seconds=1,kind=silence,channels=2,bits=8", takwrite::kFrameAuto, 1},
    {"Frames512", "seconds=1,channels=2,bits=16", takwrite::kFrame512, 1},
    {"Frames16384", "seconds=2,rate=96000,channels=2,bits=16", takwrite::kFrame16384, 1},
    {"Frames250ms", "seconds=2,rate=32000,channels=1,bits=24", takwrite::kFrame250ms, 1},
    {"InfoOnlyFirst", "seconds=2,channels=2,bits=16", takwrite::kFrameAuto, 0},
    {"Long", "seconds=40,rate=44100,channels=2,bits=16", takwrite::kFrameAuto, 4},
};

class DecodeShapes : public ::testing::TestWithParam<Shape> {};

/* The MD5 block (type 6) of a TAK image, found by walking the blocks by hand. */
Bytes StoredMd5(const Bytes &file) {
  // Starts past the four-byte signature; each block then has a four-byte header, the type in the
  // low seven bits of its first byte and a 24-bit little-endian size in the next three, and a type
  // of 0 ends the walk.
  size_t at = 4;
  while (at + 4 <= file.size() && (file[at] & 0x7F) != 0) {
    const size_t size = file[at + 1] | file[at + 2] << 8 | file[at + 3] << 16;
    // Only a type-6 block of exactly 19 bytes counts, and its first 16 body bytes are the digest:
    // a block at offset 4 gives bytes 8 to 23.
    if ((file[at] & 0x7F) == 6 && size == 19) return Bytes(file.begin() + at + 4, file.begin() + at + 20);
    at += 4 + size;
  }
  // No such block gives an empty result, which never equals Md5Of's 16 bytes, so a file without
  // the block fails the comparison.
  return {};
}

Bytes Md5Of(const Bytes &pcm) {
  Bytes digest(16);
  // The PCM size is narrowed to int, so this holds only for buffers under 2 GiB.
  av_md5_sum(digest.data(), pcm.data(), int(pcm.size()));
  return digest;
}

TEST_P(DecodeShapes, MatchesWriterInputFfmpegAndStoredMd5) {
  takwrite::WriteOptions options;
  options.frameSizeType = GetParam().frameSizeType;
  options.infoEvery = GetParam().infoEvery;
  const TakImage image = MakeTak(GetParam().spec, options);
  OpenDecoder open(image.file);
  ASSERT_EQ(tak_SSD_Valid(open.decoder), 1);
  const TakStreamInfo info = open.Info();
  EXPECT_EQ(info.sampleRate, int32_t(image.format.sampleRate));
  EXPECT_EQ(info.bitsPerSample, image.format.bits);
  EXPECT_EQ(info.channels, image.format.channels);
  // frames is the per-channel sample count, not the number of TAK frames, so it is compared with
  // the writer's sample total.
  EXPECT_EQ(info.frameSamples, int32_t(image.stats.frameSamples));
  EXPECT_EQ(info.frames, int64_t(image.stats.samples));

  const Bytes decoded = open.ReadAll();
  EXPECT_TRUE(decoded == image.pcm) << "decoded " << decoded.size() << " bytes, wrote " << image.pcm.size();
  EXPECT_TRUE(open.damage.empty());
  /* Reads of several frames at once take whole frames straight into the
   * caller's buffer and only the partial ones through the cache. */
  OpenDecoder wide(image.file);
  // A request of three frames plus five samples makes each read cover whole frames and a partial
  // tail, exercising both the direct path and the cache on every call.
  EXPECT_TRUE(wide.ReadAll(int32_t(3 * image.stats.frameSamples + 5)) == image.pcm);
  TempFile file(image.file);
  // ffmpeg is asked for the same bit depth so its output bytes compare one to one with ours.
  EXPECT_TRUE(decoded == FfmpegDecode(file.path, image.format.bits));
  EXPECT_EQ(Md5Of(decoded), StoredMd5(image.file));
}

INSTANTIATE_TEST_SUITE_P(Writer, DecodeShapes, ::testing::ValuesIn(kShapes),
                         CaseName());

TEST(Decode, EndStaysEndUntilASeek) {
  const TakImage image = MakeTak("samples=5000,channels=2,bits=16");
  OpenDecoder open(image.file);
  EXPECT_EQ(open.ReadAll().size(), image.pcm.size());
  uint8_t buffer[64];
  for (int call = 0; call < 3; ++call) {
    int32_t got = -1;
    EXPECT_EQ(tak_SSD_ReadAudio(open.decoder, buffer, 16, &got), 0);
    EXPECT_EQ(got, 0);
  }
  // 5000 samples of 2 channels at 16 bits: seeking to 4990 leaves 10 samples, 40 bytes.
  tak_SSD_Seek(open.decoder, 4990);
  EXPECT_EQ(open.ReadAll().size(), 10u * 4);
}

TEST(Decode, ReadsExactlyWhatIsAskedUntilTheEnd) {
  const TakImage image = MakeTak("samples=9000,channels=1,bits=16");
  OpenDecoder open(image.file);
  uint8_t buffer[2 * 7000];
  int32_t got = 0;
  EXPECT_EQ(tak_SSD_ReadAudio(open.decoder, buffer, 7000, &got), 0);
  EXPECT_EQ(got, 7000);
  EXPECT_EQ(tak_SSD_ReadAudio(open.decoder, buffer, 7000, &got), 0);
  // 9000 mono samples: the first request gets all 7000 it asked for, the second only the 2000 that
  // remain, still with a 0 result.
  EXPECT_EQ(got, 2000);
}

/* Finding where a frame ends means scanning its bytes for the next header;
 * those bytes must then serve the frame itself, not be read a second time.
 * Several megabytes of frames, so that read-ahead cannot hide a re-read. */
TEST(Decode, AWholeDecodeReadsEachByteOnce) {
  const TakImage image = MakeTak("seconds=12,rate=48000,channels=2,bits=24");
  for (int32_t threads : {1, 2}) {
    // The count is set before the decoder is opened because a decoder takes it at creation; it is
    // put back to 1 right after so later decoders are single-threaded.
    tak_SetDecodeThreads(threads);
    OpenDecoder open(image.file, false);
    tak_SetDecodeThreads(1);
    // Bytes read while opening are left out; the decode itself may read at most the file's length.
    const int64_t before = open.stream.bytesRead;
    EXPECT_TRUE(open.ReadAll(4096) == image.pcm) << threads << " threads";
    EXPECT_LE(open.stream.bytesRead - before, int64_t(image.file.size())) << threads << " threads";
  }
}

TEST(Decode, TagsAndId3v1AfterTheFramesChangeNothing) {
  takwrite::WriteOptions options;
  options.tags = {takwrite::TextItem("Title", "x")};
  options.apeHeader = true;
  options.id3v1 = true;
  // Without the last-frame block the frame count and the end of the audio must still come out
  // exact despite the trailing tags.
  options.lastFrameBlock = false;
  const TakImage image = MakeTak("seconds=1,channels=2,bits=16", options);
  OpenDecoder open(image.file);
  EXPECT_EQ(open.Info().frames, int64_t(image.stats.samples));
  EXPECT_TRUE(open.ReadAll() == image.pcm);
  EXPECT_TRUE(open.damage.empty());
}

TEST(Decode, LeadingId3v2IsSkipped) {
  const TakImage image = MakeTak("seconds=1,channels=1,bits=16");
  // An ID3v2 header: "ID3", version 4.0, flags 0, and a syncsafe size of 20, so header plus body
  // is 10 + 20 = 30 bytes before the TAK image.
  Bytes file = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
  file.resize(30, 0);
  file.insert(file.end(), image.file.begin(), image.file.end());
  OpenDecoder open(file);
  ASSERT_EQ(tak_SSD_Valid(open.decoder), 1);
  EXPECT_TRUE(open.ReadAll() == image.pcm);
}

TEST(Decode, StraightIoGivesTheSameAsAJumblingOne) {
  const TakImage image = MakeTak("seconds=2,channels=2,bits=24");
  // The second constructor argument chooses the I/O behaviour; both must decode to the writer's
  // PCM.
  OpenDecoder straight(image.file, false), jumbled(image.file, true);
  EXPECT_TRUE(straight.ReadAll() == image.pcm);
  EXPECT_TRUE(jumbled.ReadAll() == image.pcm);
}

}  // namespace

namespace {

TEST(Decode, AnEmptyStreamIsValidAndEndsAtOnce) {
  // A zero-sample image is still valid, with a length of 0 and nothing to read.
  const TakImage image = MakeTak("samples=0,channels=2,bits=16");
  OpenDecoder open(image.file);
  ASSERT_EQ(tak_SSD_Valid(open.decoder), 1);
  EXPECT_EQ(open.Info().frames, 0);
  EXPECT_TRUE(open.ReadAll().empty());
}

}  // namespace
