/* Running a shell command (takwrite, ffmpeg, ffprobe, python3, vardek) with
 * its standard output captured and its standard error kept as text. Standard
 * error passes through a file in TestDir() (test_files.h). Used by the
 * integration and takwrite suites, from the test thread only. */
#ifndef VARDEK_TEST_COMMAND_H
#define VARDEK_TEST_COMMAND_H

#include <string>

#include "test_files.h"

struct CommandResult {
  int exitCode = -1;
  Bytes out;        /* standard output */
  std::string err;  /* standard error */
};

/* Runs `command` through the shell. */
CommandResult RunCommand(const std::string &command);
/* `text` quoted for the shell. */
std::string Quote(const std::string &text);

/* The threads this process runs now (from /proc/self/task), for tests that
 * check which threads a decoder starts and ends. */
int ThreadsInProcess();
/* ThreadsInProcess once it equals `expected`, or as it is after about two
 * seconds: a thread that join() has returned for can stay listed for a
 * moment, until the kernel has reaped it. For counts after threads end. */
int ThreadsInProcessSettling(int expected);

#endif
