/* The output engine through the application API, on ALSA's `file:` device
 * (alsa-lib's file plug-in over its null PCM: it writes what it is given to
 * a file and needs no sound card). Streams come from the plug-in double, so
 * the exact samples every test expects are the fake file's own. Covers
 * bit-exact 16-bit output, float streams, volume, resampling through
 * libswresample, gapless chaining by an END mixtime sync, states, heard
 * positions, seeking while playing, syncs, auto-free, the device calls and
 * their errors. The device plays in real time, so files are short. */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "host_test_support.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr uint32_t kRate = 44100;

/* "file:FILE=<path>,FORMAT=raw": alsa.conf's `file` PCM with its arguments. */
std::string FileDevice(const std::string &path) { return "file:FILE=" + path + ",FORMAT=raw"; }

Bytes SampleBytes(const std::vector<int16_t> &samples) {
  Bytes bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HostOutput : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(BASS_PluginLoad(FAKE_PLUGIN_A, 0), 0u);
    out = (std::filesystem::temp_directory_path() / ("vardek-out-" + std::to_string(getpid()) + ".raw")).string();
  }
  void TearDown() override {
    BASS_Free();
    for (HostStream s : streams) BASS_StreamFree(s);
    BASS_PluginFree(0);
    BASS_SetConfigPtr(BASS_CONFIG_ALSA_DEVICE, nullptr);
    std::filesystem::remove(out);
    EXPECT_EQ(BASS_GetOpenFileCount(), 0u);
  }
  void Init(uint32_t rate = kRate, uint32_t flags = 0) {
    std::string device = FileDevice(out);
    ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_ALSA_DEVICE, device.c_str()));
    ASSERT_TRUE(BASS_Init(-1, rate, flags, nullptr, nullptr)) << BASS_ErrorGetCode();
  }
  /* A fake stream of `samples`; kept in `files` until the test ends. */
  HostStream Open(const std::vector<int16_t> &samples, uint32_t flags = 0, uint32_t rate = kRate,
                  uint16_t chans = 2) {
    files.push_back(std::make_unique<TempFile>(FakeFile("FAKE", rate, chans, samples)));
    HostStream stream = BASS_StreamCreateFile(0, files.back()->path(), 0, 0, flags);
    EXPECT_NE(stream, 0u) << BASS_ErrorGetCode();
    if (!(flags & BASS_STREAM_AUTOFREE)) streams.push_back(stream);
    return stream;
  }
  /* Waits until the channel stops; false after `seconds`. */
  static bool WaitStopped(HostStream stream, double seconds = 10) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (BASS_ChannelIsActive(stream) != BASS_ACTIVE_STOPPED)
      if (Clock::now() > until) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
  }
  /* Closes the device (the file plug-in writes out) and reads what it got. */
  Bytes Played() {
    EXPECT_TRUE(BASS_Free());
    return ReadFile(out);
  }

  std::string out;
  std::vector<std::unique_ptr<TempFile>> files;
  std::vector<HostStream> streams;
};

/* Stereo samples that differ everywhere and reach both extremes. */
std::vector<int16_t> Signal(size_t frames) {
  std::vector<int16_t> samples = CountingSamples(frames * 2);
  samples[0] = -32768, samples[1] = 32767;
  return samples;
}

TEST_F(HostOutput, SixteenBitStreamAtTheDeviceRateIsWrittenBitExactly) {
  Init();
  std::vector<int16_t> samples = Signal(20000);
  HostStream stream = Open(samples);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0)) << BASS_ErrorGetCode();
  ASSERT_TRUE(WaitStopped(stream));
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), samples.size() * 2);
  EXPECT_TRUE(Played() == SampleBytes(samples));
}

TEST_F(HostOutput, FloatDeviceGetsTheSamplesAsExactFloats) {
  Init(kRate, BASS_DEVICE_FLOAT);
  std::vector<int16_t> samples = Signal(6000);
  HostStream stream = Open(samples);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  ASSERT_TRUE(WaitStopped(stream));
  std::vector<float> expected(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) expected[i] = float(samples[i]) / 32768.0f;
  Bytes expectedBytes(expected.size() * 4);
  std::memcpy(expectedBytes.data(), expected.data(), expectedBytes.size());
  EXPECT_TRUE(Played() == expectedBytes);
}

