/* The takwrite command: its help names every option, WAV input of each kind
 * round-trips through ffmpeg, --synth is deterministic and matches the
 * library, tags given on the command line are readable by ffprobe in order,
 * bad input or options fail with a message and a non-zero exit, "-" is
 * standard input and output, and the build's demo.tak is what `make run`
 * expects. (Where outputs may be written is tested with vardek's in the
 * integration suite.) */
#include <gtest/gtest.h>

#include <fstream>

#include "tak_writer.h"
#include "command.h"
#include "case_name.h"

namespace {

// The arguments are appended unquoted, so callers quote paths with Quote themselves, and shell
// syntax in args such as redirection reaches RunCommand unchanged, as the standard input rows
// below need.
std::string TakwriteCmd(const std::string &args) { return std::string(TAKWRITE_EXE) + " " + args; }

// With -v error, ffmpeg writes to standard error only when something fails, and -err_detect
// crccheck turns a CRC mismatch into such a failure. Callers can therefore require err to be ""
// and read raw samples of the given format from standard output; -nostdin keeps ffmpeg off the
// test's input.
std::string FfmpegDecode(const std::string &path, const char *format) {
  return std::string(TAKWRITE_FFMPEG) + " -nostdin -v error -err_detect crccheck -i " + Quote(path) +
         " -f " + format + " -";
}

TEST(TakwriteCli, HelpExplainsEveryOption) {
  CommandResult r = RunCommand(TakwriteCmd("--help"));
  ASSERT_EQ(r.exitCode, 0);
  std::string help(r.out.begin(), r.out.end());
  // Each entry is a substring search, so "-o, --output" needs the short and long forms listed
  // together, and the two "- ..." phrases need the help to say what "-" means for input and
  // output.
  for (const char *option : {"--synth", "-o, --output", "--wav-out", "--stats", "--frame-size",
                             "--predictor", "--no-decorrelation", "--no-partitions", "--info-every",
                             "--no-md5", "--no-last-frame-block", "--tag", "--binary-tag",
                             "--ape-header", "--id3v1", "--broken-ape-footer", "-h, --help",
                             "-f, --force", "- reads standard input", "- writes standard output"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  // These are the footer damage names: all but "truncated" are the row names of the
  // TakwriteBrokenFooter table in the tag layout test, and the help must list each.
  for (const char *kind : {"preamble", "version", "size-zero", "size-small", "size-huge",
                           "size-max-ok", "size-past-file", "count-high", "truncated"})
    EXPECT_NE(help.find(kind), std::string::npos) << kind;
}

/* Run bare, the command shows how to call it (as an error: nothing was
 * written); --version names the project's version. */
TEST(TakwriteCli, NoArgumentsPrintsTheUsageAndVersionTheProjectVersion) {
  CommandResult bare = RunCommand(TakwriteCmd(""));
  // Exit 2 is also what the command-line mistakes in the bad input table give, and nothing may
  // reach standard output.
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_TRUE(bare.out.empty());
  // rfind from position 0 can only match at the start, so standard error must begin with the usage
  // line.
  EXPECT_EQ(bare.err.rfind("usage: takwrite IN.wav|- -o OUT.tak|-", 0), 0u) << bare.err;
  for (const char *flag : {"--version", "-V"}) {
    CommandResult version = RunCommand(TakwriteCmd(flag));
    EXPECT_EQ(version.exitCode, 0) << flag;
    // All of standard output is compared, trailing newline included, so any extra text fails.
    EXPECT_EQ(std::string(version.out.begin(), version.out.end()),
              std::string("takwrite ") + VARDEK_PROJECT_VERSION + "\n") << flag;
  }
}

/* "-" as input reads standard input and as output writes standard output:
 * the same TAK bytes as from and to files, and no file named "-". */
TEST(TakwriteCli, DashIsStandardInputAndOutput) {
  // One run writes the reference TAK and, through --wav-out, a WAV of the very PCM it encoded, so
  // the rows below can start from either.
  std::string wav = TestPath("dash.wav"), tak = TestPath("dash.tak");
  ASSERT_EQ(RunCommand(TakwriteCmd("-f --synth seconds=1 -o " + Quote(tak) + " --wav-out " + Quote(wav)))
                .exitCode, 0);
  std::vector<uint8_t> fromFiles = ReadBytes(tak);
  ASSERT_FALSE(fromFiles.empty());
  // File in, shell-redirected standard input, and a fresh --synth run. The last matches the
  // reference only because --synth is deterministic, which
  // SynthIsDeterministicAndMatchesTheLibrary checks on its own.
  const std::string rows[] = {
      Quote(wav) + " -o -",
      "- -o - < " + Quote(wav),
      "--stats --synth seconds=1 -o -", /* the statistics go to standard error then */
  };
  for (const std::string &args : rows) {
    // Running inside the test directory means a file wrongly named "-" would land there, where the
    // check after the loop looks for it.
    CommandResult r = RunCommand("cd " + Quote(TestPath("")) + " && " + TakwriteCmd(args));
    EXPECT_EQ(r.exitCode, 0) << args << ": " << r.err;
    // Standard output must be byte for byte the file written earlier; for the --stats row this
    // also shows the statistics stay off standard output.
    EXPECT_EQ(r.out, fromFiles) << args;
  }
  EXPECT_FALSE(std::ifstream(TestPath("-")).good());
  // A pipe gives input that cannot be seeked or sized in advance, unlike the redirected file in
  // the rows above.
  CommandResult piped = RunCommand("cat " + Quote(wav) + " | " + TakwriteCmd("- -f -o " + Quote(tak)));
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(ReadBytes(tak), fromFiles);
}

/* A WAVE_FORMAT_EXTENSIBLE header around the same PCM, with a LIST chunk
 * before "data" that the reader must skip. */
std::vector<uint8_t> ExtensibleWav(const takwrite::PcmFormat &f, const std::vector<uint8_t> &pcm) {
  // The slicing below relies on MakeWav's plain header keeping its 16-byte fmt body at offsets 20
  // to 35 and starting the data chunk header at 36.
  std::vector<uint8_t> plain = takwrite::MakeWav(f, pcm.data(), pcm.size());
  std::vector<uint8_t> fmt(plain.begin() + 20, plain.begin() + 36);
  // The first two bytes of the fmt body are the little-endian format tag, set here to 0xFFFE;
  // rate, channels and block layout stay as in the plain header.
  fmt[0] = 0xFE;
  fmt[1] = 0xFF;
  // 24 bytes: a 2-byte length of 22 for the rest, with f.bits in the third byte and the remaining
  // fields as fixed bytes.
  std::vector<uint8_t> ext{22, 0, static_cast<uint8_t>(f.bits), 0, 0, 0, 0, 0, 1, 0, 0, 0,
                           0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  fmt.insert(fmt.end(), ext.begin(), ext.end());
  // 40 is the new fmt chunk size, the 16 plain bytes plus the 24-byte extension; the RIFF size is
  // left 0 and filled in at the end.
  std::vector<uint8_t> out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 40, 0, 0, 0};
  out.insert(out.end(), fmt.begin(), fmt.end());
  // A 3-byte LIST chunk followed by one pad byte, since RIFF pads odd chunks to even length, so
  // the reader must honour both size and padding to find "data".
  out.insert(out.end(), {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
  // Everything from the data chunk header on is copied unchanged, so the PCM and its length field
  // match the plain file.
  out.insert(out.end(), plain.begin() + 36, plain.end());
  // The RIFF size counts all bytes after its own 8-byte header, stored little-endian one byte per
  // shift.
  uint32_t riff = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i)
    out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return out;
}

struct WavCase {
  const char *name;
  uint16_t bits;
  uint16_t channels;
  bool extensible;
  // Raw output format asked of ffmpeg, matching the expected bytes after the 24-bit widening in
  // the test.
  const char *FfmpegFormat;
};

/* Test names carry the row; print only its name in failures. */
void PrintTo(const WavCase &row, std::ostream *os) { *os << row.name; }

class TakwriteWavInput : public testing::TestWithParam<WavCase> {};

TEST_P(TakwriteWavInput, RoundTripsThroughTheCommand) {
  const WavCase &c = GetParam();
  takwrite::SynthSpec spec;
  // 9000 samples per channel at 48 kHz from the library's synthesizer, so the expected PCM is
  // known exactly.
  spec.format = {48000, c.channels, c.bits};
  spec.samples = 9000;
  std::vector<uint8_t> pcm = takwrite::Synthesize(spec);
  // Files are named after the row, so the four cases never share a path.
  std::string wav = TestPath(std::string(c.name) + ".wav"), tak = TestPath(std::string(c.name) + ".tak");
  WriteBytes(wav, c.extensible ? ExtensibleWav(spec.format, pcm) : takwrite::MakeWav(spec.format, pcm.data(), pcm.size()));
  CommandResult enc = RunCommand(TakwriteCmd(Quote(wav) + " -o " + Quote(tak)));
  ASSERT_EQ(enc.exitCode, 0) << enc.err;
  CommandResult dec = RunCommand(FfmpegDecode(tak, c.FfmpegFormat));
  // An empty standard error means ffmpeg reported no CRC mismatch or other error.
  EXPECT_EQ(dec.err, "");
  // ffmpeg gives 24-bit audio as s32le, so each 3-byte sample gets a zero low byte in front: bytes
  // 11 22 33 become 00 11 22 33.
  if (c.bits == 24) {
    std::vector<uint8_t> wide;
    for (size_t i = 0; i < pcm.size(); i += 3)
      wide.insert(wide.end(), {0, pcm[i], pcm[i + 1], pcm[i + 2]});
    pcm = wide;
  }
  // EXPECT_TRUE with == keeps a failure from printing both buffers in full.
  EXPECT_TRUE(dec.out == pcm);
}

// The rows cover 8, 16 and 24 bits, one to six channels and both header kinds; 8-bit WAV samples
// are unsigned, hence u8.
INSTANTIATE_TEST_SUITE_P(Kinds, TakwriteWavInput,
                         testing::Values(WavCase{"u8_mono", 8, 1, false, "u8"},
                                         WavCase{"s16_stereo_extensible", 16, 2, true, "s16le"},
                                         WavCase{"s24_six_channels", 24, 6, false, "s32le"},
                                         WavCase{"s24_three_extensible", 24, 3, true, "s32le"}),
                         CaseName());

TEST(TakwriteCli, SynthIsDeterministicAndMatchesTheLibrary) {
  const std::string spec = "seconds=0.5,rate=22050,channels=2,bits=16,kind=music,seed=5,noise=0.01";
  std::string a = TestPath("synth-a.tak"), b = TestPath("synth-b.tak"), wav = TestPath("synth.wav");
  ASSERT_EQ(RunCommand(TakwriteCmd("--synth " + spec + " -o " + Quote(a) + " --wav-out " + Quote(wav))).exitCode, 0);
  ASSERT_EQ(RunCommand(TakwriteCmd("--synth " + spec + " -o " + Quote(b))).exitCode, 0);
  // Two separate runs of the same spec must give identical TAK bytes.
  EXPECT_EQ(ReadBytes(a), ReadBytes(b));

  takwrite::SynthSpec parsed;
  std::string error;
  ASSERT_TRUE(takwrite::ParseSynthSpec(spec, parsed, error)) << error;
  // 0.5 seconds at 22050 Hz is 11025 samples per channel.
  EXPECT_EQ(parsed.samples, 11025u);
  std::vector<uint8_t> pcm = takwrite::Synthesize(parsed);
  // The command's WAV must equal the library's synthesis of the parsed spec, so the command and
  // ParseSynthSpec plus Synthesize agree on every item.
  EXPECT_EQ(ReadBytes(wav), takwrite::MakeWav(parsed.format, pcm.data(), pcm.size()));

  parsed.seed = 6;
  // Another seed must change the samples, so the equalities above do not come from output that
  // ignores the seed.
  EXPECT_NE(takwrite::Synthesize(parsed), pcm);
}

TEST(TakwriteCli, TagsAreReadableInOrder) {
  std::string tak = TestPath("tags.tak"), blob = TestPath("blob.bin");
  // The blob holds a zero and a 0xFF byte, so a value cut at a NUL or handled as text would show
  // in the final check.
  WriteBytes(blob, {0, 1, 2, 0xFF});
  // The Title value is quoted for the shell because of its space. The order Title, Blob, Artist is
  // what the byte check below expects, and --ape-header puts its header at the front, leaving
  // items then footer at the end of the file.
  CommandResult enc = RunCommand(TakwriteCmd("--synth samples=5000 -o " + Quote(tak) +
                                         " --tag 'Title=Erste Stücke' --binary-tag Blob=@" + Quote(blob) +
                                         " --tag Artist=Someone --ape-header"));
  ASSERT_EQ(enc.exitCode, 0) << enc.err;
  // ffprobe prints each matching tag as TAG:key=value on its own line, with the key as stored.
  CommandResult probe = RunCommand(std::string(TAKWRITE_FFPROBE) +
                              " -v error -show_entries format_tags=title,artist -of default=noprint_wrappers=1 " +
                              Quote(tak));
  std::string text(probe.out.begin(), probe.out.end());
  EXPECT_NE(text.find("TAG:Title=Erste Stücke"), std::string::npos) << text;
  EXPECT_NE(text.find("TAG:Artist=Someone"), std::string::npos) << text;

  std::vector<uint8_t> file = ReadBytes(tak);
  // Each item is 4 size bytes, 4 flag bytes, key, NUL and value: 27 + 17 + 22 = 66 bytes, plus the
  // 32-byte footer makes 98. The last 90 bytes therefore start right at the "Title" key and hold
  // all three keys.
  std::string body(file.end() - 90, file.end());
  size_t title = body.find("Title"), blobKey = body.find("Blob"), artist = body.find("Artist");
  ASSERT_NE(blobKey, std::string::npos);
  EXPECT_LT(title, blobKey);
  EXPECT_LT(blobKey, artist);
  // Adding 5 skips "Blob" and its NUL, landing on the four bytes read from the file.
  EXPECT_EQ(body.substr(blobKey + 5, 4), std::string("\0\1\2\xFF", 4));
}

TEST(TakwriteDemo, IsEightSecondsOfTaggedStereoMusic) {
  CommandResult probe = RunCommand(std::string(TAKWRITE_FFPROBE) +
                              " -v error -show_entries stream=sample_rate,channels,duration_ts:format_tags"
                              " -of default=noprint_wrappers=1 " + Quote(TAKWRITE_DEMO));
  ASSERT_EQ(probe.exitCode, 0) << probe.err;
  std::string text(probe.out.begin(), probe.out.end());
  // Each line ends in "\n", so a value must match whole rather than as a prefix. The Album literal
  // is split after each hex escape because the following b and c would otherwise be read as more
  // hex digits, and 352800 is eight seconds at 44100 Hz.
  for (const char *line : {"sample_rate=44100\n", "channels=2\n", "duration_ts=352800\n",
                           "TAG:Title=Demo Tune\n", "TAG:Artist=vardek\n",
                           "TAG:Album=\xC3\x9C" "bungsst\xC3\xBC" "cke f\xC3\xBCr Ohr\n",
                           "TAG:Year=2024\n", "TAG:Comment=Synthesized by takwrite\n", "TAG:Track=1\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " not in\n" << text;
  CommandResult dec = RunCommand(FfmpegDecode(TAKWRITE_DEMO, "s16le"));
  EXPECT_EQ(dec.err, "");
  // Stereo s16le takes 4 bytes per sample frame, so the decode is 352800 × 4 bytes.
  EXPECT_EQ(dec.out.size(), 352800u * 4);
}

struct BadRun {
  const char *name;
  std::string args;
  // In the table, 2 marks command-line mistakes and 1 marks bad synth specs, rates, frame sizes
  // and input files.
  int exitCode;
  // Substring that standard error must contain.
  const char *message;
};

/* Test names carry the row; print only its name in failures. */
void PrintTo(const BadRun &row, std::ostream *os) { *os << row.name; }

class TakwriteBadInput : public testing::TestWithParam<BadRun> {};

TEST_P(TakwriteBadInput, FailsWithAMessage) {
  const BadRun &b = GetParam();
  std::string out = TestPath("bad.tak");
  std::string args = b.args;
  // Every OUT placeholder becomes the quoted output path; the search restarts from the beginning
  // after each replacement.
  for (size_t at; (at = args.find("OUT")) != std::string::npos;)
    args.replace(at, 3, Quote(out));
  // NOTWAV becomes a 12-byte file that opens like RIFF but names "AVI " as its form type; it is
  // written only for rows that use the placeholder.
  for (size_t at; (at = args.find("NOTWAV")) != std::string::npos;) {
    WriteBytes(TestPath("not.wav"), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '});
    args.replace(at, 6, Quote(TestPath("not.wav")));
  }
  CommandResult r = RunCommand(TakwriteCmd(args));
  EXPECT_EQ(r.exitCode, b.exitCode);
  EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TakwriteBadInput,
    testing::Values(BadRun{"no_output", "--synth seconds=1", 2, "no output file"},
                    BadRun{"no_input", "-o OUT", 2, "either an input"},
                    BadRun{"both_inputs", "x.wav --synth seconds=1 -o OUT", 2, "either an input"},
                    BadRun{"unknown_option", "--synth seconds=1 -o OUT --fast", 2, "unknown option"},
                    BadRun{"missing_value", "--synth seconds=1 -o OUT --tag", 2, "needs a value"},
                    BadRun{"bad_frame_size", "--synth seconds=1 -o OUT --frame-size 300", 2, "frame size"},
                    BadRun{"bad_predictor", "--synth seconds=1 -o OUT --predictor 4", 2, "predictor"},
                    BadRun{"bad_tag", "--synth seconds=1 -o OUT --tag NoEquals", 2, "Key=Value"},
                    BadRun{"bad_binary_tag", "--synth seconds=1 -o OUT --binary-tag K=file", 2, "Key=@FILE"},
                    BadRun{"bad_damage", "--synth seconds=1 -o OUT --broken-ape-footer x", 2, "footer damage"},
                    BadRun{"bad_spec", "--synth kind=opera -o OUT", 1, "bad synth item"},
                    BadRun{"rate_too_low", "--synth seconds=1,rate=5000 -o OUT", 1, "sample rate"},
                    BadRun{"frame_size_not_allowed", "--synth seconds=1,rate=8000 -o OUT --frame-size 4096", 1,
                           "not allowed"},
                    BadRun{"missing_wav", "no-such-file.wav -o OUT", 1,
                           "cannot open no-such-file.wav: No such file or directory"},
                    BadRun{"not_wave", "NOTWAV -o OUT", 1, "not a RIFF/WAVE"}),
    CaseName());

} // namespace
