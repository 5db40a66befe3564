/* TAK's bit layout, named once: the container's marker and metadata blocks,
 * and its two self-describing structures, the stream information (found in
 * the STREAMINFO metadata block and repeated in some frame headers) and the
 * frame header (sync word, flags, frame number, optional sample count and
 * stream information, CRC-24), with the parser and the writer of each side
 * by side. Every reader and writer of these structures in the library uses
 * the names here, so a change to the layout is a change to this header and
 * tak_format.cpp. Owns nothing; borrows the caller's bytes. Called by the
 * container parser, the frame locator, the packet builder and the report. */
#ifndef TAK_DECO_TAK_FORMAT_H
#define TAK_DECO_TAK_FORMAT_H

#include <cstdint>

#include "tak_bits.h"

/* ---- container: "tBaK", then metadata blocks up to the END block ---- */

constexpr char kTakMarker[4] = {'t', 'B', 'a', 'K'};
constexpr int kTakMarkerBytes = int(sizeof kTakMarker);

/* A metadata block: a type byte (its top bit is a flag, not part of the
 * type), a 24-bit little-endian size, then `size` bytes of payload whose last
 * three are a CRC-24 of the others. */
constexpr int kBlockHeaderBytes = 4;
constexpr int kBlockTypeMask = 0x7F;
enum {
  kBlockEnd = 0,
  kBlockStreamInfo = 1,
  kBlockSeekTable = 2,
  kBlockWaveData = 3,
  kBlockEncoder = 4,
  kBlockPadding = 5,
  kBlockMd5 = 6,
  kBlockLastFrame = 7,
};

/* The CRC-24 that ends blocks, frame headers and frame data. */
constexpr int kCrcBits = 24;
constexpr int kCrcBytes = kCrcBits / 8;

/* The MD5 block: the MD5 of the PCM, then the CRC. */
constexpr int kMd5Bytes = 16;
constexpr int kMd5BlockBytes = kMd5Bytes + kCrcBytes;

/* The LAST_FRAME block: the last frame's offset from the first frame and its
 * size, then the CRC. */
constexpr int kLastFrameOffsetBits = 40;
constexpr int kLastFrameSizeBits = 24;
constexpr int kLastFrameBlockBytes = (kLastFrameOffsetBits + kLastFrameSizeBits) / 8 + kCrcBytes;

/* ---- stream information: field widths in order ---- */

constexpr int kInfoCodecBits = 6;
constexpr int kInfoProfileBits = 4;
constexpr int kInfoFrameTypeBits = 4;
constexpr int kInfoSamplesBits = 35;
constexpr int kInfoDataTypeBits = 3;
constexpr int kInfoRateBits = 18;      /* sample rate - kInfoRateOffset */
constexpr int kInfoRateOffset = 6000;
constexpr int kInfoDepthBits = 5;      /* bits per sample - kInfoDepthOffset */
constexpr int kInfoDepthOffset = 8;
constexpr int kInfoChannelsBits = 4;   /* channels - 1 */
constexpr int kInfoExtensionBits = 1;  /* then, when set: */
constexpr int kInfoValidBitsBits = 5;  /*   valid bits per sample */
constexpr int kInfoLayoutFlagBits = 1; /*   a speaker layout follows, */
constexpr int kInfoSpeakerBits = 6;    /*   this many bits per channel */

/* The sample count that means "length unknown". */
constexpr int64_t kUnknownSamples = (int64_t(1) << kInfoSamplesBits) - 1;

/* Codec numbers and the one data type. */
enum { kCodecMonoStereo = 2, kCodecMultichannel = 4 };
enum { kDataTypePcm = 0 };

struct TakFormat {
  int codec;          /* kCodecMonoStereo or kCodecMultichannel */
  int frameType;      /* frame duration code */
  int64_t samples;    /* total samples per channel as stated (may be unknown) */
  int dataType;       /* kDataTypePcm = PCM integer */
  int sampleRate;     /* Hz */
  int bitsPerSample;
  int channels;
  int frameSamples;   /* samples per channel in every frame but the last; <= 0 invalid */
};

/* ---- frame header: field widths in order ---- */

constexpr uint32_t kFrameSync = 0xA0FF;
constexpr int kFrameSyncBits = 16;
constexpr uint8_t kFrameSyncFirstByte = uint8_t(kFrameSync & 0xFF); /* least significant first */
constexpr uint8_t kFrameSyncSecondByte = uint8_t(kFrameSync >> 8);
constexpr int kFrameFlagBits = 3;
enum { kFrameIsLast = 1, kFrameHasInfo = 2, kFrameHasMetadata = 4 };
constexpr int kFrameNumberBits = 21;
constexpr int32_t kMaxFrameNumber = (int32_t(1) << kFrameNumberBits) - 1;
/* When kFrameIsLast: the last frame's samples - 1, then spare bits. */
constexpr int kLastSamplesBits = 14;
constexpr int kLastSamplesSpareBits = 2;
/* When kFrameHasInfo: the stream information, then a field that, when not
 * zero, is followed by more bits, then padding to a whole byte. */
constexpr int kInfoTrailerBits = 6;
constexpr int kInfoTrailerMoreBits = 25;
/* Then the header's CRC-24. */

/* The smallest and largest frame header, in bytes, CRC included. */
constexpr int kMinFrameHeaderBytes =
    (kFrameSyncBits + kFrameFlagBits + kFrameNumberBits) / 8 + kCrcBytes;
constexpr int kMaxFrameHeaderBytes = 48;

struct FrameHeader {
  int flags;
  int32_t number;      /* frame number, kFrameNumberBits wide */
  int32_t lastSamples; /* samples in this frame when it is the last, else 0 */
  TakFormat info;      /* valid when flags has kFrameHasInfo */
  int64_t infoBit;     /* bit offset of the stream information within the header */
  int64_t infoBits;    /* its length in bits */
  int size;            /* header bytes, CRC included */
};

/* Parses stream information from `reader`; false when the bits run out. */
bool ParseTakFormat(BitReader *reader, TakFormat *out);

/* True when the stream information states the stream's length (neither zero
 * nor kUnknownSamples). */
bool TakFormatStatesLength(const TakFormat *format);

/* Samples per frame for a frame duration code at a sample rate, or -1. */
int FrameSamplesFor(int sampleRate, int frameType);

/* True when the stream information describes audio we can decode: integer
 * PCM, 8/16/24 bits, 1 to 6 channels (at most 2 for the mono/stereo codec),
 * a known codec and a valid frame size. */
bool TakFormatDecodable(const TakFormat *format);

/* Parses a frame header at `data` (`available` bytes). True only when the sync
 * word, the layout and the header CRC hold. */
bool ParseFrameHeader(const uint8_t *data, int64_t available, FrameHeader *out);

/* Writes `header` again into `out` (kMaxFrameHeaderBytes), flagged as
 * carrying stream information and carrying `infoRaw` (`infoBitCount` bits of
 * raw stream information), with its CRC. Returns the header's size in bytes,
 * CRC included, or -1 when it does not fit. */
int64_t WriteFrameHeaderWithInfo(const FrameHeader *header, const uint8_t *infoRaw,
                                 int64_t infoBitCount, uint8_t *out);

#endif
