/* Syncs: BASS_ChannelSetSync and BASS_ChannelRemoveSync, and how the mixer
 * fires them. A sync on the end (BASS_SYNC_END) or on a byte position
 * (BASS_SYNC_POS) is found when the update thread mixes the audio that
 * holds the event. A mixtime sync is called there and then, with the engine
 * lock held (it may call the API, and a channel it starts begins right at
 * the event's frame); any other sync waits in the engine's pending list
 * until the device has played that frame and is called by the update thread
 * with the lock released. Syncs on decode-only streams are refused: nothing
 * mixes those. All of this runs under the engine lock (output_internal.h). */

#include "output_internal.h"

namespace {
constexpr uint32_t kSyncTypeMask = 0x00FFFFFFu;

/* The device frame at which the mark's stream passes `position`. */
uint64_t FrameOf(const Mark &mark, uint64_t position) {
  if (mark.posEnd <= mark.posStart) return mark.devStart;
  return mark.devStart + (position - mark.posStart) * mark.frames / (mark.posEnd - mark.posStart);
}

bool Hits(const OutputSync &sync, uint32_t type, const Mark &mark) {
  if ((sync.type & kSyncTypeMask) != type) return false;
  return type != BASS_SYNC_POS || (sync.param >= mark.posStart && sync.param < mark.posEnd);
}

void DropSync(OutputEngine &engine, HostStream handle, HostSync sync) {
  if (PlayChannel *channel = FindChannel(engine, handle))
    std::erase_if(channel->syncs, [sync](const OutputSync &s) { return s.handle == sync; });
}
}  // namespace

void FireSyncs(OutputEngine &engine, PlayChannel &channel, uint32_t type, const Mark &mark) {
  HostStream handle = channel.handle;
  std::vector<OutputSync> hit;
  for (const OutputSync &sync : channel.syncs)
    if (Hits(sync, type, mark)) hit.push_back(sync);
  for (const OutputSync &sync : hit) {
    uint64_t at = type == BASS_SYNC_POS ? FrameOf(mark, sync.param) : mark.devStart;
    if (sync.type & BASS_SYNC_ONETIME) DropSync(engine, handle, sync.handle);
    if (sync.type & BASS_SYNC_MIXTIME) {
      engine.mixOffset = uint32_t(at - engine.device.written);
      sync.proc(sync.handle, handle, 0, sync.user);
    } else {
      engine.pending.push_back(PendingSync{sync, handle, at, 0});
    }
  }
}

std::vector<PendingSync> TakeDueSyncs(OutputEngine &engine) {
  std::vector<PendingSync> due;
  uint64_t heard = engine.device.heard;
  for (const PendingSync &p : engine.pending)
    if (p.due <= heard) due.push_back(p);
  std::erase_if(engine.pending, [heard](const PendingSync &p) { return p.due <= heard; });
  return due;
}

void CallSyncs(const std::vector<PendingSync> &due) {
  for (const PendingSync &p : due) p.sync.proc(p.sync.handle, p.channel, p.data, p.sync.user);
}

extern "C" HostSync VARDEK_CALL BASS_ChannelSetSync(uint32_t handle, uint32_t type, uint64_t param,
                                                    SYNCPROC proc, void *user) {
  OutputEngine &engine = Engine();
  std::lock_guard<std::recursive_mutex> hold(engine.lock);
  PlayChannel *channel = EngineChannel(engine, handle);
  if (!channel) return HostReport(HOST_ERROR_HANDLE, HostSync(0));
  uint32_t kind = type & kSyncTypeMask;
  if (kind != BASS_SYNC_POS && kind != BASS_SYNC_END) return HostReport(HOST_ERROR_ILLTYPE, HostSync(0));
  if (!proc) return HostReport(HOST_ERROR_ILLPARAM, HostSync(0));
  if (channel->record->flags & BASS_STREAM_DECODE) return HostReport(HOST_ERROR_NOTAVAIL, HostSync(0));
  HostSync sync = engine.nextSync++;
  channel->syncs.push_back(OutputSync{sync, type, param, proc, user});
  return HostReport(HOST_OK, sync);
}

extern "C" HostBool VARDEK_CALL BASS_ChannelRemoveSync(uint32_t handle, HostSync sync) {
  OutputEngine &engine = Engine();
  std::lock_guard<std::recursive_mutex> hold(engine.lock);
  PlayChannel *channel = FindChannel(engine, handle);
  if (!channel || std::erase_if(channel->syncs, [sync](const OutputSync &s) { return s.handle == sync; }) == 0)
    return HostReport(HOST_ERROR_HANDLE, 0);
  std::erase_if(engine.pending, [sync](const PendingSync &p) { return p.sync.handle == sync; });
  return HostReport(HOST_OK, 1);
}
