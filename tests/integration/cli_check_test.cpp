/* `vardek test`, the early-end report of `vardek decode`, and the command
 * line's other promises, on real files: damaged metadata, damaged frames,
 * files cut short, files without an MD5, a loopback server that dies
 * mid-transfer, invalid UTF-8 in tags and names (read back with python3's
 * json module), time values, options given to the wrong command, missing
 * tags, directories and unsupported URLs. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "integration_support.h"

namespace {
namespace fs = std::filesystem;

// Plain substring test, used on both Text(r.out) and standard error; an empty part always matches,
// since find("") returns 0.
bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

/* A copy of `from` with `edit` applied to its bytes. */
std::string Edited(const std::string &name, const std::string &from, const std::function<void(Bytes &)> &edit) {
  // The source file is only read. The edit applies to an in-memory copy, and only the copy at
  // TestPath(name) carries it, so several tests can damage the same demo file independently.
  Bytes bytes = ReadBytes(from);
  edit(bytes);
  std::string path = TestPath(name);
  WriteBytes(path, bytes);
  return path;
}

/* Offset of the last CRC byte of the first metadata block (STREAMINFO). */
size_t StreamInfoCrcByte(const Bytes &tak) {
  // Bytes 5 to 7 are read as a little-endian 24-bit block length, and the block's contents start
  // at offset 8, so the last contents byte sits at 8 + size - 1; if those bytes are 0x26 0x00
  // 0x00, the result is 45.
  size_t size = tak[5] | tak[6] << 8 | tak[7] << 16;
  return 8 + size - 1;
}

// Brings `demo` (a TAK path) and `reference` (its decoded PCM, which these tests treat as 4 bytes
// per sample frame at 44100 Hz) from DemoSuite.
class CliCheck : public DemoSuite {};

// `files` is called only when the run executes, so its lambdas can capture the local paths by
// reference; `lines` are checked as substrings in any order.
struct TestRun {
  const char *name;
  std::function<std::string()> files; /* the FILE arguments, quoted */
  int exitCode;
  std::vector<std::string> lines; /* each must appear in standard output */
};

