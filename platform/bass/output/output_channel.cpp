/* The playback state of each stream on the output device, and the channel
 * calls that change it: BASS_ChannelPlay, Pause, Stop, IsActive and the
 * volume attribute, plus the hooks host_stream.cpp and host_channel.cpp call
 * (free, GetData, GetPosition, SetPosition). A stream gets a PlayChannel the
 * first time one of these calls names it; BASS_StreamFree drops it.
 *
 * The position being heard comes from the channel's marks: each stretch of
 * its audio in the device knows the device frames it fills and the stream
 * bytes it came from, so the device's clock maps back to stream bytes.
 * Pausing, stopping and seeking flush the device; the other channels then
 * go back to what was heard of them and play on unbroken.
 *
 * Every function here runs under the engine lock (output_internal.h). */
#include <algorithm>

#include "output_internal.h"

namespace {
uint32_t StreamFrameBytes(const HostStreamRecord &record) {
  return record.chans * HostSampleBytes(record.flags);
}

/* Moves the stream itself back to `position`; false when it cannot seek. */
bool RewindStream(HostStream handle, uint64_t position) {
  StreamHold s;
  if (!HostStreamAcquire(handle, s)) return false;
  HostStreamRecord &record = *s.record;
  const StreamFunctions *functions = record.functions;
  if (!functions || !functions->checkPosition || !functions->applyPosition) return false;
  if (!functions->checkPosition(record.instance, position, BASS_POS_BYTE)) return false;
  record.position = functions->applyPosition(record.instance, position, BASS_POS_BYTE);
  record.ended = false;
  return true;
}

/* A decode-only stream cannot be played; 0 otherwise, the error if not. */
int32_t CheckPlayable(OutputEngine &engine, HostStream handle, PlayChannel *&channel) {
  if (!engine.inited) return BASS_ERROR_INIT;
  channel = EngineChannel(engine, handle);
  if (!channel) return HOST_ERROR_HANDLE;
  if (channel->record->flags & BASS_STREAM_DECODE) return HOST_ERROR_DECODE;
  return HOST_OK;
}

/* Stream bytes the ear has reached. */
uint64_t HeardPosition(const OutputEngine &engine, const PlayChannel &channel) {
  uint64_t heard = engine.device.heard;
  for (const Mark &mark : channel.marks) {
    if (mark.devStart + mark.frames <= heard) continue; /* played, not yet settled */
    if (heard <= mark.devStart || mark.frames == 0) return mark.posStart;
    uint32_t frameBytes = StreamFrameBytes(*channel.record);
    uint64_t into = (mark.posEnd - mark.posStart) * (heard - mark.devStart) / mark.frames;
    return mark.posStart + into - into % frameBytes;
  }
  return channel.marks.empty() ? channel.lastPos : channel.marks.back().posEnd;
}

/* Flushes the device. Every other channel with audio in it goes back to
 * its heard position so it plays on unbroken; `self` (the channel that
 * moved, paused or stopped) goes back too when `rewindSelf`. */
void FlushDevice(OutputEngine &engine, PlayChannel *self, bool rewindSelf) {
  OutputDevice &device = engine.device;
  bool dropped = device.pcm && !device.clockless;
  DeviceAdvance(device);
  for (auto &[handle, channel] : engine.channels) {
    if (channel->marks.empty()) continue;
    uint64_t heard = HeardPosition(engine, *channel);
    bool goBack = dropped && (channel.get() != self || rewindSelf);
    if (goBack && RewindStream(handle, heard)) {
      channel->lastPos = heard;
      ResetChannel(*channel);
    } else {
      channel->lastPos = channel->marks.back().posEnd;
    }
    channel->marks.clear();
  }
  DeviceFlush(device);
  engine.pending.erase(std::remove_if(engine.pending.begin(), engine.pending.end(),
                                      [&](const PendingSync &p) { return p.due > device.heard; }),
                       engine.pending.end());
}

/* Pause and stop: the device lets go of the channel's audio. */
void Halt(OutputEngine &engine, PlayChannel &channel, uint32_t state) {
  FlushDevice(engine, &channel, true);
  channel.state = state;
  channel.stalled = false;
}
}  // namespace

