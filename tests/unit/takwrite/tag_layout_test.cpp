/* The tag bytes after the last frame, written out by hand: APEv2 items in
 * order (text and binary), footer, optional header, every footer damage, the
 * ID3v1 tag, and their place at the very end of an encoded file. */
#include <gtest/gtest.h>

#include <cstring>

#include "tak_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The bytes of s without its terminating NUL; the item keys add their NUL explicitly.
Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

const Bytes kPreamble = text("APETAGEX");
// 2000, little-endian.
const Bytes kVersion2000{0xD0, 0x07, 0x00, 0x00};
const Bytes kReserved(8, 0);

/* Title=Ab (text), Cover=01 02 03 (binary). */
const Bytes kItems = cat({{0x02, 0, 0, 0}, {0, 0, 0, 0}, text("Title"), {0}, text("Ab"),
                          {0x03, 0, 0, 0}, {0x02, 0, 0, 0}, text("Cover"), {0}, {1, 2, 3}});

// Options that should produce kItems. Each item is a 4-byte value length, 4 flag bytes, key, NUL
// and value: Title's item is 16 bytes and Cover's 17, 33 in all, and Cover's flag word 2 is what
// binary = true gives.
takwrite::WriteOptions TwoItems() {
  takwrite::WriteOptions o;
  o.tags.push_back(takwrite::TextItem("Title", "Ab"));
  takwrite::ApeItem cover;
  cover.key = "Cover";
  cover.value = {1, 2, 3};
  cover.binary = true;
  o.tags.push_back(cover);
  return o;
}

/* Footer of the two-item tag: size 33 + 32 = 65, two items. */
Bytes footer(const Bytes &flags) { return cat({kPreamble, kVersion2000, {65, 0, 0, 0}, {2, 0, 0, 0}, flags, kReserved}); }

TEST(TakwriteApeTag, ItemsInOrderThenFooter) {
  // With no header, the tag is the items in the order pushed, then a footer whose flags are all
  // zero.
  EXPECT_EQ(takwrite::BuildTags(TwoItems(), 1000), cat({kItems, footer({0, 0, 0, 0})}));
}

TEST(TakwriteApeTag, OptionalHeaderComesFirstAndBothSayTheTagHasOne) {
  takwrite::WriteOptions o = TwoItems();
  o.apeHeader = true;
  // The header is the footer's 32 bytes with a different last flag byte: 0xA0 here against 0x80 on
  // the footer.
  Bytes header = footer({0, 0, 0, 0xA0});
  EXPECT_EQ(takwrite::BuildTags(o, 1000), cat({header, kItems, footer({0, 0, 0, 0x80})}));
}

TEST(TakwriteApeTag, NoItemsNoTag) {
  takwrite::WriteOptions o;
  o.apeHeader = true;
  // A header request alone writes nothing when there are no items.
  EXPECT_TRUE(takwrite::BuildTags(o, 1000).empty());
}

struct Damage {
  const char *name;
  size_t at;  /* footer offset of the changed bytes */
  Bytes bytes;
};

/* Test names carry the row; print only its name in failures. */
void PrintTo(const Damage &row, std::ostream *os) { *os << row.name; }

class TakwriteBrokenFooter : public testing::TestWithParam<Damage> {};

TEST_P(TakwriteBrokenFooter, ChangesExactlyTheNamedField) {
  const Damage &d = GetParam();
  takwrite::WriteOptions o = TwoItems();
  // The row's name is also the damage name parsed, so each row checks that ParseBrokenFooter knows
  // it.
  ASSERT_TRUE(takwrite::ParseBrokenFooter(d.name, o.brokenFooter));
  Bytes expected = footer({0, 0, 0, 0});
  // Only the named bytes of an otherwise correct footer change; offsets 7, 8, 12 and 16 are the
  // last preamble letter, the version, the size and the item count.
  std::copy(d.bytes.begin(), d.bytes.end(), expected.begin() + static_cast<long>(d.at));
  EXPECT_EQ(takwrite::BuildTags(o, 1000), cat({kItems, expected}));
}

/* The file before the tag is 1000 bytes and the tag 33 + 32 more: 1065,
 * so "past the file" is 1065 + 1000 = 0x811. */
