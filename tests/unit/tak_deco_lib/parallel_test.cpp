/* Decoding ahead on worker threads (tak_SetDecodeThreads > 1) against the
 * single-threaded decoder on the same bytes: every writer shape, random
 * request sizes and seeks, damaged and cut files give the same samples and
 * the same damage reports in the same order. Also: the setting's range, that
 * a decoder takes the setting at creation, starts its workers only once it
 * is read past two frames in order and ends them in Destroy (counted in
 * /proc/self/task), and that every pipeline resource failing in turn still
 * gives the same output. */
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "command.h"
#include "decode_pipeline.h"
#include "decoder_fixture.h"
#include "tak_deco_lib.h"
#include "case_name.h"

namespace {

/* Sets the process-wide count for the scope, then puts back the default. */
struct DecodeThreadsFor {
  explicit DecodeThreadsFor(int32_t threads) { tak_SetDecodeThreads(threads); }
  ~DecodeThreadsFor() { tak_SetDecodeThreads(1); }
};

std::unique_ptr<OpenDecoder> OpenWith(int32_t threads, const Bytes &file) {
  DecodeThreadsFor setting(threads);
  return std::make_unique<OpenDecoder>(file);
}

bool SameDamage(const std::vector<DamageReport> &a, const std::vector<DamageReport> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].reason != b[i].reason || a[i].firstFrame != b[i].firstFrame || a[i].frameCount != b[i].frameCount)
      return false;
  return true;
}

/* What a script of reads and seeks gave: the bytes, each seek and each damage
 * report marked in them where it happened (a report after the bytes of the
 * read that made it), and the reports themselves. */
struct Transcript {
  Bytes out;
  std::vector<DamageReport> damage;
};

/* Reads to the end in random request sizes, seeking to a random position
 * before about one read in `seekEvery` (never, for 0). The same seed gives
 * the same script on any decoder of the same file. */
Transcript RunScript(OpenDecoder &open, uint32_t seed, int seekEvery, int maxRequest) {
  const TakStreamInfo info = open.Info();
  const int frameBytes = info.channels * info.bitsPerSample / 8;
  std::mt19937 random(seed);
  std::vector<uint8_t> buffer(size_t(maxRequest) * frameBytes);
  Transcript t;
  int seeks = 0;
  for (int reads = 0; reads < 100000; ++reads) {
    if (seekEvery > 0 && seeks < 40 && std::uniform_int_distribution<int>(0, seekEvery - 1)(random) == 0) {
      ++seeks;
      const int64_t to = std::uniform_int_distribution<int64_t>(0, info.frames)(random);
      tak_SSD_Seek(open.decoder, to);
      const uint8_t mark[8] = {'s', 'e', 'e', 'k', uint8_t(to), uint8_t(to >> 8), uint8_t(to >> 16), 0};
      t.out.insert(t.out.end(), mark, mark + 8);
    }
    const int32_t want = std::uniform_int_distribution<int32_t>(1, maxRequest)(random);
    int32_t got = -1;
    if (tak_SSD_ReadAudio(open.decoder, buffer.data(), want, &got) != 0 || got < 0 || got > want) {
      ADD_FAILURE() << "read failed";
      break;
    }
    t.out.insert(t.out.end(), buffer.begin(), buffer.begin() + int64_t(got) * frameBytes);
    for (size_t i = t.damage.size(); i < open.damage.size(); ++i) {
      const DamageReport &r = open.damage[i];
      const uint8_t mark[8] = {'d', 'a', 'm', uint8_t(r.reason), uint8_t(r.firstFrame), uint8_t(r.firstFrame >> 8),
                               uint8_t(r.frameCount), uint8_t(r.frameCount >> 8)};
      t.out.insert(t.out.end(), mark, mark + 8);
      t.damage.push_back(r);
    }
    if (got == 0 && (seekEvery == 0 || seeks >= 40)) break;
  }
  return t;
}

