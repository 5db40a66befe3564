/* A private directory for the files a test process writes (under the
 * system's temporary directory, removed with its contents at exit) and
 * whole-file reads and writes. Used by the integration, reliability and
 * takwrite suites; safe to call from several threads once TestDir() has run. */
#ifndef VARDEK_TEST_FILES_H
#define VARDEK_TEST_FILES_H

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

/* The directory, created on first use. */
const std::string &TestDir();
/* `name` inside TestDir(). */
std::string TestPath(const std::string &name);

Bytes ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const Bytes &bytes);
bool FileExists(const std::string &path);

#endif