TEST_F(CliCheck, TestReportsEachKindOfDamageAndPassesOnlyCleanFiles) {
  // Number of sample frames in the reference, taking 4 bytes per frame; an 8 s reference at 44100
  // Hz holds 1411200 bytes, which gives "352800". Each report line below names that count.
  const std::string frames = std::to_string(reference->size() / 4);
  std::string noMd5 = WriteTak("check-nomd5", "seconds=1,rate=44100,channels=2,bits=16", "--no-md5").path;
  std::string eight = WriteTak("check-8", "seconds=1,rate=22050,channels=1,bits=8").path;
  std::string wide = WriteTak("check-24", "seconds=1,rate=48000,channels=2,bits=24").path;
  // Flipping every bit of the block's last byte leaves the audio untouched, but the block then
  // fails its CRC; the expected report says the stream information is taken from the first frame
  // instead.
  std::string info = Edited("check-info.tak", demo, [](Bytes &b) { b[StreamInfoCrcByte(b)] ^= 0xFF; });
  // XOR into the middle of the file lands in frame data, so the run expects both a frame CRC
  // failure and an MD5 mismatch: two problems.
  std::string frame = Edited("check-frame.tak", demo, [](Bytes &b) { b[b.size() / 2] ^= 0x55; });
  // Keeps the first 60 % of the bytes, so the header still states 8 s while the data stops early.
  std::string cut = Edited("check-cut.tak", demo, [](Bytes &b) { b.resize(b.size() * 6 / 10); });
  // A directory whose name ends in .tak, used below to show that the name alone is not enough to
  // be tested.
  fs::create_directories(TestPath("check-dir.tak"));
  // The threaded rows must give the same report as the single-threaded ones, and a clean file next
  // to a damaged one still makes the whole call exit 1.
  const TestRun runs[] = {
      {"clean", [&] { return Quote(demo); }, 0, {demo + ": ok (" + frames + " samples, 8.000 s, MD5 matches)"}},
      {"no MD5", [&] { return Quote(noMd5); }, 0, {noMd5 + ": ok (44100 samples, 1.000 s, no stored MD5)"}},
      {"8 and 24 bits", [&] { return Quote(eight) + " " + Quote(wide); }, 0,
       {eight + ": ok (22050 samples, 1.000 s, MD5 matches)", wide + ": ok (48000 samples, 1.000 s, MD5 matches)"}},
      {"damaged STREAMINFO", [&] { return Quote(info); }, 1,
       {info + ": metadata block of type 1 fails its CRC (stream information taken from the first frame)",
        info + ": FAILED (1 problem)"}},
      {"damaged frame", [&] { return Quote(frame); }, 1,
       {": data CRC failed", frame + ": MD5 of the decoded audio differs from the stored MD5",
        frame + ": FAILED (2 problems)"}},
      {"damaged frame, decoded on three threads", [&] { return Quote(frame) + " --threads 3"; }, 1,
       {": data CRC failed", frame + ": MD5 of the decoded audio differs from the stored MD5",
        frame + ": FAILED (2 problems)"}},
      {"clean, decoded on two threads", [&] { return Quote(demo) + " --threads 2"; }, 0,
       {demo + ": ok (" + frames + " samples, 8.000 s, MD5 matches)"}},
      {"cut short", [&] { return Quote(cut); }, 1, {cut + ": truncated: " + frames + " samples stated (8.000 s), the data holds "}},
      {"clean and damaged", [&] { return Quote(demo) + " " + Quote(frame); }, 1,
       {demo + ": ok", frame + ": FAILED"}},
      {"not TAK", [&] { return Quote(TestPath("check-8.pcm.wav")); }, 1,
       {"FAILED (not a TAK file the decoder library can read)"}},
  };
  // The exit code is 0 only when every FILE argument passes; each expected line must appear
  // somewhere in standard output.
  for (const TestRun &run : runs) {
    CommandResult r = RunCommand(Vardek("test " + run.files()));
    EXPECT_EQ(r.exitCode, run.exitCode) << run.name << "\n" << Text(r.out) << r.err;
    for (const std::string &line : run.lines)
      EXPECT_TRUE(Has(Text(r.out), line)) << run.name << ": no \"" << line << "\" in\n" << Text(r.out);
  }
  // Created now but checked only after the loop. Nothing ever opens it for writing, so a reader
  // that waited would block.
  mkfifo(TestPath("check-fifo.tak").c_str(), 0644);
  const std::pair<const char *, const char *> unreadable[] = {
      {"check-dir.tak", "Is a directory"},
      {"check-missing.tak", "No such file or directory"},
      {"http://127.0.0.1:1/x.tak", "only local files can be tested"},
  };
  for (const auto &[name, message] : unreadable) {
    // Names containing ':' are URLs and are passed as they stand; any other name is made a path in
    // the test directory.
    std::string file = std::strchr(name, ':') ? name : TestPath(name);
    CommandResult r = RunCommand(Vardek("test " + Quote(file)));
    EXPECT_EQ(r.exitCode, 1) << name;
    EXPECT_TRUE(Has(r.err, message)) << name << ": " << r.err;
  }
  /* a FIFO nobody writes to: refused at once, not waited on */
  CommandResult fifo = RunCommand("timeout 20 " + Vardek("test " + Quote(TestPath("check-fifo.tak"))));
  // `timeout` would exit with 124 if the command hung, so exit code 1 shows the FIFO was refused
  // without waiting.
  EXPECT_EQ(fifo.exitCode, 1);
  EXPECT_TRUE(Has(fifo.err, "Not a regular file")) << fifo.err;
}

/* The damaged frame's reported samples cover exactly where the decode
 * differs from ffmpeg's (which stops at the frame). */
TEST_F(CliCheck, TestNamesTheSamplesOfADamagedFrame) {
  // Damage at one third of the file instead of one half, so a different frame from check-frame.tak
  // is hit.
  std::string frame = Edited("check-range.tak", demo, [](Bytes &b) { b[b.size() / 3] ^= 0x55; });
  CommandResult r = RunCommand(Vardek("test " + Quote(frame)));
  long long first = -1, last = -1;
  std::string out = Text(r.out);
  size_t where = out.find("damaged frame: samples ");
  ASSERT_NE(where, std::string::npos) << out;
  // The reported range is read as inclusive first and last sample numbers.
  ASSERT_EQ(std::sscanf(out.c_str() + where, "damaged frame: samples %lld to %lld", &first, &last), 2) << out;
  CommandResult decoded = RunCommand(Vardek("decode --raw " + Quote(frame) + " -o -"));
  // The decode must still produce full-length output, so a differing sample can be located by its
  // index.
  ASSERT_EQ(decoded.out.size(), reference->size());
  long long firstDiff = -1, lastDiff = -1;
  // Compares one 4-byte frame at a time and keeps the first and last frame index that differ from
  // the reference.
  for (size_t i = 0; i < reference->size(); i += 4)
    if (std::memcmp(&decoded.out[i], &(*reference)[i], 4) != 0) {
      if (firstDiff < 0) firstDiff = (long long)(i / 4);
      lastDiff = (long long)(i / 4);
    }
  // Every differing sample must lie inside the reported range.
  EXPECT_GE(firstDiff, first);
  EXPECT_LE(lastDiff, last);
  // Fails as well when nothing differs, since -1 is not greater than -1.
  EXPECT_GT(lastDiff, firstDiff);
}

