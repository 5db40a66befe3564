/* The test directory and whole-file I/O (see test_files.h). */
#include "test_files.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {
// The pid in the name gives each test process its own directory under the temp directory; the
// destructor removes it with everything in it at program exit.
struct DirectoryOwner {
  std::string path;
  DirectoryOwner() {
    path = (std::filesystem::temp_directory_path() / ("vardek-tests-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(path);
  }
  ~DirectoryOwner() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};
}  // namespace

const std::string &TestDir() {
  // A function-local static, so the directory is made on the first call, once, even with several
  // threads.
  static DirectoryOwner owner;
  return owner.path;
}

std::string TestPath(const std::string &name) { return TestDir() + "/" + name; }

Bytes ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file yields an empty vector, because the failed stream gives no
  // characters.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const Bytes &bytes) {
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // caller reads it back.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

bool FileExists(const std::string &path) { return std::filesystem::exists(path); }