TEST_F(HostOutput, FloatStreamsAndVolumeAreMixedAsFloatsThenRounded) {
  struct Case {
    uint32_t flags;
    float volume;
  };
  /* Volume 2 drives most samples past full scale: they must saturate, not wrap. */
  for (Case c : {Case{BASS_SAMPLE_FLOAT, 1.0f}, Case{0, 0.5f}, Case{0, 0.0f}, Case{0, 2.0f}}) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " volume " << c.volume);
    Init();
    std::vector<int16_t> samples = Signal(8000);
    HostStream stream = Open(samples, c.flags);
    ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, c.volume));
    float volume = -1;
    ASSERT_TRUE(BASS_ChannelGetAttribute(stream, BASS_ATTRIB_VOL, &volume));
    EXPECT_EQ(volume, c.volume);
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    ASSERT_TRUE(WaitStopped(stream));
    std::vector<int16_t> expected(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
      expected[i] = int16_t(std::clamp(std::nearbyint(double(samples[i]) * c.volume), -32768.0, 32767.0));
    EXPECT_TRUE(Played() == SampleBytes(expected));
  }
}

TEST_F(HostOutput, AnEndMixtimeSyncChainsTheNextStreamWithoutAGap) {
  Init();
  /* Lengths that end inside an update, not on a buffer boundary. */
  std::vector<int16_t> first = Signal(12345), second = CountingSamples(2 * 7777);
  HostStream a = Open(first), b = Open(second);
  static HostStream next;
  next = b;
  SYNCPROC chain = [](HostSync, uint32_t, uint32_t, void *) { BASS_ChannelPlay(next, 0); };
  ASSERT_NE(BASS_ChannelSetSync(a, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, chain, nullptr), 0u);
  ASSERT_TRUE(BASS_ChannelPlay(a, 0));
  ASSERT_TRUE(WaitStopped(a));
  ASSERT_TRUE(WaitStopped(b));
  Bytes expected = SampleBytes(first), tail = SampleBytes(second);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_TRUE(Played() == expected);
}

TEST_F(HostOutput, StatesFollowPlayPauseStopAndTheEnd) {
  Init();
  /* Longer than the 500 ms buffer, so something is left to play after the
   * pause (which counts what the file device holds as heard). */
  std::vector<int16_t> samples = Signal(44100);
  HostStream stream = Open(samples);
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
  EXPECT_FALSE(BASS_ChannelPause(stream));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOPLAY);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
  Bytes scratch(64);
  EXPECT_EQ(BASS_ChannelGetData(stream, scratch.data(), 64), 0xFFFFFFFFu) << "read while it plays";
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_NOTAVAIL);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_TRUE(BASS_ChannelPause(stream));
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PAUSED);
  EXPECT_FALSE(BASS_ChannelPause(stream));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  uint64_t paused = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), paused) << "moved while paused";
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
  ASSERT_TRUE(WaitStopped(stream));
  /* Pausing on a device without a clock loses and repeats nothing. */
  EXPECT_TRUE(Played() == SampleBytes(samples));
}

TEST_F(HostOutput, StopHaltsAndPlayAfterTheEndStartsOver) {
  Init();
  std::vector<int16_t> samples = Signal(4410);
  HostStream stream = Open(samples);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  ASSERT_TRUE(BASS_ChannelStop(stream));
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 1)); /* restart */
  ASSERT_TRUE(WaitStopped(stream));
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0)); /* after the end: from the top */
  ASSERT_TRUE(WaitStopped(stream));
  Bytes played = Played(), one = SampleBytes(samples);
  ASSERT_GE(played.size(), 2 * one.size());
  EXPECT_TRUE(Bytes(played.end() - 2 * one.size(), played.end() - one.size()) == one);
  EXPECT_TRUE(Bytes(played.end() - one.size(), played.end()) == one);
}

TEST_F(HostOutput, PositionIsWhatHasBeenHeardNotWhatWasDecoded) {
  Init();
  std::vector<int16_t> samples = Signal(3 * kRate);
  HostStream stream = Open(samples);
  auto begun = Clock::now();
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  uint64_t last = 0;
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    uint64_t position = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
    double elapsed = std::chrono::duration<double>(Clock::now() - begun).count();
    EXPECT_GE(position, last);
    EXPECT_EQ(position % 4, 0u);
    /* The device holds up to 500 ms more than has been heard: no position
     * may run ahead of the wall clock. */
    EXPECT_LE(double(position), (elapsed + 0.01) * kRate * 4) << "ahead of the ear at " << elapsed;
    last = position;
  }
  EXPECT_GT(last, 0u);
}