TEST_F(CliCheck, ADamagedStreamInfoBlockStillDecodesBitExactly) {
  std::string info = Edited("bitexact-info.tak", demo, [](Bytes &b) { b[StreamInfoCrcByte(b)] ^= 0xFF; });
  std::string out = TestPath("bitexact-info.wav");
  // All three open paths must tolerate the bad CRC. Each pass reuses the same output path.
  for (const char *way : {"file", "memory", "user"}) {
    CommandResult r = RunCommand(Vardek("decode -f --open " + std::string(way) + " " + Quote(info) + " -o " + Quote(out)));
    ASSERT_EQ(r.exitCode, 0) << way << ": " << r.err;
    EXPECT_TRUE(ReadWav(out).data == *reference) << way;
  }
  /* A damaged STREAMINFO block that the frames cannot vouch for (here the
   * frame's own copy is damaged too) is refused. */
  std::string both = Edited("bitexact-both.tak", info, [](Bytes &b) {
    // Starts at the byte just after STREAMINFO's last byte.
    size_t firstFrame = StreamInfoCrcByte(b) + 1;
    while (firstFrame + 4 <= b.size() && b[firstFrame] != 0) firstFrame += 4 + (b[firstFrame + 1] | b[firstFrame + 2] << 8);
    b[firstFrame + 4 + 3] ^= 0xFF; /* inside the first frame's header, past the sync word */
  });
  CommandResult r = RunCommand(Vardek("info " + Quote(both)));
  EXPECT_EQ(r.exitCode, 1);
  // The refusal is reported through the host's error code, not through a message of the tool's
  // own.
  EXPECT_TRUE(Has(r.err, "host error 41")) << r.err;
}

/* A local file cut short: decode says how far it got, and keeps the part only
 * when asked; what it keeps is the reference's beginning. */
TEST_F(CliCheck, DecodeOfAFileCutShortFailsAndSaysHowFarItGot) {
  std::string cut = Edited("early-cut.tak", demo, [](Bytes &b) { b.resize(b.size() * 6 / 10); });
  std::string out = TestPath("early-cut.wav");
  CommandResult r = RunCommand(Vardek("decode " + Quote(cut) + " -o " + Quote(out)));
  EXPECT_EQ(r.exitCode, 1);
  double reached = 0, total = 0;
  size_t where = r.err.find("input ended at ");
  ASSERT_NE(where, std::string::npos) << r.err;
  // Both the time reached and the stated total are parsed from one message.
  ASSERT_EQ(std::sscanf(r.err.c_str() + where, "input ended at %lf s of %lf s", &reached, &total), 2);
  // The total comes from the header, which still states the full 8 s.
  EXPECT_EQ(total, 8.0);
  // Keeping 60 % of the bytes must get past the first second but not reach the end.
  EXPECT_GT(reached, 1.0);
  EXPECT_LT(reached, 8.0);
  EXPECT_TRUE(Has(r.err, "(" + out + " not written)")) << r.err;
  // Without --keep-partial, no output file may remain.
  EXPECT_FALSE(FileExists(out));

  CommandResult kept = RunCommand(Vardek("decode --keep-partial " + Quote(cut) + " -o " + Quote(out)));
  EXPECT_EQ(kept.exitCode, 1);
  EXPECT_TRUE(Has(kept.err, "(partial output kept in " + out + ")")) << kept.err;
  WavData wav = ReadWav(out);
  char seconds[32];
  // The time reported must match the kept data. For example, 846720 bytes is 211680 frames, which
  // is "4.800" s at 44100 Hz.
  std::snprintf(seconds, sizeof seconds, "%.3f", double(wav.data.size() / 4) / 44100);
  EXPECT_TRUE(Has(kept.err, std::string("input ended at ") + seconds + " s of 8.000 s")) << kept.err;
  ASSERT_LT(wav.data.size(), reference->size());
  // The kept part must be an exact prefix of the reference.
  EXPECT_TRUE(std::equal(wav.data.begin(), wav.data.end(), reference->begin()));

  /* a start and duration inside the part that is there are no early end */
  CommandResult inside = RunCommand(Vardek("decode --raw --start 1 --duration 1 " + Quote(cut) + " -o -"));
  // A window lying wholly inside the data that is present succeeds. One second is 44100 frames of
  // 4 bytes, 176400 bytes.
  EXPECT_EQ(inside.exitCode, 0) << inside.err;
  EXPECT_EQ(inside.out.size(), size_t(44100 * 4));
}

