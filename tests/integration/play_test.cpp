/* Playback end to end, on ALSA's `file:` device (no sound card needed): the
 * bytes `vardek play` hands the device equal `vardek decode --raw` of the same
 * files, played one after the other without a gap; a file that fails is
 * reported and the rest still plays; a URL whose server pauses shows the
 * stalled state and plays on, losing nothing; and the player driven by keys
 * in a pseudo-terminal (python3's pty) pauses, seeks, quits on q and on
 * Ctrl-C, and gives the terminal back as it found it. Everything plays in
 * real time, so the files are short. */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "integration_support.h"

namespace {
// Builds an ALSA `file:` device that writes raw samples to `path`, so the bytes that reached the
// device can be read back from disk and compared with a decode.
std::string FileDevice(const std::string &path) { return "file:FILE=" + path + ",FORMAT=raw"; }

// Names the output after a hash of the source path, so each source gets its own decoded file and
// decoding the same path twice overwrites it; EXPECT rather than ASSERT because gtest's ASSERT
// macros only work in functions returning void. When decoding fails, ReadBytes of a missing file
// gives an empty vector, so the caller's size check fails instead.
Bytes DecodeRaw(const std::string &path) {
  std::string out = TestPath("decoded-" + std::to_string(std::hash<std::string>()(path)) + ".raw");
  CommandResult r = RunCommand(Vardek("decode " + Quote(path) + " --raw -o " + Quote(out)));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return ReadBytes(out);
}

// Appends the parts in order: {3 bytes A, 2 bytes B} gives the 5 bytes A A A B B, which is the
// expected stream for gapless playback.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Checks the announcement line (path, then artist, an en dash and title, then the
// whole-minute:second length) and then that the device got exactly the decoded bytes.
TEST(Play, DemoReachesTheDeviceExactlyAsDecoded) {
  std::string out = TestPath("demo-played.raw");
  CommandResult r = RunCommand(Vardek("play " + Quote(VARDEK_DEMO_TAK) + " --device " + Quote(FileDevice(out))));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Text(r.out), std::string("playing ") + VARDEK_DEMO_TAK + ": vardek \u2013 Demo Tune (0:08)\n");
  Bytes played = ReadBytes(out), decoded = DecodeRaw(VARDEK_DEMO_TAK);
  // Sizes are compared first so that a length mismatch is reported plainly; the byte comparison
  // after it only reports true or false.
  ASSERT_EQ(played.size(), decoded.size());
  EXPECT_TRUE(played == decoded);
}

// A 5000-byte file of one repeated byte sits between two real files: playback must report it on
// standard error, still play both real files back to back, and exit 1.
TEST(Play, FilesInARowAreGaplessAndAFailureIsReportedNotFatal) {
  TakFile a = WriteTak("row-a", "seconds=1.3,rate=44100,channels=2,bits=16,seed=3", "--tag Title=Alpha");
  TakFile b = WriteTak("row-b", "seconds=0.9,rate=44100,channels=2,bits=16,seed=4", "--tag Title=Beta --tag Artist=Nobody");
  WriteBytes(TestPath("not-tak.tak"), Bytes(5000, 0x42));
  std::string out = TestPath("row-played.raw");
  CommandResult r = RunCommand(Vardek("play " + Quote(a.path) + " " + Quote(TestPath("not-tak.tak")) + " " +
                                      Quote(b.path) + " --device " + Quote(FileDevice(out))));
  EXPECT_EQ(r.exitCode, 1) << "a failed file must show in the exit code";
  EXPECT_NE(r.err.find("not-tak.tak: host error 41"), std::string::npos) << r.err;
  std::string said = Text(r.out);
  // The lengths are whole seconds rounded down (1.3 s shows 0:01, 0.9 s shows 0:00), and a file
  // with no Artist tag shows its title alone.
  EXPECT_NE(said.find("row-a.tak: Alpha (0:01)\n"), std::string::npos) << said;
  EXPECT_NE(said.find("row-b.tak: Nobody \u2013 Beta (0:00)\n"), std::string::npos) << said;
  // The bad file adds nothing, so any silence between the two files or any overlap makes the size
  // or the bytes differ.
  Bytes played = ReadBytes(out), expected = Concat({DecodeRaw(a.path), DecodeRaw(b.path)});
  ASSERT_EQ(played.size(), expected.size());
  EXPECT_TRUE(played == expected) << "a gap or an overlap between the two files";
}

