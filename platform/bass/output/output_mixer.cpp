/* The update thread: every update period (or at once when a call pokes it)
 * it reads the device's clock, retires what has been heard (channels whose
 * end has been heard stop, auto-free streams are freed, syncs that wait to
 * be heard are called), then tops the device up to the buffer length:
 * each playing channel pulls from its stream's procedure, its samples
 * become floats (resampled to the device's rate and channels when they
 * differ), scaled by its volume and added into one mix, which the device
 * converts to its format and writes.
 *
 * A channel that a mixtime sync starts during an update begins at the frame
 * where the sync fired, in that same update: two streams chained by an END
 * mixtime sync reach the device without a gap. A stream still downloading
 * with too little data ahead is not pulled (it would block the thread): it
 * reads as stalled and resumes when data has come.
 *
 * The thread holds the engine lock except while it waits and while it calls
 * syncs that wait to be heard (output_internal.h). */
#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "output_internal.h"

namespace {
/* Bytes a downloading file must have ahead of its read position before its
 * stream is pulled again: more than a decoder reads at once (the TAK
 * decoder library reads 64 KiB ahead), but at most half the URL window,
 * which caps what can ever be ahead. */
constexpr uint64_t kStallMarginBytes = 128 * 1024;
constexpr uint64_t kDefaultWindowBytes = 1 << 20;

uint64_t StallMargin() {
  uint64_t window = HostNetWindowBytes() ? HostNetWindowBytes() : kDefaultWindowBytes;
  return std::min(kStallMarginBytes, window / 2);
}

bool DataReady(const HostStreamRecord &record) {
  if (!record.file) return true;
  uint64_t end = HostFilePosition(record.file, HOST_FILEPOS_END);
  uint64_t downloaded = HostFilePosition(record.file, HOST_FILEPOS_DOWNLOAD);
  uint64_t current = HostFilePosition(record.file, HOST_FILEPOS_CURRENT);
  if (downloaded == UINT64_MAX || current == UINT64_MAX) return true;
  if (end != UINT64_MAX && downloaded >= end) return true;
  return downloaded > current && downloaded - current >= StallMargin();
}

void ToFloats(const HostStreamRecord &record, const uint8_t *raw, float *out, uint32_t samples) {
  if (record.flags & BASS_SAMPLE_FLOAT) std::memcpy(out, raw, size_t(samples) * 4);
  else HostIntToFloat(raw, out, samples, HostSampleBytes(record.flags));
}

void AddInto(float *mix, const float *from, size_t samples, float volume) {
  if (volume == 1.0f) {
    for (size_t i = 0; i < samples; ++i) mix[i] += from[i];
  } else {
    for (size_t i = 0; i < samples; ++i) mix[i] += from[i] * volume;
  }
}

/* Pulls up to `want` device frames of the channel into `mix`. Sets the
 * mark's stream positions; `drained` once nothing more will come. */
uint32_t Render(OutputEngine &engine, PlayChannel &channel, float *mix, uint32_t want, Mark &mark,
                bool &drained) {
  const OutputDevice &device = engine.device;
  StreamHold s;
  if (!HostStreamAcquire(channel.handle, s)) return drained = true, 0;
  HostStreamRecord &record = *s.record;
  mark.posStart = mark.posEnd = record.position;
  if (!record.ended && !DataReady(record)) return 0;
  uint32_t frameBytes = record.chans * HostSampleBytes(record.flags);
  bool direct = record.freq == device.rate && record.chans == device.chans;
  if (!direct && !channel.resampler)
    channel.resampler = ResamplerOpen(record.freq, record.chans, device.rate, device.chans);
  if (!direct && !channel.resampler) return drained = true, 0;
  int inFrames = direct ? int(want) : ResamplerInputFor(channel.resampler, record.freq, device.rate, int(want));
  uint32_t pulled = 0;
  if (inFrames > 0 && !record.ended) {
    channel.raw.resize(size_t(inFrames) * frameBytes);
    pulled = HostPullFrames(channel.handle, record, channel.raw.data(), uint32_t(channel.raw.size())) / frameBytes;
    channel.floats.resize(size_t(pulled) * record.chans);
    ToFloats(record, channel.raw.data(), channel.floats.data(), pulled * record.chans);
  }
  mark.posEnd = record.position;
  uint32_t got = pulled;
  const float *from = channel.floats.data();
  if (direct) {
    drained = record.ended;
  } else {
    channel.resampled.resize(size_t(want) * device.chans);
    float *out = channel.resampled.data();
    got = uint32_t(ResamplerRun(channel.resampler, out, int(want), from, int(pulled)));
    if (record.ended && got < want) {
      uint32_t tail = uint32_t(ResamplerRun(channel.resampler, out + size_t(got) * device.chans,
                                            int(want - got), nullptr, 0));
      got += tail;
      drained = got < want;
    }
    from = out;
  }
  AddInto(mix, from, size_t(got) * device.chans, channel.volume);
  return got;
}

/* Stops the channels whose end has been heard; lists the auto-free ones. */
void Retire(OutputEngine &engine, std::vector<HostStream> &toFree) {
  for (auto &[handle, channel] : engine.channels) {
    SettleMarks(*channel, engine.device.heard);
    if (channel->state == BASS_ACTIVE_PLAYING && channel->ended && channel->marks.empty()) {
      channel->state = BASS_ACTIVE_STOPPED;
      if (channel->record->flags & BASS_STREAM_AUTOFREE) toFree.push_back(handle);
    }
  }
  std::vector<HostStream> kept;
  for (HostStream handle : engine.order) {
    PlayChannel *channel = FindChannel(engine, handle);
    bool listed = std::find(kept.begin(), kept.end(), handle) != kept.end();
    if (channel && channel->state == BASS_ACTIVE_PLAYING && !listed) kept.push_back(handle);
  }
  engine.order.swap(kept);
}

void MixOnce(OutputEngine &engine) {
  OutputDevice &device = engine.device;
  uint32_t space = DeviceSpace(device);
  if (engine.order.empty() || space == 0) return;
  engine.mix.assign(size_t(space) * device.chans, 0.0f);
  engine.mixing = true;
  ++engine.mixSerial;
  uint32_t produced = 0;
  for (size_t i = 0; i < engine.order.size(); ++i) {
    HostStream handle = engine.order[i];
    PlayChannel *channel = FindChannel(engine, handle);
    if (!channel || channel->state != BASS_ACTIVE_PLAYING || channel->ended ||
        channel->mixSerial == engine.mixSerial)
      continue;
    channel->mixSerial = engine.mixSerial;
    uint32_t offset = std::min(channel->startOffset, space);
    channel->startOffset = 0;
    Mark mark{device.written + offset, 0, 0, 0};
    bool drained = false;
    uint32_t got = offset < space ? Render(engine, *channel, engine.mix.data() + size_t(offset) * device.chans,
                                           space - offset, mark, drained)
                                  : 0;
    mark.frames = got;
    channel->stalled = got == 0 && !drained;
    if (got > 0 || mark.posEnd != mark.posStart) channel->marks.push_back(mark);
    produced = std::max(produced, offset + got);
    FireSyncs(engine, *channel, BASS_SYNC_POS, mark);
    if (!drained || !(channel = FindChannel(engine, handle))) continue; /* a sync may free it */
    channel->ended = true;
    FireSyncs(engine, *channel, BASS_SYNC_END, Mark{mark.devStart + got, 0, mark.posEnd, mark.posEnd});
  }
  engine.mixing = false;
  if (produced > 0) DeviceWrite(device, engine.mix.data(), produced);
}

void UpdateLoop(OutputEngine &engine, uint32_t periodMs) {
  std::unique_lock<std::recursive_mutex> hold(engine.lock);
  while (!engine.quit) {
    DeviceAdvance(engine.device);
    std::vector<HostStream> toFree;
    Retire(engine, toFree);
    for (HostStream handle : toFree) BASS_StreamFree(handle);
    MixOnce(engine);
    std::vector<PendingSync> due = TakeDueSyncs(engine);
    if (!due.empty()) {
      hold.unlock();
      CallSyncs(due);
      hold.lock();
    }
    engine.wake.wait_for(hold, std::chrono::milliseconds(periodMs),
                         [&engine] { return engine.quit || engine.poked; });
    engine.poked = false;
  }
}
}  // namespace

