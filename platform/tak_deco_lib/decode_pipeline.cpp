/* Decoding ahead on worker threads (see decode_pipeline.h).
 *
 * Threads: the reading thread (the one inside a tak_SSD_ call) and the
 * workers. A slot in the ring [head, head + count) is Queued, Working or Done;
 * a slot outside the ring belongs to the reading thread, which fills it and
 * only then puts it in the ring. A thread that sets a slot Working owns its
 * bytes and PCM until it sets it Done. `lock` guards the states, head, count
 * and stopping; everything else in DecodePipeline is either fixed at start or
 * the reading thread's own. Workers wait on `queued`, the reading thread on
 * `finished`.
 *
 * Bit-identity with DecodeAlone: frames are fetched in the order a
 * single-threaded decoder would fetch them, each slot remembers the fetch hint
 * (the header seen after its frame), and a seek puts back the hint of the
 * last frame delivered, so that FetchFrame finds the same bytes. A frame's
 * decode depends on its bytes alone (frame_codec.h), whichever context
 * decodes it. Damage is reported when its frame is delivered, on the reading
 * thread, as DecodeAlone reports it. */
#include "decode_pipeline.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "tak_decoder.h"

namespace {

/* Frames of a run decoded on the reading thread before the ring fills: a
 * seek followed by a short read (a player's, a scan's) touches one frame,
 * or two where the read crosses a frame's end, and costs no more than on a
 * single-threaded decoder; the ring's fetch-ahead and the workers only pay
 * off over a longer run. */
constexpr int32_t kInlineRun = 2;

enum class SlotState { Queued, Working, Done };

struct Slot {
  int32_t frame;
  int32_t samples;
  int32_t damage; /* 0, or the TAK_DAMAGE_ reason to report at delivery */
  SlotState state;
  FrameHeader header;
  uint8_t *bytes; /* the frame as fetched */
  int64_t size;
  bool crcDeferred; /* the data CRC is the decoding thread's to check */
  int64_t capacity;
  uint8_t *pcm;   /* pcmBytes */
  bool haveNext;  /* the decoder's fetch hint after this frame's fetch */
  FrameSpot next;
};

struct Worker {
  FrameCodec codec;
  std::thread thread;
  bool started;
};

std::atomic<int32_t> failAt{0};
std::atomic<int32_t> acquired{0};

/* Counts one acquisition; false when the test hook says it fails. */
bool MayAcquire() {
  const int32_t n = acquired.fetch_add(1, std::memory_order_relaxed) + 1;
  return failAt.load(std::memory_order_relaxed) != n;
}

}  // namespace

struct DecodePipeline {
  /* Fixed at start. */
  int32_t capacity; /* K, slots in the ring */
  int32_t workerCount;
  int64_t pcmBytes; /* one TAK frame of output */
  Slot *slots;
  Worker *workers;

  /* Guarded by lock. */
  std::mutex lock;
  std::condition_variable queued;   /* a slot became Queued, or stopping */
  std::condition_variable finished; /* a slot became Done */
  int32_t head = 0;
  int32_t count = 0;
  bool stopping = false;

  /* The reading thread's. */
  int32_t expected = 0;  /* the frame in line for delivery */
  int32_t nextFetch = 0; /* the frame to fetch next */
  bool ended = false;    /* FetchFrame said End at nextFetch */
  bool draining = false; /* the ring holds dropped frames (Settle empties it) */
  bool haveNext = false; /* the fetch hint after the last frame delivered */
  FrameSpot next{};
};

