/* Finding TAK frames (see frame_locator.h). The search for frame N keeps a
 * bracket lo <= N < hi of frames whose positions are known, estimates N's byte
 * position by interpolation, and reads forward from the estimate to the next
 * valid header (at most two frames' worth of bytes). A probe that does not
 * halve the bracket makes the next probe a plain halving, so a search takes a
 * few probes on ordinary files and never more than about twice the binary
 * logarithm of the data size. */
#include "frame_locator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr int64_t kScanChunk = 16 * 1024; /* most headers turn up within one frame */
constexpr int kMaxProbes = 96;
constexpr int kWalkFrames = 4; /* finish by scanning when this close */
constexpr int64_t kMinFrameDataBytes = 1 + kCrcBytes; /* a frame's data: bytes, then their CRC */

struct Known {
  int32_t number;
  int64_t offset;
  bool exact; /* a header was seen there */
};

/* Scans for a header starting in [at, at + count). The window is asked for
 * the bytes from `keepFrom` (at most `at`) on, so that a frame's own bytes,
 * scanned past on the way to the next header, stay in hand for its fetch
 * instead of being read again. */
bool ScanChunk(Locator *locator, int64_t keepFrom, int64_t at, int64_t count, int32_t minNumber,
               int32_t maxNumber, FrameSpot *out) {
  int64_t available = 0;
  const int64_t skip = at - keepFrom;
  const uint8_t *bytes = WindowFetch(locator->window, locator->stream, keepFrom,
                                     skip + count + kMaxFrameHeaderBytes, locator->layout->dataEnd,
                                     &available);
  if (!bytes || available <= skip) return false;
  bytes += skip;
  available -= skip;
  const int64_t starts = std::min(count, available);
  for (int64_t i = 0; i < starts; ++i) {
    const auto *hit = static_cast<const uint8_t *>(std::memchr(bytes + i, kFrameSyncFirstByte, size_t(starts - i)));
    if (!hit) break;
    i = hit - bytes;
    if (ParseFrameHeader(hit, available - i, &out->header) && out->header.number >= minNumber &&
        out->header.number <= maxNumber) {
      out->offset = at + i;
      return true;
    }
  }
  return false;
}

constexpr int64_t kKeepNothing = INT64_MAX;

/* The first frame header starting in [from, limit) whose number lies in
 * [minNumber, maxNumber]. False when there is none or a read failed. The
 * bytes from `keepFrom` on stay in the window (kKeepNothing: only those
 * being scanned). */
bool FindHeaderForward(Locator *locator, int64_t from, int64_t limit, int32_t minNumber,
                       int32_t maxNumber, FrameSpot *out, int64_t keepFrom = kKeepNothing) {
  limit = std::min(limit, locator->layout->dataEnd);
  for (int64_t at = std::max(from, locator->layout->dataStart); at < limit; at += kScanChunk)
    if (ScanChunk(locator, std::min(keepFrom, at), at, std::min(kScanChunk, limit - at), minNumber,
                  maxNumber, out))
      return true;
  return false;
}

/* Where the search reads next: interpolated, or the middle when told to halve. */
int64_t ProbeOffset(Known lo, Known hi, int32_t number, bool halve) {
  const int64_t span = hi.offset - lo.offset;
  int64_t guess = lo.offset + span / 2;
  if (!halve) {
    const double share = double(number - lo.number) / double(hi.number - lo.number);
    guess = lo.offset + int64_t(double(span) * share);
    guess -= span / (hi.number - lo.number) / 2; /* land before the frame, not inside it */
  }
  return std::clamp(guess, lo.offset + 1, hi.offset - 1);
}

bool FinishByScan(Locator *locator, Known lo, Known hi, int32_t number, FrameSpot *out) {
  const FrameLayout *layout = locator->layout;
  const int64_t from = lo.exact ? lo.offset + 1 : lo.offset;
  const int64_t reach = (int64_t(number - lo.number) + 1) * layout->maxFrameBytes;
  const int64_t limit = std::min(hi.offset, from + reach);
  return FindHeaderForward(locator, from, limit, number, number, out);
}

