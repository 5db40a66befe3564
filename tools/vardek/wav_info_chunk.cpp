/* RIFF INFO from APEv2 items (see wav_info_chunk.h). The sub-chunks come in
 * the order of kInfoKeys, which is the FourCCs' alphabetical order, as ffmpeg
 * writes them. */
#include "wav_info_chunk.h"

#include <strings.h>

namespace {
struct InfoKey {
  const char *fourcc;
  const char *apeKey; /* null: not from the tag */
};
// Each entry adds at most one sub-chunk; ISFT alone takes `software` instead of an APE item.
constexpr InfoKey kInfoKeys[] = {
    {"IART", "Artist"}, {"ICMT", "Comment"}, {"ICRD", "Year"}, {"IGNR", "Genre"},
    {"INAM", "Title"},  {"IPRD", "Album"},   {"IPRT", "Track"}, {"ISFT", nullptr},
};

void Put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutFourcc(std::vector<uint8_t> &out, const char *fourcc) { out.insert(out.end(), fourcc, fourcc + 4); }

void PutText(std::vector<uint8_t> &out, const char *fourcc, const std::string &text) {
  PutFourcc(out, fourcc);
  // The size counts the ending zero but not the pad: "Rock" gives size 5 and 14 bytes written.
  Put32(out, uint32_t(text.size() + 1));
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  // Testing the whole vector's parity works because everything before this sub-chunk, "INFO" and
  // earlier padded ones, has even length.
  if (out.size() % 2) out.push_back(0);
}

// A case-insensitive linear search that returns the first match, so later items with the same key
// are never used.
const TagItem *FirstItem(const std::vector<TagItem> &items, const char *key) {
  for (const TagItem &item : items)
    if (strcasecmp(item.key.c_str(), key) == 0) return &item;
  return nullptr;
}

bool Carried(const TagItem *item) { return item && !item->binary && !item->value.empty(); }
}  // namespace

std::vector<uint8_t> WavInfoChunk(const std::vector<TagItem> &apeItems, const std::string &software) {
  std::vector<uint8_t> body;
  PutFourcc(body, "INFO");
  for (const InfoKey &key : kInfoKeys) {
    if (!key.apeKey) {
      if (!software.empty()) PutText(body, key.fourcc, software);
      continue;
    }
    const TagItem *item = FirstItem(apeItems, key.apeKey);
    if (Carried(item)) PutText(body, key.fourcc, item->value);
  }
  // Only the "INFO" tag means no sub-chunk was added, so no LIST chunk is written.
  if (body.size() == 4) return {};
  std::vector<uint8_t> chunk;
  PutFourcc(chunk, "LIST");
  // The size leaves out the 8-byte LIST header and is always even, since each sub-chunk was
  // padded.
  Put32(chunk, uint32_t(body.size()));
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}