namespace {

Slot &At(DecodePipeline *p, int32_t index) { return p->slots[index % p->capacity]; }

/* The earliest Queued slot of the ring, or null. Under the lock. */
Slot *Claimable(DecodePipeline *p) {
  for (int32_t i = 0; i < p->count; ++i)
    if (At(p, p->head + i).state == SlotState::Queued) return &At(p, p->head + i);
  return nullptr;
}

/* Decodes a fetched frame's bytes into `pcm`; 0, or the damage to report.
 * A deferred CRC is checked first, as the fetch would have checked it. */
int32_t DecodeBytes(FrameCodec *codec, const uint8_t *bytes, int64_t size, bool crcDeferred,
                    const FrameHeader *header, int32_t samples, uint8_t *pcm) {
  if (crcDeferred && (size = FrameDataEnd(bytes, size, header->size)) < 0) return TAK_DAMAGE_CRC;
  return CodecDecode(codec, bytes, size, header, samples, pcm) ? 0 : TAK_DAMAGE_DECODE;
}

void DecodeSlot(FrameCodec *codec, Slot *slot) {
  slot->damage = DecodeBytes(codec, slot->bytes, slot->size, slot->crcDeferred, &slot->header,
                             slot->samples, slot->pcm);
}

void WorkerLoop(DecodePipeline *p, Worker *w) {
  std::unique_lock hold(p->lock);
  for (;;) {
    Slot *job = nullptr;
    while (!p->stopping && !(job = Claimable(p))) p->queued.wait(hold);
    if (p->stopping) return;
    job->state = SlotState::Working;
    hold.unlock();
    DecodeSlot(&w->codec, job);
    hold.lock();
    job->state = SlotState::Done;
    p->finished.notify_one();
  }
}

void Destroy(DecodePipeline *p) {
  {
    std::lock_guard hold(p->lock);
    p->stopping = true;
  }
  p->queued.notify_all();
  for (int32_t i = 0; p->workers && i < p->workerCount; ++i) {
    if (p->workers[i].started) p->workers[i].thread.join();
    CodecClose(&p->workers[i].codec);
  }
  delete[] p->workers;
  for (int32_t i = 0; p->slots && i < p->capacity; ++i) {
    std::free(p->slots[i].bytes);
    std::free(p->slots[i].pcm);
  }
  std::free(p->slots);
  delete p;
}

/* Slots and workers for the decoder, or null when not even one worker
 * starts. Fewer workers than asked for are fine. */
DecodePipeline *Start(TakDecoder *d) {
  if (d->layout.frameCount < 2 || !MayAcquire()) return nullptr;
  auto *p = new (std::nothrow) DecodePipeline;
  if (!p) return nullptr;
  const TakFormat &format = d->container.format;
  p->capacity = 2 * d->threads;
  p->workerCount = d->threads - 1;
  p->pcmBytes = int64_t(format.frameSamples) * d->frameBytes;
  p->slots = static_cast<Slot *>(std::calloc(size_t(p->capacity), sizeof(Slot)));
  p->workers = new (std::nothrow) Worker[size_t(p->workerCount)]();
  bool ok = p->slots && p->workers;
  for (int32_t i = 0; ok && i < p->capacity; ++i)
    ok = MayAcquire() && (p->slots[i].pcm = static_cast<uint8_t *>(std::malloc(size_t(p->pcmBytes))));
  int32_t started = 0;
  for (; ok && started < p->workerCount; ++started) {
    Worker &w = p->workers[started];
    if (!MayAcquire() || !CodecOpen(&w.codec, &format, d->container.infoRaw, d->container.infoBitCount))
      break;
    try {
      if (!MayAcquire()) break;
      w.thread = std::thread(WorkerLoop, p, &w);
      w.started = true;
    } catch (...) {
      break;
    }
  }
  if (!ok || started == 0) {
    Destroy(p);
    return nullptr;
  }
  p->haveNext = d->haveNext;
  p->next = d->next;
  return p;
}

/* A seek: drops the frames queued and puts the fetch back where a
 * single-threaded decoder would be, after the last frame delivered. Frames
 * being decoded finish on their own; Settle waits for them later. */
void Drop(TakDecoder *d, DecodePipeline *p) {
  {
    std::lock_guard hold(p->lock);
    for (int32_t i = 0; i < p->count; ++i)
      if (At(p, p->head + i).state == SlotState::Queued) At(p, p->head + i).state = SlotState::Done;
  }
  p->draining = true;
  d->haveNext = p->haveNext;
  d->next = p->next;
}

/* After a drop: waits until no dropped frame is still being decoded, then
 * empties the ring. */
void Settle(DecodePipeline *p) {
  if (!p->draining) return;
  std::unique_lock hold(p->lock);
  auto working = [p] {
    for (int32_t i = 0; i < p->count; ++i)
      if (At(p, p->head + i).state == SlotState::Working) return true;
    return false;
  };
  while (working()) p->finished.wait(hold);
  p->head = 0;
  p->count = 0;
  p->draining = false;
}

/* Copies the fetched bytes into the slot; false when it cannot grow. */
bool Keep(Slot &slot, const FetchedFrame &fetched) {
  if (fetched.size > slot.capacity) {
    if (!MayAcquire()) return false;
    auto *grown = static_cast<uint8_t *>(std::realloc(slot.bytes, size_t(fetched.size)));
    if (!grown) return false;
    slot.bytes = grown;
    slot.capacity = fetched.size;
  }
  std::memcpy(slot.bytes, fetched.bytes, size_t(fetched.size));
  slot.size = fetched.size;
  slot.header = fetched.header;
  slot.crcDeferred = fetched.crcDeferred;
  return true;
}

/* Fetches frames into free slots until the ring is full or the stream ends.
 * A frame whose bytes find no room is decoded here and then, so nothing is
 * lost to a failed allocation. */
void TopUp(TakDecoder *d, DecodePipeline *p) {
  while (!p->ended && p->count < p->capacity) {
    Slot &slot = At(p, p->head + p->count); /* outside the ring: ours */
    const FetchedFrame fetched = FetchFrame(d, p->nextFetch, true);
    if (fetched.kind == FetchKind::End) {
      p->ended = true;
      break;
    }
    slot.frame = p->nextFetch++;
    slot.samples = SamplesIn(d, slot.frame);
    slot.damage = fetched.kind == FetchKind::Damage ? fetched.damage : 0;
    slot.haveNext = d->haveNext;
    slot.next = d->next;
    SlotState state = SlotState::Done;
    if (fetched.kind == FetchKind::Frame && Keep(slot, fetched)) {
      state = SlotState::Queued;
    } else if (fetched.kind == FetchKind::Frame) {
      slot.damage = DecodeBytes(&d->codec, fetched.bytes, fetched.size, fetched.crcDeferred,
                                &fetched.header, slot.samples, slot.pcm);
    }
    {
      std::lock_guard hold(p->lock);
      slot.state = state;
      ++p->count;
    }
    if (state == SlotState::Queued) p->queued.notify_one();
  }
}

/* Waits until the head slot is Done, decoding queued slots meanwhile. */
void AwaitHead(TakDecoder *d, DecodePipeline *p) {
  std::unique_lock hold(p->lock);
  Slot &head = At(p, p->head);
  while (head.state != SlotState::Done) {
    Slot *job = Claimable(p);
    if (!job) {
      p->finished.wait(hold);
      continue;
    }
    job->state = SlotState::Working;
    hold.unlock();
    DecodeSlot(&d->codec, job);
    hold.lock();
    job->state = SlotState::Done;
  }
}

/* The frame in line: from the ring, decoded ahead. */
bool DeliverInLine(TakDecoder *d, DecodePipeline *p, int32_t frame, uint8_t *target) {
  Settle(p);
  TopUp(d, p);
  if (p->count == 0) return false;
  AwaitHead(d, p);
  Slot &slot = At(p, p->head);
  if (slot.damage)
    Damage(d, slot.damage, slot.frame, slot.samples, target);
  else if (target == d->pcm) /* the cache takes the slot's buffer, the slot the cache's: no copy */
    std::swap(d->pcm, slot.pcm);
  else
    std::memcpy(target, slot.pcm, size_t(int64_t(slot.samples) * d->frameBytes));
  p->haveNext = slot.haveNext;
  p->next = slot.next;
  {
    std::lock_guard hold(p->lock);
    p->head = (p->head + 1) % p->capacity;
    --p->count;
  }
  p->expected = frame + 1;
  TopUp(d, p);
  return true;
}

}  // namespace

