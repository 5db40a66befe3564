/* `vardek`: shows (info), decodes (decode), dumps the tags (tags), checks
 * (test) and plays (play) audio files through the host library and the
 * plug-in it loads. Parses the command line and hands over to the
 * subcommand; answers --help, COMMAND --help and --version itself; `play`
 * takes its own arguments (play_command.cpp). Usage errors exit with 2; text
 * that cannot be written to standard output is a failure. No exception
 * leaves main: one that reaches here is reported as an error like any other,
 * and the output layer has already removed its temporary file. */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "bass_api.h"
#include "commands.h"
#include "text_out.h"

namespace {
int Run(const CliOptions &options) {
  switch (options.command) {
    case Command::Info: return RunInfo(options);
    case Command::Decode: return RunDecode(options);
    case Command::Tags: return RunTags(options);
    case Command::Test: return RunTest(options);
  }
  return 2;
}
}  // namespace

int main(int argc, char **argv) {
  try {
    if (argc >= 2 && !std::strcmp(argv[1], "play")) return RunPlay(argc, argv);
    CliOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
      std::fprintf(stderr, "vardek: %s\n%s", error.c_str(), kUsage);
      return 2;
    }
    int code = 0;
    switch (options.request) {
      case Request::Help: std::fputs(kUsage, stdout); break;
      case Request::CommandHelp: std::fputs(CommandUsage(options.command).c_str(), stdout); break;
      case Request::Version: {
        uint32_t host = BASS_GetVersion();
        std::printf("vardek %s (host library %u.%u.%u.%u)\n", VARDEK_VERSION, host >> 24,
                    host >> 16 & 0xFF, host >> 8 & 0xFF, host & 0xFF);
        break;
      }
      case Request::Run: code = Run(options); break;
    }
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && code == 0)
      return Fail(std::string("cannot write standard output: ") + std::strerror(errno));
    return code;
  } catch (const std::bad_alloc &) {
    return Fail("out of memory");
  } catch (const std::exception &e) {
    return Fail(std::string("internal error: ") + e.what());
  } catch (...) {
    return Fail("internal error");
  }
}
