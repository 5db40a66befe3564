/* The channel calls on decode-only streams: pulling data (whole frames, the
 * end marker, float requests), length, position check-then-change,
 * information, tags and byte/second conversion, through the plug-in double. */
#include <gtest/gtest.h>

#include <cmath>

#include "host_test_support.h"
#include "memory_file.h"

namespace {
constexpr uint32_t kRate = 8000;
constexpr uint16_t kChans = 2;
// 100 stereo 16-bit frames make 200 samples, or 400 sample bytes after the fake file's 10-byte
// header. Most tests below expect that length, and read as floats it counts 800.
constexpr size_t kFrames = 100;

// Each test loads plug-in A and writes a fake file of kFrames × kChans samples at kRate to a
// temporary file. Open makes one stream on it and keeps it in `stream` for TearDown.
class HostChannel : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(BASS_PluginLoad(FAKE_PLUGIN_A, 0), 0u);
    samples = CountingSamples(kFrames * kChans);
    bytes = FakeFile("FAKE", kRate, kChans, samples);
    file = std::make_unique<TempFile>(bytes);
  }
  void TearDown() override {
    // Freeing the stream also closes its file, because the plug-in double's Create binds the file
    // to the stream.
    if (stream) BASS_StreamFree(stream);
    BASS_PluginFree(0);
  }
  HostStream Open(uint32_t flags = 0) {
    // mem 0 names a path, and offset 0 with length 0 takes the file to its end. On failure the
    // host's code is printed and `stream` is 0.
    stream = BASS_StreamCreateFile(0, file->path(), 0, 0, flags);
    EXPECT_NE(stream, 0u) << BASS_ErrorGetCode();
    return stream;
  }
  /* The file's sample bytes from `offset`. */
  Bytes Expected(size_t offset, size_t count) const {
    // The 10 skipped bytes are the fake header (4-byte magic, 32-bit rate, 16-bit channel count),
    // so `offset` counts sample bytes the way the stream's byte position does.
    return Bytes(bytes.begin() + 10 + offset, bytes.begin() + 10 + offset + count);
  }

  std::vector<int16_t> samples;
  Bytes bytes;
  std::unique_ptr<TempFile> file;
  HostStream stream = 0;
};

TEST_F(HostChannel, GetDataDeliversTheWholeStreamThenEnds) {
  Open();
  Bytes out(1000, 0xEE);
  EXPECT_EQ(BASS_ChannelGetData(stream, out.data(), 1000), 400u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 400), Expected(0, 400));
  EXPECT_EQ(out[400], 0xEE) << "wrote past what it returned";
  // The plug-in's end marker reaches the caller as 0xFFFFFFFF with HOST_ERROR_ENDED, and the
  // position stays at 400.
  EXPECT_EQ(BASS_ChannelGetData(stream, out.data(), 1000), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_ENDED);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 400u);
}

TEST_F(HostChannel, RequestsAreCutToWholeFrames) {
  Open();
  uint8_t out[8] = {};
  // A frame is 2 channels × 2 bytes, so the plug-in takes 7 / 4 × 4 = 4 bytes.
  EXPECT_EQ(BASS_ChannelGetData(stream, out, 7), 4u);
  // 3 bytes hold no whole frame, so the call gives 0 with HOST_OK rather than the end marker, and
  // the position stays at 4.
  EXPECT_EQ(BASS_ChannelGetData(stream, out, 3), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_OK);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 4u);
}

TEST_F(HostChannel, FloatRequestOnAnIntegerStreamConvertsEachSample) {
  Open();
  std::vector<float> out(kFrames * kChans);
  // The float flag rides in the length argument. 800 bytes of floats ask for all 200 samples, each
  // converted to sample / 32768.
  EXPECT_EQ(BASS_ChannelGetData(stream, out.data(), uint32_t(out.size() * 4) | BASS_DATA_FLOAT),
            out.size() * 4);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], float(samples[i]) / 32768.0f) << i;
}

TEST_F(HostChannel, FloatStreamCountsFourBytesPerSample) {
  Open(BASS_SAMPLE_FLOAT);
  // The plug-in keeps BASS_SAMPLE_FLOAT (flags & 0x100), so its OutScale doubles the 400 sample
  // bytes to 800.
  EXPECT_EQ(BASS_ChannelGetLength(stream, BASS_POS_BYTE), 800u);
  std::vector<float> out(kFrames * kChans);
  EXPECT_EQ(BASS_ChannelGetData(stream, out.data(), uint32_t(out.size() * 4)), 800u);
  EXPECT_EQ(out[5], float(samples[5]) / 32768.0f);
  // 800 bytes / (2 channels × 4 bytes) = 100 frames, and 100 / 8000 Hz = 0.0125 s.
  EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(stream, 800), double(kFrames) / kRate);
}

TEST_F(HostChannel, LengthComesFromThePluginWithItsCode) {
  Open();
  EXPECT_EQ(BASS_ChannelGetLength(stream, BASS_POS_BYTE), 400u);
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_OK);
  // Mode 1 makes the plug-in's Length report HOST_ERROR_NOTAVAIL and return UINT64_MAX, and the
  // host passes both through.
  EXPECT_EQ(BASS_ChannelGetLength(stream, 1), UINT64_MAX);
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_NOTAVAIL);
}

TEST_F(HostChannel, SetPositionChecksThenChanges) {
  Open();
  uint8_t out[8] = {};
  ASSERT_TRUE(BASS_ChannelSetPosition(stream, 396, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 396u);
  EXPECT_EQ(BASS_ChannelGetData(stream, out, 8), 4u);
  EXPECT_EQ(Bytes(out, out + 4), Expected(396, 4));
  // 400 is not below the 400-byte length, so the plug-in's Check refuses with HOST_ERROR_POSITION
  // and the position stays where the read left it.
  EXPECT_FALSE(BASS_ChannelSetPosition(stream, 400, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_POSITION);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 400u) << "a refused seek moved";
}

TEST_F(HostChannel, SetPositionRestartsAnEndedStream) {
  Open();
  Bytes out(400);
  BASS_ChannelGetData(stream, out.data(), 400);
  EXPECT_EQ(BASS_ChannelGetData(stream, out.data(), 400), 0xFFFFFFFFu);
  ASSERT_TRUE(BASS_ChannelSetPosition(stream, 100, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ChannelGetData(stream, out.data(), 400), 300u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 300), Expected(100, 300));
}

TEST_F(HostChannel, InfoHasTheHostsFieldsCompletedByThePlugin) {
  // The plug-in passes only flags & 0x240100 to CreateStream, so the unknown top bit never reaches
  // the stream's flags.
  Open(0x80000000u | BASS_STREAM_DECODE);
  HostChannelInfo info{};
  ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
  EXPECT_EQ(info.freq, kRate);
  EXPECT_EQ(info.chans, kChans);
  EXPECT_EQ(info.flags, BASS_STREAM_DECODE) << "the plug-in's flags, not the caller's unknown bit";
  EXPECT_EQ(info.ctype, 0x12345u);
  EXPECT_EQ(info.origres, 16u);
  EXPECT_STREQ(info.filename, file->path());
  EXPECT_FALSE(BASS_ChannelGetInfo(stream, nullptr));
}

TEST_F(HostChannel, TagsComeFromThePluginOrAreNotAvailable) {
  Open();
  // The plug-in's Tags answers only type 6. Any other type gives null, which the host reports as
  // HOST_ERROR_NOTAVAIL.
  EXPECT_STREQ(BASS_ChannelGetTags(stream, HOST_TAG_APE), "fake-tag");
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_OK);
  EXPECT_EQ(BASS_ChannelGetTags(stream, HOST_TAG_ID3), nullptr);
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_NOTAVAIL);
}

TEST_F(HostChannel, BadHandlesGiveTheHandleError) {
  uint8_t out[4];
  HostChannelInfo info{};
  EXPECT_EQ(BASS_ChannelGetData(777, out, 4), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_HANDLE);
  EXPECT_FALSE(BASS_ChannelGetInfo(777, &info));
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_HANDLE);
  EXPECT_LT(BASS_ChannelBytes2Seconds(777, 4), 0.0);
  EXPECT_FALSE(BASS_ChannelSetPosition(777, 0, 0));
  EXPECT_EQ(BASS_ChannelGetTags(777, 0), nullptr);
}

/* ---- every way of opening gives the same bytes ---- */

