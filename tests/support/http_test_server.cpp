/* The loopback HTTP server of the URL source tests (http_test_server.h).
 * Owns its sockets and threads; everything ends in the destructor. */
#include "http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// The poll timeout, so every wait checks stop_ at least every 20 ms; it bounds how long the
// destructor's joins take.
constexpr int kTickMs = 20;
// The largest piece of body sent at once; pieces also end exactly at a cut or stall byte.
constexpr size_t kPiece = 16 * 1024;

/* Waits for `events` on `fd`; false when the server stops first. */
bool WaitFor(int fd, short events, const std::atomic<bool> &stop) {
  // Any returned event counts, a hangup or error included, so the caller's send or recv then finds
  // the failure; a poll error returns false, and a timeout goes back to check stop.
  while (!stop) {
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, kTickMs);
    if (n > 0) return true;
    if (n < 0) return false;
  }
  return false;
}

// MSG_NOSIGNAL makes a closed peer give an error return instead of SIGPIPE ending the test
// process; a partial send advances and retries.
bool SendAll(int fd, const void *data, size_t size, const std::atomic<bool> &stop) {
  auto *bytes = static_cast<const char *>(data);
  while (size > 0) {
    if (!WaitFor(fd, POLLOUT, stop)) return false;
    ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool SendText(int fd, const std::string &text, const std::atomic<bool> &stop) {
  return SendAll(fd, text.data(), text.size(), stop);
}

/* Reads the request head (up to the blank line); empty when none came. */
std::string ReadHead(int fd, const std::atomic<bool> &stop) {
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    if (!head.empty() && !std::isalpha(static_cast<unsigned char>(head[0]))) return head; /* not HTTP */
    if (!WaitFor(fd, POLLIN, stop)) return "";
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return "";
    head.append(buffer, static_cast<size_t>(got));
  }
  return head;
}

// Matches case-insensitively by searching a lowercased copy for CRLF, name and colon, so `name`
// must be given in lowercase and the request line can never match; name.size() + 3 skips CRLF and
// colon. "\r\nRange: bytes=5-" with "range" gives "bytes=5-".
std::string HeaderValue(const std::string &head, const std::string &name) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  size_t from = at + name.size() + 3;
  size_t end = head.find("\r\n", from);
  std::string value = head.substr(from, end - from);
  value.erase(0, value.find_first_not_of(' '));
  return value;
}

/* Keeps a stalled connection open until the client leaves or the server stops. */
void HoldOpen(int fd, const std::atomic<bool> &stop) {
  char sink[4096];
  while (WaitFor(fd, POLLIN, stop))
    if (recv(fd, sink, sizeof sink, 0) <= 0) return;
}

}  // namespace

// A fixed function of the index, so a test can compute the expected bytes at any offset with
// BodyBytes without keeping the body; adding 1 keeps index 0 from multiplying to 0.
uint8_t BodyByte(uint64_t index) {
  uint64_t x = (index + 1) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint8_t>(x >> 56);
}

std::vector<uint8_t> BodyBytes(uint64_t from, uint64_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint64_t i = 0; i < count; i++) bytes[i] = BodyByte(from + i);
  return bytes;
}

// Binding port 0 lets the kernel choose a free loopback port, read back with getsockname; the
// accept thread starts only after port_ is set.
HttpTestServer::HttpTestServer(const ServerConfig &config) : config_(config) {
  listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(listenFd_, 16) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
    throw std::runtime_error("test server: cannot listen on loopback");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread(&HttpTestServer::AcceptLoop, this);
}

// stop_ ends every WaitFor loop within a tick; the acceptor is joined before the connections
// because it is the one that appends to connections_.
HttpTestServer::~HttpTestServer() {
  stop_ = true;
  acceptor_.join();
  for (std::thread &connection : connections_) connection.join();
  close(listenFd_);
}

std::string HttpTestServer::Url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int HttpTestServer::Requests() {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(ranges_.size());
}

std::vector<std::string> HttpTestServer::Ranges() {
  std::lock_guard<std::mutex> hold(lock_);
  return ranges_;
}

int HttpTestServer::OpenConnections() { return open_; }

