/* CaptureApeTag through stream creation: the capture block's layout, the
 * footers it refuses, and where it leaves the host file. Files are written
 * out byte by byte here. */
#include <optional>

#include "core_fixture.h"
#include "stream/stream_queries.h"
#include "tags/ape_capture.h"

namespace {

// Appends `value` least significant byte first, so 92 becomes 5C 00 00 00.
void PutLe32(Bytes *out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

// Builds a 32-byte APE footer or header: the 8-byte preamble, then version, tag size, item count
// and flags as little-endian words (24 bytes), then zero padding up to 32.
Bytes Footer(uint32_t tagSize, uint32_t version = 2000, uint32_t items = 2, uint32_t flags = 0) {
  Bytes footer = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
  PutLe32(&footer, version);
  PutLe32(&footer, tagSize);
  PutLe32(&footer, items);
  PutLe32(&footer, flags);
  footer.resize(32, 0);
  return footer;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Returns the last `count` bytes; `count` must not exceed `bytes.size()`.
Bytes Tail(const Bytes &bytes, size_t count) { return Bytes(bytes.end() - long(count), bytes.end()); }

/* Two items of 30 bytes each: 4-byte value size, 4-byte flags, key, zero,
 * 16 value bytes. */
Bytes TwoItems() {
  Bytes items;
  // Each literal holds a key, an embedded zero and 16 value bytes, so `pair + 22` copies 5 + 1 +
  // 16 bytes and the terminating zero of the literal is left out.
  for (const char *pair : {"Title\0Sixteen bytes ok", "Album\0An album, 16 ch."}) {
    PutLe32(&items, 16);
    PutLe32(&items, 0);
    items.insert(items.end(), pair, pair + 22);
  }
  return items; /* 2 x (8 + 6 + 16) = 60 bytes */
}

const Bytes kAudio(50, 0x22);
// 0xA0000000 sets bits 31 and 29, so these 32 bytes differ from the footer. The expected capture
// block therefore shows whether the stored header or a copy of the footer was taken.
const Bytes kHeader = Footer(92, 2000, 2, 0xA0000000u); /* a header flags bit 29 */
// 50 audio + 32 header + 60 items + 32 footer = 174 bytes. The tag size of 92 covers items and
// footer but not the header.
const Bytes kTwoItemFile = Cat({kAudio, kHeader, TwoItems(), Footer(92)});

struct CaptureCase {
  const char *name;
  Bytes file;
  std::optional<Bytes> block; /* expected capture block, or none */
  uint64_t position;          /* host file position after creation */
  // 1-based index of the FileRead call that is cut short, with `shortReadBytes` as the bytes it
  // returns; zero means no read is limited.
  uint32_t shortRead = 0;     /* this FileRead returns... */
  uint32_t shortReadBytes = 0;
  // Allocation 1 is the stream record, so 2 is the first allocation after it; the
  // NoMemoryForTheBlock case uses 2.
  uint32_t failAllocation = 0; /* fail this heap allocation (1 = the record) */
};

class ApeCapture : public CoreTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(ApeCapture, KeepsTheTagAsStoredOrNothing) {
  const CaptureCase &c = GetParam();
  OpenFile(c.file);
  SetFormat(16, 2, 10);
  if (c.shortRead) HostDouble_LimitRead(c.shortRead, c.shortReadBytes);
  if (c.failAllocation) TestHeap_FailAt(c.failAllocation);
  const HostStream stream = Create(0);
  ASSERT_NE(stream, 0u) << "tag capture never fails the stream";
  const TakStream *record = Record(stream);

  if (c.block) {
    ASSERT_NE(record->apeTag, nullptr);
    // Only `block->size()` bytes are compared, since the record keeps no length next to the
    // pointer.
    EXPECT_EQ(Bytes(record->apeTag, record->apeTag + c.block->size()), *c.block);
    EXPECT_EQ(QueryTags(Record(stream), HOST_TAG_APE), record->apeTag);
  } else {
    EXPECT_EQ(record->apeTag, nullptr);
  }
  EXPECT_EQ(HostDouble_FilePos(file_), c.position);
  // A seek target computed below zero would wrap to a huge unsigned value, so every seek is
  // bounded by the file length.
  for (uint32_t i = 0; i < HostDouble_CallTotal(); ++i) {
    HostDoubleCall call{};
    HostDouble_GetCall(i, &call);
    if (call.slot == HD_FILE_SEEK) {
      EXPECT_LE(call.args[1], c.file.size()) << "seek before 0";
    }
  }
}

// 50 + 32 = 82 bytes, with a claimed tag size of 10, which is smaller than the footer itself.
const Bytes kSmallTagFile = Cat({kAudio, Footer(10)});

INSTANTIATE_TEST_SUITE_P(
    Layouts, ApeCapture,
    ::testing::Values(
        CaptureCase{"TwoItemsOf60Bytes", kTwoItemFile,
                    Cat({Footer(92), TwoItems(), Footer(92)}), 0},
        CaptureCase{"NoTag", Bytes(100, 0x33), std::nullopt, 100},
        CaptureCase{"FollowedById3v1",
                    Cat({kTwoItemFile, Bytes{'T', 'A', 'G'}, Bytes(125, 0)}), std::nullopt,
                    kTwoItemFile.size() + 128},
        CaptureCase{"SizeZeroIsTheFooterCopyAlone", Cat({kAudio, Footer(0)}), Footer(0), 0},
        CaptureCase{"SizeBelow32TakesTheLastBytes", kSmallTagFile,
                    Cat({Footer(10), Tail(kSmallTagFile, 10)}), 0},
        CaptureCase{"AnyVersionAndFlags", Cat({kAudio, Footer(32, 1000, 0, 0xFFFFFFFFu)}),
                    Cat({Footer(32, 1000, 0, 0xFFFFFFFFu), Footer(32, 1000, 0, 0xFFFFFFFFu)}), 0},
        CaptureCase{"TagAsLongAsTheFile", Footer(32), Cat({Footer(32), Footer(32)}), 0},
        CaptureCase{"TagLargerThanTheFile", Cat({kAudio, Footer(500)}), std::nullopt, 82},
        CaptureCase{"FileShorterThanAFooter", Bytes{'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0, 0},
                    std::nullopt, 0},
        CaptureCase{"ShortFooterRead", kTwoItemFile, std::nullopt, kTwoItemFile.size() - 1, 1, 31},
        CaptureCase{"ShortBodyRead", kTwoItemFile, std::nullopt, 0, 2, 10},
        CaptureCase{"NoMemoryForTheBlock", kTwoItemFile, std::nullopt, 0, 0, 0, 2}),
    CaseName());

using ApeCaptureCalls = CoreTest;

// Keeps, for each file call, its slot and one argument (seek target, read length, or the position
// call's argument). For the 174-byte file this gives seek 142 and read 32 for the footer, then
// seek 82 and read 92 for the body, then a seek back to 0.
TEST_F(ApeCaptureCalls, ReadsFooterThenBodyThenRewinds) {
  OpenFile(kTwoItemFile);
  SetFormat(16, 2, 10);
  ASSERT_NE(Create(0), 0u);
  std::vector<std::pair<uint32_t, uint64_t>> fileCalls;
  for (uint32_t i = 0; i < HostDouble_CallTotal(); ++i) {
    HostDoubleCall call{};
    HostDouble_GetCall(i, &call);
    if (call.slot == HD_FILE_SEEK) fileCalls.push_back({call.slot, call.args[1]});
    if (call.slot == HD_FILE_READ) fileCalls.push_back({call.slot, call.args[2]});
    if (call.slot == HD_FILE_POSITION) fileCalls.push_back({call.slot, call.args[1]});
  }
  const uint64_t length = kTwoItemFile.size();
  const std::vector<std::pair<uint32_t, uint64_t>> expected = {
      {HD_FILE_POSITION, 2}, {HD_FILE_SEEK, length - 32}, {HD_FILE_READ, 32},
      {HD_FILE_SEEK, length - 92}, {HD_FILE_READ, 92}, {HD_FILE_SEEK, 0}};
  EXPECT_EQ(fileCalls, expected);
}

// A 20-byte file cannot hold a 32-byte footer, so neither a seek nor a read is expected.
TEST_F(ApeCaptureCalls, ShorterThanAFooterReadsNothing) {
  OpenFile(Bytes(20, 0x44));
  SetFormat(16, 2, 10);
  ASSERT_NE(Create(0), 0u);
  EXPECT_EQ(HostDouble_CallCount(HD_FILE_READ), 0u);
  EXPECT_EQ(HostDouble_CallCount(HD_FILE_SEEK), 0u);
}

TEST_F(ApeCaptureCalls, TagSizeLimitIs16MiBExclusive) {
  // A 16 MiB filler makes both sizes fit inside the file, so only the limit decides the outcome:
  // 0x00FFFFFF is captured and 0x01000000 is refused. A refused tag leaves the position at the
  // file end.
  const Bytes filler(0x1000000, 0x55);
  for (uint32_t size : {0x00FFFFFFu, 0x01000000u}) {
    const Bytes file = Cat({filler, Footer(size)});
    OpenFile(file);
    SetFormat(16, 2, 10);
    const HostStream stream = Create(0);
    ASSERT_NE(stream, 0u);
    const TakStream *record = Record(stream);
    if (size < kApeTagSizeLimit) {
      ASSERT_NE(record->apeTag, nullptr);
      EXPECT_EQ(Bytes(record->apeTag, record->apeTag + 32), Footer(size));
      EXPECT_EQ(0, memcmp(record->apeTag + 32, file.data() + file.size() - size, size));
      EXPECT_EQ(HostDouble_FilePos(file_), 0u);
    } else {
      EXPECT_EQ(record->apeTag, nullptr);
      EXPECT_EQ(HostDouble_FilePos(file_), file.size());
    }
    // The stream is freed here and stays in `streams_`. `TearDown` checks `HostDouble_GetStream`
    // before freeing, so it is not freed twice. Clearing `file_` makes `TearDown` consider only
    // the last file opened.
    HostDouble_FreeStream(stream);
    file_ = 0;
  }
}

}  // namespace
