/* Reads the input's facts through the TAK decoder library (see
 * source_facts.h). A small byte source (a file read through two cached
 * windows, or a memory block) stands behind the library's DecoderIo record. The MD5 block
 * is found by walking the container's metadata block headers (type byte,
 * 24-bit size) up to the END block, as the library's own container parser
 * does; the library has no call that reports it. */
#include "source_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {
/* A file seen through two cached windows of up to kWindowBytes (the library
 * reads the head, then the last frame and the tag at the end), or a memory
 * block. One pread fills a window; a small file is read whole by the first. */
constexpr int64_t kWindowBytes = 16 * 1024, kWindowAlign = 4096;

struct Window {
  int64_t start = 0, size = 0;
  std::vector<uint8_t> bytes;
};

struct ByteSource {
  int fd = -1;
  const uint8_t *memory = nullptr;
  int64_t length = 0;
  int64_t position = 0;
  Window windows[2];
  int next = 0; /* the window to refill next */
};

int64_t ReadDirect(const ByteSource &s, int64_t offset, uint8_t *buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    ssize_t got = pread(s.fd, buffer + done, size_t(count - done), off_t(offset + done));
    if (got <= 0) break;
    done += got;
  }
  return done;
}

const Window *WindowHolding(ByteSource &s, int64_t offset, int64_t count) {
  for (const Window &w : s.windows)
    if (offset >= w.start && offset + count <= w.start + w.size) return &w;
  Window &w = s.windows[s.next];
  s.next ^= 1;
  w.start = offset / kWindowAlign * kWindowAlign;
  w.bytes.resize(size_t(kWindowBytes));
  w.size = ReadDirect(s, w.start, w.bytes.data(), std::min(kWindowBytes, s.length - w.start));
  return offset + count <= w.start + w.size ? &w : nullptr;
}

int64_t ReadAt(ByteSource &s, int64_t offset, void *buffer, int64_t count) {
  if (offset < 0 || offset >= s.length || count <= 0) return 0;
  count = std::min(count, s.length - offset);
  if (s.memory) return std::memcpy(buffer, s.memory + offset, size_t(count)), count;
  if (count > kWindowBytes - kWindowAlign) return ReadDirect(s, offset, static_cast<uint8_t *>(buffer), count);
  const Window *w = WindowHolding(s, offset, count);
  if (!w) return ReadDirect(s, offset, static_cast<uint8_t *>(buffer), count);
  std::memcpy(buffer, w->bytes.data() + (offset - w->start), size_t(count));
  return count;
}

ByteSource &Source(void *user) { return *static_cast<ByteSource *>(user); }
TakBool VARDEK_CALL CanRead(void *) { return 1; }
TakBool VARDEK_CALL CanWrite(void *) { return 0; }
TakBool VARDEK_CALL CanSeek(void *) { return 1; }
TakBool VARDEK_CALL Read(void *user, void *buffer, int32_t count, int32_t *bytesRead) {
  int64_t got = ReadAt(Source(user), Source(user).position, buffer, count);
  Source(user).position += got;
  *bytesRead = int32_t(got);
  return 1;
}
TakBool VARDEK_CALL Write(void *, const void *, int32_t, int32_t *) { return 0; }
TakBool VARDEK_CALL Flush(void *) { return 0; }
TakBool VARDEK_CALL Truncate(void *) { return 0; }
TakBool VARDEK_CALL Seek(void *user, int64_t offset) {
  if (offset < 0 || offset > Source(user).length) return 0;
  Source(user).position = offset;
  return 1;
}
TakBool VARDEK_CALL GetLength(void *user, int64_t *length) {
  *length = Source(user).length;
  return 1;
}
/* The library reads through these; they borrow the ByteSource. */
const DecoderIo kByteSourceIo = {
    .canRead = CanRead, .canWrite = CanWrite, .canSeek = CanSeek, .read = Read, .write = Write,
    .flush = Flush, .truncate = Truncate, .seek = Seek, .getLength = GetLength};

constexpr int kMetadataEnd = 0, kMetadataMd5 = 6, kMaxMetadataBlocks = 1024;

/* Just past any ID3v2 tags at the start (each 10-byte header, synchsafe size,
 * optional 10-byte footer). */
int64_t SkipLeadingId3v2(ByteSource &s) {
  int64_t offset = 0;
  uint8_t h[10];
  while (ReadAt(s, offset, h, 10) == 10 && std::memcmp(h, "ID3", 3) == 0 && h[3] != 0xFF && h[4] != 0xFF)
    offset += 10 + (int64_t(h[6] & 0x7F) << 21 | int64_t(h[7] & 0x7F) << 14 | int64_t(h[8] & 0x7F) << 7 |
                    int64_t(h[9] & 0x7F)) + ((h[5] & 0x10) ? 10 : 0);
  return offset;
}

bool HasMd5Block(ByteSource &s) {
  int64_t offset = SkipLeadingId3v2(s);
  uint8_t head[4];
  if (ReadAt(s, offset, head, 4) != 4 || std::memcmp(head, "tBaK", 4) != 0) return false;
  offset += 4;
  for (int block = 0; block < kMaxMetadataBlocks && ReadAt(s, offset, head, 4) == 4; ++block) {
    int type = head[0] & 0x7F;
    if (type == kMetadataEnd) return false;
    if (type == kMetadataMd5) return true;
    offset += 4 + (int64_t(head[1]) | int64_t(head[2]) << 8 | int64_t(head[3]) << 16);
  }
  return false;
}

void AskDecoder(ByteSource &bytes, SourceFacts &facts) {
  const TakDecoderOptions options = {0, 0};
  TakDecoder *decoder = tak_SSD_Create_FromStream(&kByteSourceIo, &bytes, &options, nullptr, nullptr);
  facts.known = decoder && tak_SSD_Valid(decoder) && tak_SSD_GetStreamInfo(decoder, &facts.info) == TAK_RES_OK;
  if (decoder) tak_SSD_Destroy(decoder);
  facts.md5Stored = facts.known && HasMd5Block(bytes);
}
}  // namespace

bool ReadSourceFacts(const std::string &input, const StreamSource &source, SourceFacts &facts,
                     std::string &error) {
  facts = SourceFacts{};
  if (!source.memory.empty()) {
    facts.fileBytes = source.memory.size();
    ByteSource bytes;
    bytes.memory = source.memory.data();
    bytes.length = int64_t(source.memory.size());
    AskDecoder(bytes, facts);
    return true;
  }
  if (input.rfind("http://", 0) == 0 || input.rfind("https://", 0) == 0) return true;
  int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    error = "cannot read " + input + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  facts.fileBytes = uint64_t(info.st_size);
  ByteSource bytes;
  bytes.fd = fd;
  bytes.length = int64_t(info.st_size);
  AskDecoder(bytes, facts);
  close(fd);
  return true;
}