std::vector<std::chrono::steady_clock::time_point> HttpTestServer::Times() {
  std::lock_guard<std::mutex> hold(lock_);
  return times_;
}

uint64_t HttpTestServer::BodyBytesSent() { return sent_; }

uint8_t HttpTestServer::Byte(uint64_t index) const {
  return config_.content ? (*config_.content)[index] : BodyByte(index);
}

// Also ends once dead_ is set by a die-at cut; each accepted socket gets its own thread, kept
// until the destructor joins it.
void HttpTestServer::AcceptLoop() {
  while (WaitFor(listenFd_, POLLIN, stop_) && !dead_) {
    int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    open_++;
    std::lock_guard<std::mutex> hold(lock_);
    connections_.emplace_back(&HttpTestServer::Serve, this, fd);
  }
}

namespace {

const char *Phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Failed";
  }
}

}  // namespace

// Every request that sent a head records its Range value (empty when absent) and time, which is
// what Requests, Ranges and Times report; a connection with no head is not recorded or answered.
void HttpTestServer::Serve(int fd) {
  std::string head = ReadHead(fd, stop_);
  int index = -1;
  if (!head.empty()) {
    std::lock_guard<std::mutex> hold(lock_);
    index = static_cast<int>(ranges_.size());
    ranges_.push_back(HeaderValue(head, "range"));
    times_.push_back(std::chrono::steady_clock::now());
  }
  // True only when ServeBody cut the body at a drop, die or drop-every point.
  bool dropped = index >= 0 && Answer(fd, head, index);
  if (dropped && config_.reset) {
    /* Close with a reset, as a crashed peer's kernel would, once the client
     * has taken in what was sent (so the drop lands at the same byte). */
    int unsent = 1;
    while (!stop_ && ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0) poll(nullptr, 0, 1);
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  } else {
    // Any other ending sends FIN after the response.
    shutdown(fd, SHUT_WR);
  }
  close(fd);
  open_--;
}

// Checks run in order: non-HTTP gets 400, then silent, garbage, /redirect, a non-200 status, a
// range past the declared size (416), and only then a body. Only the start of "bytes=N-" or
// "bytes=N-M" is read, and the body runs to the end.
bool HttpTestServer::Answer(int fd, const std::string &head, int) {
  std::string path = head.substr(head.find(' ') + 1);
  path = path.substr(0, path.find(' '));
  std::string range = HeaderValue(head, "range");
  uint64_t size = config_.content ? config_.content->size() : config_.bodySize;
  // declaredSize lets the headers claim a size other than the bytes ServeBody actually sends.
  uint64_t declared = config_.declaredSize != UINT64_MAX ? config_.declaredSize : size;
  uint64_t from = 0;
  bool partial = config_.ranges && !config_.rangesAnswer200 &&
                 std::sscanf(range.c_str(), "bytes=%" SCNu64 "-", &from) == 1;
  int status = config_.status;
  // After the first drop, laterStatus replaces 200 up to laterStatusTimes times, with a negative
  // count meaning every time.
  bool later = false; /* a drop has happened: the server is not what it was */
  {
    std::lock_guard<std::mutex> hold(lock_);
    later = drops_ > 0;
    if (later && status == 200 && config_.laterStatus != 200 &&
        (config_.laterStatusTimes < 0 || laterStatuses_ < config_.laterStatusTimes)) {
      status = config_.laterStatus;
      laterStatuses_++;
    }
  }
  const char *etag = later && config_.laterEtag ? config_.laterEtag : config_.etag;
  if (!std::isalpha(static_cast<unsigned char>(head[0]))) {
    SendText(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", stop_);
  } else if (config_.silent) {
    HoldOpen(fd, stop_);
  } else if (config_.garbage) {
    SendText(fd, "SSH-2.0-nothing-to-see\r\n", stop_);
  } else if (path == "/redirect") {
    SendText(fd, "HTTP/1.1 302 Found\r\nLocation: /file\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", stop_);
  } else if (status != 200) {
    SendText(fd, "HTTP/1.1 " + std::to_string(status) + " " + Phrase(status) +
                     "\r\nContent-Length: 6\r\nConnection: close\r\n\r\nfailed", stop_);
  } else if (partial && from >= declared) {
    SendText(fd, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(declared) +
                     "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", stop_);
  } else {
    if (!partial) from = 0;
    std::string reply = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    if (config_.ranges) reply += "Accept-Ranges: bytes\r\n";
    if (etag) reply += std::string("ETag: ") + etag + "\r\n";
    // With 1000 bytes declared and from 200, the headers say bytes 200-999/1000 and length 800;
    // WrongTotal makes that 200-1000/1001 and 801. Lies apply only after a drop.
    uint64_t first = from, last = declared - 1, total = declared, length = declared - from;
    RangeLie lie = later ? config_.rangeLie : RangeLie::None;
    if (lie == RangeLie::WrongStart) first += 1000, length -= 1000;
    if (lie == RangeLie::WrongTotal) last += 1, total += 1, length += 1;
    if (lie == RangeLie::DisagreesWithLength) length += 7;
    if (partial && lie != RangeLie::Missing)
      reply += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
               std::to_string(total) + "\r\n";
    if (config_.framing == Framing::Length) reply += "Content-Length: " + std::to_string(length) + "\r\n";
    if (config_.framing == Framing::Chunked) reply += "Transfer-Encoding: chunked\r\n";
    reply += "Connection: close\r\n\r\n";
    if (SendText(fd, reply, stop_)) return ServeBody(fd, from, size);
  }
  return false;
}

// Returns true only when the body is cut; the end of the body, a stall and a send failure all
// return false.
bool HttpTestServer::ServeBody(int fd, uint64_t from, uint64_t to) {
  std::vector<uint8_t> piece;
  uint64_t dropAt = config_.dropAt;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (config_.dropTimes >= 0 && drops_ >= config_.dropTimes) dropAt = UINT64_MAX;
  }
  uint64_t dieAt = config_.dieAt;
  // Faults are also skipped for requests starting before faultsFrom, and drops stop once dropTimes
  // is reached. With dropEvery 50000 and from 100000, the cut is at 150000.
  if (dropAt < from || from < config_.faultsFrom) dropAt = UINT64_MAX; /* only answers that would pass the byte break there */
  if (dieAt < from || from < config_.faultsFrom) dieAt = UINT64_MAX;
  uint64_t cut = std::min({dropAt, dieAt, config_.dropEvery == UINT64_MAX ? UINT64_MAX : from + config_.dropEvery});
  for (uint64_t at = from; at < to;) {
    if (at >= cut) {
      std::lock_guard<std::mutex> hold(lock_);
      // Counted under the lock because Answer reads drops_ to decide `later`.
      if (at >= dropAt) drops_++;
      if (at >= dieAt && !dead_) {
        dead_ = true;
        // Shutting down the listening socket makes AcceptLoop stop and refuses new connections
        // while this one is still closing.
        shutdown(listenFd_, SHUT_RDWR); /* refuse connections before this one closes */
      }
      return true;
    }
    // Bytes before stallAt are sent and then nothing more; the connection stays open without data.
    if (at >= config_.stallAt) {
      HoldOpen(fd, stop_);
      return false;
    }
    uint64_t end = std::min({to, at + kPiece, cut, config_.stallAt});
    piece.resize(end - at);
    for (uint64_t i = at; i < end; i++) piece[i - at] = Byte(i);
    if (config_.framing == Framing::Chunked) {
      char size[32];
      // Chunked framing puts a hex size line before each piece and CRLF after it; the closing zero
      // chunk is sent only when the body ends normally.
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      if (!SendText(fd, size, stop_)) return false;
    }
    if (!SendAll(fd, piece.data(), piece.size(), stop_)) return false;
    sent_ += piece.size();
    if (config_.framing == Framing::Chunked && !SendText(fd, "\r\n", stop_)) return false;
    at = end;
  }
  if (config_.framing == Framing::Chunked) SendText(fd, "0\r\n\r\n", stop_);
  return false;
}

// Binds port 0 to learn a port the kernel had free and then closes the socket, for tests that need
// a port with no listener.
uint16_t ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}