void SettleMarks(PlayChannel &channel, uint64_t heard) {
  while (!channel.marks.empty()) {
    const Mark &front = channel.marks.front();
    if (front.devStart + front.frames > heard) break;
    channel.lastPos = front.posEnd;
    channel.marks.pop_front();
  }
}

void StartUpdateThread(OutputEngine &engine) {
  engine.quit = false;
  engine.poked = false;
  uint32_t periodMs = std::clamp<uint32_t>(HostUpdatePeriodMs(), 5, 100);
  engine.thread = std::thread(UpdateLoop, std::ref(engine), periodMs);
  engine.threadId = engine.thread.get_id();
  /* Named here, so it has its name before BASS_Init returns. */
  pthread_setname_np(engine.thread.native_handle(), "vardek-update");
}

void StopUpdateThread(OutputEngine &engine) {
  {
    std::lock_guard<std::recursive_mutex> hold(engine.lock);
    engine.quit = true;
  }
  engine.wake.notify_all();
  if (engine.thread.joinable()) engine.thread.join();
}

void PokeUpdateThread(OutputEngine &engine) {
  engine.poked = true;
  engine.wake.notify_all();
}

extern "C" uint64_t VARDEK_CALL BASS_GetOutputFramesWritten(void) {
  OutputEngine &engine = Engine();
  std::lock_guard<std::recursive_mutex> hold(engine.lock);
  return HostReport(HOST_OK, engine.device.written);
}
