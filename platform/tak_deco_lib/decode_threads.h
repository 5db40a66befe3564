/* The library's side of the decode thread setting (tak_deco_lib.h): the
 * count a decoder takes when it is created. Called by DecoderOpen. */
#ifndef TAK_DECO_DECODE_THREADS_H
#define TAK_DECO_DECODE_THREADS_H

#include <cstdint>

/* The current setting, 1 to TAK_MAX_DECODE_THREADS. */
int32_t DecodeThreads();

#endif
