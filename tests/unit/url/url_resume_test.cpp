/* Transfers that break and mend: the server drops, resets, cuts every
 * answer short, answers 503 for a while, ignores the Range it advertised or
 * declares fewer bytes than it sends. The reader gets every byte of the
 * file exactly once, in order, as if nothing had happened; the server sees
 * exactly the requests the resume policy allows, and the resumes ask for
 * the byte where the data stopped. */
#include <gtest/gtest.h>

#include "url_test_support.h"

namespace {

struct ResumeCase {
  const char *name;
  ServerConfig config;
  uint64_t length;                 /* what the reader gets: the file as its headers declare it */
  int requests;
  std::vector<std::string> ranges; /* each request's Range header */
};

void PrintTo(const ResumeCase &row, std::ostream *out) { *out << row.name; }

constexpr uint64_t kSize = 500000;

ServerConfig Make(void (*change)(ServerConfig &)) {
  ServerConfig config;
  config.bodySize = kSize;
  config.etag = "\"same\"";
  change(config);
  return config;
}

const ResumeCase kResumeCases[] = {
    {"DropOnce", Make([](ServerConfig &c) { c.dropAt = 123456; c.dropTimes = 1; }), kSize, 2,
     {"bytes=0-", "bytes=123456-"}},
    {"ResetOnce", Make([](ServerConfig &c) { c.dropAt = 123456; c.dropTimes = 1; c.reset = true; }), kSize, 2,
     {"bytes=0-", "bytes=123456-"}},
    {"DropOnceNoRanges", Make([](ServerConfig &c) { c.dropAt = 123456; c.dropTimes = 1; c.ranges = false; }), kSize, 2,
     {"bytes=0-", ""}},
    {"DropOnceChunked", Make([](ServerConfig &c) { c.dropAt = 123456; c.dropTimes = 1; c.ranges = false; c.framing = Framing::Chunked; }),
     kSize, 2, {"bytes=0-", ""}},
    {"DropTwiceAtTheSameByte", Make([](ServerConfig &c) { c.dropAt = 123456; c.dropTimes = 2; }), kSize, 3,
     {"bytes=0-", "bytes=123456-", "bytes=123456-"}},
    {"DropEvery150000", Make([](ServerConfig &c) { c.dropEvery = 150000; }), kSize, 4,
     {"bytes=0-", "bytes=150000-", "bytes=300000-", "bytes=450000-"}},
    {"UnavailableTwice", Make([](ServerConfig &c) { c.dropAt = 123456; c.dropTimes = 1; c.laterStatus = 503; c.laterStatusTimes = 2; }),
     kSize, 4, {"bytes=0-", "bytes=123456-", "bytes=123456-", "bytes=123456-"}},
    {"RangedRequestAnswered200", Make([](ServerConfig &c) { c.dropAt = 123456; c.dropTimes = 1; c.rangesAnswer200 = true; }),
     kSize, 2, {"bytes=0-", "bytes=123456-"}},
    {"LengthSmallerThanBody", Make([](ServerConfig &c) { c.declaredSize = 300000; }), 300000, 1, {"bytes=0-"}},
};

class UrlResume : public testing::TestWithParam<ResumeCase> {};

TEST_P(UrlResume, DeliversTheWholeFileOnce) {
  const ResumeCase &c = GetParam();
  HttpTestServer server(c.config);
  ProcLog log;
  OpenUrl source(server.Url(), 0, TestOptions(64 * 1024, kShortTimeoutMs), RecordDownload, &log);
  ASSERT_NE(source, nullptr) << source.error;
  EXPECT_EQ(ReadAll(source), BodyBytes(0, c.length));
  std::string reason;
  EXPECT_EQ(UrlSourceFailure(source, &reason), HOST_OK) << reason;
  EXPECT_EQ(UrlSourceLength(source), c.length);
  EXPECT_FALSE(UrlSourceConnected(source)) << "all of it has arrived";
  source.Close();
  EXPECT_EQ(server.Requests(), c.requests);
  EXPECT_EQ(server.Ranges(), c.ranges);
  EXPECT_EQ(log.bytes, BodyBytes(0, c.length));
  EXPECT_EQ(log.finals, 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, UrlResume, testing::ValuesIn(kResumeCases), CaseName());

/* A drop while the reader sits far behind (the window is full and the
 * transfer paused): the resume waits for nothing and the reader still gets
 * every byte, whatever its read sizes. */
TEST(UrlResumeWindow, DropWhilePausedAndSmallReads) {
  ServerConfig config = Make([](ServerConfig &c) { c.dropEvery = 70000; });
  HttpTestServer server(config);
  OpenUrl source(server.Url(), 0, TestOptions(64 * 1024));
  ASSERT_NE(source, nullptr) << source.error;
  EXPECT_EQ(ReadAll(source, 1000), BodyBytes(0, kSize));
  source.Close();
  EXPECT_EQ(server.Requests(), 8);
}

}  // namespace
