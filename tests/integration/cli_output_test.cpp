/* Where `vardek decode`, `vardek tags` and `takwrite` write, on real targets
 * in a temporary directory: the input itself (also through links), existing
 * files with and without -f, read-only files, symbolic links, /dev/null,
 * FIFOs, /dev/stdout, null and full devices, a full file system, long names, and the
 * mode of new files. Also signals sent to a real running decode of a long
 * file: no temporary file may survive them. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "integration_support.h"

namespace {
namespace fs = std::filesystem;

std::string Takwrite(const std::string &args) { return Quote(TAKWRITE_PATH) + " " + args; }

/* A fresh directory for one case. */
std::string CaseDir(const std::string &name) {
  std::string dir = TestPath("out-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

/* Temporary files the output layer may have left in `dir`. */
int Leftovers(const std::string &dir) {
  int count = 0;
  for (const auto &entry : fs::directory_iterator(dir))
    count += entry.path().filename().string().find(".partial-") != std::string::npos;
  return count;
}

mode_t ModeOf(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool IsLink(const std::string &path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

class CliOutput : public testing::Test {
 public:
  static void SetUpTestSuite() {
    demoWav = new std::string(TestPath("output-demo.wav"));
    RunCommand(Vardek("decode -f " + Quote(VARDEK_DEMO_TAK) + " -o " + Quote(*demoWav)));
    reference = new Bytes(TopSixteen(FfmpegS32(VARDEK_DEMO_TAK)));
  }
  static void TearDownTestSuite() { delete demoWav, delete reference; }
  static std::string *demoWav;
  static Bytes *reference;
};
std::string *CliOutput::demoWav = nullptr;
Bytes *CliOutput::reference = nullptr;

/* One tool writing one kind of output: the command given IN and OUT. */
struct Writer {
  const char *name;
  std::function<std::string(const std::string &in, const std::string &out)> command;
  std::function<std::string()> input; /* the input file to copy into the case */
  const char *outputMagic;            /* the first bytes of a good output */
};

std::vector<Writer> Writers() {
  return {
      {"vardek decode", [](auto &in, auto &out) { return Vardek("decode " + Quote(in) + " -o " + out); },
       [] { return std::string(VARDEK_DEMO_TAK); }, "RIFF"},
      {"vardek tags", [](auto &in, auto &out) { return Vardek("tags --type ape " + Quote(in) + " -o " + out); },
       [] { return std::string(VARDEK_DEMO_TAK); }, "APETAGEX"},
      {"takwrite", [](auto &in, auto &out) { return Takwrite(Quote(in) + " -o " + out); },
       [] { return *CliOutput::demoWav; }, "tBaK"},
  };
}

/* A case: prepares the directory (input copied to "in"), names OUT, runs
 * the tool with extra options, and checks what happened. */
struct TargetCase {
  const char *name;
  std::function<std::string(const std::string &dir)> prepare; /* returns OUT as given to the tool */
  const char *options;
  int exitCode;
  const char *message; /* in stderr; empty = the tool's success line or nothing */
  std::function<void(const std::string &dir, const std::string &context)> check;
};

Bytes Old() { return Bytes{'o', 'l', 'd', '\n'}; }

/* The memory device `minor` (3 null, 7 full): as root a node of our own in
 * the case directory, so that a fault replaces that node and never the
 * system's /dev/null; otherwise the system's (which a user cannot replace). */
std::string DeviceNode(const std::string &dir, const char *name, unsigned minor) {
  std::string node = dir + "/" + name;
  if (geteuid() != 0) return std::string("/dev/") + name;
  if (!fs::exists(node)) mknod(node.c_str(), S_IFCHR | 0666, makedev(1, minor));
  return node;
}

void ExpectOld(const std::string &path, const std::string &context) {
  EXPECT_EQ(ReadBytes(path), Old()) << context << ": " << path << " was touched";
}

void ExpectOutput(const std::string &path, const char *magic, const std::string &context) {
  Bytes got = ReadBytes(path);
  ASSERT_GE(got.size(), std::strlen(magic)) << context;
  EXPECT_EQ(std::string(got.begin(), got.begin() + long(std::strlen(magic))), magic) << context;
}

TEST_F(CliOutput, EveryKindOfTargetIsWrittenOrRefusedWithoutDestroyingAnything) {
  const char *magic = nullptr; /* the current writer's, for the checks */
  const TargetCase cases[] = {
      {"output is the input", [](auto &dir) { return dir + "/in"; }, "-f", 1, "it is the input file",
       [](auto &dir, auto &ctx) { EXPECT_FALSE(ReadBytes(dir + "/in").empty()) << ctx; }},
      {"output is a symlink to the input",
       [](auto &dir) { fs::create_symlink("in", dir + "/link"); return dir + "/link"; }, "-f", 1,
       "it is the input file", [](auto &dir, auto &ctx) { EXPECT_TRUE(IsLink(dir + "/link")) << ctx; }},
      {"output is a hard link to the input",
       [](auto &dir) { fs::create_hard_link(dir + "/in", dir + "/hard"); return dir + "/hard"; }, "-f", 1,
       "it is the input file", [](auto &, auto &) {}},
      {"existing file without -f",
       [](auto &dir) { WriteBytes(dir + "/old", Old()); return dir + "/old"; }, "", 1,
       "exists (use -f or --force to replace it)", [](auto &dir, auto &ctx) { ExpectOld(dir + "/old", ctx); }},
      {"read-only file with -f",
       [](auto &dir) { WriteBytes(dir + "/ro", Old()); chmod((dir + "/ro").c_str(), 0444); return dir + "/ro"; },
       "-f", 1, "the file is read-only", [](auto &dir, auto &ctx) { ExpectOld(dir + "/ro", ctx); }},
      {"existing file with -f keeps its mode",
       [](auto &dir) { WriteBytes(dir + "/old", Old()); chmod((dir + "/old").c_str(), 0640); return dir + "/old"; },
       "-f", 0, "", [&magic](auto &dir, auto &ctx) {
         ExpectOutput(dir + "/old", magic, ctx);
         EXPECT_EQ(ModeOf(dir + "/old"), 0640u) << ctx;
       }},
      {"symlink to an existing file with -f",
       [](auto &dir) { WriteBytes(dir + "/target", Old()); fs::create_symlink("target", dir + "/link"); return dir + "/link"; },
       "-f", 0, "", [&magic](auto &dir, auto &ctx) {
         EXPECT_TRUE(IsLink(dir + "/link")) << ctx;
         ExpectOutput(dir + "/target", magic, ctx);
       }},
      {"dangling symlink",
       [](auto &dir) { fs::create_symlink("made", dir + "/link"); return dir + "/link"; }, "", 0, "",
       [&magic](auto &dir, auto &ctx) {
         EXPECT_TRUE(IsLink(dir + "/link")) << ctx;
         ExpectOutput(dir + "/made", magic, ctx);
       }},
      {"new file gets 0666 & ~umask", [](auto &dir) { return dir + "/new"; }, "", 0, "",
       [&magic](auto &dir, auto &ctx) {
         ExpectOutput(dir + "/new", magic, ctx);
         EXPECT_EQ(ModeOf(dir + "/new"), 0664u) << ctx; /* the command runs under umask 002 */
       }},
      {"249-character name", [](auto &dir) { return dir + "/" + std::string(245, 'n') + ".out"; }, "", 0, "",
       [&magic](auto &dir, auto &ctx) { ExpectOutput(dir + "/" + std::string(245, 'n') + ".out", magic, ctx); }},
      {"directory", [](auto &dir) { fs::create_directory(dir + "/sub"); return dir + "/sub"; }, "-f", 1,
       "Is a directory", [](auto &dir, auto &ctx) { EXPECT_TRUE(fs::is_directory(dir + "/sub")) << ctx; }},
      {"a null device stays a device", [](auto &dir) { return DeviceNode(dir, "null", 3); }, "", 0, "",
       [](auto &dir, auto &ctx) { EXPECT_TRUE(fs::is_character_file(DeviceNode(dir, "null", 3))) << ctx; }},
      {"a full device", [](auto &dir) { return DeviceNode(dir, "full", 7); }, "", 1, "No space left on device",
       [](auto &dir, auto &ctx) { EXPECT_TRUE(fs::is_character_file(DeviceNode(dir, "full", 7))) << ctx; }},
      {"directory without write permission (as a user)", [](auto &dir) {
         fs::create_directory(dir + "/locked");
         chmod((dir + "/locked").c_str(), 0555);
         return dir + "/locked/new";
       }, "", geteuid() == 0 ? 0 : 1, geteuid() == 0 ? "" : "Permission denied", [](auto &dir, auto &) {
         chmod((dir + "/locked").c_str(), 0755);
       }},
  };
  for (const Writer &writer : Writers()) {
    magic = writer.outputMagic;
    for (const TargetCase &c : cases) {
      std::string context = std::string(writer.name) + ", " + c.name;
      std::string dir = CaseDir("target");
      fs::copy_file(writer.input(), dir + "/in");
      std::string out = c.prepare(dir);
      CommandResult r = RunCommand("umask 002; " + writer.command(dir + "/in", Quote(out)) + " " + c.options);
      EXPECT_EQ(r.exitCode, c.exitCode) << context << ": " << r.err;
      if (*c.message) {
        EXPECT_NE(r.err.find(c.message), std::string::npos) << context << ": " << r.err;
      }
      c.check(dir, context);
      EXPECT_EQ(Leftovers(dir), 0) << context;
      EXPECT_FALSE(ReadBytes(dir + "/in").empty()) << context << ": the input was destroyed";
    }
  }
}

TEST_F(CliOutput, FifosAndDescriptorNamesAreWrittenInPlace) {
  for (const Writer &writer : Writers()) {
    std::string dir = CaseDir("fifo");
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    Bytes received;
    std::thread reader([&] { received = ReadBytes(fifo); });
    CommandResult r = RunCommand(writer.command(writer.input(), Quote(fifo)));
    reader.join();
    EXPECT_EQ(r.exitCode, 0) << writer.name << ": " << r.err;
    EXPECT_TRUE(fs::is_fifo(fifo)) << writer.name;
    ASSERT_FALSE(received.empty()) << writer.name;
    EXPECT_EQ(std::memcmp(received.data(), writer.outputMagic, std::strlen(writer.outputMagic)), 0) << writer.name;

    /* /dev/stdout into a pipe and into a file the shell opened */
    CommandResult piped = RunCommand(writer.command(writer.input(), "/dev/stdout"));
    EXPECT_EQ(piped.exitCode, 0) << writer.name << ": " << piped.err;
    std::string shellFile = dir + "/shell";
    CommandResult redirected = RunCommand(writer.command(writer.input(), "/dev/stdout") + " > " + Quote(shellFile));
    EXPECT_EQ(redirected.exitCode, 0) << writer.name << ": " << redirected.err;
    EXPECT_EQ(ReadBytes(shellFile), piped.out) << writer.name;
    EXPECT_TRUE(IsLink("/dev/stdout")) << writer.name;
    EXPECT_EQ(Leftovers(dir), 0) << writer.name;
  }
}

TEST_F(CliOutput, DecodedBytesAreTheReferenceWhateverTheTarget) {
  std::string dir = CaseDir("bytes");
  for (const std::string &options : {std::string(""), std::string("-f")}) {
    CommandResult r = RunCommand(Vardek("decode " + Quote(VARDEK_DEMO_TAK) + " -o " + Quote(dir + "/a.wav") + " " + options));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadWav(dir + "/a.wav").data == *reference) << options;
  }
}

/* A small tmpfs filled to the brim: an existing output is left intact. */
TEST_F(CliOutput, AFullDiskLeavesTheExistingOutputIntact) {
  std::string dir = CaseDir("full");
  if (geteuid() != 0 || mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  Bytes filler(900 * 1024, 0x5A);
  WriteBytes(dir + "/full.out", filler);
  for (const Writer &writer : Writers()) {
    if (std::string(writer.name) == "vardek tags") continue; /* a tag block fits in what is left */
    CommandResult r = RunCommand(writer.command(writer.input(), Quote(dir + "/full.out")) + " -f");
    EXPECT_EQ(r.exitCode, 1) << writer.name;
    EXPECT_NE(r.err.find("cannot write " + dir + "/full.out: No space left on device"), std::string::npos)
        << writer.name << ": " << r.err;
    EXPECT_TRUE(ReadBytes(dir + "/full.out") == filler) << writer.name;
    EXPECT_EQ(Leftovers(dir), 0) << writer.name;
  }
  umount(dir.c_str());
}

/* ---- signals during a real decode ---- */

/* Starts `argv` with default signal dispositions (a test runner may ignore
 * some) and standard error to /dev/null. */
pid_t Spawn(const std::vector<std::string> &args) {
  pid_t child = fork();
  if (child != 0) return child;
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) signal(s, SIG_DFL);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, STDERR_FILENO);
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

/* Runs one decode of `input` into `dir`/long.wav and catches it while its
 * temporary file exists: stopped there (SIGSTOP), sent `signal`, continued.
 * Returns false when the decode ended before it could be caught. */
bool CatchDecode(const std::string &input, const std::string &dir, int signal, int &status) {
  pid_t child = Spawn({VARDEK_CLI_PATH, "decode", input, "-o", dir + "/long.wav"});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Leftovers(dir) == 0 && std::chrono::steady_clock::now() < deadline &&
         waitpid(child, &status, WNOHANG) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(child, SIGSTOP);
  bool caught = Leftovers(dir) == 1 && waitpid(child, &status, WNOHANG) == 0;
  kill(child, signal);
  kill(child, SIGCONT);
  waitpid(child, &status, 0);
  return caught;
}

TEST_F(CliOutput, SignalsDuringADecodeRemoveTheTemporaryFile) {
  /* Ten minutes of silence: a small file whose decode writes 106 MB. */
  std::string input = TestPath("long.tak");
  RunCommand(Takwrite("-f --synth seconds=600,kind=silence,channels=2 -o " + Quote(input)));
  ASSERT_TRUE(FileExists(input));
  for (int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) {
    std::string dir = CaseDir("signal");
    int status = 0;
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      fs::remove(dir + "/long.wav");
      caught = CatchDecode(input, dir, signal, status);
    }
    ASSERT_TRUE(caught) << strsignal(signal) << ": the decode was never caught with its temporary file";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal) << " status " << status;
    EXPECT_EQ(Leftovers(dir), 0) << strsignal(signal);
    EXPECT_FALSE(FileExists(dir + "/long.wav")) << strsignal(signal);
  }
}
}  // namespace
