/* Positioned reads through the caller's DecoderIo record. The library never
 * trusts the stream's current position: the plug-in moves it between our
 * calls, so every read here seeks first. Owns a copy of the nine-entry record
 * and the stream length taken at open; borrows the I/O user value. Called by
 * the byte window, the container parser and the APEv2 reader.
 *
 * A read that comes up short before the stream's stated length (a download
 * that failed for good, a file truncated under us) or that the record
 * reports as failed is an I/O failure, not damage: `failedAt` keeps where it
 * happened, and from then on nothing at or past it is asked of the record
 * again (the stream reads as if it ended there), until StreamIoRetry. The decoder ends
 * the stream at the last frame before that point rather than reporting the
 * frames after it as missing. */
#ifndef TAK_DECO_STREAM_IO_H
#define TAK_DECO_STREAM_IO_H

#include <cstdint>

#include "decoder_interface.h"

struct StreamIo {
  DecoderIo io;   /* copied: the caller's record may be a temporary */
  void *user;     /* handed back on every call */
  int64_t length; /* total stream length in bytes */
  mutable int64_t failedAt; /* where reading failed; INT64_MAX while none has */
};

/* Fills `out` from the caller's record. False when the record cannot serve us:
 * null, no read/seek/getLength entry, or no length. */
bool StreamIoOpen(StreamIo *out, const DecoderIo *io, void *user);

/* Reads up to `count` bytes starting at byte `offset`, seeking there first.
 * Returns the bytes read (short at the end of the stream or at `failedAt`),
 * or -1 when the seek or a read fails. */
int64_t StreamIoReadAt(const StreamIo *stream, int64_t offset, void *buffer, int64_t count);

/* Forgets an I/O failure, so that the next reads ask the record again (after
 * a seek: the caller may have mended its stream). */
void StreamIoRetry(StreamIo *stream);

#endif
