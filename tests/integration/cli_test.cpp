/* The `vardek` command on the demo file and on test files: what each
 * subcommand prints or writes (checked against ffmpeg, ffprobe, python3's
 * json reader and the host's own tag blocks) and how each failure reads,
 * with nothing written to OUT. */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "integration_support.h"

namespace {

class Cli : public DemoSuite {};

// The reference from DemoSuite holds two 16-bit channels, so each frame is 4 bytes; the duration
// line below expects 8 s, which at 44100 Hz is 352800 frames, or 1411200 bytes.
TEST_F(Cli, InfoShowsFormatLengthAndTags) {
  ASSERT_FALSE(reference->empty());
  uint64_t frames = reference->size() / 4;
  CommandResult r = RunCommand(Vardek("info " + Quote(demo)));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string out = Text(r.out);
  // The expected lines use printf formats the tool's output must match digit for digit. The size
  // line ends at ", ", so only that prefix of the size line is compared.
  char length[128], duration[128], size[64];
  std::snprintf(length, sizeof length, "length:     %zu bytes, %llu frames, %.3f seconds\n",
                reference->size(), (unsigned long long)frames, double(frames) / 44100.0);
  std::snprintf(duration, sizeof duration, "duration:   0:00:08.000 (%.6f s, %llu samples per channel)\n",
                double(frames) / 44100.0, (unsigned long long)frames);
  std::snprintf(size, sizeof size, "size:       %zu bytes, ", ReadBytes(demo).size());
  // Each line is searched for anywhere in the output, so the order and any other lines don't
  // matter. The format line has no newline, so it may be the start of a longer line.
  for (const std::string &line :
       {std::string("format:     TAK file"), std::string("source:     16-bit, 44100 Hz, 2 channels\n"),
        std::string("output:     16-bit PCM, 44100 Hz, 2 channels (the plug-in's output format)\n"),
        std::string(length), std::string(duration), std::string(size), std::string("MD5:        stored\n"),
        std::string("  Title      Demo Tune\n"), std::string("  title      Demo Tune\n"),
        std::string("  TIT2       Demo Tune\n"), std::string("  TALB       Übungsstücke für Ohr\n"),
        std::string("  COMM       [JPN] Synthesized by takwrite\n"), std::string("  track      1\n")})
    EXPECT_NE(out.find(line), std::string::npos) << line << "in\n" << out;
}

TEST_F(Cli, InfoJsonIsReadableByScripts) {
  // The script prints nine fields joined by spaces, and the expected line depends on that order.
  // It also depends on the third id3v2 entry being the TALB text that info shows.
  std::string script =
      "import json,sys; d=json.load(sys.stdin); "
      "print(d['sample_rate'], d['channels'], d['bits_per_raw_sample'], d['duration_ts'], d['output']['frames'], "
      "d['format_long_name'], d['tags']['id3v2'][2]['value'], d['tags']['id3v1']['year'], d['tags']['ape'][0]['key'])";
  CommandResult r = RunCommand(Vardek("info --json " + Quote(demo)) + " | " + Quote(VARDEK_PYTHON3) + " -c " + Quote(script));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string frames = std::to_string(reference->size() / 4);
  // duration_ts and output.frames are both the frame count. "TAK file" contains a space, so in the
  // space-joined line it reads as two words.
  std::string expected = "44100 2 16 " + frames + " " + frames + " TAK file Übungsstücke für Ohr 2024 Title\n";
  EXPECT_EQ(Text(r.out), expected);
}

TEST_F(Cli, DecodeWritesAWavFfprobeReadsAndFfmpegsSamples) {
  std::string out = TestPath("demo.wav");
  CommandResult r = RunCommand(Vardek("decode " + Quote(demo) + " -o " + Quote(out)));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  char summary[256];
  // The summary goes to stderr and must match exactly; for example, 352800 frames print as 8.000
  // seconds.
  std::snprintf(summary, sizeof summary, "vardek: wrote %s: %zu frames, %.3f seconds, 16-bit PCM\n",
                out.c_str(), reference->size() / 4, double(reference->size() / 4) / 44100.0);
  EXPECT_EQ(r.err, summary);
  WavData wav = ReadWav(out);
  // Format 1 is integer PCM in the fmt chunk.
  EXPECT_EQ(wav.format, 1);
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.bits, 16);
  EXPECT_TRUE(wav.data == *reference);
  // csv=p=0 drops the section names, so the line is the sample rate and then duration_ts, joined
  // by a comma.
  CommandResult probe = RunCommand("ffprobe -v error -show_entries stream=duration_ts,sample_rate -of csv=p=0 " +
                            Quote(out));
  EXPECT_EQ(Text(probe.out), "44100," + std::to_string(reference->size() / 4) + "\n");
}

