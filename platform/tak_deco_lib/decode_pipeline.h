/* Decoding ahead on worker threads, for decoders created with a thread count
 * N > 1 (tak_deco_lib.h). The reading thread fetches the next frames' bytes
 * (FetchFrame: locating and every I/O call stay on it), copies them into a
 * ring of K = 2 N slots and queues them; N - 1 workers, each with its own
 * codec context, check a queued slot's data CRC and decode it into the
 * slot's PCM buffer, and the reading thread does so too while the frame it
 * must deliver next is not ready. Frames leave in order, damage reported as they
 * leave, so the samples and damage reports are those of DecodeAlone. K = 2 N
 * keeps every thread one frame ahead of the one it is decoding while the
 * reader hands a finished frame over; 4 N and 8 N measured no faster.
 *
 * Owns the slots, the workers' codec contexts and the threads; borrows the
 * decoder. Called by the decoder (tak_decoder.cpp) from the thread in a
 * tak_SSD_ call; the workers run here. */
#ifndef TAK_DECO_DECODE_PIPELINE_H
#define TAK_DECO_DECODE_PIPELINE_H

#include <cstdint>

struct TakDecoder;

/* Delivers TAK frame `frame` into `target` (SamplesIn frames of PCM, or the
 * frame's silence after the damage callback). Where `target` is the
 * decoder's PCM cache, a frame decoded ahead is handed over by swapping
 * buffers, so the cache is `decoder->pcm` afterwards. The first two frames of a run
 * read in order (from the start, or from a seek) are decoded on the calling
 * thread at once, so a seek and a short read cost what they cost a
 * single-threaded decoder; the third starts the workers on the first call
 * and fills the ring from there. A frame that is not the next in line drops
 * what is in flight without waiting for it. `more` is false past the last
 * frame. Returns false when the decoder has no pipeline and cannot start one
 * (too few frames, or no slot, codec context or thread to be had): the
 * decoder then sets its thread count to 1 and decodes on its own. */
bool PipelineDeliver(TakDecoder *decoder, int32_t frame, uint8_t *target, bool *more);

/* Stops and joins the workers and frees the pipeline; nothing when none. */
void PipelineFree(TakDecoder *decoder);

/* For tests: makes the `n`th resource the pipelines acquire from now on (1 =
 * the next; the pipeline record, a slot buffer, a worker's codec context, a
 * worker thread) fail as if the system had refused it; 0 = none. Returns the
 * number acquired since the previous call. Any thread. */
int32_t PipelineFailAt(int32_t n);

#endif
