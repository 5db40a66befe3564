/* The tags written after the last frame: an APEv2 tag (optional 32-byte
 * header, the items in the caller's order, the 32-byte footer) and an
 * optional 128-byte ID3v1 tag filled from the APEv2 text items. Can damage
 * the footer on request so that tag readers' error paths get real files.
 * Borrows the caller's items; called by the stream writer and by tests. */
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "tak_internal.h"

namespace takwrite {

namespace {

// Version number written into both frames of the APEv2 tag, the header and the footer.
constexpr uint32_t kApeVersion = 2000;
// Tag-wide flags. Bit 31 says a header exists and goes into both frames. Bit 29 is set only in the
// header, so a reader can tell the two 32-byte frames apart.
constexpr uint32_t kFlagHasHeader = 0x80000000u;
constexpr uint32_t kFlagIsHeader = 0x20000000u;
// Item flag value that marks an item as binary; text items get 0.
constexpr uint32_t kItemBinary = 1u << 1;
constexpr size_t kFrameSize = 32;

void PutLe32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void SetLe32(std::vector<uint8_t> &out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each item is its 4-byte little-endian value length, its 4-byte flags, the key, a zero byte, then
// the value with no terminator. A key Title with the value Song gives 4 + 4 + 5 + 1 + 4 = 18
// bytes.
std::vector<uint8_t> ApeItems(const std::vector<ApeItem> &items) {
  std::vector<uint8_t> out;
  for (const ApeItem &item : items) {
    PutLe32(out, static_cast<uint32_t>(item.value.size()));
    PutLe32(out, item.binary ? kItemBinary : 0);
    out.insert(out.end(), item.key.begin(), item.key.end());
    out.push_back(0);
    out.insert(out.end(), item.value.begin(), item.value.end());
  }
  return out;
}

// Builds a header or footer: the APETAGEX preamble, then version, size, count and flags make 24
// bytes, zero-padded to 32 as the reserved field.
std::vector<uint8_t> ApeFrame(uint32_t tagSize, uint32_t count, uint32_t flags) {
  std::vector<uint8_t> out{'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
  PutLe32(out, kApeVersion);
  PutLe32(out, tagSize);
  PutLe32(out, count);
  PutLe32(out, flags);
  out.resize(kFrameSize, 0);
  return out;
}

// Overwrites one field of the finished footer (preamble at byte 0, version at 8, size at 12, count
// at 16) or cuts the footer short. wholeFile is the image length up to the footer's end.
void DamageFooter(std::vector<uint8_t> &footer, BrokenFooter kind, uint64_t wholeFile,
                   uint32_t count) {
  switch (kind) {
  case BrokenFooter::None: break;
  case BrokenFooter::Preamble: footer[7] = 'x'; break;
  case BrokenFooter::Version: SetLe32(footer, 8, 1000); break;
  case BrokenFooter::SizeZero: SetLe32(footer, 12, 0); break;
  case BrokenFooter::SizeSmall: SetLe32(footer, 12, 16); break;
  case BrokenFooter::SizeHuge: SetLe32(footer, 12, 0x01000000u); break;
  case BrokenFooter::SizeMaxOk: SetLe32(footer, 12, 0x00FFFFFFu); break;
  case BrokenFooter::SizePastFile:
    // Claims a tag 1000 bytes longer than everything written up to and including the footer, so
    // its start would lie before the file's first byte.
    SetLe32(footer, 12, static_cast<uint32_t>(wholeFile + 1000)); break;
  case BrokenFooter::CountHigh: SetLe32(footer, 16, count + 1); break;
  // Only 16 of the 32 bytes remain, so the file ends, or the ID3v1 tag begins, in the middle of
  // the footer.
  case BrokenFooter::Truncated: footer.resize(16); break;
  }
}

// Returns the first text item whose key matches in any letter case; binary items are skipped, so a
// binary Title never reaches ID3v1.
const ApeItem *FindItem(const std::vector<ApeItem> &items, const char *key) {
  for (const ApeItem &item : items)
    if (!item.binary && strcasecmp(item.key.c_str(), key) == 0)
      return &item;
  return nullptr;
}

void CopyField(std::vector<uint8_t> &tag, size_t at, size_t width,
                const std::vector<ApeItem> &items, const char *key) {
  const ApeItem *item = FindItem(items, key);
  if (!item)
    return;
  // Copies at most width bytes. Shorter values stay padded by the zero-filled tag; longer ones are
  // cut with no terminator.
  size_t n = item->value.size() < width ? item->value.size() : width;
  std::memcpy(tag.data() + at, item->value.data(), n);
}

// Fixed 128-byte layout: TAG, then title, artist and album (30 bytes each), year (4), comment
// (28), a zero byte at 125, the track at 126 and the genre at 127. With no matching items only TAG
// and the genre byte are set.
std::vector<uint8_t> Id3v1Tag(const std::vector<ApeItem> &items) {
  std::vector<uint8_t> tag(128, 0);
  std::memcpy(tag.data(), "TAG", 3);
  CopyField(tag, 3, 30, items, "Title");
  CopyField(tag, 33, 30, items, "Artist");
  CopyField(tag, 63, 30, items, "Album");
  CopyField(tag, 93, 4, items, "Year");
  CopyField(tag, 97, 28, items, "Comment");
  if (const ApeItem *track = FindItem(items, "Track")) {
    std::string text(track->value.begin(), track->value.end());
    // atoi reads the leading number, so 3/12 gives 3 and text without digits gives 0. The result
    // is cut to one byte, so 300 becomes 44.
    tag[126] = static_cast<uint8_t>(std::atoi(text.c_str()) & 0xFF);
  }
  tag[127] = 255; /* no genre */
  return tag;
}

} // namespace

// The APEv2 tag is written only when there are items; the ID3v1 tag does not depend on that.
// fileBytesBefore is the image length before the tags and feeds only the size-past-file damage.
std::vector<uint8_t> BuildTags(const WriteOptions &options, uint64_t fileBytesBefore) {
  std::vector<uint8_t> out;
  if (!options.tags.empty()) {
    std::vector<uint8_t> items = ApeItems(options.tags);
    uint32_t count = static_cast<uint32_t>(options.tags.size());
    // The size counts the items plus the footer but not the header. With the 18-byte item above it
    // is 50, and with a header the whole tag takes 82 bytes.
    uint32_t tagSize = static_cast<uint32_t>(items.size() + kFrameSize);
    uint32_t flags = options.apeHeader ? kFlagHasHeader : 0;
    if (options.apeHeader) {
      std::vector<uint8_t> header = ApeFrame(tagSize, count, flags | kFlagIsHeader);
      out.insert(out.end(), header.begin(), header.end());
    }
    out.insert(out.end(), items.begin(), items.end());
    std::vector<uint8_t> footer = ApeFrame(tagSize, count, flags);
    // Damage is applied after the header was built, so only the footer disagrees with the true
    // values.
    DamageFooter(footer, options.brokenFooter,
                  fileBytesBefore + out.size() + kFrameSize, count);
    out.insert(out.end(), footer.begin(), footer.end());
  }
  if (options.id3v1) {
    std::vector<uint8_t> id3 = Id3v1Tag(options.tags);
    out.insert(out.end(), id3.begin(), id3.end());
  }
  return out;
}

ApeItem TextItem(const std::string &key, const std::string &value) {
  ApeItem item;
  item.key = key;
  item.value.assign(value.begin(), value.end());
  return item;
}

// Maps a damage name to its kind by an exact, case-sensitive match. No name selects None; on an
// unknown name kind is left untouched and false is returned.
bool ParseBrokenFooter(const std::string &name, BrokenFooter &kind) {
  static const struct {
    const char *name;
    BrokenFooter kind;
  } kKinds[] = {
      {"preamble", BrokenFooter::Preamble},     {"version", BrokenFooter::Version},
      {"size-zero", BrokenFooter::SizeZero},   {"size-small", BrokenFooter::SizeSmall},
      {"size-huge", BrokenFooter::SizeHuge},   {"size-max-ok", BrokenFooter::SizeMaxOk},
      {"size-past-file", BrokenFooter::SizePastFile},
      {"count-high", BrokenFooter::CountHigh}, {"truncated", BrokenFooter::Truncated},
  };
  for (const auto &k : kKinds) {
    if (name == k.name) {
      kind = k.kind;
      return true;
    }
  }
  return false;
}

} // namespace takwrite
