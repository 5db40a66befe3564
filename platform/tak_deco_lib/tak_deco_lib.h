/* Our decoder library's side of the contract in decoder_interface.h (abi/):
 * what this implementation chooses where the contract leaves the choice open,
 * which a caller of ours may count on but the plug-in must not, and the one
 * thing it offers beyond the twelve tak_ operations, a process-wide decode
 * thread setting. Plain C.
 *
 * Options. tak_SSD_Create_FromStream accepts the options record and ignores
 * both values: there are no processor-specific paths to choose and no
 * decoding flags.
 *
 * Damage. A TAK frame that cannot be decoded is delivered as silence of
 * exactly its sample count (0x80 for 8-bit audio, 0 otherwise), so lengths
 * and positions stay true. The damage callback is called once per damaged
 * TAK frame, from tak_SSD_ReadAudio, just before that frame's samples are
 * delivered, with the whole TAK frame's range (also when the read starts
 * inside it); a frame decoded again after a seek is reported again. Reasons:
 * TAK_DAMAGE_CRC when the frame's data fails its CRC, TAK_DAMAGE_DECODE when
 * the data passes but cannot be decoded, TAK_DAMAGE_MISSING when the frame's
 * header cannot be found. A file cut short is not damage: it ends at its last
 * complete frame.
 *
 * APEv2 tags:
 * - The tag is looked for at the end of the stream, then just before a
 *   trailing 128-byte ID3v1 tag. Versions 1000 and 2000; a 2000 header is used
 *   when the footer's bit 31 says there is one, and must then agree with the
 *   footer. Tags over 64 MiB, sizes below 32 or past the stream, an item count
 *   the bytes cannot hold, an empty or unterminated key or a value past the
 *   tag make the whole tag invalid (tak_APE_Valid 0, no items).
 * - Keys are reported exactly as stored; the key length is strlen of the key.
 * - The three item queries return TAK_RES_OK, TAK_RES_BUFFER when the buffer
 *   was too small (it is still filled and, for text and keys, terminated),
 *   TAK_RES_INVALID for an invalid tag or index; the reported size or length
 *   is always the full one.
 * - Text: UTF-8 of version 2000 text items (and of every version 1000 item).
 *   Malformed UTF-8 gives one replacement byte per offending byte; a valid
 *   character outside 1252 gives one replacement byte. The NUL bytes that
 *   separate multiple values become "; " (a single NUL ending the value just
 *   ends it). Binary (kind 1), link (kind 2) and reserved items give an empty
 *   text (length 1: just the terminating zero).
 *
 * Decode threads: the number of threads a decoder may use to decode frames
 * ahead of tak_SSD_ReadAudio. Programs that decode in bulk (the vardek
 * command line) raise it; the plug-in never calls these, so a player's stream
 * decodes on the thread that reads it, as with the default of 1.
 * With a count N > 1, a decoder created afterwards (the count is taken at
 * tak_SSD_Create_FromStream) starts N - 1 worker threads once it is read
 * past two frames in order (a seek and a short read stay on the reading
 * thread), each with its own codec context, and decodes (and CRC-checks)
 * up to 2 N frames ahead while the reading thread locates them, decodes too
 * when the workers are busy and hands the frames over in order. The samples,
 * and the order and arguments of the damage callback, are exactly those of a
 * single-threaded decoder for every file, request size and seek; the callback
 * and every I/O call still come from the thread that called tak_SSD_ReadAudio.
 * The threads end in tak_SSD_Destroy. A decoder that cannot start a worker
 * decodes on the reading thread alone. Memory: each further thread adds two
 * slots (a TAK frame of output PCM and of compressed bytes each) and a codec
 * context to the decoder; at 2 threads about 0.2 MB for 44.1 kHz stereo
 * 16-bit and 1.4 MB for 96 kHz 6-channel 24-bit. Both calls may be made from
 * any thread at any time. */
#ifndef TAK_DECO_LIB_H
#define TAK_DECO_LIB_H

#include "decoder_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Upper bound of the setting; larger counts are taken as this. */
enum { TAK_MAX_DECODE_THREADS = 64 };

/* Sets the thread count for decoders created from now on: 1 = decode on the
 * reading thread only (the default), 0 = one thread per processor online.
 * TAK_RES_INVALID for a negative count (the setting is then unchanged). */
VARDEK_DECODER_EXPORT int32_t VARDEK_CALL tak_SetDecodeThreads(int32_t threads);

/* The count decoders created now would use (0 already resolved). */
VARDEK_DECODER_EXPORT int32_t VARDEK_CALL tak_GetDecodeThreads(void);

#ifdef __cplusplus
}
#endif

#endif