void ExpectSameTranscripts(const Bytes &file, uint32_t seed, int seekEvery, int maxRequest) {
  OpenDecoder alone(file);
  const Transcript expected = RunScript(alone, seed, seekEvery, maxRequest);
  for (int32_t threads : {2, 3, 5}) {
    auto open = OpenWith(threads, file);
    const Transcript got = RunScript(*open, seed, seekEvery, maxRequest);
    EXPECT_TRUE(got.out == expected.out) << threads << " threads, seed " << seed << ": "
                                         << got.out.size() << " bytes against " << expected.out.size();
    EXPECT_TRUE(SameDamage(got.damage, expected.damage))
        << threads << " threads, seed " << seed << ": " << got.damage.size() << " damage reports against "
        << expected.damage.size();
  }
}

struct Shape {
  const char *name;
  const char *spec;
  int frameSizeType;
  int infoEvery;
  bool lastFrameBlock;
};

const Shape kShapes[] = {
    {"Mono8Frames512", "samples=10000,rate=22050,channels=1,bits=8", takwrite::kFrame512, 1, true},
    {"Stereo16", "seconds=2,rate=44100,channels=2,bits=16", takwrite::kFrameAuto, 1, true},
    {"Stereo24At96kInfoOnlyFirst", "seconds=1,rate=96000,channels=2,bits=24", takwrite::kFrameAuto, 0, true},
    {"Six24At48k", "seconds=1,rate=48000,channels=6,bits=24", takwrite::kFrameAuto, 3, true},
    {"Six16At96kFrames16384", "seconds=1,rate=96000,channels=6,bits=16", takwrite::kFrame16384, 1, true},
    {"Six8At8k", "seconds=2,rate=8000,channels=6,bits=8,kind=noise", takwrite::kFrameAuto, 1, true},
    {"Mono24Frames250ms", "seconds=2,rate=32000,channels=1,bits=24", takwrite::kFrame250ms, 1, true},
    {"LastFrameFull", "samples=12288,rate=44100,channels=2,bits=16", takwrite::kFrame4096, 1, true},
    {"LastFrameOneSample", "samples=4097,rate=44100,channels=2,bits=16", takwrite::kFrame4096, 1, true},
    {"TwoFramesNoLastFrameBlock", "samples=1500,channels=2,bits=16", takwrite::kFrame1024, 1, false},
    {"OneFrame", "samples=300,channels=2,bits=16", takwrite::kFrame512, 1, true},
    {"Extremes24", "seconds=1,kind=extremes,channels=2,bits=24", takwrite::kFrame1024, 2, false},
};

class ParallelShapes : public ::testing::TestWithParam<Shape> {
 protected:
  TakImage Image() {
    takwrite::WriteOptions options;
    options.frameSizeType = GetParam().frameSizeType;
    options.infoEvery = GetParam().infoEvery;
    options.lastFrameBlock = GetParam().lastFrameBlock;
    return MakeTak(GetParam().spec, options);
  }
};

TEST_P(ParallelShapes, WholeDecodeIsTheWritersPcm) {
  const TakImage image = Image();
  for (int32_t threads : {2, 4}) {
    auto open = OpenWith(threads, image.file);
    ASSERT_EQ(tak_SSD_Valid(open->decoder), 1);
    EXPECT_TRUE(open->ReadAll(int32_t(image.stats.frameSamples)) == image.pcm) << threads << " threads";
    EXPECT_TRUE(open->damage.empty());
  }
}

TEST_P(ParallelShapes, RandomRequestsMatchTheSingleThreadedDecoder) {
  const TakImage image = Image();
  ExpectSameTranscripts(image.file, 1, 0, 3 * int32_t(image.stats.frameSamples));
  ExpectSameTranscripts(image.file, 2, 0, 300);
}

TEST_P(ParallelShapes, RandomSeeksMatchTheSingleThreadedDecoder) {
  const TakImage image = Image();
  ExpectSameTranscripts(image.file, 3, 3, 2 * int32_t(image.stats.frameSamples));
}

INSTANTIATE_TEST_SUITE_P(Writer, ParallelShapes, ::testing::ValuesIn(kShapes),
                         CaseName());

