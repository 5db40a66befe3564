/* The `vardek` command against the habits of ffprobe, flac and sox: the
 * source format as the decoder library reads it (checked against ffprobe),
 * several files per info call, standard input as "-", 24-bit WAV output
 * (checked against ffmpeg's samples), the tags in the WAV's LIST/INFO chunk
 * (read back by ffprobe), per-command help, --version, --quiet and "--". */
#include <gtest/gtest.h>

#include <cstring>

#include "integration_support.h"

namespace {
// Substring test; an empty part always matches.
bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string Ffprobe(const std::string &entries, const std::string &path) {
  // csv=p=0 prints only the values, comma-separated, one line per section, each ending in a
  // newline.
  return Text(RunCommand("ffprobe -v error -show_entries " + entries + " -of csv=p=0 " + Quote(path)).out);
}

/* ---- info: the source as the decoder library reads it ---- */

struct SourceCase {
  const char *name;
  const char *spec;
  // Extra options, such as --no-md5.
  const char *extra;   /* more takwrite options */
  const char *source;  /* the expected "source:" line */
  const char *clock;   /* the expected h:mm:ss.mmm */
  bool md5;
};

TEST(CliInfo, SourceFormatLengthAndMd5AgreeWithFfprobe) {
  // mono8 holds 490000 samples at 8000 Hz, which is 61.25 s, hence "0:01:01.250".
  const SourceCase cases[] = {
      {"six", "seconds=1,rate=48000,channels=6,bits=24,seed=2", "", "24-bit, 48000 Hz, 6 channels", "0:00:01.000", true},
      {"mono8", "samples=490000,rate=8000,channels=1,bits=8,seed=3", "--no-md5", "8-bit, 8000 Hz, 1 channel",
       "0:01:01.250", false},
      {"hires", "seconds=0.5,rate=96000,channels=2,bits=24,seed=4", "", "24-bit, 96000 Hz, 2 channels", "0:00:00.500",
       true},
  };
  for (const SourceCase &c : cases) {
    TakFile tak = WriteTak(std::string("source-") + c.name, c.spec, c.extra);
    CommandResult r = RunCommand(Vardek("info " + Quote(tak.path)));
    ASSERT_EQ(r.exitCode, 0) << c.name << r.err;
    std::string out = Text(r.out);
    EXPECT_TRUE(Has(out, std::string("source:     ") + c.source + "\n")) << c.name << "\n" << out;
    EXPECT_TRUE(Has(out, std::string("duration:   ") + c.clock + " (")) << c.name << "\n" << out;
    EXPECT_TRUE(Has(out, std::string("MD5:        ") + (c.md5 ? "stored\n" : "none stored\n"))) << c.name;
    // Whatever the source depth, the default output is 16-bit.
    EXPECT_TRUE(Has(out, "output:     16-bit PCM,")) << c.name;

    /* JSON against ffprobe's own stream fields (in ffprobe's order), and the
     * file's size. */
    std::string script =
        "import json,sys; d=json.load(sys.stdin); "
        "print('%d,%d,%d,%d' % (d['sample_rate'], d['channels'], d['duration_ts'], d['bits_per_raw_sample']), "
        "d['size'], d['md5_stored'], d['bit_rate'] == round(d['size'] * 8 / d['duration']))";
    CommandResult j = RunCommand(Vardek("info --json " + Quote(tak.path)) + " | " + Quote(VARDEK_PYTHON3) +
                                 " -c " + Quote(script));
    ASSERT_EQ(j.exitCode, 0) << c.name << j.err;
    std::string probe = Ffprobe("stream=bits_per_raw_sample,sample_rate,channels,duration_ts", tak.path);
    size_t bytes = ReadBytes(tak.path).size();
    // substr drops ffprobe's trailing newline before the size and the flags are appended.
    EXPECT_EQ(Text(j.out), probe.substr(0, probe.size() - 1) + " " + std::to_string(bytes) + " " +
                               (c.md5 ? "True " : "False ") + "True\n")
        << c.name;
  }
}

TEST(CliInfo, SeveralFilesGiveOneBlockEachAndFailIfAnyFails) {
  TakFile a = WriteTak("many-a", "seconds=1,rate=44100,channels=2,bits=16,seed=5");
  TakFile b = WriteTak("many-b", "seconds=1,rate=22050,channels=1,bits=16,seed=6");
  std::string missing = TestPath("many-missing.tak");
  CommandResult all = RunCommand(Vardek("info " + Quote(a.path) + " " + Quote(b.path)));
  EXPECT_EQ(all.exitCode, 0) << all.err;
  std::string text = Text(all.out);
  // The newline before the second "file:" line shows the blocks are separated.
  size_t first = text.find("file:       " + a.path + "\n"), second = text.find("\nfile:       " + b.path + "\n");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(second, std::string::npos) << text;
  // The search starts from b's block, so the 22050 Hz line is shown to belong to b.
  EXPECT_TRUE(Has(text.substr(second), "22050 Hz, 1 channel\n")) << text;

  CommandResult some = RunCommand(Vardek("info --json " + Quote(a.path) + " " + Quote(missing) + " " + Quote(b.path)));
  EXPECT_EQ(some.exitCode, 1);
  EXPECT_TRUE(Has(some.err, "cannot open " + missing)) << some.err;
  // One JSON object per line and file. A failed file gives an object with no sample_rate and an
  // "error" whose first 11 characters are "cannot open".
  std::string script =
      "import json,sys\n"
      "for line in sys.stdin: d=json.loads(line); print(d.get('sample_rate'), d.get('error', '')[:11])";
  CommandResult lines = RunCommand(Vardek("info --json " + Quote(a.path) + " " + Quote(missing) + " " +
                                          Quote(b.path)) + " | " + Quote(VARDEK_PYTHON3) + " -c " + Quote(script));
  // b is still reported after the missing file fails.
  EXPECT_EQ(Text(lines.out), "44100 \nNone cannot open\n22050 \n");
}

/* ---- standard input ---- */

/* The host marks a front-to-back-only file as one the plug-in must refuse,
 * and the plug-in does: so "-" is read whole and served seekable. */
TEST(CliStdin, ThePlugInRefusesAnUnseekableFileSoStandardInputIsReadWhole) {
  ASSERT_NE(LoadRealPlugin(), 0u);
  Bytes demo = ReadBytes(VARDEK_DEMO_TAK);
  struct Reader {
    const Bytes *bytes;
    size_t at = 0;
  } reader{&demo};
  // Close does nothing, length is the whole buffer, each read copies as much as remains, and every
  // seek fails.
  HostFileProcs procs = {
      [](void *) {}, [](void *u) { return uint64_t(static_cast<Reader *>(u)->bytes->size()); },
      [](void *buffer, uint32_t length, void *u) {
        auto *r = static_cast<Reader *>(u);
        uint32_t n = uint32_t(std::min<size_t>(length, r->bytes->size() - r->at));
        std::memcpy(buffer, r->bytes->data() + r->at, n);
        r->at += n;
        return n;
      },
      [](uint64_t, void *) { return HostBool(0); }};
  // Per the comment above, NOBUFFER with BLOCK marks the file front-to-back only, so the plug-in
  // must refuse it.
  EXPECT_EQ(BASS_StreamCreateFileUser(HOST_FILE_SYSTEM_NOBUFFER, BASS_STREAM_BLOCK | BASS_STREAM_DECODE, &procs,
                                      &reader),
            0u);
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_FILEFORM);

