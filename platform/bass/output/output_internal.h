/* The output engine's own records, shared by the files of output/ and nobody
 * else: the device (output_device.cpp), the resampler (output_resample.cpp),
 * the playback state of each channel (output_channel.cpp), syncs
 * (output_sync.cpp) and the update thread that mixes (output_mixer.cpp).
 *
 * Threads and locks: there is one engine, and every field below is guarded
 * by its recursive lock `lock`. The application's calls take it; the update
 * thread holds it while it mixes and while it calls mixtime syncs, so a
 * mixtime sync may call back into the API (ChannelPlay, above all) on the
 * same thread. Syncs that wait to be heard are called with the lock
 * released. Lock order: the engine lock before a stream's lock (the update
 * thread takes each stream's lock only to pull from it). */
#ifndef VARDEK_OUTPUT_INTERNAL_H
#define VARDEK_OUTPUT_INTERNAL_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host_internal.h"

typedef struct _snd_pcm snd_pcm_t;
struct SwrContext;

/* ---- output_device.cpp: one ALSA PCM (or none for device 0) ---- */
struct OutputDevice {
  snd_pcm_t *pcm = nullptr;   /* null: device 0, the clock runs, nothing is written */
  uint32_t rate = 44100;
  uint32_t chans = 2;
  bool isFloat = false;
  uint32_t bufferFrames = 0;  /* what the device may hold ahead of the ear */
  bool clockless = true;      /* no clock from ALSA (null, file): heard follows the wall clock */
  bool clockKnown = false;    /* decided after the first write */
  uint64_t written = 0;       /* frames handed to the device */
  uint64_t heard = 0;         /* frames played out, <= written */
  std::chrono::steady_clock::time_point tick{}; /* last wall-clock reading */
  std::vector<uint8_t> encoded; /* scratch: the mix in the device's format */
  uint32_t xruns = 0;         /* underruns recovered, for diagnostics */
};

/* Reads the clock: moves `heard` on. Recovers an underrun. */
void DeviceAdvance(OutputDevice &device);
/* Frames that may be written now without holding more than the buffer. */
uint32_t DeviceSpace(const OutputDevice &device);
/* Converts `frames` of the float mix to the device's format and writes them. */
void DeviceWrite(OutputDevice &device, const float *mix, uint32_t frames);
/* Forgets what the device holds and has not played: dropped on a device
 * with a clock, counted as heard on one without. */
void DeviceFlush(OutputDevice &device);

/* ---- output_resample.cpp: libswresample, float interleaved in and out ---- */
SwrContext *ResamplerOpen(uint32_t inRate, uint32_t inChans, uint32_t outRate, uint32_t outChans);
void ResamplerClose(SwrContext *&resampler);
/* Converts `inFrames` (null = flush the tail) into at most `outFrames`. */
int ResamplerRun(SwrContext *resampler, float *out, int outFrames, const float *in, int inFrames);
/* Input frames needed for `outFrames` more output, less what it holds. */
int ResamplerInputFor(SwrContext *resampler, uint32_t inRate, uint32_t outRate, int outFrames);

/* ---- output_sync.cpp ---- */
struct OutputSync {
  HostSync handle = 0;
  uint32_t type = 0;     /* BASS_SYNC_POS or BASS_SYNC_END, with the MIXTIME/ONETIME bits */
  uint64_t param = 0;
  SYNCPROC proc = nullptr;
  void *user = nullptr;
};
/* A sync that waits until the device has played frame `due`. */
struct PendingSync {
  OutputSync sync;
  HostStream channel = 0;
  uint64_t due = 0;
  uint32_t data = 0;
};

/* ---- output_channel.cpp: playback state of one stream ---- */
/* One stretch of a channel's audio inside the device: device frames
 * [devStart, devStart + frames) carry stream bytes [posStart, posEnd). */
struct Mark {
  uint64_t devStart;
  uint32_t frames;
  uint64_t posStart;
  uint64_t posEnd;
};

struct PlayChannel {
  HostStream handle = 0;
  StreamRef record;             /* kept for its format; reached under its lock */
  uint32_t state = BASS_ACTIVE_STOPPED; /* STOPPED, PLAYING or PAUSED */
  bool stalled = false;         /* playing, but the last update found no data */
  bool ended = false;           /* stream and resampler drained: nothing more to mix */
  float volume = 1.0f;
  uint32_t startOffset = 0;     /* frames into the current update to start at */
  uint64_t mixSerial = 0;       /* the update that last mixed it */
  std::deque<Mark> marks;       /* in the device, not yet heard, oldest first */
  uint64_t lastPos = 0;         /* the heard position when no marks are left */
  SwrContext *resampler = nullptr; /* when its rate or channels differ from the device's */
  std::vector<uint8_t> raw;     /* scratch: the stream's own samples */
  std::vector<float> floats;    /* scratch: the same as floats */
  std::vector<float> resampled; /* scratch: at the device's rate */
  std::vector<OutputSync> syncs;
};

struct OutputEngine {
  std::recursive_mutex lock;
  bool inited = false;
  int32_t deviceNumber = 0;
  OutputDevice device;
  std::map<HostStream, std::unique_ptr<PlayChannel>> channels;
  std::vector<HostStream> order;   /* channels to mix, in the order they started */
  std::vector<PendingSync> pending;
  HostSync nextSync = 1;
  /* The update thread. */
  std::thread thread;
  std::thread::id threadId;
  std::condition_variable_any wake;
  bool quit = false;
  bool poked = false;
  /* While the update thread mixes: the update's serial, and the frame of
   * the mix a mixtime sync fires at (where channels it starts begin). */
  bool mixing = false;
  uint64_t mixSerial = 0;
  uint32_t mixOffset = 0;
  std::vector<float> mix;
};

OutputEngine &Engine();
/* The channel's record, made on first use; null when `handle` is no stream. */
PlayChannel *EngineChannel(OutputEngine &engine, HostStream handle);
/* The channel's record if it has one. */
PlayChannel *FindChannel(OutputEngine &engine, HostStream handle);
/* Pops the stretches the device has played (output_mixer.cpp). */
void SettleMarks(PlayChannel &channel, uint64_t heard);
/* Forgets the channel's converted audio and resampler state. */
void ResetChannel(PlayChannel &channel);

/* ---- output_mixer.cpp ---- */
void StartUpdateThread(OutputEngine &engine);
/* Ends the thread; the caller must not hold the lock. */
void StopUpdateThread(OutputEngine &engine);
void PokeUpdateThread(OutputEngine &engine);

/* ---- output_sync.cpp ---- */
/* Calls or queues the channel's syncs of `type` (POS: those in
 * [posStart, posEnd)) for audio mixed at device frames from devStart. */
void FireSyncs(OutputEngine &engine, PlayChannel &channel, uint32_t type, const Mark &mark);
/* Takes the pending syncs the device has played. */
std::vector<PendingSync> TakeDueSyncs(OutputEngine &engine);
void CallSyncs(const std::vector<PendingSync> &due);

#endif
