/* Shell commands with captured output (see command.h), through popen. */
#include "command.h"

#include <dirent.h>
#include <sys/wait.h>

#include <cstdio>
#include <chrono>
#include <filesystem>
#include <thread>

// Wraps the text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string &text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Standard error goes to a numbered file in the test directory; the counter is static and
// unguarded, which is why the header limits use to the test thread. Standard output is read to its
// end before pclose reaps the command.
CommandResult RunCommand(const std::string &command) {
  static int counter = 0;
  std::string errPath = TestPath("stderr-" + std::to_string(counter++));
  CommandResult result;
  FILE *pipe = popen((command + " 2>" + Quote(errPath)).c_str(), "r");
  if (!pipe) return result;
  uint8_t buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.insert(result.out.end(), buffer, buffer + got);
  int status = pclose(pipe);
  // A command ended by a signal reports -1, the same as a popen that failed.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  Bytes err = ReadBytes(errPath);
  result.err.assign(err.begin(), err.end());
  std::error_code ignored;
  std::filesystem::remove(errPath, ignored);
  return result;
}

int ThreadsInProcess() {
  DIR *dir = opendir("/proc/self/task");
  int count = 0;
  while (dirent *entry = dir ? readdir(dir) : nullptr) count += entry->d_name[0] != '.';
  if (dir) closedir(dir);
  return count;
}

// Polls every millisecond for up to two seconds.
int ThreadsInProcessSettling(int expected) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int count = ThreadsInProcess();
  while (count != expected && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = ThreadsInProcess();
  }
  return count;
}
