/* The command line of `vardek`: the parsed record every subcommand reads, and
 * the parser that builds it from argv, with the usage texts (the whole one and
 * one per command). main.cpp calls ParseOptions; nothing here touches the
 * host. */
#ifndef VARDEK_CLI_OPTIONS_H
#define VARDEK_CLI_OPTIONS_H

#include <string>
#include <vector>

enum class Command { Info, Decode, Tags, Test };
enum class OpenWay { File, Memory, User };
/* What the command line asks for besides running a command. */
enum class Request { Run, Help, CommandHelp, Version };

struct CliOptions {
  Request request = Request::Run;
  Command command = Command::Info;
  std::vector<std::string> inputs; /* paths, http(s) URLs or "-" (standard input) */
  std::string input;          /* the one being worked on (inputs[0] unless info or test loops) */
  std::string output;         /* "-" = standard output */
  std::string plugin;         /* empty = libvardek.so beside the program */
  std::string tagType;        /* id3v1, id3v2 or ape */
  OpenWay open = OpenWay::File;
  bool direct = false;        /* the plug-in's own constructors instead of host dispatch */
  bool json = false;
  bool floatOutput = false;   /* the host's float output (decode --float, and --bits 24 beneath) */
  int bits = 16;              /* decode: 16, 24 (integer WAV) or 32 (float) */
  bool raw = false;
  bool quiet = false;         /* no summary line and no progress bar */
  bool force = false;         /* -f: an existing OUT may be replaced */
  bool keepPartial = false;   /* keep what was decoded when the input ends early */
  double start = 0;           /* seconds */
  double duration = -1;       /* seconds, < 0 = to the end */
  int threads = 0;            /* decode threads (--threads), 0 = one per processor */
};

/* Fills `options` from argv. On a usage error returns false with the reason
 * in `error`. A help or version request returns true with `request` set. */
bool ParseOptions(int argc, char **argv, CliOptions &options, std::string &error);

/* The usage of every command, and of one command with its options. */
extern const char kUsage[];
std::string CommandUsage(Command command);

#endif