  // Reference: the top 16 bits of each 32-bit sample ffmpeg decodes.
  Bytes reference = TopSixteen(FfmpegS32(VARDEK_DEMO_TAK));
  // Piped input must decode the same whether opened by default or with --open memory.
  for (const char *way : {"", " --open memory"}) {
    CommandResult piped = RunCommand("cat " + Quote(VARDEK_DEMO_TAK) + " | " + Vardek("decode - --raw -o -" + std::string(way)));
    EXPECT_EQ(piped.exitCode, 0) << way << piped.err;
    EXPECT_TRUE(piped.out == reference) << way;
  }
  CommandResult info = RunCommand(Vardek("info -") + " < " + Quote(VARDEK_DEMO_TAK));
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_TRUE(Has(Text(info.out), "file:       -\n")) << Text(info.out);
  EXPECT_TRUE(Has(Text(info.out), "size:       " + std::to_string(demo.size()) + " bytes")) << Text(info.out);
  // Empty standard input is named as such rather than reported as a format error.
  CommandResult empty = RunCommand(Vardek("info -") + " < /dev/null");
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_TRUE(Has(empty.err, "standard input is empty")) << empty.err;
}

/* ---- decode: 24-bit output and the tags in LIST/INFO ---- */

TEST(CliDecode, TwentyFourBitOutputIsTheSourceBitForBit) {
  TakFile six = WriteTak("deep", "seconds=1,rate=48000,channels=6,bits=24,kind=extremes,seed=7");
  TakFile shallow = WriteTak("shallow", "seconds=1,rate=44100,channels=2,bits=16,seed=8");
  struct { const TakFile *tak; const char *option; } cases[] = {
      {&six, "--bits 24"}, {&six, "--format s24"}, {&shallow, "--bits 24"}};
  for (const auto &c : cases) {
    std::string out = TestPath("deep.wav");
    CommandResult r = RunCommand(Vardek("decode " + Quote(c.tak->path) + " " + c.option + " -f -o " + Quote(out)));
    ASSERT_EQ(r.exitCode, 0) << c.option << r.err;
    EXPECT_TRUE(Has(r.err, "24-bit PCM")) << r.err;
    WavData wav = ReadWav(out);
    EXPECT_EQ(wav.bits, 24) << c.option;
    Bytes s32 = FfmpegS32(c.tak->path);
    // Each 4-byte ffmpeg sample becomes 3 bytes in the WAV.
    ASSERT_EQ(wav.data.size(), s32.size() / 4 * 3) << c.option;
    for (size_t i = 0; i < s32.size() / 4; ++i)
      ASSERT_TRUE(std::equal(&s32[4 * i + 1], &s32[4 * i + 4], &wav.data[3 * i])) << c.option << " sample " << i;
    EXPECT_EQ(Ffprobe("stream=codec_name", out), "pcm_s24le\n");
  }
}

