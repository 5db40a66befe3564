/* Soak: 10,000 create/read/free cycles through the host and the real
 * plug-in, taking turns over the three ways a file is opened (file name,
 * memory block, caller's procedures), on a file of one short frame with an
 * APEv2 tag so that every tag block is built and freed each time; then 1,000
 * cycles with the decoder library on two threads, on a file of six frames,
 * so that every cycle starts a worker, hands it frames and joins it. After a
 * warm-up (the decoder library's one-time tables, the host's tables) the
 * process's live heap must come back to exactly its starting count of bytes,
 * and no file may stay open. The count is the allocator's own: glibc's
 * mallinfo2 in a plain build, the sanitizer's allocator statistics under ASan
 * and TSan (see LiveHeapBytes). glibc's per-thread cache would keep freed
 * blocks counted, so ctest runs this suite with the cache off. */
#include <gtest/gtest.h>

#include "reliability_support.h"
#include "tak_deco_lib.h"

namespace {

constexpr int kCycles = 10000;
constexpr int kThreadedCycles = 1000;
constexpr int kWarmUp = 30;

struct Soak : ::testing::Test {
  static void SetUpTestSuite() {
    ASSERT_NE(LoadRealPlugin(), 0u);
    takwrite::WriteOptions options;
    options.frameSizeType = takwrite::kFrame512;
    options.tags = {takwrite::TextItem("Title", "Soak"), takwrite::TextItem("Track", "9"),
                    takwrite::TextItem("Comment", "again and again")};
    image_ = MakeTak("samples=300,rate=8000,channels=2,bits=16,kind=music", options);
    path_ = WriteTempFile("soak.tak", image_.file);
    six_ = MakeTak("samples=3000,rate=8000,channels=2,bits=16,kind=music", options);
    sixPath_ = WriteTempFile("soak-six.tak", six_.file);
  }

  void TearDown() override { tak_SetDecodeThreads(1); }

  /* One cycle the given way; true when the stream gave all its bytes and
   * its three tag blocks, and was freed. */
  static bool Cycle(int way, Bytes &buffer, const TakImage &image = image_, const std::string &path = path_) {
    MemoryFile user = {&image.file};
    HostStream stream = 0;
    if (way == 0) stream = BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    if (way == 1) stream = BASS_StreamCreateFile(1, image.file.data(), 0, image.file.size(), BASS_SAMPLE_FLOAT);
    if (way == 2) stream = BASS_StreamCreateFileUser(HOST_FILE_SYSTEM_NOBUFFER, 0, &kMemoryFileProcs, &user);
    if (!stream) return false;
    uint64_t total = 0;
    uint32_t got;
    while ((got = BASS_ChannelGetData(stream, buffer.data(), uint32_t(buffer.size()))) != 0xFFFFFFFFu && got)
      total += got;
    const bool tags = BASS_ChannelGetTags(stream, HOST_TAG_ID3) && BASS_ChannelGetTags(stream, HOST_TAG_ID3V2) &&
                      BASS_ChannelGetTags(stream, HOST_TAG_APE);
    const uint64_t expected = image.pcm.size() * (way == 1 ? 2 : 1);
    return BASS_StreamFree(stream) && tags && total == expected;
  }

  static TakImage image_, six_;
  static std::string path_, sixPath_;
};
TakImage Soak::image_, Soak::six_;
std::string Soak::path_, Soak::sixPath_;

TEST_F(Soak, TenThousandCyclesLeaveTheHeapWhereItWas) {
  Bytes buffer(1500);
  for (int i = 0; i < kWarmUp; ++i) ASSERT_TRUE(Cycle(i % 3, buffer));
  const uint64_t before = LiveHeapBytes();
  int failed = 0;
  for (int i = 0; i < kCycles; ++i) failed += !Cycle(i % 3, buffer);
  const uint64_t after = LiveHeapBytes();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(after, before) << "live heap bytes after " << kCycles << " cycles (outside ctest, "
                              "run with GLIBC_TUNABLES=glibc.malloc.tcache_count=0)";
  EXPECT_EQ(BASS_GetOpenFileCount(), 0u);
}

}  // namespace

namespace {

TEST_F(Soak, ThreadedCyclesLeaveTheHeapAndTheThreadsWhereTheyWere) {
  ASSERT_EQ(tak_SetDecodeThreads(2), 0);
  Bytes buffer(1500);
  for (int i = 0; i < kWarmUp; ++i) ASSERT_TRUE(Cycle(i % 3, buffer, six_, sixPath_));
  const uint64_t before = LiveHeapBytes();
  int failed = 0;
  for (int i = 0; i < kThreadedCycles; ++i) failed += !Cycle(i % 3, buffer, six_, sixPath_);
  const uint64_t after = LiveHeapBytes();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(after, before) << "live heap bytes after " << kThreadedCycles << " threaded cycles";
  EXPECT_EQ(BASS_GetOpenFileCount(), 0u);
}

}  // namespace