OutputEngine &Engine() {
  /* Never destroyed: streams may be freed by static destructors after main. */
  static OutputEngine *engine = new OutputEngine;
  return *engine;
}

PlayChannel *FindChannel(OutputEngine &engine, HostStream handle) {
  auto found = engine.channels.find(handle);
  return found == engine.channels.end() ? nullptr : found->second.get();
}

PlayChannel *EngineChannel(OutputEngine &engine, HostStream handle) {
  if (PlayChannel *channel = FindChannel(engine, handle)) return channel;
  StreamHold s;
  if (!HostStreamAcquire(handle, s)) return nullptr;
  auto channel = std::make_unique<PlayChannel>();
  channel->handle = handle;
  channel->record = s.record;
  channel->lastPos = s.record->position;
  PlayChannel *made = channel.get();
  engine.channels.emplace(handle, std::move(channel));
  return made;
}

void ResetChannel(PlayChannel &channel) {
  ResamplerClose(channel.resampler);
  channel.ended = false;
  channel.startOffset = 0;
}

std::unique_lock<std::recursive_mutex> HostOutputHold() {
  return std::unique_lock<std::recursive_mutex>(Engine().lock);
}

void HostOutputForget(HostStream stream) {
  OutputEngine &engine = Engine();
  PlayChannel *channel = FindChannel(engine, stream);
  if (!channel) return;
  ResamplerClose(channel->resampler);
  engine.channels.erase(stream);
  engine.order.erase(std::remove(engine.order.begin(), engine.order.end(), stream), engine.order.end());
  engine.pending.erase(std::remove_if(engine.pending.begin(), engine.pending.end(),
                                      [&](const PendingSync &p) { return p.channel == stream; }),
                       engine.pending.end());
}

bool HostOutputIsActive(HostStream stream) {
  OutputEngine &engine = Engine();
  std::lock_guard<std::recursive_mutex> hold(engine.lock);
  PlayChannel *channel = FindChannel(engine, stream);
  return channel && channel->state != BASS_ACTIVE_STOPPED;
}

bool HostOutputPosition(HostStream stream, uint64_t &position) {
  OutputEngine &engine = Engine();
  std::lock_guard<std::recursive_mutex> hold(engine.lock);
  PlayChannel *channel = FindChannel(engine, stream);
  if (!channel || (channel->state == BASS_ACTIVE_STOPPED && channel->marks.empty())) return false;
  if (engine.inited) DeviceAdvance(engine.device);
  SettleMarks(*channel, engine.device.heard);
  position = HeardPosition(engine, *channel);
  return true;
}

void HostOutputMoved(HostStream stream, HostStreamRecord &record) {
  OutputEngine &engine = Engine();
  PlayChannel *channel = FindChannel(engine, stream);
  if (!channel) return;
  if (engine.inited && !channel->marks.empty()) FlushDevice(engine, channel, false);
  channel->marks.clear();
  ResetChannel(*channel);
  channel->lastPos = record.position;
  if (channel->state == BASS_ACTIVE_PLAYING) PokeUpdateThread(engine);
}

extern "C" HostBool VARDEK_CALL BASS_ChannelPlay(uint32_t handle, HostBool restart) {
  OutputEngine &engine = Engine();
  std::lock_guard<std::recursive_mutex> hold(engine.lock);
  PlayChannel *channel = nullptr;
  if (int32_t error = CheckPlayable(engine, handle, channel)) return HostReport(error, 0);
  if (restart || (channel->ended && channel->state == BASS_ACTIVE_STOPPED)) {
    if (!channel->marks.empty()) FlushDevice(engine, channel, false);
    channel->marks.clear();
    if (!RewindStream(handle, 0) && restart) return HostReport(HOST_ERROR_NOTAVAIL, 0);
    ResetChannel(*channel);
    channel->lastPos = 0;
  }
  if (channel->state == BASS_ACTIVE_PLAYING && !restart) return HostReport(HOST_OK, 1);
  channel->state = BASS_ACTIVE_PLAYING;
  channel->stalled = false;
  /* Started by a mixtime sync: begin in this update, where the sync fired. */
  channel->startOffset = engine.mixing && std::this_thread::get_id() == engine.threadId ? engine.mixOffset : 0;
  engine.order.push_back(handle); /* a channel listed twice is mixed once per update */
  PokeUpdateThread(engine);
  return HostReport(HOST_OK, 1);
}