// Each argument list must exit 2 with the usage text on standard error, while --help prints it on
// standard output and exits 0.
TEST(Play, UsageErrorsExitWithTwo) {
  for (const char *args : {"play", "play x.tak --volume 2", "play x.tak --start", "play x.tak --bogus"}) {
    CommandResult r = RunCommand(Vardek(args));
    EXPECT_EQ(r.exitCode, 2) << args;
    EXPECT_NE(r.err.find("usage: vardek play FILE"), std::string::npos) << args;
  }
  CommandResult help = RunCommand(Vardek("play --help"));
  EXPECT_EQ(help.exitCode, 0);
  // rfind from position 0 is true only when the output starts with the usage text.
  EXPECT_EQ(Text(help.out).rfind("usage: vardek play FILE", 0), 0u) << Text(help.out);
}

/* Serves the directory with ranges; each response that reaches byte STALL
 * stops there for PAUSE seconds, as a slow network would. */
const char kPausingServer[] =
    "import http.server, os, sys, time\n"
    "root, stall, pause = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])\n"
    "class H(http.server.BaseHTTPRequestHandler):\n"
    "  def log_message(self, *a): pass\n"
    "  def do_GET(self):\n"
    "    data = open(os.path.join(root, self.path.lstrip('/')), 'rb').read()\n"
    "    start, end = 0, len(data) - 1\n"
    "    rng = self.headers.get('Range')\n"
    "    if rng:\n"
    "      a, b = rng.split('=')[1].split('-')\n"
    "      start, end = int(a), (int(b) if b else len(data) - 1)\n"
    "      self.send_response(206)\n"
    "      self.send_header('Content-Range', 'bytes %d-%d/%d' % (start, end, len(data)))\n"
    "    else:\n"
    "      self.send_response(200)\n"
    "    self.send_header('Accept-Ranges', 'bytes')\n"
    "    self.send_header('Content-Length', str(end - start + 1))\n"
    "    self.end_headers()\n"
    "    pos = start\n"
    "    try:\n"
    "      while pos <= end:\n"
    "        step = min(4096, end + 1 - pos)\n"
    "        if pos <= stall < pos + step:\n"
    "          self.wfile.flush(); time.sleep(pause)\n"
    "        self.wfile.write(data[pos:pos + step]); pos += step\n"
    "    except (BrokenPipeError, ConnectionResetError):\n"
    "      pass\n"
    "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)\n"
    "print(os.getpid(), server.server_address[1], flush=True)\n"
    "server.serve_forever()\n";

