/* The decoder record behind a TakDecoder handle and its four operations:
 * open (container, tags, layout, exact length, codec), read (whole TAK frames
 * decoded into a one-frame PCM cache, delivered from any sample position;
 * frames wanted whole are decoded straight into the caller's buffer),
 * seek (just sets the position; the next read locates the frame) and close.
 * A frame is had in two steps: FetchFrame finds its bytes (or its damage),
 * then a codec decodes them; with more than one thread the decode pipeline
 * (decode_pipeline.h) runs the second step ahead on workers. Owns the record,
 * the APEv2 tag, the byte window, the codec, the PCM cache and the pipeline;
 * borrows the caller's I/O user value and damage callback. Called by the
 * exported tak_SSD_ operations, one call per decoder at a time; every field
 * here belongs to the thread in that call. */
#ifndef TAK_DECO_TAK_DECODER_H
#define TAK_DECO_TAK_DECODER_H

#include <cstdint>

#include "ape_tag.h"
#include "byte_window.h"
#include "frame_codec.h"
#include "frame_locator.h"
#include "stream_io.h"
#include "tak_container.h"

struct DecodePipeline;

struct TakDecoder {
  int32_t valid; /* 1 once open succeeded */
  StreamIo stream;
  TakDamageCallback onDamage;
  void *damageUser;
  TakContainer container;
  TakApeTag ape;
  ByteWindow window;
  FrameLayout layout;
  Locator locator;
  FrameCodec codec;
  int frameBytes;     /* output bytes per sample frame */
  int64_t position;   /* next sample frame to deliver */
  uint8_t *pcm;       /* one TAK frame of output PCM */
  int32_t pcmFrame;   /* TAK frame held in `pcm`, -1 for none */
  bool haveNext;      /* `next` is the header following the last fetched frame */
  FrameSpot next;
  int32_t threads;    /* decode threads, the setting at open */
  DecodePipeline *pipeline; /* started once reads run in order, threads > 1 */
  int32_t runNext;    /* the frame that would continue the run of frames read in order */
  int32_t runLength;  /* frames delivered in order so far, ending with runNext - 1 */
};

/* What FetchFrame found for one TAK frame. */
enum class FetchKind { Frame, Damage, End };
struct FetchedFrame {
  FetchKind kind;
  int32_t damage;       /* TAK_DAMAGE_ reason for kind Damage */
  const uint8_t *bytes; /* kind Frame: the whole frame, header included, in the */
  int64_t size;         /* byte window (valid until the window's next fetch) */
  FrameHeader header;
  bool crcDeferred;     /* kind Frame: the data CRC is still to be checked (FrameDataEnd) */
};

/* The bytes of TAK frame `frame`, found from the header the previous fetch
 * saw after its frame, or else by the locator; damage when its header cannot
 * be found (missing), its data fails the CRC or libavcodec's input cannot be
 * had; end past the last frame, and when reading the stream failed before
 * the frame's end (an I/O failure is no damage: the stream ends there, and
 * nothing past a failure is probed). Updates `haveNext`/`next`. With
 * `deferCrc`, a frame whose bytes run up to the next frame's header comes
 * back unchecked (crcDeferred) while no read has failed, for a decode thread
 * to check: FrameDataEnd on the bytes then gives the end, or damage of
 * TAK_DAMAGE_CRC, that this fetch would have found. */
FetchedFrame FetchFrame(TakDecoder *decoder, int32_t frame, bool deferCrc);

/* Decodes TAK frame `frame` into `target` on the calling thread with the
 * decoder's own codec, or writes its silence after the damage callback.
 * False where FetchFrame says end. */
bool DecodeAlone(TakDecoder *decoder, int32_t frame, uint8_t *target);

/* Sample frames in TAK frame `frame`. */
int32_t SamplesIn(const TakDecoder *decoder, int32_t frame);

/* Writes silence for `samples` at `target`, then reports the damage. */
void Damage(TakDecoder *decoder, int32_t reason, int32_t frame, int32_t samples, uint8_t *target);

/* Allocates and opens a decoder. Null only when the record cannot be
 * allocated or the I/O record is unusable; a stream we cannot decode gives a
 * decoder with valid = 0. */
TakDecoder *DecoderOpen(const DecoderIo *io, void *ioUser, TakDamageCallback onDamage,
                        void *damageUser);

/* Delivers up to `wanted` sample frames from the current position. Returns the
 * number delivered: fewer only at the end of the stream, or where reading
 * failed (then 0 on every later call until a seek). */
int32_t DecoderRead(TakDecoder *decoder, uint8_t *out, int32_t wanted);

/* Moves the position; at or past the end means the end of the stream. */
void DecoderSeek(TakDecoder *decoder, int64_t frame);

/* Frees the decoder and all it owns. */
void DecoderClose(TakDecoder *decoder);

#endif