TEST(CliDecode, TheWavCarriesTheTagsAsFfprobeReadsThem) {
  TakFile tagged = WriteTak("tagged", "seconds=0.2,rate=44100,channels=2,bits=16,seed=9",
                            "--tag TITLE=Upper --tag artist=lower --tag Genre=Jazz --tag Year=1999 "
                            "--tag Track=4/12 --tag Album=Ä --tag Comment=odd --binary-tag Cover=@" +
                                Quote(VARDEK_DEMO_TAK));
  std::string out = TestPath("tagged.wav");
  ASSERT_EQ(RunCommand(Vardek("decode -q " + Quote(tagged.path) + " -o " + Quote(out))).exitCode, 0);
  // The key case in the tags differs from ffprobe's names. Year is read back as date, and the
  // values come in ffprobe's output order, not the order asked for.
  EXPECT_EQ(Ffprobe("format_tags=title,artist,album,date,comment,track,genre", out),
            "lower,odd,1999,Jazz,Upper,Ä,4/12\n");
  EXPECT_EQ(Ffprobe("format_tags=encoder", out), std::string("vardek ") + VARDEK_PROJECT_VERSION + "\n");
  WavData wav = ReadWav(out);
  EXPECT_TRUE(wav.data == TopSixteen(FfmpegS32(tagged.path)));
  std::string raw = TestPath("tagged.raw");
  ASSERT_EQ(RunCommand(Vardek("decode -q --raw " + Quote(tagged.path) + " -o " + Quote(raw))).exitCode, 0);
  // The raw output must equal the WAV's data chunk, with no tag chunk mixed in.
  EXPECT_TRUE(ReadBytes(raw) == wav.data) << "--raw carries no chunk";
}

/* ---- help, version, quiet, "--" ---- */

TEST(CliConventions, EachCommandHasItsOwnHelp) {
  const struct { const char *args; const char *first; } cases[] = {
      {"info --help", "usage: vardek info FILE..."}, {"help info", "usage: vardek info FILE..."},
      {"decode -h", "usage: vardek decode FILE"},    {"decode x.tak --help", "usage: vardek decode FILE"},
      {"tags --help", "usage: vardek tags FILE"},
  };
  for (const auto &c : cases) {
    CommandResult r = RunCommand(Vardek(c.args));
    EXPECT_EQ(r.exitCode, 0) << c.args;
    std::string out = Text(r.out);
    // rfind(x, 0) == 0 is a prefix test.
    EXPECT_EQ(out.rfind(c.first, 0), 0u) << c.args << ": " << out;
    // No second "usage:" may appear after the first character.
    EXPECT_EQ(out.find("usage:", 1), std::string::npos) << c.args << ": one command's usage only";
  }
}

TEST(CliConventions, VersionQuietAndTheEndOfOptions) {
  for (const char *flag : {"--version", "-V"}) {
    CommandResult r = RunCommand(Vardek(flag));
    EXPECT_EQ(r.exitCode, 0);
    // Only the prefix is checked, up to the host library's 2.4 minor version.
    EXPECT_EQ(Text(r.out).rfind(std::string("vardek ") + VARDEK_PROJECT_VERSION + " (host library 2.4.", 0), 0u)
        << Text(r.out);
  }
  std::string out = TestPath("quiet.wav");
  CommandResult loud = RunCommand(Vardek("decode " + Quote(VARDEK_DEMO_TAK) + " -o " + Quote(out)));
  // Writes the same path as the first run, with -f, and must print nothing at all on standard
  // error.
  CommandResult quiet = RunCommand(Vardek("decode --quiet -f " + Quote(VARDEK_DEMO_TAK) + " -o " + Quote(out)));
  EXPECT_TRUE(Has(loud.err, "vardek: wrote")) << loud.err;
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");

  /* A file whose name looks like an option. */
  WriteBytes(TestPath("-q.tak"), ReadBytes(VARDEK_DEMO_TAK));
  // "--" ends the options, so "-q.tak" is taken as a file name.
  CommandResult dashed = RunCommand("cd " + Quote(TestDir()) + " && " + Vardek("info -- -q.tak"));
  EXPECT_EQ(dashed.exitCode, 0) << dashed.err;
  EXPECT_TRUE(Has(Text(dashed.out), "file:       -q.tak\n"));
  CommandResult unended = RunCommand("cd " + Quote(TestDir()) + " && " + Vardek("info -q.tak"));
  // Without "--", -q.tak is parsed as an option, which is a usage error (exit 2).
  EXPECT_EQ(unended.exitCode, 2);
}
}  // namespace