TEST_F(HostChannel, FileMemoryAndUserOpensGiveTheSameBytes) {
  // 33 filler bytes come before the fake file, so the memory open must start at offset 33.
  Bytes padded = Ramp(33);
  padded.insert(padded.end(), bytes.begin(), bytes.end());
  padded.push_back(0x55); /* outside the region: must never be read */
  MemoryFile user{&bytes};
  // The same fake file is opened three ways: by path, as a memory region from offset 33 for
  // exactly its size, and through MemoryFile's procedures without buffering. Each must report 400
  // bytes and give the same samples.
  const HostStream streams[] = {
      BASS_StreamCreateFile(0, file->path(), 0, 0, 0),
      BASS_StreamCreateFile(1, padded.data(), 33, bytes.size(), 0),
      BASS_StreamCreateFileUser(HOST_FILE_SYSTEM_NOBUFFER, 0, &kMemoryFileProcs, &user),
  };
  for (HostStream s : streams) {
    ASSERT_NE(s, 0u);
    EXPECT_EQ(BASS_ChannelGetLength(s, 0), 400u);
    Bytes out(500);
    EXPECT_EQ(BASS_ChannelGetData(s, out.data(), 500), 400u);
    out.resize(400);
    EXPECT_EQ(out, Expected(0, 400));
    BASS_StreamFree(s);
  }
}

TEST_F(HostChannel, FilePositionOfALocalFileFollowsTheReads) {
  Open();
  // FilePosition counts the whole file with its header, 410 bytes.
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END), bytes.size());
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD), bytes.size())
      << "a local file is wholly there";
  Bytes out(400);
  ASSERT_EQ(BASS_ChannelGetData(stream, out.data(), 400), 400u);
  // Reading all 400 sample bytes leaves the file read through to its end, 410.
  EXPECT_EQ(BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CURRENT), bytes.size());
  // CONNECTED and BUFFER apply only to URL streams and 99 is no mode at all, so each gives
  // UINT64_MAX with HOST_ERROR_NOTAVAIL.
  for (uint32_t urlOnly : {BASS_FILEPOS_CONNECTED, BASS_FILEPOS_BUFFER, 99u}) {
    EXPECT_EQ(BASS_StreamGetFilePosition(stream, urlOnly), UINT64_MAX) << urlOnly;
    EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_NOTAVAIL) << urlOnly;
  }
  EXPECT_EQ(BASS_ChannelGetData(stream, out.data(), 400), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_ENDED) << "a complete local file simply ends";
  EXPECT_EQ(BASS_StreamGetFilePosition(0, BASS_FILEPOS_END), UINT64_MAX);
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_HANDLE);
}

/* ---- a stream made straight through CreateStream ---- */

uint32_t VARDEK_CALL LastWithMarker(HostStream, void *buffer, uint32_t length, void *) {
  // `length` is ignored, since the test's 16-byte requests always hold the 4 bytes.
  std::memset(buffer, 0x11, 4);
  return HOST_STREAM_END | 4; /* a last block carried with the marker */
}

TEST(HostBareStream, MarkerMayCarryALastBlockAndMissingSlotsAreNotAvailable) {
  HostStream stream = _.CreateStream(1000, 1, 0, LastWithMarker, nullptr, nullptr);
  uint8_t out[16] = {};
  EXPECT_EQ(BASS_ChannelGetData(stream, out, 16), 4u);
  EXPECT_EQ(out[3], 0x11);
  // The block carried with the marker was the last one, so the next read gives the error value.
  EXPECT_EQ(BASS_ChannelGetData(stream, out, 16), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ChannelGetLength(stream, 0), UINT64_MAX);
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_NOTAVAIL);
  EXPECT_FALSE(BASS_ChannelSetPosition(stream, 0, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_NOTAVAIL);
  EXPECT_EQ(BASS_ChannelGetTags(stream, 0), nullptr);
  EXPECT_TRUE(BASS_StreamFree(stream));
}

TEST(HostBareStream, CreateStreamRefusesNonsense) {
  // Rate 0, channel count 0 and a null procedure are each refused, but only the first code is
  // checked.
  EXPECT_EQ(_.CreateStream(0, 2, 0, LastWithMarker, nullptr, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_ILLPARAM);
  EXPECT_EQ(_.CreateStream(44100, 0, 0, LastWithMarker, nullptr, nullptr), 0u);
  EXPECT_EQ(_.CreateStream(44100, 2, 0, nullptr, nullptr, nullptr), 0u);
}
}  // namespace