/* The first end within bytes[0, available) at which the data (from dataAt)
 * ends in its own CRC, or -1. */
int64_t ScanCrcEnd(const uint8_t *bytes, int64_t available, int64_t dataAt) {
  uint32_t crc = kCrc24Initial;
  for (int64_t end = dataAt + kMinFrameDataBytes; end <= available; ++end) {
    crc = Crc24Update(crc, bytes + end - kCrcBytes - 1, 1);
    if (crc == StoredCrc24(bytes + end - kCrcBytes)) return end;
  }
  return -1;
}

bool WholeDataCrcHolds(const uint8_t *bytes, int64_t size, int64_t dataAt) {
  return size - dataAt >= kMinFrameDataBytes && Crc24Trailer(bytes + dataAt, size_t(size - dataAt));
}

int64_t ScanForCrcEnd(Locator *locator, const FrameSpot *frame, int64_t limit) {
  int64_t available = 0;
  const uint8_t *bytes = WindowFetch(locator->window, locator->stream, frame->offset,
                                     limit - frame->offset, locator->layout->dataEnd, &available);
  if (!bytes) return -1;
  const int64_t end = ScanCrcEnd(bytes, available, frame->header.size);
  return end < 0 ? -1 : frame->offset + end;
}

bool DataCrcHolds(Locator *locator, const FrameSpot *frame, int64_t end) {
  int64_t available = 0;
  const int64_t size = end - frame->offset;
  const uint8_t *bytes = WindowFetch(locator->window, locator->stream, frame->offset, size,
                                     locator->layout->dataEnd, &available);
  return bytes && available == size && WholeDataCrcHolds(bytes, size, frame->header.size);
}

}  // namespace

bool LocateFrame(Locator *locator, int32_t number, FrameSpot *out) {
  const FrameLayout *layout = locator->layout;
  if (number < 0 || number >= layout->frameCount) return false;
  Known lo{0, layout->dataStart, false};
  Known hi{layout->frameCount, layout->dataEnd, false};
  bool halve = false;
  for (int probe = 0; probe < kMaxProbes; ++probe) {
    if (number - lo.number <= kWalkFrames || hi.offset - lo.offset <= 2 * layout->maxFrameBytes)
      return FinishByScan(locator, lo, hi, number, out);
    const int64_t at = ProbeOffset(lo, hi, number, halve);
    const int64_t before = hi.offset - lo.offset;
    FrameSpot seen{};
    const int64_t reach = std::min(hi.offset, at + 2 * layout->maxFrameBytes);
    if (!FindHeaderForward(locator, at, reach, lo.number + 1, hi.number - 1, &seen)) {
      hi = Known{hi.number, at, false}; /* nothing usable from here: look lower */
    } else if (seen.header.number == number) {
      *out = seen;
      return true;
    } else if (seen.header.number < number) {
      lo = Known{seen.header.number, seen.offset, true};
    } else {
      hi = Known{seen.header.number, seen.offset, true};
    }
    halve = (hi.offset - lo.offset) * 2 > before;
  }
  return false;
}

int64_t FindFrameEnd(Locator *locator, const FrameSpot *frame, FrameSpot *next, bool *haveNext,
                     bool *crcDeferred) {
  const FrameLayout *layout = locator->layout;
  *haveNext = false;
  if (crcDeferred) *crcDeferred = false;
  const int64_t reach = std::min(layout->dataEnd, frame->offset + layout->maxFrameBytes + 1);
  const int32_t number = frame->header.number;
  const bool last = (frame->header.flags & kFrameIsLast) || number + 1 >= layout->frameCount;
  if (!last && FindHeaderForward(locator, frame->offset + frame->header.size, reach, number + 1,
                                 layout->frameCount - 1, next, frame->offset)) {
    *haveNext = true;
    if (next->header.number == number + 1 && crcDeferred) {
      *crcDeferred = true;
      return next->offset;
    }
    return CheckFrameEnd(locator, frame, next);
  }
  if (last && DataCrcHolds(locator, frame, layout->dataEnd)) return layout->dataEnd;
  return ScanForCrcEnd(locator, frame, reach);
}

