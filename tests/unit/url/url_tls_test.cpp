/* TLS peers are verified by default: a loopback TLS server (openssl
 * s_server) with a self-signed certificate is refused with the TLS error,
 * not read. Skipped where the openssl program is not installed. */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "url_test_support.h"

// Declared so that posix_spawnp can hand the child this process's environment, whose PATH it
// searches for the openssl program.
extern char **environ;

namespace {

// True only when a TCP connect to the loopback address on `port` succeeds, that is once a server
// there accepts.
bool CanConnect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Takes the arguments by value so that data() yields the mutable char pointers argv needs; the
// child's standard input and output are /dev/null so openssl prints nothing into the test log; -1
// when the spawn fails.
pid_t Spawn(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The child's exit status, or -1 when it could not be spawned, could not be waited for, or did not
// exit normally.
int RunToEnd(const std::vector<std::string> &args) {
  pid_t pid = Spawn(args);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UrlTls, SelfSignedPeerIsRefused) {
  if (RunToEnd({"openssl", "version"}) != 0) GTEST_SKIP() << "the openssl program is not installed";
  const char *tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is passed.
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/url_tls_XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::string key = dir + "/key.pem", cert = dir + "/cert.pem";
  // A P-256 key without a passphrase (-nodes), so that s_server can load it unattended, and a
  // one-day certificate that signs itself.
  ASSERT_EQ(RunToEnd({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-subj", "/CN=127.0.0.1", "-days", "1", "-keyout", key, "-out", cert}),
            0);
  uint16_t port = ClosedPort();
  pid_t server = Spawn({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", cert,
                        "-key", key, "-www", "-quiet"});
  ASSERT_GT(server, 0);
  // Polls for at most 500 tries of 20 ms; it does not assert, so a server that never starts shows
  // up as a failed open below.
  for (int i = 0; i < 500 && !CanConnect(port); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));

  std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
  OpenUrl source(url, 0, TestOptions());
  EXPECT_EQ(source, nullptr);
  EXPECT_EQ(source.error, HOST_ERROR_SSL);
  source.Close();

  // Stops and reaps the server, then removes both files before the directory, since rmdir needs it
  // empty; an earlier failed ASSERT skips this.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  unlink(key.c_str());
  unlink(cert.c_str());
  rmdir(dir.c_str());
}

}  // namespace
