/* Decoding a local file through the decoder library (see file_check.h): a
 * DecoderIo record over a file descriptor, the damage callback collecting
 * the damaged frames, and libavutil's MD5 over the PCM as it arrives. */
#include "file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include "decoder_interface.h"
#include "tak_report.h"
#include "set_error.h"

namespace {
// State the I/O callbacks share through the user pointer; the read position lives here, not in the
// descriptor, because reads use pread at an explicit offset.
struct FileIo {
  int fd = -1;
  int64_t position = 0;
  int64_t length = 0;
};

// Answer the capability queries; in kFileIo reading and seeking get yes, writing and truncating
// get no.
TakBool VARDEK_CALL Yes(void *) { return 1; }
TakBool VARDEK_CALL No(void *) { return 0; }
TakBool VARDEK_CALL Read(void *user, void *buffer, int32_t count, int32_t *bytesRead) {
  auto *f = static_cast<FileIo *>(user);
  ssize_t n;
  // Retry when a signal interrupts the read; any other failure returns false, while end of file
  // returns true with zero bytes read.
  do n = pread(f->fd, buffer, size_t(count), off_t(f->position));
  while (n < 0 && errno == EINTR);
  if (n < 0) return 0;
  f->position += n;
  *bytesRead = int32_t(n);
  return 1;
}
TakBool VARDEK_CALL Write(void *, const void *, int32_t, int32_t *) { return 0; }
TakBool VARDEK_CALL Flush(void *) { return 0; }
// Only records the offset, with no bounds check; a read beyond the end then yields zero bytes.
TakBool VARDEK_CALL Seek(void *user, int64_t offset) {
  static_cast<FileIo *>(user)->position = offset;
  return 1;
}
TakBool VARDEK_CALL Length(void *user, int64_t *length) {
  *length = static_cast<FileIo *>(user)->length;
  return 1;
}
/* The library's view of a file: read and seek, no writing. */
const DecoderIo kFileIo = {Yes, No, Yes, Read, Write, Flush, No, Seek, Length};

// Appends each damaged range in the order the library reports it; user is the FileCheck given to
// the create call.
void VARDEK_CALL OnDamage(void *user, int32_t reason, int64_t firstFrame, int32_t frameCount) {
  static_cast<FileCheck *>(user)->damage.push_back({reason, firstFrame, frameCount});
}

bool DecodeAll(TakDecoder *decoder, FileCheck &c) {
  std::unique_ptr<AVMD5, void (*)(void *)> md5(av_md5_alloc(), av_free);
  if (!md5) return false;
  av_md5_init(md5.get());
  // Bytes per sample frame, e.g. 2 channels at 16 bits give 4, so one chunk of 16384 frames needs
  // a 65536-byte buffer.
  const int32_t frameBytes = c.channels * (c.bits / 8);
  const int32_t chunkFrames = 1 << 14;
  std::vector<uint8_t> pcm(size_t(chunkFrames) * size_t(frameBytes));
  for (int64_t done = 0; done < c.frames;) {
    int32_t got = 0;
    // A read error or an empty read ends the loop early, so the digest covers only the audio
    // decoded so far.
    if (tak_SSD_ReadAudio(decoder, pcm.data(), chunkFrames, &got) != TAK_RES_OK || got <= 0) break;
    av_md5_update(md5.get(), pcm.data(), size_t(got) * size_t(frameBytes));
    done += got;
  }
  uint8_t digest[16];
  av_md5_final(md5.get(), digest);
  TakFileReport report{};
  tak_SSD_GetFileReport(decoder, &report);
  // md5Matches stays false when no MD5 is stored, whatever the digest.
  c.md5Matches = c.hasMd5 && std::memcmp(digest, report.md5, 16) == 0;
  return true;
}
}  // namespace

bool CheckTakFile(const std::string &path, bool decode, FileCheck &c, std::string &error) {
  FileIo file;
  file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); /* a FIFO must not block us */
  if (file.fd < 0) return SetError(error, std::strerror(errno));
  struct stat info {};
  if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // Saved before anything else can change errno; a zero st_mode means fstat itself failed, so
    // this saved value is the reason.
    int failed = errno;
    error = S_ISDIR(info.st_mode) ? std::strerror(EISDIR)
            : info.st_mode != 0   ? std::string("Not a regular file")
                                  : std::string(std::strerror(failed));
    close(file.fd);
    return false;
  }
  file.length = int64_t(info.st_size);
  TakDecoderOptions options{7, 0};
  TakDecoder *decoder = tak_SSD_Create_FromStream(&kFileIo, &file, &options, OnDamage, &c);
  // A file the library rejects is not an error here: error stays empty and the call returns true
  // with opened false.
  c.opened = decoder && tak_SSD_Valid(decoder) == 1;
  if (c.opened) {
    TakStreamInfo stream{};
    TakFileReport report{};
    tak_SSD_GetStreamInfo(decoder, &stream);
    tak_SSD_GetFileReport(decoder, &report);
    c.rate = stream.sampleRate;
    c.channels = stream.channels;
    c.bits = stream.bitsPerSample;
    c.frames = stream.frames;
    c.statedFrames = report.statedFrames;
    c.hasMd5 = report.hasMd5 == 1;
    c.damagedBlocks = report.damagedBlocks;
    c.damagedTypes = report.damagedTypes;
    c.infoFromFrame = report.infoFromFrame == 1;
    if (decode && !DecodeAll(decoder, c)) error = "out of memory";
  }
  // The decoder is destroyed before the descriptor it reads through is closed.
  tak_SSD_Destroy(decoder);
  close(file.fd);
  // After a successful open, error is set only when DecodeAll fails.
  return error.empty();
}
