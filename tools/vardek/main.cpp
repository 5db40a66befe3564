/* `vardek`: shows (info), decodes (decode), dumps the tags (tags) of and
 * plays (play) audio files through the host library and the plug-in it
 * loads. Parses the command line and hands over to the subcommand; answers
 * --help, COMMAND --help and --version itself. Usage errors exit with 2.
 * `play` takes its own arguments (play_command.cpp). */
#include <cstdio>
#include <cstring>

#include "bass_api.h"
#include "commands.h"

int main(int argc, char **argv) {
  if (argc >= 2 && !std::strcmp(argv[1], "play")) return RunPlay(argc, argv);
  CliOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "vardek: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  switch (options.request) {
    case Request::Help: return std::fputs(kUsage, stdout), 0;
    case Request::CommandHelp: return std::fputs(CommandUsage(options.command).c_str(), stdout), 0;
    case Request::Version: {
      uint32_t host = BASS_GetVersion();
      std::printf("vardek %s (host library %u.%u.%u.%u)\n", VARDEK_VERSION, host >> 24,
                  host >> 16 & 0xFF, host >> 8 & 0xFF, host & 0xFF);
      return 0;
    }
    case Request::Run: break;
  }
  switch (options.command) {
    case Command::Info: return RunInfo(options);
    case Command::Decode: return RunDecode(options);
    case Command::Tags: return RunTags(options);
  }
  return 2;
}