/* A file of 20 frames with bytes changed at seeded random offsets: frames
 * lost to CRC failures, headers that no longer parse, false headers. */
Bytes Damaged(uint32_t seed, int flips) {
  takwrite::WriteOptions options;
  options.frameSizeType = takwrite::kFrame512;
  Bytes file = MakeTak("samples=10000,rate=22050,channels=2,bits=16,kind=music", options).file;
  std::mt19937 random(seed);
  for (int i = 0; i < flips; ++i) {
    const size_t at = std::uniform_int_distribution<size_t>(40, file.size() - 1)(random);
    file[at] = i % 3 == 0 ? 0xFF : uint8_t(file[at] ^ (1u << (random() % 8)));
  }
  return file;
}

TEST(ParallelDamage, FlippedBytesGiveTheSameSilenceAndReports) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const Bytes file = Damaged(seed, int(1 + seed % 6));
    ExpectSameTranscripts(file, seed, 0, 700);
    ExpectSameTranscripts(file, seed, 2, 900);
  }
}

TEST(ParallelDamage, CutFilesEndWhereTheSingleThreadedDecoderEnds) {
  const Bytes file = Damaged(99, 0);
  for (size_t cut = file.size() / 7; cut < file.size(); cut += file.size() / 7 + 13)
    ExpectSameTranscripts(Bytes(file.begin(), file.begin() + int64_t(cut)), uint32_t(cut), 4, 1100);
}

/* Junk bytes before a frame's header: the frame before it fails its CRC up
 * to that header and ends at the shorter end where its CRC holds, so nothing
 * is lost; a decode thread checking the CRC must find the same end. */
