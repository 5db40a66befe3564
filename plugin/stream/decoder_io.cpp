/* The DecoderIo bridge: nine short operations that forward the decoder
 * library's reads, seeks and length questions to the host's file layer for
 * the TakStream given as the user value, and refuse everything that would
 * write. Owns nothing; borrows the record's host file. Called only by the
 * decoder library, on whatever thread runs the decoder (one stream's decoder
 * never runs on two threads at once, see tak_stream.cpp). */
#include "decoder_io.h"

#include "host_interface.h"
#include "tak_stream.h"

namespace {

HostFile FileOf(void *user) { return static_cast<TakStream *>(user)->file; }

TakBool VARDEK_CALL IoCanRead(void *user) { return user != nullptr; }
TakBool VARDEK_CALL IoCanWrite(void *) { return 0; }
TakBool VARDEK_CALL IoCanSeek(void *user) { return user != nullptr; }

/* Reads at the host file's current position; 0 bytes at the end is still a
 * successful read. */
TakBool VARDEK_CALL IoRead(void *user, void *buffer, int32_t count, int32_t *bytesRead) {
  if (!user) return 0;
  *bytesRead = int32_t(_.FileRead(FileOf(user), buffer, uint32_t(count)));
  return 1;
}

TakBool VARDEK_CALL IoWrite(void *, const void *, int32_t, int32_t *) { return 0; }
TakBool VARDEK_CALL IoFlush(void *) { return 0; }
TakBool VARDEK_CALL IoTruncate(void *) { return 0; }

/* All 64 bits of the offset reach the host, so files past 4 GiB seek where
 * the decoder asks. The host's answer is not passed on: the decoder learns of
 * a bad position from its next read. */
TakBool VARDEK_CALL IoSeek(void *user, int64_t offset) {
  if (!user) return 0;
  _.FileSeek(FileOf(user), uint64_t(offset));
  return 1;
}

TakBool VARDEK_CALL IoGetLength(void *user, int64_t *length) {
  if (!user) return 0;
  *length = int64_t(_.FilePosition(FileOf(user), HOST_FILEPOS_END));
  return 1;
}

}  // namespace

const DecoderIo kDecoderIo = {
    .canRead = IoCanRead,
    .canWrite = IoCanWrite,
    .canSeek = IoCanSeek,
    .read = IoRead,
    .write = IoWrite,
    .flush = IoFlush,
    .truncate = IoTruncate,
    .seek = IoSeek,
    .getLength = IoGetLength,
};