TEST_F(CliCheck, AServerThatDiesMidTransferIsAFailure) {
  // The server serves the test directory, so the demo is copied there under the name the URL asks
  // for.
  fs::copy_file(demo, TestPath("served-demo.tak"), fs::copy_options::overwrite_existing);
  // `exec` makes the popen child be the Python process itself; its first output line gives its pid
  // and port.
  FILE *server = popen(("exec " + Quote(VARDEK_PYTHON3) + " " + Quote(VARDEK_RANGE_SERVER) + " " + Quote(TestDir()) +
                        " --rate 150000 --die-after 300000").c_str(), "r");
  int pid = 0, port = 0;
  ASSERT_TRUE(server && std::fscanf(server, "%d %d", &pid, &port) == 2);
  std::string out = TestPath("served-demo.wav");
  CommandResult r = RunCommand(Vardek("decode http://127.0.0.1:" + std::to_string(port) + "/served-demo.tak -o " + Quote(out)));
  // pclose waits for the server process to end.
  pclose(server);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Has(r.err, "input ended at ")) << r.err;
  // The colon after the total means a cause follows the time reached.
  EXPECT_TRUE(Has(r.err, " s of 8.000 s: ")) << r.err;
  EXPECT_FALSE(FileExists(out));
}

TEST_F(CliCheck, InfoShowsWhetherAnMd5IsStored) {
  std::string noMd5 = WriteTak("info-nomd5", "seconds=1", "--no-md5").path;
  const struct {
    std::string file;
    const char *text, *json;
  } rows[] = {{demo, "MD5:        stored\n", "True"}, {noMd5, "MD5:        none stored\n", "False"}};
  for (const auto &row : rows) {
    CommandResult text = RunCommand(Vardek("info " + Quote(row.file)));
    EXPECT_TRUE(Has(Text(text.out), row.text)) << Text(text.out);
    // Python prints a JSON boolean as True or False.
    CommandResult json = RunCommand(Vardek("info --json " + Quote(row.file)) + " | " + Quote(VARDEK_PYTHON3) +
                                    " -c 'import json,sys; print(json.load(sys.stdin)[\"md5_stored\"])'");
    EXPECT_EQ(Text(json.out), std::string(row.json) + "\n");
  }
}

TEST_F(CliCheck, JsonIsValidUtf8WhateverTheBytes) {
  // The bytes 0xFF 0xFE in the file name are not valid UTF-8.
  std::string name = TestPath("bad\xff\xfename.tak");
  // printf turns the octal escapes into raw bytes: a stray byte and a final lead byte in Title,
  // and three bytes before "x" in Artist. Album is valid UTF-8.
  RunCommand(Quote(TAKWRITE_PATH) + " -f --synth seconds=1 -o " + Quote(name) +
             " --tag \"$(printf 'Title=a\\377b\\303')\" --tag \"$(printf 'Artist=\\355\\240\\200x')\" --tag 'Album=\xc3\xbc ok'");
  ASSERT_TRUE(FileExists(name));
  // errors='strict' makes the script fail on any invalid UTF-8 in the JSON. ascii() escapes
  // non-ASCII characters, so the expected text is plain ASCII. [-13:] covers "bad", two
  // replacement characters and "name.tak": 3 + 2 + 8 = 13.
  std::string script =
      "import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8', errors='strict')); "
      "t={i['key']: i['value'] for i in d['tags']['ape']}; "
      "print(ascii(d['filename'][-13:]), ascii(t['Title']), ascii(t['Artist']), ascii(t['Album']))";
  CommandResult r = RunCommand(Vardek("info --json " + Quote(name)) + " > " + Quote(TestPath("bad.json")) + "; " +
                               Quote(VARDEK_PYTHON3) + " -c " + Quote(script) + " " + Quote(TestPath("bad.json")));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Each invalid byte becomes one U+FFFD, three of them in Artist's case, while valid "ü" comes
  // through as \xfc.
  EXPECT_EQ(Text(r.out), "'bad\\ufffd\\ufffdname.tak' 'a\\ufffdb\\ufffd' '\\ufffd\\ufffd\\ufffdx' '\\xfc ok'\n");
}

