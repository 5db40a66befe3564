/* Control of the convention decoder double (this suite's tak_deco_lib.dll):
 * the twelve tak_ operations declared with an explicit __stdcall. A decoder
 * reads its whole source through the plug-in's DecoderIo, calling all nine
 * slots through CheckedCall, and reports the first frame of every read as
 * damaged through the damage callback. Its stream is 16-bit stereo PCM made
 * up of the source's bytes; the APEv2 tag holds one text item. Counts the
 * calls of each operation. Single threaded. */
#ifndef VARDEK_CONVENTION_DECODER_H
#define VARDEK_CONVENTION_DECODER_H

#include <stdint.h>

#ifdef VARDEK_BUILDING_CONVENTION_DECODER
#define CONVENTION_DECODER_API __declspec(dllexport)
#else
#define CONVENTION_DECODER_API __declspec(dllimport)
#endif

/* The operations, as counted. */
enum ConventionDecoderOp {
  kCreate, kValid, kGetStreamInfo, kReadAudio, kSeek, kDestroy, kGetTag,
  kApeValid, kApeItemNum, kApeItemKey, kApeItemValue, kApeText, kDecoderOps,
  kDamageReports = kDecoderOps /* damage callbacks made */
};

extern "C" {
CONVENTION_DECODER_API void ConventionDecoder_Reset(void);
/* Create returns no decoder while set. */
CONVENTION_DECODER_API void ConventionDecoder_FailCreate(int fail);
CONVENTION_DECODER_API uint32_t ConventionDecoder_Calls(uint32_t op);
CONVENTION_DECODER_API int32_t ConventionDecoder_LiveDecoders(void);
}

#endif
