/* What this decoder library tells beyond the twelve operations of the
 * decoder interface: facts a checking tool (`vardek test`) needs and the
 * plug-in does not — the stored MD5 of the PCM, the length the stream
 * information states against the length the data holds, and metadata blocks
 * that failed their CRC. Plain C, exported beside the twelve operations;
 * nothing in the plug-in calls it. Safe to call from any thread that owns
 * the decoder handle, between other calls on it. */
#ifndef TAK_DECO_TAK_REPORT_H
#define TAK_DECO_TAK_REPORT_H

#include <stdint.h>

#include "decoder_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TakFileReport {
  int64_t statedFrames;   /* samples per channel the stream information states, -1 if unknown */
  int64_t frames;         /* samples per channel the data holds (what ReadAudio delivers) */
  int32_t hasMd5;         /* 1: an intact MD5 block; md5 holds it */
  uint8_t md5[16];        /* MD5 of the PCM exactly as tak_SSD_ReadAudio delivers it */
  int32_t damagedBlocks;  /* metadata blocks failing their CRC */
  uint32_t damagedTypes;  /* bit t set: a block of type t (t < 32) failed; 1 = STREAMINFO */
  int32_t infoFromFrame;  /* 1: the STREAMINFO block was damaged, the first frame's copy is used */
} TakFileReport;

/* Fills `report` for an open, valid decoder: TAK_RES_OK, or TAK_RES_INVALID
 * for an unusable handle or a null report. */
VARDEK_DECODER_EXPORT int32_t VARDEK_CALL tak_SSD_GetFileReport(TakDecoder *decoder,
                                                                TakFileReport *report);

#ifdef __cplusplus
}
#endif

#endif
