/* The output device: one ALSA PCM opened by BASS_Init and closed by
 * BASS_Free, its list (BASS_GetDeviceInfo) and its string option
 * (BASS_CONFIG_ALSA_DEVICE through BASS_SetConfigPtr). Device 0 opens
 * nothing: its clock runs and what is mixed is thrown away.
 *
 * The clock: a device with a clock says through snd_pcm_delay how much it
 * still holds. Plug-ins without one (null, and so ALSA's `file:` device)
 * say 0 and take whatever is written at once; for them, as for device 0,
 * the engine counts frames as heard as the wall clock passes, so they play
 * at the real rate too. Which kind a PCM is shows after the first write.
 *
 * The device functions run under the engine lock (output_internal.h). */
#include <alsa/asoundlib.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "output_internal.h"

namespace {
std::mutex optionLock;        /* guards deviceOption */
std::string deviceOption;     /* BASS_CONFIG_ALSA_DEVICE, empty = "default" */

struct DeviceEntry {
  std::string name;
  std::string driver;
};
std::mutex listLock;          /* guards deviceList */
std::vector<DeviceEntry> deviceList; /* [0] = no sound, [1] = default, then ALSA's hints */

void ListDevices() {
  std::lock_guard<std::mutex> guard(listLock);
  if (!deviceList.empty()) return;
  deviceList.push_back({"No sound", ""});
  deviceList.push_back({"Default", ""}); /* the driver is read from the option when used */
  void **hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) != 0) return;
  for (void **hint = hints; *hint; ++hint) {
    char *name = snd_device_name_get_hint(*hint, "NAME");
    char *desc = snd_device_name_get_hint(*hint, "DESC");
    char *ioid = snd_device_name_get_hint(*hint, "IOID");
    bool output = !ioid || std::string(ioid) == "Output";
    if (name && output && std::string(name) != "default") {
      std::string text = desc ? desc : name;
      std::replace(text.begin(), text.end(), '\n', ' ');
      deviceList.push_back({text, name});
    }
    free(name), free(desc), free(ioid);
  }
  snd_device_name_free_hint(hints);
}

std::string DefaultDriver() {
  std::lock_guard<std::mutex> guard(optionLock);
  return deviceOption.empty() ? std::string("default") : deviceOption;
}

/* Starts on the first frame written, so the first update is heard at once. */
bool SetSoftware(snd_pcm_t *pcm, snd_pcm_uframes_t period) {
  snd_pcm_sw_params_t *sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  return snd_pcm_sw_params_current(pcm, sw) == 0 && snd_pcm_sw_params_set_start_threshold(pcm, sw, 1) == 0 &&
         snd_pcm_sw_params_set_avail_min(pcm, sw, period) == 0 && snd_pcm_sw_params(pcm, sw) == 0;
}

int16_t ToSixteen(float value) {
  float scaled = std::nearbyint(value * 32768.0f);
  return int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}

/* Float to 16-bit, rounding to nearest even and saturating: with SSE2 eight
 * samples a step (cvtps2dq rounds as nearbyint does, packssdw saturates),
 * the rest one by one. A mix never comes near the int32 range, so the
 * conversion's own overflow value cannot occur. */
void ToSixteenAll(const float *in, int16_t *out, size_t samples) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128 scale = _mm_set1_ps(32768.0f);
  for (; i + 8 <= samples; i += 8) {
    __m128i low = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(in + i), scale));
    __m128i high = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(in + i + 4), scale));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(low, high));
  }
#endif
  for (; i < samples; ++i) out[i] = ToSixteen(in[i]);
}

void Encode(OutputDevice &d, const float *mix, uint32_t frames) {
  size_t samples = size_t(frames) * d.chans;
  d.encoded.resize(samples * (d.isFloat ? 4 : 2));
  if (d.isFloat) {
    std::memcpy(d.encoded.data(), mix, samples * 4);
    return;
  }
  ToSixteenAll(mix, reinterpret_cast<int16_t *>(d.encoded.data()), samples);
}

void Recover(OutputDevice &d, int error) {
  ++d.xruns;
  snd_pcm_recover(d.pcm, error, 1);
  d.heard = d.written; /* an underrun played everything out */
}

void DeviceClose(OutputDevice &d) {
  if (d.pcm) {
    if (!d.clockless) snd_pcm_drop(d.pcm);
    snd_pcm_close(d.pcm); /* the file plug-in writes out what it still holds */
  }
  d.pcm = nullptr;
}