TEST_F(HostOutput, SetPositionWhilePlayingContinuesFromTheNewPosition) {
  Init();
  std::vector<int16_t> samples = Signal(2 * kRate);
  Bytes all = SampleBytes(samples);
  HostStream stream = Open(samples);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const uint64_t target = 60000 * 4;
  ASSERT_TRUE(BASS_ChannelSetPosition(stream, target, BASS_POS_BYTE)) << BASS_ErrorGetCode();
  uint64_t now = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  EXPECT_GE(now, target);
  EXPECT_LT(now, target + kRate * 4 / 2);
  ASSERT_TRUE(WaitStopped(stream));
  Bytes played = Played();
  /* Some of the start, then the stream from the target to its end. */
  size_t tail = all.size() - target;
  ASSERT_GE(played.size(), tail);
  size_t head = played.size() - tail;
  EXPECT_EQ(head % 4, 0u);
  EXPECT_GT(head, 0u);
  EXPECT_TRUE(Bytes(played.begin(), played.begin() + head) == Bytes(all.begin(), all.begin() + head));
  EXPECT_TRUE(Bytes(played.begin() + head, played.end()) == Bytes(all.begin() + target, all.end()));
}

TEST_F(HostOutput, SyncsFireOnPositionAndEndUntilRemoved) {
  Init();
  HostStream stream = Open(Signal(8820));
  struct Seen {
    std::mutex lock;
    std::vector<std::pair<HostSync, uint32_t>> calls;
  } seen;
  SYNCPROC record = [](HostSync sync, uint32_t channel, uint32_t, void *user) {
    auto *s = static_cast<Seen *>(user);
    std::lock_guard<std::mutex> guard(s->lock);
    s->calls.push_back({sync, channel});
  };
  HostSync pos = BASS_ChannelSetSync(stream, BASS_SYNC_POS, 4410 * 4, record, &seen);
  HostSync end = BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, record, &seen);
  HostSync removed = BASS_ChannelSetSync(stream, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, record, &seen);
  ASSERT_NE(pos, 0u);
  ASSERT_NE(end, 0u);
  ASSERT_TRUE(BASS_ChannelRemoveSync(stream, removed));
  EXPECT_FALSE(BASS_ChannelRemoveSync(stream, removed));
  EXPECT_EQ(BASS_ChannelSetSync(stream, 99, 0, record, &seen), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_ILLTYPE);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  ASSERT_TRUE(WaitStopped(stream));
  std::this_thread::sleep_for(std::chrono::milliseconds(250)); /* an update after the end */
  std::lock_guard<std::mutex> guard(seen.lock);
  ASSERT_EQ(seen.calls.size(), 2u);
  EXPECT_EQ(seen.calls[0], std::make_pair(pos, uint32_t(stream)));
  EXPECT_EQ(seen.calls[1], std::make_pair(end, uint32_t(stream)));
}

TEST_F(HostOutput, AutoFreeStreamsGoAwayOnceHeardToTheEnd) {
  Init();
  HostStream stream = Open(Signal(4410), BASS_STREAM_AUTOFREE);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  auto until = Clock::now() + std::chrono::seconds(10);
  HostChannelInfo info{};
  while (BASS_ChannelGetInfo(stream, &info) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_HANDLE);
  EXPECT_EQ(BASS_GetOpenFileCount(), 0u);
}