TEST(ParallelDamage, JunkBetweenFramesIsSkippedAsByTheSingleThreadedDecoder) {
  takwrite::WriteOptions options;
  options.frameSizeType = takwrite::kFrame512;
  options.lastFrameBlock = false; /* it would place the last frame where it was before the insertions */
  const TakImage image = MakeTak("samples=10000,rate=22050,channels=2,bits=16,kind=music", options);
  Bytes file = image.file;
  std::vector<size_t> headers;
  for (size_t i = 40; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xA0) headers.push_back(i);
  ASSERT_GE(headers.size(), 12u);
  const uint8_t junk[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  for (int k = int(headers.size()) - 2; k >= 2; k -= 3) /* from the end: earlier offsets stay put */
    file.insert(file.begin() + int64_t(headers[size_t(k)]), junk, junk + sizeof junk);
  OpenDecoder alone(file);
  EXPECT_TRUE(alone.ReadAll(700) == image.pcm);
  EXPECT_TRUE(alone.damage.empty());
  ExpectSameTranscripts(file, 7, 0, 700);
  ExpectSameTranscripts(file, 8, 3, 900);
}

TEST(ParallelDamage, SeekingBackIntoADamagedFrameReportsItAgain) {
  const Bytes file = Damaged(5, 4);
  OpenDecoder alone(file);
  const Bytes first = alone.ReadAll(777);
  ASSERT_FALSE(alone.damage.empty()) << "the seeded flips damage at least one frame";
  auto open = OpenWith(2, file);
  EXPECT_TRUE(open->ReadAll(777) == first);
  const int64_t again = alone.damage[0].firstFrame + 1;
  for (OpenDecoder *d : {&alone, open.get()}) tak_SSD_Seek(d->decoder, again);
  EXPECT_TRUE(open->ReadAll(333) == alone.ReadAll(333));
  EXPECT_TRUE(SameDamage(open->damage, alone.damage));
  EXPECT_GT(open->damage.size(), 1u);
}

TEST(DecodeThreadsSetting, RangeAndDefault) {
  EXPECT_EQ(tak_GetDecodeThreads(), 1) << "the default";
  struct Row {
    int32_t asked;
    int32_t result;
    int32_t count;
  };
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  const Row rows[] = {
      {3, TAK_RES_OK, 3},
      {-1, TAK_RES_INVALID, 3},
      {0, TAK_RES_OK, int32_t(std::min<long>(online, TAK_MAX_DECODE_THREADS))},
      {1000, TAK_RES_OK, TAK_MAX_DECODE_THREADS},
      {1, TAK_RES_OK, 1},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(tak_SetDecodeThreads(row.asked), row.result) << row.asked;
    EXPECT_EQ(tak_GetDecodeThreads(), row.count) << row.asked;
  }
}

TEST(DecodeThreadsSetting, WorkersStartOnceReadingRunsInOrderAndEndWithTheDecoder) {
  const TakImage image = MakeTak("seconds=2,channels=2,bits=16");
  const int64_t frameSamples = image.stats.frameSamples;
  const int before = ThreadsInProcessSettling(1); /* this program runs no thread of its own besides main */
  {
    auto open = OpenWith(4, image.file);
    EXPECT_EQ(ThreadsInProcessSettling(before), before) << "no thread for a decoder never read";
    std::vector<uint8_t> buffer(size_t(4 * frameSamples) * 4);
    int32_t got = 0;
    ASSERT_EQ(tak_SSD_ReadAudio(open->decoder, buffer.data(), 100, &got), 0);
    EXPECT_EQ(ThreadsInProcessSettling(before), before) << "a short read stays on the reading thread";
    for (int64_t at : {int64_t(0), 3 * frameSamples + 7, frameSamples - 50, 5 * frameSamples}) {
      ASSERT_EQ(tak_SSD_Seek(open->decoder, at), 0);
      ASSERT_EQ(tak_SSD_ReadAudio(open->decoder, buffer.data(), int32_t(frameSamples), &got), 0);
      ASSERT_EQ(got, frameSamples);
    }
    EXPECT_EQ(ThreadsInProcessSettling(before), before) << "seeks, each read touching at most two frames";
    ASSERT_EQ(tak_SSD_ReadAudio(open->decoder, buffer.data(), int32_t(3 * frameSamples), &got), 0);
    EXPECT_EQ(ThreadsInProcess(), before + 3) << "three workers beside the reading thread";
  }
  EXPECT_EQ(ThreadsInProcessSettling(before), before);
  {
    OpenDecoder open(image.file); /* created with 1 */
    DecodeThreadsFor later(4);
    EXPECT_TRUE(open.ReadAll() == image.pcm);
    EXPECT_EQ(ThreadsInProcessSettling(before), before) << "the count is the one at creation";
  }
  {
    const TakImage one = MakeTak("samples=300,channels=2,bits=16");
    auto open = OpenWith(4, one.file);
    EXPECT_TRUE(open->ReadAll() == one.pcm);
    EXPECT_EQ(ThreadsInProcessSettling(before), before) << "no workers for a stream of one frame";
  }
}

TEST(DecodeThreadsSetting, EveryPipelineResourceFailingInTurnChangesNoSample) {
  const Bytes file = Damaged(7, 3);
  OpenDecoder alone(file);
  const Transcript expected = RunScript(alone, 11, 3, 900);
  PipelineFailAt(0);
  {
    auto open = OpenWith(3, file);
    RunScript(*open, 11, 3, 900);
  }
  const int32_t acquisitions = PipelineFailAt(0);
  ASSERT_GE(acquisitions, 1 + 6 + 2 * 2) << "record, six PCM buffers, two codecs and two threads";
  const int before = ThreadsInProcessSettling(1); /* this program runs no thread of its own besides main */
  for (int32_t failAt = 1; failAt <= acquisitions; ++failAt) {
    SCOPED_TRACE("acquisition " + std::to_string(failAt) + " of " + std::to_string(acquisitions));
    PipelineFailAt(failAt);
    auto open = OpenWith(3, file);
    const Transcript got = RunScript(*open, 11, 3, 900);
    open.reset();
    EXPECT_TRUE(got.out == expected.out);
    EXPECT_TRUE(SameDamage(got.damage, expected.damage));
    EXPECT_EQ(ThreadsInProcessSettling(before), before);
  }
  PipelineFailAt(0);
}

}  // namespace
