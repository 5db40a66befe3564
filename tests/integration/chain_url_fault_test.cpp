/* URL input that breaks, through the whole chain: the host's URL file under
 * the real plug-in and decoder library, against the url suite's loopback
 * server serving a takwrite file. A server that drops once gives the file's
 * exact PCM with at most one request more than an undisturbed run (how many
 * the opening probes take varies with timing); one that dies,
 * cuts every answer at the same byte or answers 503 for good gives a stream
 * that ends early at a frame boundary with bit-exact PCM up to there, whose
 * last read fails with the cause's code and reason, and a file position
 * that tells a broken download from a complete one. The network timeout is
 * short here, so that the bounded resumes take about a second. */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "http_test_server.h"
#include "integration_support.h"

namespace {

constexpr uint32_t kTimeoutMs = 1000;
constexpr uint32_t kWindow = 128u << 10; /* the fault comes well after the opening reads */

struct UrlRun {
  Bytes pcm;
  int requests = 0;
  uint32_t lastRead = 0;       /* BASS_ChannelGetData's answer after the end */
  int32_t error = 0;           /* and its error code */
  std::string reason;          /* and reason */
  uint64_t length = 0;         /* the stream's length in bytes */
  uint64_t downloaded = 0, fileEnd = 0, connected = 0;
};

class ChainUrlFault : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(LoadRealPlugin(), 0u);
    savedTimeout = BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT);
    savedWindow = BASS_GetConfig(BASS_CONFIG_NET_WINDOW);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kTimeoutMs);
    BASS_SetConfig(BASS_CONFIG_NET_WINDOW, kWindow);
    TakFile tak = WriteTak("faulty", "seconds=20,rate=44100,channels=2,bits=16,seed=7");
    file = new std::shared_ptr<const std::vector<uint8_t>>(std::make_shared<Bytes>(ReadBytes(tak.path)));
    HostStream stream = BASS_StreamCreateFile(0, tak.path.c_str(), 0, 0, 0);
    reference = new Bytes(ReadAll(stream));
    BASS_StreamFree(stream);
    ServerConfig clean = Config();
    undisturbed = new UrlRun(Decode(clean));
  }
  static void TearDownTestSuite() {
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, savedTimeout);
    BASS_SetConfig(BASS_CONFIG_NET_WINDOW, savedWindow);
    delete file, delete reference, delete undisturbed;
  }
  void TearDown() override { EXPECT_EQ(BASS_GetOpenFileCount(), 0u); }

  static ServerConfig Config() {
    ServerConfig config;
    config.content = *file;
    config.etag = "\"tak\"";
    config.faultsFrom = 1; /* the faults strike the decode's read, not the opening probes */
    return config;
  }
  static uint64_t Middle() { return (*file)->size() * 6 / 10; }

  static UrlRun Decode(const ServerConfig &config) {
    HttpTestServer server(config);
    UrlRun run;
    HostStream stream = BASS_StreamCreateURL(server.Url().c_str(), 0, 0, nullptr, nullptr);
    EXPECT_NE(stream, 0u) << BASS_ErrorGetCode() << " " << BASS_ErrorGetReason();
    if (!stream) return run;
    run.length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
    run.pcm = ReadAll(stream);
    uint8_t buffer[4096];
    run.lastRead = BASS_ChannelGetData(stream, buffer, sizeof buffer);
    run.error = BASS_ErrorGetCode();
    run.reason = BASS_ErrorGetReason();
    run.downloaded = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD);
    run.fileEnd = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
    run.connected = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED);
    BASS_StreamFree(stream);
    run.requests = server.Requests();
    return run;
  }

  /* Over loopback the server's socket buffers let it write far ahead of the
   * reader, so when a fault at a byte strikes depends on scheduling: under
   * load it can strike while the decoder still reads its first frames, or
   * cost one request more. A case therefore takes the first of up to three
   * runs that meets all its checks, and the checks then run on that one: a
   * chain that cannot mend a fault, or misreports one, fails all three. */
  template <typename Meets> static UrlRun DecodeMeeting(const ServerConfig &config, Meets meets) {
    UrlRun run;
    for (int attempt = 0; attempt < 3; ++attempt) {
      run = Decode(config);
      if (meets(run)) break;
    }
    return run;
  }

  static std::shared_ptr<const std::vector<uint8_t>> *file;
  static Bytes *reference;
  static UrlRun *undisturbed;
  static uint32_t savedTimeout, savedWindow;
};
uint32_t ChainUrlFault::savedTimeout = 0;
uint32_t ChainUrlFault::savedWindow = 0;
std::shared_ptr<const std::vector<uint8_t>> *ChainUrlFault::file = nullptr;
Bytes *ChainUrlFault::reference = nullptr;
UrlRun *ChainUrlFault::undisturbed = nullptr;

