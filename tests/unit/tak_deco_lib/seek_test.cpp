/* Seeking: every frame boundary and its neighbours, random positions, fresh
 * decoders whose first read is a seek into a frame without stream
 * information, the end and beyond, and the cost of a seek (bytes read stay
 * bounded wherever the target lies in a long file). */
#include <gtest/gtest.h>

#include <random>

#include "decoder_fixture.h"
#include "case_name.h"

namespace {

// Returns the writer's PCM for frames [first, first + frames), clamping both ends to the image's
// length. A start at or past the end gives an empty slice, which is what a read there must return.
// For stereo 16-bit, frameBytes is 4, so frames 10 to 12 are bytes 40 to 52.
Bytes Slice(const TakImage &image, int64_t first, int64_t frames) {
  const int frameBytes = image.format.channels * image.format.bits / 8;
  const int64_t total = int64_t(image.pcm.size()) / frameBytes;
  first = std::min(first, total);
  const int64_t end = std::min(total, first + frames);
  return Bytes(image.pcm.begin() + first * frameBytes, image.pcm.begin() + end * frameBytes);
}

// frameSizeType and infoEvery are copied unchanged into takwrite::WriteOptions by Image().
struct SeekCase {
  const char *name;
  const char *spec;
  int frameSizeType;
  int infoEvery;
};

// The three shapes differ in frame size type, rate, channel count and depth, so frame boundaries
// fall at different sample counts in each.
const SeekCase kSeekCases[] = {
    {"Stereo16Frames512", "seconds=2,channels=2,bits=16", takwrite::kFrame512, 1},
    {"Mono8InfoOnlyFirst", "seconds=2,rate=22050,channels=1,bits=8", takwrite::kFrame1024, 0},
    {"Six24Auto", "seconds=1,rate=48000,channels=6,bits=24", takwrite::kFrameAuto, 3},
};

class SeekShapes : public ::testing::TestWithParam<SeekCase> {
 protected:
  // Each test encodes its own image from the current parameter, so no state is shared between
  // tests.
  TakImage Image() {
    takwrite::WriteOptions options;
    options.frameSizeType = GetParam().frameSizeType;
    options.infoEvery = GetParam().infoEvery;
    return MakeTak(GetParam().spec, options);
  }
};

TEST_P(SeekShapes, EveryFrameBoundaryAndItsNeighbours) {
  const TakImage image = Image();
  OpenDecoder open(image.file);
  const int64_t fs = open.Info().frameSamples;
  const int64_t total = open.Info().frames;
  // The loop steps from 0 to total inclusive in frameSamples steps and tries each boundary, one
  // sample before it and one sample after it. Reading fs + 3 frames always crosses into the next
  // frame. With fs = 512, the boundary at 512 gives targets 511, 512 and 513, and 515 frames are
  // read from each.
  for (int64_t boundary = 0; boundary <= total; boundary += fs) {
    for (int64_t target : {boundary - 1, boundary, boundary + 1}) {
      // At boundary 0, the target -1 is skipped. Seeks before the start are tested separately in
      // AtOrPastTheEnd.
      if (target < 0) continue;
      tak_SSD_Seek(open.decoder, target);
      ASSERT_TRUE(open.Read(fs + 3, 700) == Slice(image, target, fs + 3)) << "seek to " << target;
    }
  }
  EXPECT_TRUE(open.damage.empty());
}

TEST_P(SeekShapes, RandomPositionsBackAndForth) {
  const TakImage image = Image();
  OpenDecoder open(image.file);
  const int64_t total = open.Info().frames;
  std::mt19937 random(7);
  for (int i = 0; i < 60; ++i) {
    // The target may equal total, where the expected slice is empty. The fixed seed makes the 60
    // positions the same on every run.
    const int64_t target = std::uniform_int_distribution<int64_t>(0, total)(random);
    const int64_t length = std::uniform_int_distribution<int64_t>(1, 5000)(random);
    tak_SSD_Seek(open.decoder, target);
    ASSERT_TRUE(open.Read(length, 333) == Slice(image, target, length)) << "seek to " << target;
  }
}

// A new decoder is opened for each target, so the seek is its first operation.
TEST_P(SeekShapes, FirstReadOfAFreshDecoderMayStartAnywhere) {
  const TakImage image = Image();
  // This temporary decoder is used only to learn the length.
  const int64_t total = OpenDecoder(image.file).Info().frames;
  // Besides the last frame and frame 1, the test uses a point 17 samples past the middle, which
  // lies away from any frame boundary.
  for (int64_t target : {total / 2 + 17, total - 1, int64_t(1)}) {
    OpenDecoder open(image.file);
    tak_SSD_Seek(open.decoder, target);
    EXPECT_TRUE(open.Read(2000) == Slice(image, target, 2000)) << "seek to " << target;
  }
}

INSTANTIATE_TEST_SUITE_P(Writer, SeekShapes, ::testing::ValuesIn(kSeekCases),
                         CaseName());

TEST(Seek, AtOrPastTheEndIsTheEnd) {
  const TakImage image = MakeTak("samples=3000,channels=2,bits=16");
  OpenDecoder open(image.file);
  // The end itself, one past it and 2^40 must all read nothing.
  for (int64_t target : {int64_t(3000), int64_t(3001), int64_t(1) << 40}) {
    tak_SSD_Seek(open.decoder, target);
    EXPECT_TRUE(open.Read(10).empty());
  }
  // A negative target must behave as a seek to the start.
  tak_SSD_Seek(open.decoder, -5);
  EXPECT_TRUE(open.Read(10) == Slice(image, 0, 10));
}

TEST(Seek, CostStaysBoundedWhereverTheTargetLies) {
  takwrite::WriteOptions options;
  options.frameSizeType = takwrite::kFrame512;
  const TakImage image = MakeTak("seconds=60,kind=noise,channels=2,bits=16", options);
  // A file over 10 MiB means a scan from the start would exceed the 1 MiB bound checked below.
  ASSERT_GT(image.file.size(), 10u << 20);
  OpenDecoder open(image.file, false);
  const int64_t total = open.Info().frames;
  std::mt19937 random(3);
  int64_t worst = 0;
  for (int i = 0; i < 40; ++i) {
    // The upper bound is total - 1, so Read(1) always has a frame to return.
    const int64_t target = std::uniform_int_distribution<int64_t>(0, total - 1)(random);
    const int64_t before = open.stream.bytesRead;
    tak_SSD_Seek(open.decoder, target);
    ASSERT_TRUE(open.Read(1) == Slice(image, target, 1));
    // Only the bytes read between this seek and its one-frame read count towards the worst case.
    worst = std::max(worst, open.stream.bytesRead - before);
  }
  /* A scan from the start would read megabytes; a located seek reads a few
   * windows around its probes. */
  EXPECT_LT(worst, 1 << 20);
}

}  // namespace