INSTANTIATE_TEST_SUITE_P(
    Kinds, TakwriteBrokenFooter,
    testing::Values(Damage{"preamble", 7, {'x'}}, Damage{"version", 8, {0xE8, 0x03, 0, 0}},
                    Damage{"size-zero", 12, {0, 0, 0, 0}}, Damage{"size-small", 12, {16, 0, 0, 0}},
                    Damage{"size-huge", 12, {0, 0, 0, 1}}, Damage{"size-max-ok", 12, {0xFF, 0xFF, 0xFF, 0}},
                    Damage{"size-past-file", 12, {0x11, 0x08, 0, 0}},
                    Damage{"count-high", 16, {3, 0, 0, 0}}),
    [](const testing::TestParamInfo<Damage> &row) {
      std::string n = row.param.name;
      // gtest parameter names allow only letters, digits and underscores, so dashes become
      // underscores.
      std::replace(n.begin(), n.end(), '-', '_');
      return n;
    });

TEST(TakwriteApeTag, TruncatedFooterKeepsItsFirstSixteenBytes) {
  takwrite::WriteOptions o = TwoItems();
  o.brokenFooter = takwrite::BrokenFooter::Truncated;
  Bytes f = footer({0, 0, 0, 0});
  // The preamble, version and size make up the kept 16 bytes; the rest of the footer is dropped.
  EXPECT_EQ(takwrite::BuildTags(o, 1000), cat({kItems, Bytes(f.begin(), f.begin() + 16)}));
}

TEST(TakwriteApeTag, UnknownDamageNameIsRefused) {
  takwrite::BrokenFooter kind = takwrite::BrokenFooter::None;
  // "size" is only a prefix of real damage names, so it is refused and kind is left unchanged.
  EXPECT_FALSE(takwrite::ParseBrokenFooter("size", kind));
  EXPECT_EQ(kind, takwrite::BrokenFooter::None);
}

Bytes padded(const char *s, size_t width) {
  Bytes b = text(s);
  // Zero-padded to the fixed ID3v1 field width.
  b.resize(width, 0);
  return b;
}

TEST(TakwriteId3v1, FollowsTheApeTagAndTakesItsTextItems) {
  takwrite::WriteOptions o;
  o.tags = {takwrite::TextItem("Title", "Song"), takwrite::TextItem("Artist", "Me"),
            takwrite::TextItem("Album", "\xC3\x9C" "ber"), takwrite::TextItem("Year", "2024"),
            takwrite::TextItem("Comment", "A comment longer than twenty-eight bytes"),
            takwrite::TextItem("Track", "7/12")};
  o.id3v1 = true;
  Bytes tags = takwrite::BuildTags(o, 0);
  ASSERT_GE(tags.size(), 128u + 32u);
  // The ID3v1 tag is the last 128 bytes: "TAG", three 30-byte fields, the year, the comment cut to
  // 28 bytes, a zero, track 7 taken from "7/12", and 255. Album's UTF-8 bytes go in unchanged.
  Bytes id3(tags.end() - 128, tags.end());
  Bytes expected = cat({text("TAG"), padded("Song", 30), padded("Me", 30), padded("\xC3\x9C" "ber", 30),
                        text("2024"), text("A comment longer than twenty"), {0, 7, 255}});
  EXPECT_EQ(id3, expected);
  // The APE footer starts 160 bytes from the end (128 + 32), directly before the ID3v1 tag.
  EXPECT_TRUE(std::equal(kPreamble.begin(), kPreamble.end(), tags.end() - 160));
}

TEST(TakwriteId3v1, WithoutItemsIsEmptyButPresent) {
  takwrite::WriteOptions o;
  o.id3v1 = true;
  // 3 + 124 + 1 = 128 bytes, and no APE part, since there are no items.
  Bytes expected = cat({text("TAG"), Bytes(124, 0), {255}});
  EXPECT_EQ(takwrite::BuildTags(o, 0), expected);
}

TEST(TakwriteApeTag, EncodedFileEndsWithTheTag) {
  takwrite::SynthSpec spec;
  spec.samples = 1000;
  Bytes pcm = takwrite::Synthesize(spec), file;
  takwrite::WriteOptions o = TwoItems();
  std::string error;
  // EncodeTak builds the whole file in memory rather than on disk.
  ASSERT_TRUE(takwrite::EncodeTak(spec.format, pcm.data(), pcm.size(), o, file, error));
  Bytes tail = cat({kItems, footer({0, 0, 0, 0})});
  ASSERT_GT(file.size(), tail.size());
  // The file must end with exactly the bytes BuildTags gives for these items, with audio before
  // them.
  EXPECT_EQ(Bytes(file.end() - static_cast<long>(tail.size()), file.end()), tail);
}

} // namespace
