/* tak_SSD_GetFileReport (see tak_report.h): copies what the container parse
 * and the stream measure found. Owns nothing. Called by checking tools. */
#include "tak_report.h"

#include <cstring>

#include "tak_decoder.h"

extern "C" VARDEK_DECODER_EXPORT int32_t VARDEK_CALL tak_SSD_GetFileReport(TakDecoder *decoder,
                                                                          TakFileReport *report) {
  if (!decoder || decoder->valid != 1 || !report) return TAK_RES_INVALID;
  const TakContainer &c = decoder->container;
  report->statedFrames = TakFormatStatesLength(&c.format) ? c.format.samples : -1;
  report->frames = decoder->layout.totalSamples;
  report->hasMd5 = c.hasMd5 ? 1 : 0;
  std::memcpy(report->md5, c.md5, sizeof report->md5);
  report->damagedBlocks = c.damagedBlocks;
  report->damagedTypes = c.damagedTypes;
  report->infoFromFrame = c.infoFromFrame ? 1 : 0;
  return TAK_RES_OK;
}
