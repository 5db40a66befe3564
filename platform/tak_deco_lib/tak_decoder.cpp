/* The decoder record and its operations (see tak_decoder.h). Damage policy:
 * a TAK frame whose header cannot be found, whose data CRC does not hold or
 * that libavcodec rejects is delivered as silence of exactly its sample count,
 * after one call of the damage callback (reason, the frame's first sample
 * frame, its sample count); decoding goes on with the next frame. A frame
 * whose bytes did not all arrive because reading failed (stream_io.h) is no
 * damage: the stream ends before it. */
#include "tak_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "decode_pipeline.h"
#include "decode_threads.h"
#include "pcm_output.h"

namespace {

/* Where the frame data ends: before the APEv2 and ID3v1 tags, and at the end
 * of the last frame when the LAST_FRAME block says so and fits. */
void PlanLayout(TakDecoder *d) {
  FrameLayout &layout = d->layout;
  const TakFormat &format = d->container.format;
  layout.dataStart = d->container.dataStart;
  layout.dataEnd = d->ape.valid ? d->ape.start : Id3v1Start(&d->stream);
  layout.dataEnd = std::max(layout.dataEnd, layout.dataStart);
  layout.frameSamples = format.frameSamples;
  layout.maxFrameBytes = int64_t(format.frameSamples) * format.channels * (format.bitsPerSample / 8 + 1) + 4096;
  if (d->container.hasLastFrame) {
    layout.lastFrameKnown = true;
    layout.lastFrameOffset = d->container.lastFrameOffset;
    layout.lastFrameEnd = d->container.lastFrameOffset + d->container.lastFrameSize;
    if (layout.lastFrameEnd >= layout.dataStart && layout.lastFrameEnd <= layout.dataEnd)
      layout.dataEnd = layout.lastFrameEnd;
  }
}

/* The stream information to decode with: the STREAMINFO block's when it is
 * intact, else the first frame's copy (a damaged block that agrees with the
 * frames costs nothing; one that cannot be checked is not trusted). */
bool TrustedStreamInfo(TakDecoder *d) {
  TakContainer &c = d->container;
  if (c.haveInfo && !c.infoDamaged) return true;
  return AdoptFrameStreamInfo(&d->stream, &c);
}

bool OpenStream(TakDecoder *d) {
  if (!ParseTakContainer(&d->stream, &d->container) || !TrustedStreamInfo(d)) return false;
  if (!TakFormatDecodable(&d->container.format)) return false;
  PlanLayout(d);
  d->locator = Locator{&d->stream, &d->window, &d->layout, d->container.format};
  if (d->layout.dataEnd > d->layout.dataStart && !MeasureStream(&d->locator, &d->layout))
    return false;
  const TakFormat &format = d->container.format;
  d->frameBytes = format.channels * (format.bitsPerSample / 8);
  d->pcm = static_cast<uint8_t *>(std::malloc(size_t(int64_t(format.frameSamples) * d->frameBytes)));
  if (!d->pcm) return false;
  return CodecOpen(&d->codec, &format, d->container.infoRaw, d->container.infoBitCount);
}

/* Decodes TAK frame `frame` into `target`: the PCM cache, or the caller's
 * buffer when the whole frame goes there (the cache then keeps what it
 * held). Through the pipeline when there is one, which may swap the cache's
 * buffer for the one it decoded into: read the cache through `pcm` after
 * the call. False past the last frame. */
bool DecodeFrame(TakDecoder *d, int32_t frame, uint8_t *target) {
  bool more = true;
  const bool toCache = target == d->pcm; /* the pipeline may hand the cache a new buffer */
  if (d->threads <= 1 || !PipelineDeliver(d, frame, target, &more)) more = DecodeAlone(d, frame, target);
  if (toCache) d->pcmFrame = more ? frame : -1; /* a cut leaves the cache empty */
  return more;
}

/* A fetch that found damage of `reason`. */
FetchedFrame Damaged(FetchedFrame out, int32_t reason) {
  out.kind = FetchKind::Damage;
  out.damage = reason;
  return out;
}

}  // namespace

int32_t SamplesIn(const TakDecoder *d, int32_t frame) {
  const int64_t first = int64_t(frame) * d->layout.frameSamples;
  return int32_t(std::min<int64_t>(d->layout.frameSamples, d->layout.totalSamples - first));
}

void Damage(TakDecoder *d, int32_t reason, int32_t frame, int32_t samples, uint8_t *target) {
  const TakFormat &format = d->container.format;
  WriteSilence(format.channels, samples, format.bitsPerSample, target);
  if (d->onDamage)
    d->onDamage(d->damageUser, reason, int64_t(frame) * d->layout.frameSamples, samples);
}

