/* Reads the input's facts through the TAK decoder library (see
 * source_facts.h). A small byte source (a file read through two cached
 * windows, or a memory block) stands behind the library's DecoderIo record;
 * whether an MD5 is stored comes from the library's file report
 * (tak_SSD_GetFileReport). */
#include "source_facts.h"

#include "tak_report.h"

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

void AskDecoder(ByteSource &bytes, SourceFacts &facts) {
  const TakDecoderOptions options = {0, 0};
  TakDecoder *decoder = tak_SSD_Create_FromStream(&kByteSourceIo, &bytes, &options, nullptr, nullptr);
  facts.known = decoder && tak_SSD_Valid(decoder) && tak_SSD_GetStreamInfo(decoder, &facts.info) == TAK_RES_OK;
  TakFileReport report{};
  facts.md5Stored = facts.known && tak_SSD_GetFileReport(decoder, &report) == TAK_RES_OK && report.hasMd5;
  if (decoder) tak_SSD_Destroy(decoder);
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
