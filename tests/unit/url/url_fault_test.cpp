/* URL files that go wrong: refused at open with a clear error code and
 * reason, or cut short during reading for good (after the bounded resumes,
 * counted at the server) with a clean early end and the reason; closing in
 * the middle of a transfer or a stall. Every case must return (ctest's
 * timeout would catch a hang); none may call the download procedure for a
 * failed open. */
#include <gtest/gtest.h>

#include "url_test_support.h"

namespace {

struct OpenFault {
  const char *name;
  ServerConfig config;
  const char *scheme;   /* replaces "http" in the server's URL, or null */
  const char *url;      /* a fixed URL instead of the server's, or null */
  uint64_t offset;
  int32_t error;
  const char *reason;   /* a part of the reason given */
};

void PrintTo(const OpenFault &row, std::ostream *out) { *out << row.name; }

ServerConfig Config(uint64_t size) {
  ServerConfig config;
  config.bodySize = size;
  return config;
}

ServerConfig With(ServerConfig config, void (*change)(ServerConfig &)) {
  change(config);
  return config;
}

const OpenFault kOpenFaults[] = {
    {"NotFound", With(Config(100), [](ServerConfig &c) { c.status = 404; }), nullptr, nullptr, 0, HOST_ERROR_FILEOPEN, "HTTP 404 Not Found"},
    {"ServerError", With(Config(100), [](ServerConfig &c) { c.status = 500; }), nullptr, nullptr, 0, HOST_ERROR_FILEOPEN, "HTTP 500 Internal Server Error"},
    {"Forbidden", With(Config(100), [](ServerConfig &c) { c.status = 403; }), nullptr, nullptr, 0, HOST_ERROR_FILEOPEN, "HTTP 403 Forbidden"},
    {"SilentServer", With(Config(100), [](ServerConfig &c) { c.silent = true; }), nullptr, nullptr, 0, HOST_ERROR_TIMEOUT, "timed out"},
    {"NotHttp", With(Config(100), [](ServerConfig &c) { c.garbage = true; }), nullptr, nullptr, 0, HOST_ERROR_PROTOCOL, ""},
    {"TlsToPlainServer", Config(100), "https", nullptr, 0, HOST_ERROR_SSL, "SSL"},
    {"OffsetPastEndRanges", Config(100), nullptr, nullptr, 101, HOST_ERROR_POSITION, "past the end"},
    {"OffsetPastEndNoRanges", With(Config(100), [](ServerConfig &c) { c.ranges = false; }), nullptr, nullptr, 101,
     HOST_ERROR_POSITION, "past the end"},
    {"OtherScheme", Config(100), nullptr, "ftp://127.0.0.1/file", 0, HOST_ERROR_ILLPARAM, "unsupported URL scheme \"ftp\""},
    {"NotAUrl", Config(100), nullptr, "no url at all", 0, HOST_ERROR_ILLPARAM, "not a well-formed URL"},
    {"EmptyUrl", Config(100), nullptr, "", 0, HOST_ERROR_ILLPARAM, "not a well-formed URL"},
};

class UrlOpenFault : public testing::TestWithParam<OpenFault> {};

TEST_P(UrlOpenFault, FailsWithItsCodeAndNoDownloadCalls) {
  const OpenFault &c = GetParam();
  HttpTestServer server(c.config);
  std::string url = c.url ? c.url : server.Url();
  if (c.scheme) url = c.scheme + url.substr(4);
  ProcLog log;
  const uint32_t timeoutMs = c.config.silent ? kShortTimeoutMs : kPatientTimeoutMs;
  OpenUrl source(url, c.offset, TestOptions(0, timeoutMs), RecordDownload, &log);
  EXPECT_EQ(source, nullptr);
  EXPECT_EQ(source.error, c.error);
  EXPECT_NE(source.reason.find(c.reason), std::string::npos) << source.reason;
  EXPECT_FALSE(source.reason.empty());
  source.Close();
  EXPECT_EQ(log.finals, 0);
  EXPECT_TRUE(log.bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, UrlOpenFault, testing::ValuesIn(kOpenFaults),
                         CaseName());

TEST(UrlOpenFaultNoServer, RefusedConnectionIsNoNet) {
  std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/file";
  UrlSourceOptions options = TestOptions();
  int32_t error = -1;
  std::string reason;
  EXPECT_EQ(UrlSourceOpen(url.c_str(), 0, nullptr, nullptr, &options, &error, &reason), nullptr);
  EXPECT_EQ(error, HOST_ERROR_NONET);
  EXPECT_NE(reason.find("Connection refused"), std::string::npos) << reason;
}

/* Faults after the headers that resuming cannot mend: the reader gets
 * exactly the bytes that came, then reads return nothing; the source says
 * why (code and reason) and is no longer connected; the server saw the
 * first request and at most five resumes (one at once after a request that
 * brought data, four after growing waits); the download procedure ends
 * once. All with the short timeout, so that the waits stay short. */
struct PlayFault {
  const char *name;
  ServerConfig config;
  uint64_t delivered;
  int requests;
  int32_t error;
  const char *reason;
};

void PrintTo(const PlayFault &row, std::ostream *out) { *out << row.name; }

const char kEtag1[] = "\"v1\"";
const char kEtag2[] = "\"v2\"";

ServerConfig DropOnce(uint64_t at, void (*change)(ServerConfig &)) {
  ServerConfig config = Config(500000);
  config.dropAt = at;
  config.dropTimes = 1;
  change(config);
  return config;
}

const PlayFault kPlayFaults[] = {
    {"DropRanges", With(Config(500000), [](ServerConfig &c) { c.dropAt = 123456; }), 123456, 6, HOST_ERROR_NONET, "transfer closed"},
    {"DropNoRanges", With(Config(500000), [](ServerConfig &c) { c.dropAt = 123456; c.ranges = false; }), 123456, 6, HOST_ERROR_NONET, "transfer closed"},
    {"DropChunked", With(Config(500000), [](ServerConfig &c) { c.dropAt = 123456; c.ranges = false; c.framing = Framing::Chunked; }), 123456, 6, HOST_ERROR_NONET, ""},
    {"DropBeforeBody", With(Config(500000), [](ServerConfig &c) { c.dropAt = 0; }), 0, 5, HOST_ERROR_NONET, "transfer closed"},
    {"ResetRanges", With(Config(500000), [](ServerConfig &c) { c.dropAt = 123456; c.reset = true; }), 123456, 6, HOST_ERROR_NONET, "Connection reset by peer"},
    {"StallRanges", With(Config(500000), [](ServerConfig &c) { c.stallAt = 200000; }), 200000, 6, HOST_ERROR_TIMEOUT, "Operation timed out"},
    {"StallNoRanges", With(Config(500000), [](ServerConfig &c) { c.stallAt = 200000; c.ranges = false; }), 200000, 6, HOST_ERROR_TIMEOUT, "Operation timed out"},
    {"StallBeforeBody", With(Config(500000), [](ServerConfig &c) { c.stallAt = 0; }), 0, 5, HOST_ERROR_TIMEOUT, "Operation timed out"},
    {"StallCloseDelimited", With(Config(500000), [](ServerConfig &c) { c.stallAt = 1; c.ranges = false; c.framing = Framing::Close; }), 1, 6, HOST_ERROR_TIMEOUT, "Operation timed out"},
    {"ServerDiesForGood", With(Config(500000), [](ServerConfig &c) { c.dieAt = 123456; }), 123456, 1, HOST_ERROR_NONET, "Connection refused"},
    {"UnavailableForGood", DropOnce(123456, [](ServerConfig &c) { c.laterStatus = 503; }), 123456, 6, HOST_ERROR_FILEOPEN, "HTTP 503 Service Unavailable"},
    {"GoneMidBody", DropOnce(123456, [](ServerConfig &c) { c.laterStatus = 404; }), 123456, 2, HOST_ERROR_FILEOPEN, "HTTP 404 Not Found"},
    {"EtagChanged", DropOnce(123456, [](ServerConfig &c) { c.etag = kEtag1; c.laterEtag = kEtag2; }), 123456, 2, HOST_ERROR_PROTOCOL, "ETag \"v1\" became \"v2\""},
    {"EtagChangedNoRanges", DropOnce(123456, [](ServerConfig &c) { c.etag = kEtag1; c.laterEtag = kEtag2; c.ranges = false; }), 123456, 2, HOST_ERROR_PROTOCOL, "ETag"},
    {"ContentRangeMissing", DropOnce(123456, [](ServerConfig &c) { c.rangeLie = RangeLie::Missing; }), 123456, 2, HOST_ERROR_PROTOCOL, "without a usable Content-Range"},
    {"ContentRangeWrongStart", DropOnce(123456, [](ServerConfig &c) { c.rangeLie = RangeLie::WrongStart; }), 123456, 2, HOST_ERROR_PROTOCOL, "the server sent bytes from 124456"},
    {"ContentRangeWrongTotal", DropOnce(123456, [](ServerConfig &c) { c.rangeLie = RangeLie::WrongTotal; }), 123456, 2, HOST_ERROR_PROTOCOL, "length went from 500000 to 500001"},
    {"ContentRangeDisagreesWithLength", DropOnce(123456, [](ServerConfig &c) { c.rangeLie = RangeLie::DisagreesWithLength; }), 123456, 2, HOST_ERROR_PROTOCOL, "disagrees with Content-Range"},
    {"LengthLargerThanBody", With(Config(500000), [](ServerConfig &c) { c.declaredSize = 600000; }), 500000, 6, HOST_ERROR_NONET, "100000 bytes remaining"},
    {"LengthLargerThanBodyNoRanges", With(Config(500000), [](ServerConfig &c) { c.declaredSize = 600000; c.ranges = false; }), 500000, 6, HOST_ERROR_NONET, "100000 bytes remaining"},
};

class UrlPlayFault : public testing::TestWithParam<PlayFault> {};

TEST_P(UrlPlayFault, EndsEarlyWithItsReasonAfterBoundedResumes) {
  const PlayFault &c = GetParam();
  HttpTestServer server(c.config);
  ProcLog log;
  OpenUrl source(server.Url(), 0, TestOptions(64 * 1024, kShortTimeoutMs), RecordDownload, &log);
  ASSERT_NE(source, nullptr) << source.error;
  EXPECT_EQ(ReadAll(source), BodyBytes(0, c.delivered));
  EXPECT_EQ(ReadSome(source, 100).size(), 0u);
  std::string reason;
  EXPECT_EQ(UrlSourceFailure(source, &reason), c.error);
  EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(UrlSourceConnected(source));
  EXPECT_EQ(server.Requests(), c.requests);
  source.Close();
  EXPECT_EQ(log.bytes, BodyBytes(0, c.delivered));
  EXPECT_EQ(log.finals, 1);
  EXPECT_FALSE(log.bytesAfterFinal);
}

INSTANTIATE_TEST_SUITE_P(Faults, UrlPlayFault, testing::ValuesIn(kPlayFaults),
                         CaseName());

/* The only timing assertion of the suite: between two failed requests the
 * source waits at least 1/16, 1/8, 1/4 and 1/2 of the timeout. The resume
 * right after the request that brought data may go at once. */
TEST(UrlPlayFaultBackoff, WaitsGrowBetweenFailedRequests) {
  ServerConfig config = Config(500000);
  config.dropAt = 123456;
  HttpTestServer server(config);
  OpenUrl source(server.Url(), 0, TestOptions(64 * 1024, kShortTimeoutMs));
  ASSERT_NE(source, nullptr) << source.error;
  EXPECT_EQ(ReadAll(source).size(), 123456u);
  source.Close();
  std::vector<std::chrono::steady_clock::time_point> times = server.Times();
  ASSERT_EQ(times.size(), 6u);
  for (size_t k = 1; k <= 4; k++) {
    auto least = std::chrono::milliseconds((kShortTimeoutMs << (k - 1)) / 16);
    EXPECT_GE(times[k + 1] - times[k], least) << "wait " << k;
  }
  std::vector<std::string> ranges = server.Ranges();
  for (size_t k = 1; k < ranges.size(); k++) EXPECT_EQ(ranges[k], "bytes=123456-") << k;
}

TEST(UrlPlayFaultRecovery, SeekAfterADropAsksAgain) {
  ServerConfig config = Config(500000);
  config.dropAt = 100000;
  HttpTestServer server(config);
  OpenUrl source(server.Url(), 0, TestOptions(64 * 1024, kShortTimeoutMs));
  ASSERT_NE(source, nullptr) << source.error;
  EXPECT_EQ(ReadAll(source).size(), 100000u);
  int afterFailure = server.Requests();
  ASSERT_TRUE(UrlSourceSeek(source, 100000));
  EXPECT_EQ(ReadSome(source, 10).size(), 0u); /* where the data ends: no new request */
  EXPECT_EQ(server.Requests(), afterFailure);
  ASSERT_TRUE(UrlSourceSeek(source, 50));
  EXPECT_EQ(ReadSome(source, 10), BodyBytes(50, 10));
  std::string reason;
  EXPECT_EQ(UrlSourceFailure(source, &reason), HOST_OK) << "a new download has begun";
  source.Close();
  EXPECT_EQ(server.Requests(), afterFailure + 1);
}

/* Closing while the transfer runs, waits for room, or stalls. */
struct CloseCase {
  const char *name;
  ServerConfig config;
  uint32_t readFirst;
};

void PrintTo(const CloseCase &row, std::ostream *out) { *out << row.name; }

const CloseCase kCloseCases[] = {
    {"RightAfterOpen", Config(16u << 20), 0},
    {"WindowFull", Config(16u << 20), 10},
    {"NoRangesMidBody", With(Config(16u << 20), [](ServerConfig &c) { c.ranges = false; }), 100000},
    {"DuringStall", With(Config(1u << 20), [](ServerConfig &c) { c.stallAt = 30000; }), 30000},
    {"ChunkedMidBody", With(Config(16u << 20), [](ServerConfig &c) { c.framing = Framing::Chunked; c.ranges = false; }), 5},
};

class UrlClose : public testing::TestWithParam<CloseCase> {};

TEST_P(UrlClose, ReturnsAndEndsTheDownloadOnce) {
  const CloseCase &c = GetParam();
  HttpTestServer server(c.config);
  ProcLog log;
  OpenUrl source(server.Url(), 0, TestOptions(64 * 1024), RecordDownload, &log);
  ASSERT_NE(source, nullptr) << source.error;
  EXPECT_EQ(ReadSome(source, c.readFirst), BodyBytes(0, c.readFirst));
  source.Close();
  std::lock_guard<std::mutex> hold(log.lock);
  EXPECT_EQ(log.finals, 1);
  EXPECT_GE(log.bytes.size(), c.readFirst);
  EXPECT_LT(log.bytes.size(), c.config.bodySize);
  EXPECT_EQ(log.bytes, BodyBytes(0, log.bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(Transfers, UrlClose, testing::ValuesIn(kCloseCases),
                         CaseName());

}  // namespace
