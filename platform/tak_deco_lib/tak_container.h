/* The TAK container up to the first frame: an optional leading ID3v2 tag
 * (skipped), the "tBaK" marker, then metadata blocks (type byte, 24-bit size,
 * payload ending in a CRC-24) up to the END block. Keeps the stream
 * information (parsed and as raw bits, for frames that do not repeat it), the
 * LAST_FRAME block's position and size, the MD5 of the PCM, and which blocks
 * fail their CRC. A damaged STREAMINFO block does not end the parse: the
 * first frame's copy of the stream information can stand in for it
 * (AdoptFrameStreamInfo). Owns nothing but the record; borrows the StreamIo.
 * Called by the decoder at open. */
#ifndef TAK_DECO_TAK_CONTAINER_H
#define TAK_DECO_TAK_CONTAINER_H

#include <cstdint>

#include "stream_io.h"
#include "tak_format.h"

struct TakContainer {
  int64_t dataStart;       /* stream offset of the first frame */
  TakFormat format;        /* from the STREAMINFO block */
  uint8_t infoRaw[64];     /* the STREAMINFO payload (CRC excluded) */
  int64_t infoBitCount;    /* bits of it the stream information takes */
  bool hasLastFrame;       /* a LAST_FRAME block was present and intact */
  int64_t lastFrameOffset; /* stream offset of the last frame */
  int64_t lastFrameSize;   /* its size in bytes */
  bool haveInfo;           /* STREAMINFO parsed (its CRC may still have failed) */
  bool infoDamaged;        /* the STREAMINFO block failed its CRC or would not parse */
  bool infoFromFrame;      /* the stream information is the first frame's copy */
  bool hasMd5;             /* an MD5 block was present and intact */
  uint8_t md5[16];         /* MD5 of the PCM as the decoder delivers it */
  int32_t damagedBlocks;   /* metadata blocks failing their CRC */
  uint32_t damagedTypes;   /* bit t: a block of type t (t < 32) failed */
};

/* Parses the container. False when the stream is not a TAK stream we can
 * read: no marker, a block that runs past the end, or no END block. A
 * missing or damaged STREAMINFO block still gives true; the caller checks
 * haveInfo and infoDamaged. */
bool ParseTakContainer(const StreamIo *stream, TakContainer *out);

/* Takes the stream information from the header of the first frame (at
 * dataStart) when it carries a copy. When the STREAMINFO block was intact
 * and parsed, the two must agree. False when the frame has no usable copy
 * (the block's information, if damaged, is then not to be trusted) or the
 * two disagree about anything the decoder relies on. */
bool AdoptFrameStreamInfo(const StreamIo *stream, TakContainer *container);

#endif