TEST_F(ChainUrlFault, UndisturbedRunIsComplete) {
  EXPECT_TRUE(undisturbed->pcm == *reference);
  EXPECT_EQ(undisturbed->lastRead, 0xFFFFFFFFu);
  EXPECT_EQ(undisturbed->error, HOST_ERROR_ENDED);
  EXPECT_EQ(undisturbed->connected, 0u);
  EXPECT_EQ(undisturbed->downloaded, undisturbed->fileEnd);
}

struct Mended {
  const char *name;
  void (*change)(ServerConfig &, uint64_t middle);
  int extraRequests; /* at most, beyond the undisturbed run's */
};

void PrintTo(const Mended &row, std::ostream *out) { *out << row.name; }

const Mended kMended[] = {
    {"DropOnce", [](ServerConfig &c, uint64_t at) { c.dropAt = at; c.dropTimes = 1; }, 1},
    {"ResetOnce", [](ServerConfig &c, uint64_t at) { c.dropAt = at; c.dropTimes = 1; c.reset = true; }, 1},
    {"UnavailableOnceAfterADrop", [](ServerConfig &c, uint64_t at) { c.dropAt = at; c.dropTimes = 1; c.laterStatus = 503; c.laterStatusTimes = 1; }, 2},
};

class ChainUrlMended : public ChainUrlFault, public testing::WithParamInterface<Mended> {};

