/* TAK stream information and frame headers (see tak_format.h, which names
 * every field width): the parser and the writer of the frame header sit
 * together here, so that both follow one layout. The writer serves the packet
 * builder, which gives frames without stream information a copy of it. */
#include "tak_format.h"

#include <cstring>

namespace {

/* Frame duration codes: the first kTimedFrameTypes give a duration in
 * 1/32 s (1 << kDurationShift), the others a sample count. A frame holds at
 * most kMaxFrameSamples (what kLastSamplesBits can count) and lasts no longer
 * than the longest timed duration. */
constexpr int kDurationQuants[] = {3, 4, 6, 8, 4096, 8192, 16384, 512, 1024, 2048};
constexpr int kTimedFrameTypes = 4;
constexpr int kDurationShift = 5;
constexpr int64_t kMaxFrameSamples = int64_t(1) << kLastSamplesBits;

/* The mono/stereo codec carries at most two channels; libavcodec's TAK
 * decoder, as we use it, at most six. */
constexpr int kMaxMonoStereoChannels = 2;
constexpr int kMaxDecodableChannels = 6;

}  // namespace

int FrameSamplesFor(int sampleRate, int frameType) {
  if (frameType < 0 || frameType >= int(sizeof kDurationQuants / sizeof kDurationQuants[0])) return -1;
  int64_t samples = 0;
  int64_t limit = 0;
  if (frameType < kTimedFrameTypes) {
    samples = int64_t(sampleRate) * kDurationQuants[frameType] >> kDurationShift;
    limit = kMaxFrameSamples;
  } else {
    samples = kDurationQuants[frameType];
    limit = int64_t(sampleRate) * kDurationQuants[kTimedFrameTypes - 1] >> kDurationShift;
  }
  return (samples <= 0 || samples > limit) ? -1 : int(samples);
}

bool ParseTakFormat(BitReader *reader, TakFormat *out) {
  out->codec = int(ReadBits(reader, kInfoCodecBits));
  ReadBits(reader, kInfoProfileBits); /* encoder profile */
  out->frameType = int(ReadBits(reader, kInfoFrameTypeBits));
  out->samples = int64_t(ReadBits(reader, kInfoSamplesBits));
  out->dataType = int(ReadBits(reader, kInfoDataTypeBits));
  out->sampleRate = int(ReadBits(reader, kInfoRateBits)) + kInfoRateOffset;
  out->bitsPerSample = int(ReadBits(reader, kInfoDepthBits)) + kInfoDepthOffset;
  out->channels = int(ReadBits(reader, kInfoChannelsBits)) + 1;
  if (ReadBits(reader, kInfoExtensionBits)) {
    ReadBits(reader, kInfoValidBitsBits); /* valid bits per sample */
    if (ReadBits(reader, kInfoLayoutFlagBits))
      for (int i = 0; i < out->channels; ++i) ReadBits(reader, kInfoSpeakerBits); /* speaker of channel i */
  }
  out->frameSamples = FrameSamplesFor(out->sampleRate, out->frameType);
  return !reader->overrun;
}

bool TakFormatStatesLength(const TakFormat *format) {
  return format->samples > 0 && format->samples < kUnknownSamples;
}

bool TakFormatDecodable(const TakFormat *format) {
  const bool depth = format->bitsPerSample == 8 || format->bitsPerSample == 16 ||
                     format->bitsPerSample == 24;
  const bool codec = format->codec == kCodecMonoStereo || format->codec == kCodecMultichannel;
  const int maxChannels =
      format->codec == kCodecMonoStereo ? kMaxMonoStereoChannels : kMaxDecodableChannels;
  return depth && codec && format->dataType == kDataTypePcm && format->channels >= 1 &&
         format->channels <= maxChannels && format->frameSamples > 0;
}

bool ParseFrameHeader(const uint8_t *data, int64_t available, FrameHeader *out) {
  if (available < kMinFrameHeaderBytes || data[0] != kFrameSyncFirstByte ||
      data[1] != kFrameSyncSecondByte)
    return false;
  BitReader reader = BitReaderOver(data, available < kMaxFrameHeaderBytes ? available
                                                                          : kMaxFrameHeaderBytes);
  if (ReadBits(&reader, kFrameSyncBits) != kFrameSync) return false;
  *out = FrameHeader{};
  out->flags = int(ReadBits(&reader, kFrameFlagBits));
  out->number = int32_t(ReadBits(&reader, kFrameNumberBits));
  if (out->flags & kFrameHasMetadata) return false;
  if (out->flags & kFrameIsLast) {
    out->lastSamples = int32_t(ReadBits(&reader, kLastSamplesBits)) + 1;
    ReadBits(&reader, kLastSamplesSpareBits);
  }
  if (out->flags & kFrameHasInfo) {
    out->infoBit = reader.position;
    if (!ParseTakFormat(&reader, &out->info)) return false;
    out->infoBits = reader.position - out->infoBit;
    if (ReadBits(&reader, kInfoTrailerBits)) ReadBits(&reader, kInfoTrailerMoreBits);
    AlignToByte(&reader);
  }
  ReadBits(&reader, kCrcBits);
  if (reader.overrun) return false;
  out->size = int(reader.position / 8);
  return Crc24Trailer(data, size_t(out->size));
}

int64_t WriteFrameHeaderWithInfo(const FrameHeader *header, const uint8_t *infoRaw,
                                 int64_t infoBitCount, uint8_t *out) {
  std::memset(out, 0, size_t(kMaxFrameHeaderBytes));
  BitWriter writer = BitWriterOver(out, kMaxFrameHeaderBytes);
  WriteBits(&writer, kFrameSync, kFrameSyncBits);
  WriteBits(&writer, uint64_t(header->flags | kFrameHasInfo), kFrameFlagBits);
  WriteBits(&writer, uint64_t(header->number), kFrameNumberBits);
  if (header->flags & kFrameIsLast) {
    WriteBits(&writer, uint64_t(header->lastSamples - 1), kLastSamplesBits);
    WriteBits(&writer, 0, kLastSamplesSpareBits);
  }
  CopyBits(&writer, infoRaw, infoBitCount);
  WriteBits(&writer, 0, kInfoTrailerBits);
  const int64_t headBytes = WriterBytes(&writer);
  WriteBits(&writer, 0, int(headBytes * 8 - writer.position)); /* to a whole byte */
  WriteBits(&writer, Crc24(out, size_t(headBytes)), kCrcBits);
  if (writer.overrun) return -1;
  return headBytes + kCrcBytes;
}