struct UsageRow {
  const char *args;
  const char *message;
};

TEST_F(CliCheck, BadTimesAndMisplacedOptionsAreUsageErrors) {
  const std::string demoArg = Quote(demo);
  // Out-of-range fields (60 seconds, 99 minutes), an exponent, hex, four fields, an empty value,
  // inf, nan, a negative value and a very large value are all rejected.
  const UsageRow rows[] = {
      {"--start inf", "bad --start"},       {"--start nan", "bad --start"},
      {"--start -1", "bad --start"},        {"--start 1e3", "bad --start"},
      {"--duration 1:60", "bad --duration"}, {"--duration 0:99:00", "bad --duration"},
      {"--start 99999999999", "bad --start"}, {"--start ''", "bad --start"},
      {"--start 1:2:3:4", "bad --start"},   {"--start 0x10", "bad --start"},
      {"--json", "--json does not apply to decode"},
  };
  for (const UsageRow &row : rows) {
    // The options come after the file and "-o -"; exit code 2 marks a usage error, and empty
    // output shows nothing was decoded.
    CommandResult r = RunCommand(Vardek("decode " + demoArg + " -o - " + row.args));
    EXPECT_EQ(r.exitCode, 2) << row.args;
    EXPECT_TRUE(Has(r.err, row.message)) << row.args << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << row.args;
  }
  const UsageRow misplaced[] = {
      {"info --float", "--float does not apply to info"},     {"info -o x", "-o does not apply to info"},
      {"info --keep-partial", "--keep-partial does not apply to info"},
      {"tags --type ape -o - --start 1", "--start does not apply to tags"},
      {"tags --type ape -o - --raw", "--raw does not apply to tags"},
      {"test -o x", "-o does not apply to test"},            {"test --type ape", "--type does not apply to test"},
      {"info -f", "-f does not apply to info"},
  };
  // Here the options come before the file, and each must be named together with the command it
  // does not apply to.
  for (const UsageRow &row : misplaced) {
    CommandResult r = RunCommand(Vardek(row.args + std::string(" ") + demoArg));
    EXPECT_EQ(r.exitCode, 2) << row.args;
    EXPECT_TRUE(Has(r.err, row.message)) << row.args << ": " << r.err;
  }
}

