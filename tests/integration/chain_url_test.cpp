/* URL input: a local HTTP server (python3's http.server on a free port)
 * serves a takwrite file; BASS_StreamCreateURL, the plug-in's
 * VARDEK_StreamCreateURL and `vardek` on the URL give the same bytes as the
 * file on disk, a missing resource reads as the host's open error, and
 * `vardek info` on a URL leaves the decoder library's fields unknown. */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

#include "integration_support.h"

namespace {
using DirectUrl = HostStream(VARDEK_CALL *)(const char *, uint32_t, uint32_t, HostDownloadProc, void *);

const char kServer[] =
    "import functools, http.server, os, sys\n"
    "handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])\n"
    "handler.func.log_message = lambda *args: None\n"
    "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)\n"
    "print(os.getpid(), server.server_address[1], flush=True)\n"
    "server.serve_forever()\n";

class ChainUrl : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(LoadRealPlugin(), 0u);
    tak = new TakFile(WriteTak("served", "seconds=2,rate=44100,channels=2,bits=16,seed=11", "--tag Title=net"));
    WriteBytes(TestPath("server.py"), Bytes(kServer, kServer + sizeof kServer - 1));
    server = popen(("exec " + Quote(VARDEK_PYTHON3) + " " + Quote(TestPath("server.py")) + " " +
                    Quote(TestDir())).c_str(), "r");
    int port = 0;
    ASSERT_TRUE(server && std::fscanf(server, "%d %d", &pid, &port) == 2);
    base = new std::string("http://127.0.0.1:" + std::to_string(port) + "/");
  }
  static void TearDownTestSuite() {
    if (pid > 0) kill(pid, SIGTERM);
    if (server) pclose(server);
    delete tak, delete base;
  }
  void TearDown() override { EXPECT_EQ(BASS_GetOpenFileCount(), 0u); }
  static Bytes FromDisk() {
    HostStream stream = BASS_StreamCreateFile(0, tak->path.c_str(), 0, 0, 0);
    Bytes all = ReadAll(stream);
    BASS_StreamFree(stream);
    return all;
  }
  static TakFile *tak;
  static FILE *server;
  static int pid;
  static std::string *base;
};
TakFile *ChainUrl::tak = nullptr;
FILE *ChainUrl::server = nullptr;
int ChainUrl::pid = 0;
std::string *ChainUrl::base = nullptr;

TEST_F(ChainUrl, HostDispatchAndDirectConstructorGiveTheFilesBytes) {
  std::string url = *base + "served.tak";
  Bytes reference = FromDisk();
  ASSERT_FALSE(reference.empty());
  HostStream stream = BASS_StreamCreateURL(url.c_str(), 0, 0, nullptr, nullptr);
  ASSERT_NE(stream, 0u) << "host error " << BASS_ErrorGetCode();
  HostChannelInfo info{};
  ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
  EXPECT_STREQ(info.filename, url.c_str());
  EXPECT_EQ(BASS_ChannelGetLength(stream, BASS_POS_BYTE), reference.size());
  EXPECT_TRUE(ReadAll(stream) == reference);
  ASSERT_TRUE(BASS_ChannelSetPosition(stream, reference.size() / 2, BASS_POS_BYTE));
  Bytes tail = ReadAll(stream);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), reference.begin() + long(reference.size() / 2)));
  BASS_StreamFree(stream);

  void *library = dlopen(VARDEK_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  auto direct = reinterpret_cast<DirectUrl>(dlsym(library, "VARDEK_StreamCreateURL"));
  ASSERT_NE(direct, nullptr);
  stream = direct(url.c_str(), 0, 0, nullptr, nullptr);
  ASSERT_NE(stream, 0u);
  EXPECT_TRUE(ReadAll(stream) == reference);
  BASS_StreamFree(stream);
  dlclose(library);
}

TEST_F(ChainUrl, MissingResourceIsAnOpenError) {
  EXPECT_EQ(BASS_StreamCreateURL((*base + "absent.tak").c_str(), 0, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_FILEOPEN);
}

TEST_F(ChainUrl, NonTakResourceIsRefusedAndClosed) {
  EXPECT_EQ(BASS_StreamCreateURL((*base + "served.pcm.wav").c_str(), 0, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_FILEFORM);
}

TEST_F(ChainUrl, CommandLineReadsAUrl) {
  Bytes reference = FromDisk();
  CommandResult r = RunCommand(Quote(VARDEK_CLI_PATH) + " decode " + Quote(*base + "served.tak") + " --raw -o -");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out == reference);
  r = RunCommand(Quote(VARDEK_CLI_PATH) + " info " + Quote(*base + "absent.tak"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("host error 2 (the file could not be opened)"), std::string::npos) << r.err;
}
/* libcurl is loaded by the first URL, not with the host: the dynamic
 * loader's own trace (LD_DEBUG=files) of a local decode never names it, and
 * that of a URL decode does. */
TEST_F(ChainUrl, OnlyAUrlLoadsLibcurl) {
  struct Case {
    std::string input;
    bool loadsCurl;
  };
  const Case cases[] = {{tak->path, false}, {*base + "served.tak", true}};
  for (const Case &c : cases) {
    CommandResult r =
        RunCommand("LD_DEBUG=files " + Quote(VARDEK_CLI_PATH) + " decode " + Quote(c.input) + " --raw -o -");
    ASSERT_EQ(r.exitCode, 0) << c.input;
    ASSERT_NE(r.err.find("file=libavcodec"), std::string::npos) << "no loader trace for " << c.input;
    EXPECT_EQ(r.err.find("file=libcurl.so") != std::string::npos, c.loadsCurl) << c.input;
  }
}

/* A URL is not downloaded a second time for the decoder library: its source
 * fields are null, the rest comes from the host (size from the download). */
TEST_F(ChainUrl, InfoOnAUrlLeavesTheSourceFieldsUnknown) {
  std::string script =
      "import json,sys; d=json.load(sys.stdin); "
      "print(d['bits_per_raw_sample'], d['md5_stored'], d['duration_ts'], d['sample_rate'], d['channels'], "
      "d['size'], d['duration'], d['tags']['ape'][0]['value'])";
  CommandResult r = RunCommand(Quote(VARDEK_CLI_PATH) + " info --json " + Quote(*base + "served.tak") + " | " +
                               Quote(VARDEK_PYTHON3) + " -c " + Quote(script));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(std::string(r.out.begin(), r.out.end()),
            "None None None 44100 2 " + std::to_string(ReadBytes(tak->path).size()) + " 2.0 net\n");
}
}  // namespace