bool PipelineDeliver(TakDecoder *d, int32_t frame, uint8_t *target, bool *more) {
  d->runLength = frame == d->runNext ? d->runLength + 1 : 1;
  d->runNext = frame + 1;
  DecodePipeline *p = d->pipeline;
  if (p && frame == p->expected && d->runLength > kInlineRun)
    return *more = DeliverInLine(d, p, frame, target), true;
  if (p && frame != p->expected) Drop(d, p);
  if (d->runLength > kInlineRun && !p) {
    if (!(p = d->pipeline = Start(d))) {
      d->threads = 1;
      return false;
    }
    p->expected = p->nextFetch = frame;
    return *more = DeliverInLine(d, p, frame, target), true;
  }
  /* The first frames of a run (the start, or a seek): decoded here and now,
   * as soon as a single-threaded decoder would have them; the ring fills
   * once the reader keeps reading in order. */
  *more = DecodeAlone(d, frame, target);
  if (p) {
    p->haveNext = d->haveNext;
    p->next = d->next;
    p->expected = p->nextFetch = frame + 1;
    p->ended = false;
  }
  return true;
}

void PipelineFree(TakDecoder *d) {
  if (d->pipeline) Destroy(d->pipeline);
  d->pipeline = nullptr;
}

int32_t PipelineFailAt(int32_t n) {
  failAt.store(n, std::memory_order_relaxed);
  return acquired.exchange(0, std::memory_order_relaxed);
}