// Drives the host library in this process rather than the command line, so the plug-in must be
// loaded first; the server holds back byte 200000 of each response for 1.5 s.
TEST(Play, AStalledUrlShowsStalledThenPlaysOnLosingNothing) {
  ASSERT_NE(LoadRealPlugin(), 0u);
  TakFile tak = WriteTak("slow", "seconds=4,rate=44100,channels=2,bits=16,seed=21");
  // sizeof counts the string's closing zero, so one byte less keeps it out of the script file.
  WriteBytes(TestPath("pausing_server.py"), Bytes(kPausingServer, kPausingServer + sizeof kPausingServer - 1));
  // `exec` makes python replace the shell, so the pid the script prints is the process that pclose
  // waits on after the SIGTERM.
  FILE *server = popen(("exec " + Quote(VARDEK_PYTHON3) + " " + Quote(TestPath("pausing_server.py")) + " " +
                        Quote(TestDir()) + " 200000 1.5").c_str(), "r");
  int pid = 0, port = 0;
  // The script prints its pid and the port the OS picked for port 0 only after the server is
  // bound, so reading the two numbers also waits until the URL can be opened.
  ASSERT_TRUE(server && std::fscanf(server, "%d %d", &pid, &port) == 2);
  std::string out = TestPath("slow-played.raw"), device = FileDevice(out);
  // The device is set before BASS_Init so output goes to the file, and it is cleared after the run
  // so the setting does not carry into later tests in this process.
  ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_ALSA_DEVICE, device.c_str()));
  ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/slow.tak";
  HostStream stream = BASS_StreamCreateURL(url.c_str(), 0, 0, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
  // Only transitions are kept, for example playing, stalled, playing, so the checks below can look
  // for their order.
  std::vector<uint32_t> states; /* each change, in order */
  // The 20-second cap keeps a stream that never stops from hanging the test; 4 s of audio plus a
  // 1.5 s pause fits well inside it.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (uint32_t state = BASS_ChannelIsActive(stream); state != BASS_ACTIVE_STOPPED;
       state = BASS_ChannelIsActive(stream)) {
    if (states.empty() || states.back() != state) states.push_back(state);
    if (std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // All teardown, including killing and reaping the server, happens before the assertions, because
  // a failed ASSERT returns at once and would leave the server running.
  EXPECT_TRUE(BASS_Free());
  BASS_StreamFree(stream);
  BASS_SetConfigPtr(BASS_CONFIG_ALSA_DEVICE, nullptr);
  kill(pid, SIGTERM);
  pclose(server);
  // Requires a stall and then a later return to playing, searching only after the first stall.
  auto stalled = std::find(states.begin(), states.end(), BASS_ACTIVE_STALLED);
  ASSERT_NE(stalled, states.end()) << "never stalled";
  EXPECT_NE(std::find(stalled, states.end(), BASS_ACTIVE_PLAYING), states.end()) << "never resumed";
  Bytes played = ReadBytes(out), decoded = DecodeRaw(tak.path);
  ASSERT_EQ(played.size(), decoded.size());
  EXPECT_TRUE(played == decoded);
}

/* Runs `vardek play` on a pseudo-terminal that is its controlling terminal,
 * sends each key after its delay, and prints "exit=N restored=0|1" (the
 * terminal's settings after equal those before) and the transcript. */
const char kPtyDriver[] =
    "import fcntl, os, pty, select, subprocess, sys, termios, time\n"
    "keys, cmd = sys.argv[1], sys.argv[2:]\n"
    "master, slave = pty.openpty()\n"
    "before = termios.tcgetattr(slave)\n"
    "def own_tty():\n"
    "  os.setsid(); fcntl.ioctl(0, termios.TIOCSCTTY, 0)\n"
    "p = subprocess.Popen(cmd, stdin=slave, stdout=slave, stderr=slave, preexec_fn=own_tty)\n"
    "out = b''\n"
    "def drain(seconds):\n"
    "  global out\n"
    "  end = time.time() + seconds\n"
    "  while time.time() < end:\n"
    "    r, _, _ = select.select([master], [], [], 0.02)\n"
    "    if r:\n"
    "      try: out += os.read(master, 4096)\n"
    "      except OSError: return\n"
    "drain(0.8)\n"
    "for step in keys.split(','):\n"
    "  delay, key = step.split(':')\n"
    "  os.write(master, bytes.fromhex(key)); drain(float(delay))\n"
    "for _ in range(200):\n"
    "  if p.poll() is not None: break\n"
    "  drain(0.05)\n"
    "drain(0.1)\n"
    "code = p.wait(timeout=5)\n"
    "after = termios.tcgetattr(slave)\n"
    "print('exit=%d restored=%d' % (code, int(after == before)))\n"
    "sys.stdout.write(out.decode('utf-8', 'replace'))\n";

// `name` labels failures and also picks the checks below (a name containing "seek" gets the seek
// checks), and `exitCode` is the player's own exit status as the driver reports it.
struct PtyCase {
  const char *name;
  const char *keys; /* "delay:hexbytes,..." */
  int exitCode;
};

TEST(Play, KeysInAPseudoTerminalSteerAndTheTerminalIsRestored) {
  WriteBytes(TestPath("pty_driver.py"), Bytes(kPtyDriver, kPtyDriver + sizeof kPtyDriver - 1));
  // 71, 03 and 20 are q, Ctrl-C and space, and 1b5b43 is the right-arrow escape sequence; Ctrl-C
  // must end the player with the shell convention 128 plus SIGINT, which the player returns
  // itself, since the driver prints a negative code for a death by signal.
  const PtyCase cases[] = {
      {"q", "0.2:71", 0},
      {"Ctrl-C", "0.2:03", 128 + SIGINT},
      {"pause, resume, seek, q", "0.4:20,0.4:20,0.6:1b5b43,0.2:71", 0},
  };
  Bytes decoded = DecodeRaw(VARDEK_DEMO_TAK);
  int run = 0;
  for (const PtyCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The run counter gives each case its own output file, so one case's audio never mixes into
    // the next.
    std::string out = TestPath("pty-" + std::to_string(run++) + ".raw");
    CommandResult r = RunCommand(Quote(VARDEK_PYTHON3) + " " + Quote(TestPath("pty_driver.py")) + " " +
                                 Quote(c.keys) + " " + Quote(VARDEK_CLI_PATH) + " play " +
                                 Quote(VARDEK_DEMO_TAK) + " --device " + Quote(FileDevice(out)));
    std::string said = Text(r.out);
    // This is the driver's exit; the player's exit and the terminal check come from the first line
    // the driver prints.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(said.rfind("exit=" + std::to_string(c.exitCode) + " restored=1\n", 0), 0u) << said;
    // The status line shows the tag text, then the position (under ten seconds at this point),
    // then the total length and the volume.
    EXPECT_NE(said.find("vardek \u2013 Demo Tune  0:0"), std::string::npos) << "no status line:\n" << said;
    EXPECT_NE(said.find(" / 0:08  vol 100%"), std::string::npos) << said;
    Bytes played = ReadBytes(out);
    // A key that ends or moves playback must leave the output shorter than the whole decode.
    ASSERT_LT(played.size(), decoded.size()) << "played on after the key";
    // Without a seek, what was played must be an exact prefix of the decode.
    if (std::string(c.name).find("seek") == std::string::npos) {
      EXPECT_TRUE(Bytes(decoded.begin(), decoded.begin() + played.size()) == played);
      continue;
    }
    EXPECT_NE(said.find("[paused]"), std::string::npos) << said;
    /* The start, then a jump forward of up to five seconds (the heard
     * position plus five, less what the device held), then on from there. */
    size_t jump = 0;
    while (jump < played.size() && played[jump] == decoded[jump]) ++jump;
    // Rounds down to a whole 16-bit stereo frame of 4 bytes, so a first difference at byte 10
    // gives 8 and the probe starts on a frame boundary.
    jump -= jump % 4;
    // 4096 bytes past the jump are needed to form the probe.
    ASSERT_LT(jump + 4096, played.size()) << "no seek in the output";
    Bytes probe(played.begin() + jump, played.begin() + jump + 4096);
    // Searches the decode from the jump onward for the 4096 bytes played there; where they are
    // found is where playback resumed.
    auto found = std::search(decoded.begin() + jump, decoded.end(), probe.begin(), probe.end());
    ASSERT_NE(found, decoded.end()) << "the audio after the seek is not from the file";
    size_t target = size_t(found - decoded.begin());
    // Converts bytes to seconds at 44100 frames of 4 bytes: a gap of 882000 bytes is 5.0 s, and
    // the window 4.3 to 5.01 allows for audio still held in the device.
    double forward = double(target - jump) / (44100 * 4);
    EXPECT_GT(forward, 4.3);
    EXPECT_LE(forward, 5.01);
    size_t rest = played.size() - jump;
    // Everything after the jump must match the decode from the target on, for the same length.
    EXPECT_TRUE(Bytes(decoded.begin() + target, decoded.begin() + target + rest) ==
                Bytes(played.begin() + jump, played.end()));
  }
}
}  // namespace

