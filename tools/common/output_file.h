/* Where the tools' bytes go, written so that a command never destroys what it
 * was not asked to write. A new name or an existing regular file is written
 * through a short temporary name in the target's directory and renamed over
 * the target only when the work succeeded (a symbolic link is followed and its
 * target replaced; the link stays). Anything else (a character device such as
 * /dev/null, a FIFO, a terminal, /dev/stdout) is opened and written in place.
 * "-" is standard output. An existing regular file is replaced only when the
 * caller allows it (-f/--force) and keeps its mode; a new file gets
 * 0666 & ~umask. An output that is one of the inputs (same device and inode)
 * and a read-only target are refused before anything is written. The
 * temporary file is removed on failure and by SIGINT, SIGTERM, SIGHUP and
 * SIGPIPE (the signal then ends the process as usual).
 *
 * One OutputFile at a time per process (the signal handler knows one
 * temporary name); the tools are single-threaded on this path. Used by
 * vardek's decode and tags commands and by takwrite. */
#ifndef VARDEK_TOOLS_OUTPUT_FILE_H
#define VARDEK_TOOLS_OUTPUT_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct OutputRules {
  bool force = false;              /* an existing regular file may be replaced */
  std::vector<std::string> inputs; /* paths the output must not be ("-" and URLs are skipped) */
};

struct OutputFile {
  OutputFile() = default;
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  ~OutputFile(); /* abandons what was not committed, also when an exception passes */

  int fd = -1;
  std::string path;      /* OUT as given; "-" for standard output */
  std::string temporary; /* the file written until Commit; empty when in place */
  std::string target;    /* the name the temporary file is renamed to (links followed) */
  bool seekable = false; /* Patch works */
};

/* Opens OUT under `rules`. On refusal or failure returns false with a message
 * in `error` ("cannot write OUT: <reason>", "OUT exists ...") and nothing
 * touched. */
bool OutputOpen(const std::string &out, const OutputRules &rules, OutputFile &output,
                std::string &error);
/* Writes all `size` bytes; on failure the system's reason in `error`. */
bool OutputWrite(OutputFile &output, const void *bytes, size_t size, std::string &error);
/* Writes `size` bytes at `offset` of a seekable output. */
bool OutputPatch(OutputFile &output, uint64_t offset, const void *bytes, size_t size,
                 std::string &error);
/* Flushes to disk and renames the temporary file to OUT. */
bool OutputCommit(OutputFile &output, std::string &error);
/* Closes and removes the temporary (or newly created) file. Safe after Commit. */
void OutputAbandon(OutputFile &output);

/* True when OUT (followed through links) is one of the rules' inputs: lets a
 * command refuse before it reads anything. */
bool OutputNamesInput(const std::string &out, const OutputRules &rules);

#endif
