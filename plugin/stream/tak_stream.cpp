/* The TakStream record from birth to release: CreateTakStream vets a file the
 * host offers, opens the decoder over the DecoderIo bridge (decoder_io.cpp),
 * loads and vets the stream's format, captures the APEv2 tag, builds the ID3
 * tags and registers the stream with the host; ReleaseStream undoes it. The
 * record owns the decoder and the two heap tag blocks; it borrows the host
 * file, which stays its opener's until FileBindStream gives it to the host
 * stream. Called by the host (through BASSplugin's creation function and the
 * release slot) and by the exported constructors.
 *
 * Threads: the plug-in starts none and takes no locks. Different streams may
 * be created, read and released on different host threads at the same time;
 * each call touches only its own record. The host never runs two calls on one
 * stream at once, nor any stream call before CreateStream has returned (until
 * then `flags` reads 0), so a record needs no lock of its own. */
#include "tak_stream.h"

#include "../os/process_heap.h"
#include "../tags/ape_capture.h"
#include "../tags/id3_build.h"
#include "decoder_io.h"
#include "sample_delivery.h"
#include "stream_queries.h"

namespace {

TakStream *AsStream(void *user) { return static_cast<TakStream *>(user); }

/* The two option values every decoder is opened with, fixed by the decoder
 * library's interface (their meaning is the library's); read during creation. */
constexpr TakDecoderOptions kDecoderOptions = {7, 0};

/* Damaged stretches come out of the decoder as silence; nothing to do. */
void VARDEK_CALL OnDecoderDamage(void *, int32_t, int64_t, int32_t) {}

/* Widths the sample procedure can convert; anything else is refused at
 * creation rather than played as garbage. */
bool IsPlayableFormat(const TakStream *record) {
  const uint16_t bits = record->bits;
  return record->channels != 0 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

/* Checks the decoder and copies the stream's format into the record.
 * Refuses a format the sample procedure cannot convert. */
bool LoadStreamFormat(TakStream *record) {
  if (tak_SSD_Valid(record->decoder) != 1) return false;
  TakStreamInfo info{};
  if (tak_SSD_GetStreamInfo(record->decoder, &info) != 0) return false;
  record->channels = uint16_t(info.channels);
  record->bits = uint16_t(info.bitsPerSample);
  record->sampleRate = info.sampleRate;
  record->frames = uint64_t(info.frames);
  return IsPlayableFormat(record);
}

/* Hands the described record to the host as a stream; on success the file is
 * bound to it and the record is the host stream's. */
HostStream RegisterHostStream(TakStream *record, uint32_t flags) {
  const uint32_t masked = flags & kStreamFlagMask;
  record->stream = _.CreateStream(uint32_t(record->sampleRate), record->channels, masked,
                                  TakStreamProc, record, &kTakStreamFunctions);
  if (!record->stream) return 0;
  record->flags = masked;
  _.FileBindStream(record->file, record->stream);
  return record->stream;
}

}  // namespace

void VARDEK_CALL ReleaseStream(void *instance) {
  TakStream *record = AsStream(instance);
  if (!record) return;
  tak_SSD_Destroy(record->decoder);
  HeapRelease(record->apeTag);
  HeapRelease(record->id3v2);
  HeapRelease(record);
}

HostStream VARDEK_CALL CreateTakStream(HostFile file, uint32_t flags) {
  if (_.FileGetFlags(file) & HOST_FILE_REFUSED) {
    _.ReportError(HOST_ERROR_FILEFORM);
    return 0;
  }
  auto *record = static_cast<TakStream *>(HeapAllocateZeroed(sizeof(TakStream)));
  if (!record) {
    _.ReportError(HOST_ERROR_MEMORY);
    return 0;
  }
  record->file = file;

  record->decoder = tak_SSD_Create_FromStream(&kDecoderIo, record, &kDecoderOptions,
                                              OnDecoderDamage, record);
  if (!record->decoder) {
    HeapRelease(record);
    return 0;
  }
  if (!LoadStreamFormat(record)) {
    ReleaseStream(record);
    _.ReportError(HOST_ERROR_FILEFORM);
    return 0;
  }
  CaptureApeTag(record); /* a tag that cannot be captured or built is left out; */
  BuildId3Tags(record);  /* it never fails the stream */
  if (!RegisterHostStream(record, flags)) {
    ReleaseStream(record); /* the host's error code stands */
    return 0;
  }
  _.ReportError(HOST_OK);
  return record->stream;
}