FetchedFrame FetchFrame(TakDecoder *d, int32_t frame, bool deferCrc) {
  FetchedFrame out{};
  out.kind = FetchKind::End;
  if (frame < 0 || frame >= d->layout.frameCount) return out;
  FrameSpot spot{};
  const bool hinted = d->haveNext && d->next.header.number == frame;
  if (hinted) spot = d->next;
  const bool failed = ReadFailedBefore(&d->locator, INT64_MAX);
  if (!hinted && (failed || !LocateFrame(&d->locator, frame, &spot))) /* no probing past a failure */
    return failed ? out : Damaged(out, TAK_DAMAGE_MISSING);
  d->haveNext = false;
  bool deferred = false;
  int64_t end = FindFrameEnd(&d->locator, &spot, &d->next, &d->haveNext,
                             deferCrc && !failed ? &deferred : nullptr);
  int64_t available = 0;
  const uint8_t *bytes = nullptr;
  auto fetchBytes = [&] {
    return WindowFetch(&d->window, &d->stream, spot.offset, end - spot.offset, d->layout.dataEnd, &available);
  };
  if (deferred) {
    bytes = fetchBytes();
    if (!bytes || available != end - spot.offset) { /* the bytes are not all in hand: check here */
      deferred = false;
      end = CheckFrameEnd(&d->locator, &spot, &d->next);
    }
  }
  if (end < 0) {
    const int64_t reach = FrameReach(&d->locator, &spot, d->haveNext ? &d->next : nullptr);
    return ReadFailedBefore(&d->locator, reach) ? out : Damaged(out, TAK_DAMAGE_CRC);
  }
  if (!deferred) bytes = fetchBytes();
  if (!bytes || available != end - spot.offset)
    return ReadFailedBefore(&d->locator, end) ? out : Damaged(out, TAK_DAMAGE_DECODE);
  out.kind = FetchKind::Frame;
  out.bytes = bytes;
  out.size = available;
  out.header = spot.header;
  out.crcDeferred = deferred;
  return out;
}

bool DecodeAlone(TakDecoder *d, int32_t frame, uint8_t *target) {
  const int32_t samples = SamplesIn(d, frame);
  const FetchedFrame fetched = FetchFrame(d, frame, false);
  if (fetched.kind == FetchKind::End) return false;
  if (fetched.kind == FetchKind::Damage) return Damage(d, fetched.damage, frame, samples, target), true;
  if (!CodecDecode(&d->codec, fetched.bytes, fetched.size, &fetched.header, samples, target))
    Damage(d, TAK_DAMAGE_DECODE, frame, samples, target);
  return true;
}

TakDecoder *DecoderOpen(const DecoderIo *io, void *ioUser, TakDamageCallback onDamage,
                        void *damageUser) {
  auto *d = static_cast<TakDecoder *>(std::calloc(1, sizeof(TakDecoder)));
  if (!d) return nullptr;
  if (!StreamIoOpen(&d->stream, io, ioUser)) {
    std::free(d);
    return nullptr;
  }
  d->onDamage = onDamage;
  d->damageUser = damageUser;
  d->pcmFrame = -1;
  d->threads = DecodeThreads();
  if (ReadApeTag(&d->stream, &d->ape) && OpenStream(d)) d->valid = 1;
  WindowReset(&d->window);
  StreamIoRetry(&d->stream); /* decoding asks afresh what the opening probes could not read */
  return d;
}

int32_t DecoderRead(TakDecoder *d, uint8_t *out, int32_t wanted) {
  int32_t done = 0;
  const int64_t fs = d->layout.frameSamples;
  while (done < wanted && d->position < d->layout.totalSamples) {
    const auto frame = int32_t(d->position / fs);
    const int64_t inFrame = d->position - int64_t(frame) * fs;
    const int32_t samples = SamplesIn(d, frame);
    uint8_t *to = out + int64_t(done) * d->frameBytes;
    int64_t count = samples;
    if (inFrame == 0 && frame != d->pcmFrame && samples <= wanted - done) {
      if (!DecodeFrame(d, frame, to)) break; /* a whole frame wanted: no trip through the cache */
    } else {
      if (frame != d->pcmFrame && !DecodeFrame(d, frame, d->pcm)) break;
      count = std::min<int64_t>(samples - inFrame, wanted - done);
      std::memcpy(to, d->pcm + inFrame * d->frameBytes, size_t(count * d->frameBytes));
    }
    done += int32_t(count);
    d->position += count;
  }
  return done;
}

void DecoderSeek(TakDecoder *d, int64_t frame) {
  d->position = std::clamp<int64_t>(frame, 0, d->layout.totalSamples);
  StreamIoRetry(&d->stream);
}

void DecoderClose(TakDecoder *d) {
  if (!d) return;
  PipelineFree(d);
  CodecClose(&d->codec);
  WindowFree(&d->window);
  FreeApeTag(&d->ape);
  std::free(d->pcm);
  std::free(d);
}