TEST_P(ChainUrlMended, GivesTheExactPcmWithTheResumesCounted) {
  ServerConfig config = Config();
  GetParam().change(config, Middle());
  const int maxRequests = undisturbed->requests + GetParam().extraRequests;
  UrlRun run = DecodeMeeting(config, [&](const UrlRun &r) {
    return r.pcm == *reference && r.error == HOST_ERROR_ENDED && r.requests <= maxRequests && r.connected == 0;
  });
  EXPECT_TRUE(run.pcm == *reference) << run.pcm.size() << " of " << reference->size();
  EXPECT_EQ(run.error, HOST_ERROR_ENDED) << run.reason;
  EXPECT_LE(run.requests, undisturbed->requests + GetParam().extraRequests);
  EXPECT_EQ(run.connected, 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, ChainUrlMended, testing::ValuesIn(kMended),
                         [](const auto &row) { return std::string(row.param.name); });

struct Broken {
  const char *name;
  void (*change)(ServerConfig &, uint64_t middle);
  int32_t error;
  const char *reason;
  int maxExtraRequests; /* the first failed request and its resumes */
};

void PrintTo(const Broken &row, std::ostream *out) { *out << row.name; }

const Broken kBroken[] = {
    {"ServerDies", [](ServerConfig &c, uint64_t at) { c.dieAt = at; }, HOST_ERROR_NONET, "Connection refused", 0},
    {"EveryAnswerCutAtTheSameByte", [](ServerConfig &c, uint64_t at) { c.dropAt = at; }, HOST_ERROR_NONET, "transfer closed", 5},
    {"UnavailableForGood", [](ServerConfig &c, uint64_t at) { c.dropAt = at; c.dropTimes = 1; c.laterStatus = 503; }, HOST_ERROR_FILEOPEN,
     "HTTP 503 Service Unavailable", 5},
    {"FileChangedOnTheServer", [](ServerConfig &c, uint64_t at) { c.dropAt = at; c.dropTimes = 1; c.laterEtag = "\"other\""; }, HOST_ERROR_PROTOCOL,
     "the file changed on the server", 1},
};

class ChainUrlBroken : public ChainUrlFault, public testing::WithParamInterface<Broken> {};

TEST_P(ChainUrlBroken, EndsEarlyWithTheCauseAndNoStorm) {
  ServerConfig config = Config();
  GetParam().change(config, Middle());
  const int maxRequests = undisturbed->requests + GetParam().maxExtraRequests;
  UrlRun run = DecodeMeeting(config, [&](const UrlRun &r) {
    return r.pcm.size() < reference->size() && r.pcm.size() > reference->size() / 3 &&
           std::equal(r.pcm.begin(), r.pcm.end(), reference->begin()) && r.length == reference->size() &&
           r.lastRead == 0xFFFFFFFFu && r.error == GetParam().error &&
           r.reason.find(GetParam().reason) != std::string::npos && r.connected == 0 &&
           r.downloaded < r.fileEnd && r.requests <= maxRequests;
  });
  /* the PCM up to the end is exact, it ends at a TAK frame's end well short of the file's */
  ASSERT_LT(run.pcm.size(), reference->size());
  EXPECT_GT(run.pcm.size(), reference->size() / 3);
  EXPECT_TRUE(std::equal(run.pcm.begin(), run.pcm.end(), reference->begin()));
  EXPECT_EQ(run.length, reference->size()) << "the stated length stays";
  EXPECT_EQ(run.lastRead, 0xFFFFFFFFu);
  EXPECT_EQ(run.error, GetParam().error) << run.reason;
  EXPECT_NE(run.reason.find(GetParam().reason), std::string::npos) << run.reason;
  EXPECT_EQ(run.connected, 0u);
  EXPECT_LT(run.downloaded, run.fileEnd);
  EXPECT_LE(run.requests, undisturbed->requests + GetParam().maxExtraRequests);
}

INSTANTIATE_TEST_SUITE_P(Faults, ChainUrlBroken, testing::ValuesIn(kBroken),
                         [](const auto &row) { return std::string(row.param.name); });

/* Opens that fail say why through the application API. */
TEST_F(ChainUrlFault, OpenFailuresGiveTheirReason) {
  ServerConfig missing = Config();
  missing.status = 404;
  HttpTestServer server(missing);
  struct Case { std::string url; int32_t error; const char *reason; } cases[] = {
      {server.Url(), HOST_ERROR_FILEOPEN, "HTTP 404 Not Found"},
      {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x.tak", HOST_ERROR_NONET, "Connection refused"},
      {"ftp://127.0.0.1/x.tak", HOST_ERROR_ILLPARAM, "unsupported URL scheme \"ftp\""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(BASS_StreamCreateURL(c.url.c_str(), 0, 0, nullptr, nullptr), 0u) << c.url;
    EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.url;
    EXPECT_NE(std::string(BASS_ErrorGetReason()).find(c.reason), std::string::npos) << BASS_ErrorGetReason();
  }
}

/* The command line on a server that dies mid-file: it says where the input
 * ended, of how long, and why, and exits non-zero; what it wrote is the
 * exact PCM up to there, and no storm of requests followed the death (the
 * opening reads may take one request more than the undisturbed run's when
 * the reader seeks past what has arrived, see DecodeMeeting). */
TEST_F(ChainUrlFault, CommandLineSaysWhereAndWhyTheInputEnded) {
  ServerConfig config = Config();
  config.dieAt = Middle();
  HttpTestServer server(config);
  CommandResult r = RunCommand(Quote(VARDEK_CLI_PATH) + " decode " + Quote(server.Url()) + " --raw -o -");
  EXPECT_NE(r.exitCode, 0);
  size_t at = r.err.find("input ended at ");
  size_t of = r.err.find(" s of 20", at);
  size_t why = r.err.find(" s: ", of);
  EXPECT_TRUE(at != std::string::npos && of != std::string::npos && why != std::string::npos &&
              r.err.find("Connection refused", why) != std::string::npos)
      << r.err;
  ASSERT_LT(r.out.size(), reference->size());
  EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), reference->begin()));
  EXPECT_LE(server.Requests(), undisturbed->requests + 1);
}

}  // namespace