TEST_F(CliCheck, TimesTakeHoursMinutesAndSeconds) {
  const struct {
    const char *start, *duration;
    double startSeconds, durationSeconds;
  } rows[] = {{"2", "1.5", 2, 1.5}, {"0:02", "00:01.5", 2, 1.5}, {"0:00:02.000", "0:0:1.5", 2, 1.5}, {"7.5", "10", 7.5, 0.5}};
  for (const auto &row : rows) {
    CommandResult r = RunCommand(Vardek("decode --raw " + Quote(demo) + " -o - --start " + row.start + " --duration " + row.duration));
    ASSERT_EQ(r.exitCode, 0) << row.start << ": " << r.err;
    // Example: start 2 gives 88200 frames, byte offset 352800; duration 1.5 gives 66150 frames,
    // 264600 bytes.
    size_t from = size_t(row.startSeconds * 44100) * 4, count = size_t(row.durationSeconds * 44100) * 4;
    ASSERT_EQ(r.out.size(), count) << row.start;
    EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), reference->begin() + long(from))) << row.start;
  }
  // A start at or past the end is a runtime failure (exit 1), not a usage error.
  for (const char *start : {"8", "0:08", "1:00:00"}) {
    CommandResult r = RunCommand(Vardek("decode --raw " + Quote(demo) + " -o - --start " + start));
    EXPECT_EQ(r.exitCode, 1) << start;
    EXPECT_TRUE(Has(r.err, "is at or past the end (8.000 s)")) << start << ": " << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

TEST_F(CliCheck, OpeningFailuresNameTheirCause) {
  fs::create_directories(TestPath("a-dir.tak"));
  std::string dir = Quote(TestPath("a-dir.tak"));
  const UsageRow rows[] = {
      {"--open memory", "Is a directory"}, {"--open user", "Is a directory"}, {"--open file", "Is a directory"},
  };
  for (const UsageRow &row : rows)
    for (const char *command : {"info", "test"}) {
      // `test` is run only once, without an --open option; `info` gets each --open variant after
      // the directory.
      if (std::string(command) == "test" && std::string(row.args) != "--open file") continue;
      std::string args = std::string(command) + " " + dir + (std::string(command) == "info" ? " " + std::string(row.args) : "");
      CommandResult r = RunCommand(Vardek(args));
      EXPECT_EQ(r.exitCode, 1) << args;
      EXPECT_TRUE(Has(r.err, row.message)) << args << ": " << r.err;
      // A C++ exception escaping to std::terminate would print "terminate"; each failure must be a
      // reported error instead.
      EXPECT_FALSE(Has(r.err, "terminate")) << args << ": " << r.err;
    }
  // Only root can drop to nobody with setpriv, which leaves the mode-0600 copy unreadable to the
  // command.
  if (geteuid() == 0) { /* as a user: a file only root may read, through each way of opening it */
    std::string secret = TestPath("secret.tak");
    fs::copy_file(demo, secret, fs::copy_options::overwrite_existing);
    chmod(secret.c_str(), 0600);
    for (const char *args : {"info --open file", "info --open memory", "info --open user", "test"}) {
      CommandResult r = RunCommand("setpriv --reuid=nobody --regid=nogroup --clear-groups " +
                                   Vardek(std::string(args) + " " + Quote(secret)));
      EXPECT_EQ(r.exitCode, 1) << args;
      EXPECT_TRUE(Has(r.err, "Permission denied")) << args << ": " << r.err;
    }
  }
  const UsageRow opens[] = {
      {"missing.tak", "No such file or directory"},
      {"ftp://example.invalid/x.tak", "unsupported URL scheme ftp (http and https are)"},
  };
  for (const UsageRow &row : opens) {
    CommandResult r = RunCommand(Vardek("info " + Quote(row.args)));
    EXPECT_EQ(r.exitCode, 1) << row.args;
    EXPECT_TRUE(Has(r.err, row.message)) << row.args << ": " << r.err;
  }
}

/* Text that cannot reach standard output is a failure, not a quiet success. */
TEST_F(CliCheck, AFullStandardOutputIsAFailure) {
  // Covers text, JSON, the test report, decoded audio, a tag dump and takwrite's --stats output.
  const std::string commands[] = {
      Vardek("info " + Quote(demo)), Vardek("info --json " + Quote(demo)), Vardek("test " + Quote(demo)),
      Vardek("decode " + Quote(demo) + " -o -"), Vardek("tags --type ape " + Quote(demo) + " -o -"),
      Quote(TAKWRITE_PATH) + " -f --stats --synth seconds=1 -o " + Quote(TestPath("stats.tak")),
  };
  for (const std::string &command : commands) {
    // On Linux, writes to /dev/full fail with ENOSPC, so each command must notice the failed write
    // and exit 1.
    CommandResult r = RunCommand(command + " > /dev/full");
    EXPECT_EQ(r.exitCode, 1) << command;
    EXPECT_TRUE(Has(r.err, "cannot write standard output: No space left on device")) << command << ": " << r.err;
  }
}

TEST_F(CliCheck, TagsSaysNoTagForEveryTypeAFileLacks) {
  std::string bare = WriteTak("tags-bare", "seconds=1").path;
  std::string withV1 = WriteTak("tags-v1", "seconds=1", "--tag Title=x --id3v1").path;
  for (const char *type : {"id3v1", "id3v2", "ape"}) {
    std::string out = TestPath(std::string("tags-bare.") + type);
    CommandResult r = RunCommand(Vardek("tags --type " + std::string(type) + " " + Quote(bare) + " -o " + Quote(out)));
    EXPECT_EQ(r.exitCode, 1) << type;
    EXPECT_TRUE(Has(r.err, std::string("no ") + type + " tag in " + bare)) << type << ": " << r.err;
    // A missing tag must not leave an empty output file behind.
    EXPECT_FALSE(FileExists(out)) << type;
  }
  CommandResult v1 = RunCommand(Vardek("tags --type id3v1 " + Quote(withV1) + " -o -"));
  EXPECT_EQ(v1.exitCode, 0) << v1.err;
  // An ID3v1 tag is a fixed 128-byte record that starts with "TAG", so the title "x" follows at
  // byte 3.
  ASSERT_EQ(v1.out.size(), 128u);
  EXPECT_EQ(Text(Bytes(v1.out.begin(), v1.out.begin() + 4)), "TAGx");
}
}  // namespace
