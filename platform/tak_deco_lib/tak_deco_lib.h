/* What our decoder library offers beyond the twelve tak_ operations of
 * stream/decoder_interface.h: one process-wide setting, the number of threads
 * a decoder may use to decode frames ahead of tak_SSD_ReadAudio. Programs
 * that decode in bulk (the vardek command line) raise it; the plug-in never
 * calls these, so a player's stream decodes on the thread that reads it, as
 * with the default of 1.
 *
 * With a count N > 1, a decoder created afterwards (the count is taken at
 * tak_SSD_Create_FromStream) starts N - 1 worker threads at its first read,
 * each with its own codec context, and decodes up to 2 N frames ahead while
 * the reading thread locates and checks the frames, decodes too when the
 * workers are busy and hands the frames over in order. The samples, and the
 * order and arguments of the damage callback, are exactly those of a
 * single-threaded decoder for every file, request size and seek; the callback
 * and every I/O call still come from the thread that called tak_SSD_ReadAudio.
 * The threads end in tak_SSD_Destroy. A decoder that cannot start a worker
 * decodes on the reading thread alone. Memory: each further thread adds two
 * slots (a TAK frame of output PCM and of compressed bytes each) and a codec
 * context to the decoder; at 2 threads about 0.2 MB for 44.1 kHz stereo
 * 16-bit and 1.4 MB for 96 kHz 6-channel 24-bit. Both calls may be made from any thread
 * at any time. Plain C. */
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