int64_t CheckFrameEnd(Locator *locator, const FrameSpot *frame, const FrameSpot *next) {
  if (next->header.number == frame->header.number + 1 && DataCrcHolds(locator, frame, next->offset))
    return next->offset;
  /* A damaged header between us and the next one we saw: find our own end. */
  return ScanForCrcEnd(locator, frame, next->offset);
}

int64_t FrameDataEnd(const uint8_t *bytes, int64_t size, int64_t dataAt) {
  return WholeDataCrcHolds(bytes, size, dataAt) ? size : ScanCrcEnd(bytes, size, dataAt);
}

bool ReadFailedBefore(const Locator *locator, int64_t end) { return locator->stream->failedAt < end; }

int64_t FrameReach(const Locator *locator, const FrameSpot *frame, const FrameSpot *next) {
  if (next) return next->offset;
  return std::min(locator->layout->dataEnd, frame->offset + locator->layout->maxFrameBytes + 1);
}

namespace {

/* True when the LAST_FRAME block places the last frame inside the data and
 * the file reaches that frame's end: nothing is cut, so the stated length
 * holds however damaged the frames near the end are. */
bool WholeByLastFrameBlock(const FrameLayout *layout, const TakFormat &format) {
  return TakFormatStatesLength(&format) && layout->lastFrameKnown &&
         layout->lastFrameOffset >= layout->dataStart &&
         layout->lastFrameOffset < layout->lastFrameEnd && layout->lastFrameEnd == layout->dataEnd;
}

}  // namespace

bool MeasureStream(Locator *locator, FrameLayout *layout) {
  if (WholeByLastFrameBlock(layout, locator->format)) {
    layout->totalSamples = locator->format.samples;
    layout->frameCount = int32_t((layout->totalSamples + layout->frameSamples - 1) / layout->frameSamples);
    return true;
  }
  const int64_t window = layout->maxFrameBytes + kMaxFrameHeaderBytes;
  FrameSpot last{}, seen{};
  bool found = false;
  for (int64_t from = std::max(layout->dataStart, layout->dataEnd - window);
       FindHeaderForward(locator, from, layout->dataEnd, 0, kMaxFrameNumber, &seen);
       from = seen.offset + 1) {
    last = seen;
    found = true;
  }
  if (!found) {
    /* No frame header near the end: a stream cut inside its first frame has
     * no complete frame; a longer one with a ruined tail keeps its stated
     * length (the lost frames are reported as missing). */
    const TakFormat &format = locator->format;
    const bool stated = TakFormatStatesLength(&format);
    if (layout->dataEnd - layout->dataStart > window && !stated) return false;
    layout->totalSamples = layout->dataEnd - layout->dataStart > window ? format.samples : 0;
    layout->frameCount = int32_t((layout->totalSamples + layout->frameSamples - 1) / layout->frameSamples);
    return true;
  }
  const int64_t fs = layout->frameSamples;
  const bool isLast = last.header.flags & kFrameIsLast;
  const int64_t samples = isLast ? last.header.lastSamples : fs;
  const bool byBlock = layout->lastFrameKnown && layout->lastFrameOffset == last.offset &&
                       layout->lastFrameEnd <= layout->dataEnd;
  layout->frameCount = last.header.number + 1; /* lets the end search treat it as the last */
  const bool byCrc = DataCrcHolds(locator, &last, layout->dataEnd) ||
                     ScanForCrcEnd(locator, &last, layout->dataEnd) >= 0;
  const bool complete = byBlock || byCrc;
  layout->totalSamples = int64_t(last.header.number) * fs + (complete ? samples : 0);
  layout->frameCount = int32_t((layout->totalSamples + fs - 1) / fs);
  return true;
}