/* Opens `name` for rate/chans/format with a buffer of about bufferMs; false
 * with a BASS_ERROR_* code in `error`. */
bool DeviceOpen(OutputDevice &d, const char *name, uint32_t rate, uint32_t chans, bool isFloat,
                uint32_t bufferMs, uint32_t periodMs, int32_t &error) {
  d = OutputDevice{};
  d.rate = rate, d.chans = chans, d.isFloat = isFloat;
  d.tick = std::chrono::steady_clock::now();
  d.bufferFrames = uint32_t(uint64_t(rate) * bufferMs / 1000);
  if (!name) return true; /* no sound */
  if (snd_pcm_open(&d.pcm, name, SND_PCM_STREAM_PLAYBACK, 0) != 0) {
    d.pcm = nullptr;
    return error = BASS_ERROR_DEVICE, false;
  }
  snd_pcm_format_t format = isFloat ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_S16_LE;
  snd_pcm_uframes_t buffer = 0, period = 0;
  unsigned int actual = rate;
  snd_pcm_hw_params_t *hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  bool ok = snd_pcm_set_params(d.pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, chans, rate, 1,
                               bufferMs * 1000) == 0 &&
            snd_pcm_get_params(d.pcm, &buffer, &period) == 0 &&
            snd_pcm_hw_params_current(d.pcm, hw) == 0 &&
            snd_pcm_hw_params_get_rate(hw, &actual, nullptr) == 0 &&
            SetSoftware(d.pcm, std::max<snd_pcm_uframes_t>(1, actual * periodMs / 1000));
  if (!ok) {
    DeviceClose(d);
    return error = BASS_ERROR_FORMAT, false;
  }
  d.rate = actual; /* the mixer resamples to what the device took */
  d.bufferFrames = uint32_t(buffer);
  d.clockless = false;
  return true;
}
}  // namespace

void DeviceAdvance(OutputDevice &d) {
  auto now = std::chrono::steady_clock::now();
  uint64_t elapsed = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now - d.tick).count()) *
                     d.rate / 1000000;
  if (d.clockless) {
    /* Advance the tick only by whole frames, so no time is lost to rounding. */
    d.tick += std::chrono::microseconds(elapsed * 1000000 / d.rate);
    d.heard = std::min(d.written, d.heard + elapsed);
    return;
  }
  d.tick = now;
  snd_pcm_sframes_t delay = 0;
  int error = snd_pcm_delay(d.pcm, &delay);
  if (error < 0) return Recover(d, error);
  if (snd_pcm_state(d.pcm) == SND_PCM_STATE_XRUN) return Recover(d, -EPIPE);
  uint64_t held = std::min<uint64_t>(uint64_t(std::max<snd_pcm_sframes_t>(delay, 0)), d.written);
  d.heard = std::max(d.heard, d.written - held);
}

uint32_t DeviceSpace(const OutputDevice &d) {
  uint64_t held = d.written - d.heard;
  return held >= d.bufferFrames ? 0 : uint32_t(d.bufferFrames - held);
}

void DeviceWrite(OutputDevice &d, const float *mix, uint32_t frames) {
  if (d.clockless && d.written == d.heard) d.tick = std::chrono::steady_clock::now();
  d.written += frames;
  if (!d.pcm) return;
  Encode(d, mix, frames);
  const uint8_t *data = d.encoded.data();
  size_t frameBytes = size_t(d.chans) * (d.isFloat ? 4 : 2);
  uint32_t left = frames;
  for (int tries = 0; left > 0 && tries < 4;) {
    snd_pcm_sframes_t put = snd_pcm_writei(d.pcm, data, left);
    if (put == -EAGAIN) continue;
    if (put < 0) {
      Recover(d, int(put)); /* an underrun: start again with this audio */
      ++tries;
      continue;
    }
    data += size_t(put) * frameBytes;
    left -= uint32_t(put);
  }
  if (!d.clockKnown) {
    snd_pcm_sframes_t delay = 0;
    d.clockless = snd_pcm_delay(d.pcm, &delay) == 0 && delay == 0;
    d.clockKnown = true;
    if (d.clockless) d.tick = std::chrono::steady_clock::now();
  }
}

void DeviceFlush(OutputDevice &d) {
  DeviceAdvance(d);
  if (d.pcm && !d.clockless) {
    snd_pcm_drop(d.pcm);
    snd_pcm_prepare(d.pcm);
    d.written = d.heard;
  }
  d.heard = d.written;
}