extern "C" HostBool VARDEK_CALL BASS_ChannelPause(uint32_t handle) {
  OutputEngine &engine = Engine();
  std::lock_guard<std::recursive_mutex> hold(engine.lock);
  PlayChannel *channel = nullptr;
  if (int32_t error = CheckPlayable(engine, handle, channel)) return HostReport(error, 0);
  if (channel->state == BASS_ACTIVE_PAUSED) return HostReport(BASS_ERROR_ALREADY, 0);
  if (channel->state != BASS_ACTIVE_PLAYING) return HostReport(BASS_ERROR_NOPLAY, 0);
  Halt(engine, *channel, BASS_ACTIVE_PAUSED);
  return HostReport(HOST_OK, 1);
}

extern "C" HostBool VARDEK_CALL BASS_ChannelStop(uint32_t handle) {
  OutputEngine &engine = Engine();
  std::lock_guard<std::recursive_mutex> hold(engine.lock);
  PlayChannel *channel = nullptr;
  if (int32_t error = CheckPlayable(engine, handle, channel)) return HostReport(error, 0);
  if (channel->state != BASS_ACTIVE_STOPPED) Halt(engine, *channel, BASS_ACTIVE_STOPPED);
  return HostReport(HOST_OK, 1);
}

extern "C" uint32_t VARDEK_CALL BASS_ChannelIsActive(uint32_t handle) {
  OutputEngine &engine = Engine();
  std::lock_guard<std::recursive_mutex> hold(engine.lock);
  PlayChannel *channel = FindChannel(engine, handle);
  if (!channel || (channel->record->flags & BASS_STREAM_DECODE)) {
    StreamHold s;
    if (!HostStreamAcquire(handle, s)) return BASS_ACTIVE_STOPPED;
    /* A decoding channel "plays" until GetData has reached its end. */
    bool decoding = (s.record->flags & BASS_STREAM_DECODE) && !s.record->ended;
    return HostReport(HOST_OK, decoding ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED);
  }
  if (channel->state == BASS_ACTIVE_PLAYING && channel->stalled)
    return HostReport(HOST_OK, BASS_ACTIVE_STALLED);
  return HostReport(HOST_OK, channel->state);
}

extern "C" HostBool VARDEK_CALL BASS_ChannelSetAttribute(uint32_t handle, uint32_t attrib, float value) {
  OutputEngine &engine = Engine();
  std::lock_guard<std::recursive_mutex> hold(engine.lock);
  PlayChannel *channel = EngineChannel(engine, handle);
  if (!channel) return HostReport(HOST_ERROR_HANDLE, 0);
  if (attrib != BASS_ATTRIB_VOL) return HostReport(HOST_ERROR_ILLTYPE, 0);
  if (!(value >= 0.0f)) return HostReport(HOST_ERROR_ILLPARAM, 0); /* also NaN */
  channel->volume = std::min(value, 10.0f);
  return HostReport(HOST_OK, 1);
}

extern "C" HostBool VARDEK_CALL BASS_ChannelGetAttribute(uint32_t handle, uint32_t attrib, float *value) {
  OutputEngine &engine = Engine();
  std::lock_guard<std::recursive_mutex> hold(engine.lock);
  PlayChannel *channel = EngineChannel(engine, handle);
  if (!channel) return HostReport(HOST_ERROR_HANDLE, 0);
  if (attrib != BASS_ATTRIB_VOL) return HostReport(HOST_ERROR_ILLTYPE, 0);
  if (!value) return HostReport(HOST_ERROR_ILLPARAM, 0);
  *value = channel->volume;
  return HostReport(HOST_OK, 1);
}