namespace {
// Sends n (6e) after 0.2 s into a 4-second file, so the output must be part of the first file and
// then all of the 0.8-second second one.
TEST(Play, NextKeyJumpsToTheNextFileAtOnce) {
  TakFile a = WriteTak("next-a", "seconds=4,rate=44100,channels=2,bits=16,seed=5", "--tag Title=First");
  TakFile b = WriteTak("next-b", "seconds=0.8,rate=44100,channels=2,bits=16,seed=6", "--tag Title=Second");
  WriteBytes(TestPath("pty_driver.py"), Bytes(kPtyDriver, kPtyDriver + sizeof kPtyDriver - 1));
  std::string out = TestPath("pty-next.raw");
  CommandResult r = RunCommand(Quote(VARDEK_PYTHON3) + " " + Quote(TestPath("pty_driver.py")) + " 0.2:6e " +
                               Quote(VARDEK_CLI_PATH) + " play " + Quote(a.path) + " " + Quote(b.path) +
                               " --device " + Quote(FileDevice(out)));
  std::string said = Text(r.out);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(said.rfind("exit=0 restored=1\n", 0), 0u) << said;
  EXPECT_NE(said.find("Second  0:0"), std::string::npos) << said;
  /* Some of the first file, then the whole of the second. */
  Bytes played = ReadBytes(out), first = DecodeRaw(a.path), second = DecodeRaw(b.path);
  ASSERT_GT(played.size(), second.size());
  // The second file's size counts back from the end of the output, so whatever is left at the
  // front must be a prefix of the first file shorter than the whole of it.
  size_t head = played.size() - second.size();
  ASSERT_LT(head, first.size()) << "the first file played to its end";
  EXPECT_TRUE(Bytes(played.begin(), played.begin() + head) == Bytes(first.begin(), first.begin() + head));
  EXPECT_TRUE(Bytes(played.begin() + head, played.end()) == second);
}
}  // namespace