extern "C" HostBool VARDEK_CALL BASS_SetConfigPtr(uint32_t option, const void *value) {
  if (option != BASS_CONFIG_ALSA_DEVICE) return HostReport(HOST_ERROR_ILLPARAM, 0);
  std::lock_guard<std::mutex> guard(optionLock);
  deviceOption = value ? static_cast<const char *>(value) : "";
  return HostReport(HOST_OK, 1);
}

extern "C" const void *VARDEK_CALL BASS_GetConfigPtr(uint32_t option) {
  if (option != BASS_CONFIG_ALSA_DEVICE)
    return HostReport(HOST_ERROR_ILLPARAM, static_cast<const void *>(nullptr));
  std::lock_guard<std::mutex> guard(optionLock);
  /* The string stays valid until the option is set again. */
  return HostReport(HOST_OK, static_cast<const void *>(deviceOption.empty() ? nullptr : deviceOption.c_str()));
}

extern "C" HostBool VARDEK_CALL BASS_GetDeviceInfo(uint32_t device, BASS_DEVICEINFO *info) {
  if (!info) return HostReport(HOST_ERROR_ILLPARAM, 0);
  ListDevices();
  std::lock_guard<std::mutex> guard(listLock);
  if (device >= deviceList.size()) return HostReport(BASS_ERROR_DEVICE, 0);
  static thread_local std::string driver; /* device 1's driver as last read here */
  driver = device == 1 ? DefaultDriver() : deviceList[device].driver;
  info->name = deviceList[device].name.c_str();
  info->driver = device == 1 ? driver.c_str() : deviceList[device].driver.c_str();
  info->flags = BASS_DEVICE_ENABLED | (device == 1 ? BASS_DEVICE_DEFAULT : 0u);
  OutputEngine &engine = Engine();
  std::lock_guard<std::recursive_mutex> hold(engine.lock);
  if (engine.inited && engine.deviceNumber == int32_t(device)) info->flags |= BASS_DEVICE_INIT;
  return HostReport(HOST_OK, 1);
}

extern "C" HostBool VARDEK_CALL BASS_Init(int32_t device, uint32_t freq, uint32_t flags, void *win,
                                          const void *clsid) {
  ListDevices();
  if (device == -1) device = 1;
  std::string driver;
  {
    std::lock_guard<std::mutex> guard(listLock);
    if (device < 0 || size_t(device) >= deviceList.size()) return HostReport(BASS_ERROR_DEVICE, 0);
    driver = device == 1 ? DefaultDriver() : deviceList[size_t(device)].driver;
  }
  OutputEngine &engine = Engine();
  std::lock_guard<std::recursive_mutex> hold(engine.lock);
  if (engine.inited) return HostReport(BASS_ERROR_ALREADY, 0);
  uint32_t bufferMs = std::clamp<uint32_t>(HostBufferMs(), 10, 5000);
  uint32_t periodMs = std::clamp<uint32_t>(HostUpdatePeriodMs(), 5, 100);
  int32_t error = HOST_OK;
  if (!DeviceOpen(engine.device, device == 0 ? nullptr : driver.c_str(), freq ? freq : 44100,
                  (flags & BASS_DEVICE_MONO) ? 1 : 2, (flags & BASS_DEVICE_FLOAT) != 0,
                  std::max(bufferMs, 2 * periodMs), periodMs, error))
    return HostReport(error, 0);
  engine.inited = true;
  engine.deviceNumber = device;
  StartUpdateThread(engine);
  return HostReport(HOST_OK, 1);
}

extern "C" HostBool VARDEK_CALL BASS_Free(void) {
  OutputEngine &engine = Engine();
  {
    std::lock_guard<std::recursive_mutex> hold(engine.lock);
    if (!engine.inited) return HostReport(BASS_ERROR_INIT, 0);
  }
  StopUpdateThread(engine);
  std::lock_guard<std::recursive_mutex> hold(engine.lock);
  for (auto &[handle, channel] : engine.channels) {
    channel->state = BASS_ACTIVE_STOPPED;
    channel->marks.clear();
    ResetChannel(*channel);
  }
  engine.order.clear();
  engine.pending.clear();
  DeviceClose(engine.device);
  engine.inited = false;
  return HostReport(HOST_OK, 1);
}

extern "C" uint32_t VARDEK_CALL BASS_GetDevice(void) {
  OutputEngine &engine = Engine();
  std::lock_guard<std::recursive_mutex> hold(engine.lock);
  if (!engine.inited) return HostReport(BASS_ERROR_INIT, 0xFFFFFFFFu);
  return HostReport(HOST_OK, uint32_t(engine.deviceNumber));
}
