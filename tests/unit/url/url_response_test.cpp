/* Reading response headers (status line, Content-Range, Content-Length,
 * Accept-Ranges, Location, ETag, Last-Modified), mapping libcurl results to
 * host error codes, and which failures are worth a resume. */
#include <gtest/gtest.h>

#include "host_interface.h"
#include "url_response.h"

namespace {

// Marks an absent or unknown number, such as a "*" in Content-Range or a missing Content-Length.
constexpr uint64_t kNone = UINT64_MAX;

TEST(UrlResponse, ParsesContentRange) {
  struct Case { const char *value; bool ok; uint64_t first, total; } cases[] = {
      {"bytes 0-99/100", true, 0, 100},
      {"bytes 10-99/*", true, 10, kNone},
      {"bytes */100", true, kNone, 100},
      {"Bytes  5-5/6 ", true, 5, 6},
      {"bytes */*", false, 0, 0},
      {"bytes 5-4/100", false, 0, 0},
      {"bytes 0-100/100", false, 0, 0},
      {"bytes 1-2", false, 0, 0},
      {"items 0-1/2", false, 0, 0},
      {"bytes -1-2/3", false, 0, 0},
      {"bytes 0-1/x", false, 0, 0},
  };
  for (const Case &c : cases) {
    // The seeds are not valid answers, so a successful parse that never writes its outputs fails
    // the checks below.
    uint64_t first = 1234, total = 5678;
    EXPECT_EQ(ParseContentRange(c.value, &first, &total), c.ok) << c.value;
    if (!c.ok) continue;
    EXPECT_EQ(first, c.first) << c.value;
    EXPECT_EQ(total, c.total) << c.value;
  }
}

// A new status line, here the 206 after a 302, clears Location and Content-Length. Header names
// match in any case and values are trimmed. "Content-Length" inside another header's value is
// ignored, so the length stays 100.
TEST(UrlResponse, CollectsHeadersAndForgetsThemAtTheNextStatusLine) {
  UrlResponse r;
  ResponseAddLine(r, "HTTP/1.1 302 Found\r\n");
  ResponseAddLine(r, "location: /elsewhere\r\n");
  ResponseAddLine(r, "Content-Length: 0\r\n");
  EXPECT_TRUE(r.hasLocation);
  EXPECT_EQ(r.contentLength, 0u);
  ResponseAddLine(r, "HTTP/1.1 206 Partial Content\r\n");
  EXPECT_FALSE(r.hasLocation);
  EXPECT_EQ(r.contentLength, kNone);
  ResponseAddLine(r, "ACCEPT-RANGES: bytes\r\n");
  ResponseAddLine(r, "Content-Range: bytes 100-199/200\r\n");
  ResponseAddLine(r, "Content-Length:  100 \r\n");
  ResponseAddLine(r, "X-Other: Content-Length: 5\r\n");
  EXPECT_TRUE(r.acceptRanges);
  EXPECT_TRUE(r.hasContentRange);
  EXPECT_EQ(r.rangeFirst, 100u);
  EXPECT_EQ(r.rangeTotal, 200u);
  EXPECT_EQ(r.contentLength, 100u);
}

// The validators belong to the response that carried them, so a later status line empties both.
// The status text is whatever follows the code, which is empty for "HTTP/2 404".
TEST(UrlResponse, KeepsTheStatusAndTheValidatorsOfTheLastResponse) {
  UrlResponse r;
  ResponseAddLine(r, "HTTP/1.1 200 OK\r\n");
  ResponseAddLine(r, "ETag: \"abc\"\r\n");
  ResponseAddLine(r, "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.etag, "\"abc\"");
  EXPECT_EQ(r.lastModified, "Tue, 01 Dec 2026 10:00:00 GMT");
  ResponseAddLine(r, "HTTP/2 503 Service Unavailable\r\n");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.statusText, "Service Unavailable");
  EXPECT_EQ(r.etag, "");
  EXPECT_EQ(r.lastModified, "");
  ResponseAddLine(r, "HTTP/2 404\r\n");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.statusText, "");
}

// The four-argument form also yields the last byte: 149 for "100-149/200", and kNone when the
// range is "*".
TEST(UrlResponse, ContentRangeGivesItsLastByte) {
  uint64_t first = 0, total = 0, last = 0;
  ASSERT_TRUE(ParseContentRange("bytes 100-149/200", &first, &total, &last));
  EXPECT_EQ(last, 149u);
  ASSERT_TRUE(ParseContentRange("bytes */200", &first, &total, &last));
  EXPECT_EQ(last, kNone);
}