TEST_F(Cli, DecodeFloatWritesIeeeFloats) {
  std::string out = TestPath("demo-float.wav");
  CommandResult r = RunCommand(Vardek("decode " + Quote(demo) + " --float -o " + Quote(out)));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  WavData wav = ReadWav(out);
  // Format 3 is IEEE float; at 32 bits per sample, the data is twice the size of the 16-bit
  // reference.
  EXPECT_EQ(wav.format, 3);
  EXPECT_EQ(wav.bits, 32);
  ASSERT_EQ(wav.data.size(), reference->size() * 2);
  // i counts 16-bit samples, and the step of 997 checks a spread of them. Each little-endian
  // sample s must become exactly s / 32768, so -32768 gives -1.0 and 16384 gives 0.5; both values
  // are exact in float, so equality holds.
  for (size_t i = 0; i < reference->size() / 2; i += 997) {
    int16_t s = int16_t((*reference)[2 * i] | (*reference)[2 * i + 1] << 8);
    float f;
    std::memcpy(&f, &wav.data[4 * i], 4);
    ASSERT_EQ(f, float(s) / 32768.0f) << "sample " << i;
  }
}

TEST_F(Cli, DecodeRawToStandardOutputWithStartAndDuration) {
  CommandResult all = RunCommand(Vardek("decode " + Quote(demo) + " --raw -o -"));
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_TRUE(all.out == *reference);
  CommandResult part = RunCommand(Vardek("decode " + Quote(demo) + " --raw --start 1.5 --duration 2 -o -"));
  ASSERT_EQ(part.exitCode, 0) << part.err;
  // 1.5 s is 66150 frames, a 264600-byte offset; 2 s is 88200 frames, or 352800 bytes.
  size_t from = size_t(1.5 * 44100) * 4, size = 2 * 44100 * 4;
  ASSERT_EQ(part.out.size(), size);
  EXPECT_TRUE(std::equal(part.out.begin(), part.out.end(), reference->begin() + long(from)));
}

TEST_F(Cli, EveryDecodeThreadCountGivesTheSameBytes) {
  const size_t from = size_t(1.5 * 44100) * 4;
  // Every count, including "0" and one above the others, must be accepted and give bytes identical
  // to the reference.
  for (const char *threads : {"1", "2", "0", "7"}) {
    CommandResult all = RunCommand(Vardek("decode " + Quote(demo) + " --raw -o - --threads " + threads));
    ASSERT_EQ(all.exitCode, 0) << threads << all.err;
    EXPECT_TRUE(all.out == *reference) << threads;
    CommandResult part = RunCommand(Vardek("decode " + Quote(demo) + " --raw -o - --start 1.5 --threads " + threads));
    ASSERT_EQ(part.exitCode, 0) << threads << part.err;
    // Without --duration, the decode from 1.5 s runs to the end, so its size is the reference size
    // less the 264600-byte offset.
    EXPECT_TRUE(part.out.size() == reference->size() - from &&
                std::equal(part.out.begin(), part.out.end(), reference->begin() + long(from)))
        << threads;
  }
}

TEST_F(Cli, EveryOpenWayAndTheDirectConstructorsGiveTheSameBytes) {
  // Three open ways, each with and without --direct, make six runs that must all equal the
  // reference.
  for (const char *way : {"file", "memory", "user"})
    for (const char *direct : {"", " --direct"}) {
      CommandResult r = RunCommand(Vardek("decode " + Quote(demo) + " --raw -o - --open " + way + direct));
      EXPECT_EQ(r.exitCode, 0) << way << direct << r.err;
      EXPECT_TRUE(r.out == *reference) << way << direct;
    }
}

TEST_F(Cli, SixChannelsGiveAnExtensibleWavWithTheFivePointOneMask) {
  // One second of 24-bit, six-channel audio at 48000 Hz, so ffprobe below must report 48000
  // frames.
  TakFile six = WriteTak("six", "seconds=1,rate=48000,channels=6,bits=24,seed=2");
  std::string out = TestPath("six.wav");
  CommandResult r = RunCommand(Vardek("decode " + Quote(six.path) + " -o " + Quote(out)));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // 0xFFFE is the extensible WAV format; ffprobe derives the "5.1" layout from its channel mask.
  EXPECT_EQ(ReadWav(out).format, 0xFFFE);
  CommandResult probe = RunCommand("ffprobe -v error -show_entries stream=channels,channel_layout,duration_ts "
                            "-of csv=p=0 " + Quote(out));
  EXPECT_EQ(Text(probe.out), "6,5.1,48000\n");
}