TEST_F(HostOutput, OtherRatesAndChannelCountsAreResampled) {
  Init();
  /* A 441 Hz mono sine at 22050 Hz: the device must get the same tone at
   * 44100 Hz on both channels, twice as many frames. */
  const size_t frames = 11025;
  std::vector<int16_t> samples(frames);
  for (size_t i = 0; i < frames; ++i) samples[i] = int16_t(std::lround(16000 * std::sin(2 * M_PI * 441 * double(i) / 22050)));
  HostStream stream = Open(samples, 0, 22050, 1);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  ASSERT_TRUE(WaitStopped(stream));
  Bytes played = Played();
  size_t outFrames = played.size() / 4;
  EXPECT_NEAR(double(outFrames), 2.0 * frames, 64.0);
  const auto *pcm = reinterpret_cast<const int16_t *>(played.data());
  /* Mono spreads to both channels alike, at the converter's own gain:
   * fit that gain, then what is left over must be small. Edges skipped. */
  double cross = 0, power = 0;
  size_t first = 200, last = std::min(outFrames, 2 * frames) - 200;
  auto ideal = [](size_t i) { return 16000 * std::sin(2 * M_PI * 441 * double(i) / 44100); };
  for (size_t i = first; i < last; ++i) {
    EXPECT_EQ(pcm[2 * i], pcm[2 * i + 1]) << "frame " << i;
    cross += pcm[2 * i] * ideal(i);
    power += ideal(i) * ideal(i);
  }
  double gain = cross / power, error = 0;
  for (size_t i = first; i < last; ++i) error += std::pow(pcm[2 * i] - gain * ideal(i), 2);
  EXPECT_GT(gain, 0.5);
  EXPECT_LT(gain, 1.05);
  EXPECT_LT(std::sqrt(error / power), 0.01) << "not the same tone";
}

TEST_F(HostOutput, DecodeOnlyStreamsCannotBePlayed) {
  Init();
  HostStream stream = Open(Signal(100), BASS_STREAM_DECODE);
  EXPECT_FALSE(BASS_ChannelPlay(stream, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_DECODE);
  /* As the host does: a decoding channel is active until read to its end. */
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
  Bytes all(400);
  EXPECT_EQ(BASS_ChannelGetData(stream, all.data(), 400), 400u);
  EXPECT_EQ(BASS_ChannelGetData(stream, all.data(), 400), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
  HostStream playable = Open(Signal(100));
  HostChannelInfo info{};
  ASSERT_TRUE(BASS_ChannelGetInfo(playable, &info));
  EXPECT_EQ(info.flags & BASS_STREAM_DECODE, 0u) << "the host made it decode-only";
}

TEST_F(HostOutput, DeviceCallsAndTheirErrors) {
  EXPECT_FALSE(BASS_Free());
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  EXPECT_EQ(BASS_GetDevice(), 0xFFFFFFFFu);
  HostStream stream = Open(Signal(100));
  EXPECT_FALSE(BASS_ChannelPlay(stream, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  EXPECT_FALSE(BASS_Init(100000, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  BASS_DEVICEINFO info{};
  ASSERT_TRUE(BASS_GetDeviceInfo(0, &info));
  EXPECT_STREQ(info.name, "No sound");
  std::string device = FileDevice(out);
  ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_ALSA_DEVICE, device.c_str()));
  EXPECT_STREQ(static_cast<const char *>(BASS_GetConfigPtr(BASS_CONFIG_ALSA_DEVICE)), device.c_str());
  ASSERT_TRUE(BASS_GetDeviceInfo(1, &info));
  EXPECT_EQ(info.driver, device);
  EXPECT_EQ(info.flags & BASS_DEVICE_DEFAULT, BASS_DEVICE_DEFAULT);
  EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_BUFFER), 500u);
  EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD), 100u);
  ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_GetDevice(), 1u);
  ASSERT_TRUE(BASS_GetDeviceInfo(1, &info));
  EXPECT_EQ(info.flags & BASS_DEVICE_INIT, BASS_DEVICE_INIT);
  EXPECT_FALSE(BASS_Init(-1, kRate, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  /* Freeing the device with a channel playing stops it; the stream stays. */
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  ASSERT_TRUE(BASS_Free());
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
  HostChannelInfo channelInfo{};
  EXPECT_TRUE(BASS_ChannelGetInfo(stream, &channelInfo));
}

TEST_F(HostOutput, NoSoundDeviceRunsTheClockAndWritesNothing) {
  ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_GetDevice(), 0u);
  std::vector<int16_t> samples = Signal(4410);
  HostStream stream = Open(samples);
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  ASSERT_TRUE(WaitStopped(stream));
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), samples.size() * 2);
  EXPECT_EQ(BASS_GetOutputFramesWritten(), samples.size() / 2);
  EXPECT_FALSE(std::filesystem::exists(out));
}
}  // namespace