// An empty phrase is replaced by the standard one, and a code with no standard phrase, such as
// 418, is named by number alone. Transient statuses here are 5xx, 429 and 408. Transient libcurl
// results are connection and transfer failures; memory, certificate, write and redirect failures
// are not.
TEST(UrlResponse, NamesStatusesAndSortsTransientFailures) {
  struct Case { long status; const char *phrase; const char *reason; bool transient; } cases[] = {
      {503, "Service Unavailable", "HTTP 503 Service Unavailable", true},
      {503, "", "HTTP 503 Service Unavailable", true},
      {500, "Oops", "HTTP 500 Oops", true},
      {429, "", "HTTP 429 Too Many Requests", true},
      {408, "", "HTTP 408 Request Timeout", true},
      {404, "", "HTTP 404 Not Found", false},
      {410, "Gone", "HTTP 410 Gone", false},
      {418, "", "HTTP 418", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(StatusReason(c.status, c.phrase), c.reason);
    EXPECT_EQ(StatusIsTransient(c.status), c.transient) << c.status;
  }
  struct Curl { CURLcode code; bool transient; } curls[] = {
      {CURLE_PARTIAL_FILE, true}, {CURLE_RECV_ERROR, true}, {CURLE_COULDNT_CONNECT, true},
      {CURLE_OPERATION_TIMEDOUT, true}, {CURLE_GOT_NOTHING, true}, {CURLE_OUT_OF_MEMORY, false},
      {CURLE_PEER_FAILED_VERIFICATION, false}, {CURLE_WRITE_ERROR, false}, {CURLE_TOO_MANY_REDIRECTS, false},
  };
  for (const Curl &c : curls) EXPECT_EQ(CurlIsTransient(c.code), c.transient) << c.code;
}

// Each bad value resets an earlier valid length of 7 back to kNone instead of keeping it. A
// 20-digit value counts as malformed because it overflows 64 bits. "Accept-Ranges: none" leaves
// ranges off.
TEST(UrlResponse, RejectsMalformedLengths) {
  const char *lines[] = {"Content-Length: -1", "Content-Length: 12a", "Content-Length:", "Content-Length: 99999999999999999999"};
  for (const char *line : lines) {
    UrlResponse r;
    ResponseAddLine(r, "Content-Length: 7");
    ResponseAddLine(r, line);
    EXPECT_EQ(r.contentLength, kNone) << line;
  }
  UrlResponse none;
  ResponseAddLine(none, "Accept-Ranges: none");
  EXPECT_FALSE(none.acceptRanges);
}

// Connection and transfer breaks map to NONET, timeouts to TIMEOUT, TLS failures to SSL, and HTTP
// errors to FILEOPEN. Redirect loops, odd replies and unsupported schemes map to PROTOCOL.
TEST(UrlResponse, MapsCurlResultsToHostErrors) {
  struct Case { CURLcode code; int32_t error; } cases[] = {
      {CURLE_OK, HOST_OK},
      {CURLE_URL_MALFORMAT, HOST_ERROR_ILLPARAM},
      {CURLE_COULDNT_CONNECT, HOST_ERROR_NONET},
      {CURLE_COULDNT_RESOLVE_HOST, HOST_ERROR_NONET},
      {CURLE_PARTIAL_FILE, HOST_ERROR_NONET},
      {CURLE_RECV_ERROR, HOST_ERROR_NONET},
      {CURLE_OPERATION_TIMEDOUT, HOST_ERROR_TIMEOUT},
      {CURLE_SSL_CONNECT_ERROR, HOST_ERROR_SSL},
      {CURLE_PEER_FAILED_VERIFICATION, HOST_ERROR_SSL},
      {CURLE_OUT_OF_MEMORY, HOST_ERROR_MEMORY},
      {CURLE_HTTP_RETURNED_ERROR, HOST_ERROR_FILEOPEN},
      {CURLE_TOO_MANY_REDIRECTS, HOST_ERROR_PROTOCOL},
      {CURLE_WEIRD_SERVER_REPLY, HOST_ERROR_PROTOCOL},
      {CURLE_UNSUPPORTED_PROTOCOL, HOST_ERROR_PROTOCOL},
  };
  for (const Case &c : cases) EXPECT_EQ(HostErrorFromCurl(c.code), c.error) << c.code;
}

}  // namespace
