/* TAK container parsing (see tak_container.h; the block types and layouts
 * are named in tak_format.h). */
#include "tak_container.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kMaxBlocks = 1024;
/* A leading ID3v2 tag: a 10-byte header ("ID3", version, flags, synchsafe
 * size), the tag, and a 10-byte footer when its flags say so. */
constexpr int kId3v2HeaderBytes = 10;
constexpr uint8_t kId3v2HasFooter = 0x10;
constexpr int64_t kMaxCheckedBlock = 1 << 16; /* larger blocks (padding, wave data) are not CRC-checked */

int64_t SynchsafeSize(const uint8_t *p) {
  return int64_t(p[0] & 0x7F) << 21 | int64_t(p[1] & 0x7F) << 14 | int64_t(p[2] & 0x7F) << 7 |
         int64_t(p[3] & 0x7F);
}

/* Parses the STREAMINFO payload whether or not its CRC held (the caller
 * decides whether to trust it). */
bool ReadStreamInfo(const uint8_t *payload, int64_t size, TakContainer *out) {
  const int64_t bytes = size - kCrcBytes;
  if (bytes < 1 || bytes > int64_t(sizeof out->infoRaw)) return false;
  std::memcpy(out->infoRaw, payload, size_t(bytes));
  BitReader reader = BitReaderOver(out->infoRaw, bytes);
  if (!ParseTakFormat(&reader, &out->format)) return false;
  out->infoBitCount = reader.position;
  return true;
}

void ReadMd5(const uint8_t *payload, int64_t size, TakContainer *out) {
  if (size != kMd5BlockBytes) return;
  std::memcpy(out->md5, payload, kMd5Bytes);
  out->hasMd5 = true;
}

void ReadLastFrame(const uint8_t *payload, int64_t size, TakContainer *out) {
  if (size != kLastFrameBlockBytes) return;
  BitReader reader = BitReaderOver(payload, size - kCrcBytes);
  out->lastFrameOffset = int64_t(ReadBits(&reader, kLastFrameOffsetBits));
  out->lastFrameSize = int64_t(ReadBits(&reader, kLastFrameSizeBits));
  out->hasLastFrame = true;
}

/* Offset just past any ID3v2 tags at the start of the stream (0 if none). */
int64_t SkipId3v2(const StreamIo *stream) {
  int64_t offset = 0;
  uint8_t head[kId3v2HeaderBytes];
  while (StreamIoReadAt(stream, offset, head, kId3v2HeaderBytes) == kId3v2HeaderBytes &&
         std::memcmp(head, "ID3", 3) == 0 && head[3] != 0xFF && head[4] != 0xFF) {
    const int64_t footer = (head[5] & kId3v2HasFooter) ? kId3v2HeaderBytes : 0;
    offset += kId3v2HeaderBytes + SynchsafeSize(head + 6) + footer;
  }
  return offset;
}

}  // namespace

bool ParseTakContainer(const StreamIo *stream, TakContainer *out) {
  *out = TakContainer{};
  int64_t offset = SkipId3v2(stream);
  uint8_t head[kBlockHeaderBytes];
  static_assert(kTakMarkerBytes <= kBlockHeaderBytes);
  if (StreamIoReadAt(stream, offset, head, kTakMarkerBytes) != kTakMarkerBytes ||
      std::memcmp(head, kTakMarker, kTakMarkerBytes) != 0)
    return false;
  offset += kTakMarkerBytes;
  std::vector<uint8_t> payload;
  for (int block = 0; block < kMaxBlocks; ++block) {
    if (StreamIoReadAt(stream, offset, head, kBlockHeaderBytes) != kBlockHeaderBytes) return false;
    const int type = head[0] & kBlockTypeMask;
    const int64_t size = int64_t(head[1]) | int64_t(head[2]) << 8 | int64_t(head[3]) << 16;
    offset += kBlockHeaderBytes;
    if (type == kBlockEnd) { /* frames follow its header, whatever its size says */
      out->dataStart = offset;
      if (out->hasLastFrame) out->lastFrameOffset += out->dataStart;
      return true;
    }
    if (offset + size > stream->length) return false;
    if (size >= kCrcBytes && size <= kMaxCheckedBlock) {
      payload.resize(size_t(size));
      if (StreamIoReadAt(stream, offset, payload.data(), size) != size) return false;
      const bool intact = Crc24Trailer(payload.data(), size_t(size));
      if (!intact) {
        ++out->damagedBlocks;
        if (type < 32) out->damagedTypes |= 1u << type;
      }
      if (type == kBlockStreamInfo) {
        out->haveInfo = ReadStreamInfo(payload.data(), size, out);
        out->infoDamaged = !intact || !out->haveInfo;
      }
      if (type == kBlockMd5 && intact) ReadMd5(payload.data(), size, out);
      if (type == kBlockLastFrame && intact) ReadLastFrame(payload.data(), size, out);
    } else if (type == kBlockStreamInfo) {
      out->infoDamaged = true;
    }
    offset += size;
  }
  return false;
}

namespace {
/* The fields the decoder relies on; `samples` may be unknown in one copy. */
bool SameFormat(const TakFormat &a, const TakFormat &b) {
  return a.codec == b.codec && a.frameType == b.frameType && a.dataType == b.dataType &&
         a.sampleRate == b.sampleRate && a.bitsPerSample == b.bitsPerSample &&
         a.channels == b.channels && a.frameSamples == b.frameSamples;
}
}  // namespace

bool AdoptFrameStreamInfo(const StreamIo *stream, TakContainer *c) {
  uint8_t head[kMaxFrameHeaderBytes];
  const int64_t got = StreamIoReadAt(stream, c->dataStart, head, sizeof head);
  FrameHeader header{};
  if (got < kMinFrameHeaderBytes || !ParseFrameHeader(head, got, &header) || header.number != 0 ||
      !(header.flags & kFrameHasInfo) || header.infoBits > int64_t(sizeof c->infoRaw) * 8)
    return false;
  if (c->haveInfo && !c->infoDamaged) return SameFormat(c->format, header.info);
  BitReader reader = BitReaderOver(head, got);
  reader.position = header.infoBit;
  uint8_t raw[sizeof c->infoRaw] = {};
  BitWriter writer = BitWriterOver(raw, sizeof raw);
  for (int64_t bit = 0; bit < header.infoBits; ++bit) WriteBits(&writer, ReadBits(&reader, 1), 1);
  std::memcpy(c->infoRaw, raw, sizeof raw);
  c->infoBitCount = header.infoBits;
  c->format = header.info;
  c->haveInfo = true;
  c->infoFromFrame = true;
  return true;
}