TEST_F(Cli, TagsWritesEachBlockAsTheHostHandsItOut) {
  // The plug-in is loaded into the host so that the test can take each tag block from the host
  // itself and compare.
  ASSERT_NE(LoadRealPlugin(), 0u);
  HostStream stream = BASS_StreamCreateFile(0, demo.c_str(), 0, 0, 0);
  ASSERT_NE(stream, 0u);
  // host is the tag type that BASS_ChannelGetTags takes for each block.
  const struct { const char *type; uint32_t host; } kinds[] = {{"id3v1", 0}, {"id3v2", 1}, {"ape", 6}};
  for (const auto &kind : kinds) {
    std::string out = TestPath(std::string("demo.") + kind.type);
    CommandResult r = RunCommand(Vardek("tags " + Quote(demo) + " --type " + kind.type + " -o " + Quote(out)));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Bytes written = ReadBytes(out);
    auto block = reinterpret_cast<const uint8_t *>(BASS_ChannelGetTags(stream, kind.host));
    ASSERT_NE(block, nullptr) << kind.type;
    ASSERT_GE(written.size(), 32u) << kind.type;
    // The host's block is read only as far as the written file's length; the minimum of 32 bytes
    // keeps an empty file from passing.
    EXPECT_TRUE(std::equal(written.begin(), written.end(), block)) << kind.type;
  }
  Bytes file = ReadBytes(demo), ape = ReadBytes(TestPath("demo.ape"));
  // The first 32 bytes of the written APE block are skipped, and the rest must be the last bytes
  // of the demo file.
  EXPECT_TRUE(std::equal(ape.begin() + 32, ape.end(), file.end() - long(ape.size() - 32)))
      << "the APEv2 block is not the file's tail";
  // An ID3v1 tag is always 128 bytes.
  EXPECT_EQ(ReadBytes(TestPath("demo.id3v1")).size(), 128u);
  BASS_StreamFree(stream);
}

/* ---- failures ---- */

struct FailureCase {
  const char *name;
  std::string args; /* OUT is appended as "-o OUT" */
  // 1 for failures while running, 2 for bad arguments, as the cases below show.
  int exitCode;
  const char *message;
};

TEST_F(Cli, FailuresNameTheirReasonAndWriteNothing) {
  // A one-second mono file with no extra options: the case that needs a file without ID3v2 uses
  // it, and its input WAV serves as a file that is not TAK.
  TakFile bare = WriteTak("cli-bare", "seconds=1,rate=44100,channels=1,bits=16");
  std::string missing = TestPath("missing.tak");
  const FailureCase cases[] = {
      {"missing file", "decode " + Quote(missing), 1, "host error 2 (the file could not be opened): No such file or directory"},
      {"not TAK", "decode " + Quote(bare.pcmWav), 1, "host error 41 (not a file format that can be played)"},
      {"not TAK direct", "decode --direct " + Quote(bare.pcmWav), 1, "cannot open"},
      {"no ID3v2", "tags --type id3v2 " + Quote(bare.path), 1, "host error 37"},
      {"start past end", "decode --start 5 " + Quote(bare.path), 1, "--start 5.000 s is at or past the end (1.000 s)"},
      {"no plug-in", "decode --plugin " + Quote(missing) + " " + Quote(bare.path), 1, "cannot load plug-in"},
      {"bad tag type", "tags --type id3v3 " + Quote(bare.path), 2, "--type must be id3v1, id3v2 or ape"},
      {"bad open way", "decode --open mmap " + Quote(bare.path), 2, "unknown --open way"},
  };
  for (const FailureCase &c : cases) {
    // Every case uses the same OUT; since no case may create it, nothing has to be removed between
    // cases.
    std::string out = TestPath("failed-output");
    CommandResult r = RunCommand(Vardek(c.args + " -o " + Quote(out)));
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(FileExists(out)) << c.name;
    // This also catches any file whose name contains failed-output, such as a temporary file left
    // beside OUT.
    for (const auto &entry : std::filesystem::directory_iterator(TestDir()))
      EXPECT_EQ(entry.path().filename().string().find("failed-output"), std::string::npos) << c.name;
  }
}

TEST_F(Cli, UsageErrorsPrintTheUsage) {
  // Each must fail with exit code 2 and print the usage on stderr: no subcommand, an unknown one,
  // no -o, no FILE, and a negative, non-numeric or missing thread count.
  for (const char *args : {"", "record x.tak", "decode x.tak", "info", "decode x.tak -o - --threads -1",
                           "decode x.tak -o - --threads two", "decode x.tak -o - --threads"}) {
    CommandResult r = RunCommand(Vardek(args));
    EXPECT_EQ(r.exitCode, 2) << args;
    EXPECT_NE(r.err.find("usage: vardek info FILE"), std::string::npos) << args;
  }
}
}  // namespace

namespace {
// Help prints the usage on stdout with exit code 0, unlike the usage errors, which use stderr and
// exit code 2.
TEST(CliHelp, HelpPrintsTheUsageOnStandardOutput) {
  for (const char *args : {"--help", "-h", "help"}) {
    CommandResult r = RunCommand(Quote(VARDEK_CLI_PATH) + " " + args);
    EXPECT_EQ(r.exitCode, 0) << args;
    const std::string out(r.out.begin(), r.out.end());
    EXPECT_NE(out.find("usage: vardek info FILE"), std::string::npos) << args;
  }
}
}  // namespace
