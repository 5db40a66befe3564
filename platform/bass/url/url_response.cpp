/* Response headers and error codes for URL files (url_response.h). Borrows
 * the header lines from libcurl's header callback; owns nothing. */
#include "url_response.h"

#include <cctype>

#include "host_interface.h"

namespace {

// Strips blanks at both ends, CR and LF included, so a header line still ending in CRLF compares
// and parses cleanly. The cast to unsigned char keeps bytes above 127 valid input for isspace.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Equality that ignores ASCII case, since header names, the "bytes" unit and "HTTP/" may come in
// any case.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool HasPrefix(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameWord(text.substr(0, prefix.size()), prefix);
}

/* "123" or "*" (as UINT64_MAX when `star` allows it). */
bool ParseNumberOrStar(std::string_view text, bool star, uint64_t *value) {
  if (star && Trim(text) == "*") {
    *value = UINT64_MAX;
    return true;
  }
  return ParseDecimal(text, value);
}

}  // namespace

bool ParseDecimal(std::string_view text, uint64_t *value) {
  text = Trim(text);
  // At most 19 digits, so 9999999999999999999 still fits in uint64_t and the loop never overflows.
  // Signs, inner blanks and empty text fail.
  if (text.empty() || text.size() > 19) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = result;
  return true;
}

bool ParseContentRange(std::string_view value, uint64_t *first, uint64_t *total, uint64_t *last) {
  uint64_t ignored = 0;
  // Callers that only want the first byte and total may pass null for `last`.
  if (!last) last = &ignored;
  value = Trim(value);
  if (!HasPrefix(value, "bytes ")) return false;
  // Six is the length of "bytes ". For "bytes 10-99/100" this leaves "10-99/100": total 100, first
  // 10, last 99.
  value = Trim(value.substr(6));
  size_t slash = value.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view span = value.substr(0, slash);
  if (!ParseNumberOrStar(value.substr(slash + 1), true, total)) return false;
  if (Trim(span) == "*") {
    *first = UINT64_MAX;
    *last = UINT64_MAX;
    return *total != UINT64_MAX;
  }
  size_t dash = span.find('-');
  if (dash == std::string_view::npos || !ParseDecimal(span.substr(0, dash), first) ||
      !ParseDecimal(span.substr(dash + 1), last))
    return false;
  // The span must not run backwards and must end inside a known total. "bytes 10-100/100" fails
  // because byte 100 does not exist.
  return *first <= *last && (*total == UINT64_MAX || *last < *total);
}

void ResponseAddLine(UrlResponse &response, std::string_view line) {
  if (HasPrefix(line, "HTTP/")) {
    // Redirects and interim answers each send their own status line, so resetting here keeps their
    // headers out of the final response.
    response = UrlResponse{};
    std::string_view rest = Trim(line);
    size_t space = rest.find(' ');
    if (space == std::string_view::npos) return;
    rest = Trim(rest.substr(space + 1));
    uint64_t status = 0;
    // "HTTP/1.1 404 Not Found" gives 404 and "Not Found". "HTTP/2 200" gives 200 with an empty
    // phrase. A status line without three leading digits leaves status at 0.
    if (rest.size() >= 3 && ParseDecimal(rest.substr(0, 3), &status)) {
      response.status = static_cast<long>(status);
      response.statusText = std::string(Trim(rest.substr(3)));
    }
    return;
  }
  size_t colon = line.find(':');
  // Lines without a colon, such as the blank line that ends the headers, change nothing.
  if (colon == std::string_view::npos) return;
  std::string_view name = Trim(line.substr(0, colon));
  std::string_view value = Trim(line.substr(colon + 1));
  if (SameWord(name, "Content-Length")) {
    // An unreadable length counts as absent rather than as zero.
    if (!ParseDecimal(value, &response.contentLength)) response.contentLength = UINT64_MAX;
  } else if (SameWord(name, "Content-Range")) {
    // A malformed value clears hasContentRange, but the range fields may already hold part of it,
    // so they are meaningful only while that flag is true.
    response.hasContentRange =
        ParseContentRange(value, &response.rangeFirst, &response.rangeTotal, &response.rangeLast);
  } else if (SameWord(name, "Accept-Ranges")) {
    response.acceptRanges = SameWord(value, "bytes");
  } else if (SameWord(name, "Location")) {
    response.hasLocation = !value.empty();
  } else if (SameWord(name, "ETag")) {
    response.etag = std::string(value);
  } else if (SameWord(name, "Last-Modified")) {
    response.lastModified = std::string(value);
  }
}

// Only the listed codes get a specific host error. Every other libcurl failure, HTTP/2 errors and
// too many redirects included, becomes HOST_ERROR_PROTOCOL.
int32_t HostErrorFromCurl(CURLcode code) {
  switch (code) {
    case CURLE_OK: return HOST_OK;
    case CURLE_URL_MALFORMAT: return HOST_ERROR_ILLPARAM;
    case CURLE_OUT_OF_MEMORY: return HOST_ERROR_MEMORY;
    case CURLE_OPERATION_TIMEDOUT: return HOST_ERROR_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return HOST_ERROR_NONET;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED: return HOST_ERROR_SSL;
    case CURLE_HTTP_RETURNED_ERROR: return HOST_ERROR_FILEOPEN;
    default: return HOST_ERROR_PROTOCOL;
  }
}

// Narrower than the network and TLS groups above. An unresolved proxy or a failed certificate
// check is not retried, while a TLS connect error and HTTP/2 stream errors are.
bool CurlIsTransient(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return true;
    default: return false;
  }
}

// (503, "") gives "HTTP 503 Service Unavailable", and (418, "") gives just "HTTP 418". A phrase
// the server sent is always kept.
std::string StatusReason(long status, std::string_view phrase) {
  if (phrase.empty()) {
    switch (status) {
      case 400: phrase = "Bad Request"; break;
      case 401: phrase = "Unauthorized"; break;
      case 403: phrase = "Forbidden"; break;
      case 404: phrase = "Not Found"; break;
      case 408: phrase = "Request Timeout"; break;
      case 410: phrase = "Gone"; break;
      case 416: phrase = "Range Not Satisfiable"; break;
      case 429: phrase = "Too Many Requests"; break;
      case 500: phrase = "Internal Server Error"; break;
      case 502: phrase = "Bad Gateway"; break;
      case 503: phrase = "Service Unavailable"; break;
      case 504: phrase = "Gateway Timeout"; break;
      default: break;
    }
  }
  std::string text = "HTTP " + std::to_string(status);
  if (!phrase.empty()) {
    text += ' ';
    text.append(phrase.data(), phrase.size()); /* not " " + phrase: GCC 12 at -O3 warns falsely */
  }
  return text;
}

// 408 and 429 are the only 4xx codes that count. Every other 4xx, and 1xx to 3xx, is final.
bool StatusIsTransient(long status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }
