/* Network figures of the host's URL files under the real plug-in, against
 * the url suite's loopback server serving a TAK file (the sixty-minute
 * benchmark file in `make bench`):
 *
 *  1. A whole decode over HTTP with ranges, undisturbed and with the
 *     connection dropped every 10 MiB: PCM checksum against the decode from
 *     disk, requests the server saw, wall time (and its ratio to the
 *     undisturbed run) and the decoding process's peak resident size.
 *     Each decode runs in a process of its own (this program run again with
 *     "decode"), the server in a forked one, so that peaks are the decoder's.
 *  2. Seek costs: for 20 random start positions, a fresh stream is opened,
 *     positioned and 4096 bytes of PCM read, as `vardek decode --start`
 *     would; the server's body bytes and requests per start, with and
 *     without range support.
 *
 *   bench_url_drop FILE.tak PLUGIN.so            (prints a small table)
 *   bench_url_drop decode SOURCE PLUGIN.so       (one decode; SOURCE a path or URL) */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bass_api.h"
#include "host_chain.h"
#include "http_test_server.h"

namespace {

constexpr uint64_t kDropEvery = 10u << 20;
constexpr int kStarts = 20;

long PeakKib() {
  FILE *status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  std::fclose(status);
  return kib;
}

/* "decode" mode: drains SOURCE through the host and prints
 * "<bytes> <fnv1a64> <seconds> <peak KiB> <error>". */
int DecodeMain(const std::string &source, const std::string &plugin) {
  if (!LoadPlugin(plugin)) return 2;
  auto start = std::chrono::steady_clock::now();
  bool url = source.rfind("http", 0) == 0;
  HostStream stream = url ? BASS_StreamCreateURL(source.c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr)
                          : OpenPathStream(source, false);
  if (!stream) {
    std::printf("0 0 0 0 %d\n", BASS_ErrorGetCode());
    return 1;
  }
  std::vector<uint8_t> buffer(kDrainRequest);
  uint64_t total = 0, hash = 1469598103934665603ull;
  for (;;) {
    uint32_t got = BASS_ChannelGetData(stream, buffer.data(), kDrainRequest);
    if (got == 0xFFFFFFFFu || got == 0) break;
    for (uint32_t i = 0; i < got; i++) hash = (hash ^ buffer[i]) * 1099511628211ull;
    total += got;
  }
  int error = BASS_ErrorGetCode();
  BASS_StreamFree(stream);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%" PRIu64 " %016" PRIx64 " %.3f %ld %d\n", total, hash, seconds, PeakKib(), error);
  return 0;
}

struct Decode {
  uint64_t bytes = 0;
  std::string hash;
  double seconds = 0;
  long peakKib = 0;
  int error = 0;
};

Decode RunDecode(const std::string &self, const std::string &source, const std::string &plugin) {
  std::string command = "'" + self + "' decode '" + source + "' '" + plugin + "'";
  Decode d;
  FILE *pipe = popen(command.c_str(), "r");
  char hash[32] = {};
  if (!pipe || std::fscanf(pipe, "%" SCNu64 " %31s %lf %ld %d", &d.bytes, hash, &d.seconds, &d.peakKib, &d.error) != 5)
    std::fprintf(stderr, "bench_url_drop: %s gave no figures\n", command.c_str());
  if (pipe) pclose(pipe);
  d.hash = hash;
  return d;
}

/* A loopback server in a forked process: its URL, and on Stop the requests
 * it saw and the body bytes it sent. */
struct ForkedServer {
  pid_t pid = -1;
  int control = -1, report = -1;
  std::string url;

  explicit ForkedServer(const ServerConfig &config) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(up[0]);
      close(down[1]);
      {
        HttpTestServer server(config);
        std::string line = server.Url() + "\n";
        (void)!write(up[1], line.data(), line.size());
        char byte;
        while (read(down[0], &byte, 1) > 0) {}
        std::string totals = std::to_string(server.Requests()) + " " + std::to_string(server.BodyBytesSent()) + "\n";
        (void)!write(up[1], totals.data(), totals.size());
      }
      std::_Exit(0);
    }
    close(up[1]);
    close(down[0]);
    report = up[0];
    control = down[1];
    url = ReadLine();
  }
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(report, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void Stop(int *requests, uint64_t *bytes) {
    close(control);
    std::sscanf(ReadLine().c_str(), "%d %" SCNu64, requests, bytes);
    close(report);
    waitpid(pid, nullptr, 0);
  }
};

struct Served {
  Decode decode;
  int requests = 0;
  uint64_t sent = 0;
};

Served DecodeServed(const std::string &self, const std::string &plugin,
                    const std::shared_ptr<const std::vector<uint8_t>> &content, bool drops) {
  ServerConfig config;
  config.content = content;
  config.etag = "\"bench\"";
  if (drops) config.dropEvery = kDropEvery;
  ForkedServer server(config);
  Served run;
  run.decode = RunDecode(self, server.url, plugin);
  server.Stop(&run.requests, &run.sent);
  return run;
}

/* kPairs back-to-back pairs (undisturbed, dropping): a shared machine's
 * noise moves single times a lot, so the ratio is the pairs' median and the
 * times are each case's best. */
void DropRow(const std::string &self, const std::string &path, const std::string &plugin,
             const std::shared_ptr<const std::vector<uint8_t>> &content) {
  constexpr int kPairs = 3;
  Decode disk = RunDecode(self, path, plugin);
  std::printf("| case | PCM | checksum | requests | body bytes sent | best wall time | ÷ undisturbed (median of %d pairs) | peak RSS |\n",
              kPairs);
  std::printf("|---|---|---|---|---|---|---|---|\n");
  std::printf("| disk | %.1f MiB | %s | | | %.2f s | | %.1f MiB |\n", disk.bytes / 1048576.0, disk.hash.c_str(),
              disk.seconds, disk.peakKib / 1024.0);
  Served best[2];
  std::vector<double> ratios;
  for (int pair = 0; pair < kPairs; pair++) {
    Served runs[2] = {DecodeServed(self, plugin, content, false), DecodeServed(self, plugin, content, true)};
    ratios.push_back(runs[1].decode.seconds / runs[0].decode.seconds);
    for (int i = 0; i < 2; i++) {
      bool exact = runs[i].decode.hash == disk.hash && runs[i].decode.bytes == disk.bytes;
      if (!exact) best[i].decode.hash = "DIFFERS";
      if (pair == 0 || (runs[i].decode.seconds < best[i].decode.seconds && best[i].decode.hash != "DIFFERS"))
        best[i] = runs[i];
      best[i].decode.peakKib = std::max(best[i].decode.peakKib, runs[i].decode.peakKib);
    }
  }
  std::sort(ratios.begin(), ratios.end());
  for (int i = 0; i < 2; i++) {
    const Served &r = best[i];
    std::printf("| http, ranges%s | %.1f MiB | %s (%s) | %d | %.1f MiB | %.2f s | %s | %.1f MiB |\n",
                i ? ", dropped every 10 MiB" : "", r.decode.bytes / 1048576.0, r.decode.hash.c_str(),
                r.decode.hash == disk.hash && r.decode.bytes == disk.bytes ? "bit-exact" : "DIFFERS", r.requests,
                r.sent / 1048576.0, r.decode.seconds, i ? std::to_string(ratios[kPairs / 2]).substr(0, 4).c_str() : "1",
                r.decode.peakKib / 1024.0);
  }
}

void SeekRow(const std::string &plugin, const std::shared_ptr<const std::vector<uint8_t>> &content) {
  if (!LoadPlugin(plugin)) return;
  std::printf("\n| seeks over HTTP (%d random starts, open + position + 4096 B) | body bytes per start | requests per start |\n",
              kStarts);
  std::printf("|---|---|---|\n");
  for (bool ranges : {true, false}) {
    ServerConfig config;
    config.content = content;
    config.ranges = ranges;
    HttpTestServer server(config);
    std::mt19937_64 random(2024);
    uint64_t length = 0;
    std::vector<uint8_t> buffer(4096);
    int failures = 0;
    for (int i = 0; i < kStarts; i++) {
      HostStream stream = BASS_StreamCreateURL(server.Url().c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
      if (!stream) {
        failures++;
        continue;
      }
      if (!length) length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
      uint64_t at = (random() % (length / 4)) * 4;
      if (!BASS_ChannelSetPosition(stream, at, BASS_POS_BYTE) ||
          BASS_ChannelGetData(stream, buffer.data(), 4096) != 4096)
        failures++;
      BASS_StreamFree(stream);
    }
    std::printf("| %s | %.1f MiB (file %.1f MiB) | %.1f |%s\n", ranges ? "ranges" : "no ranges",
                server.BodyBytesSent() / 1048576.0 / kStarts, content->size() / 1048576.0,
                double(server.Requests()) / kStarts, failures ? " FAILURES" : "");
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::string(argv[1]) == "decode") return DecodeMain(argv[2], argv[3]);
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_url_drop FILE.tak PLUGIN.so\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  std::ifstream in(argv[1], std::ios::binary);
  auto content = std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                              std::istreambuf_iterator<char>());
  if (content->empty()) {
    std::fprintf(stderr, "bench_url_drop: cannot read %s\n", argv[1]);
    return 1;
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';
  DropRow(self, argv[1], argv[2], content);
  std::fflush(stdout);
  SeekRow(argv[2], content);
  return 0;
}
