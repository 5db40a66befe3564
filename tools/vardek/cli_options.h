/* The command line of `vardek`: the parsed record every subcommand reads, and
 * the parser that builds it from argv. main.cpp calls ParseOptions; nothing
 * here touches the host. */
#ifndef VARDEK_CLI_OPTIONS_H
#define VARDEK_CLI_OPTIONS_H

#include <string>
#include <vector>

enum class Command { Info, Decode, Tags, Test };
enum class OpenWay { File, Memory, User };

struct CliOptions {
  Command command = Command::Info;
  std::string input;          /* a path or an http(s) URL (the first of `inputs`) */
  std::vector<std::string> inputs; /* every FILE; more than one only for test */
  std::string output;         /* "-" = standard output */
  std::string plugin;         /* empty = libvardek.so beside the program */
  std::string tagType;        /* id3v1, id3v2 or ape */
  OpenWay open = OpenWay::File;
  bool direct = false;        /* the plug-in's own constructors instead of host dispatch */
  bool json = false;
  bool floatOutput = false;
  bool raw = false;
  bool force = false;         /* -f: an existing OUT may be replaced */
  bool keepPartial = false;   /* keep what was decoded when the input ends early */
  double start = 0;           /* seconds */
  double duration = -1;       /* seconds, < 0 = to the end */
};

/* Fills `options` from argv. On a usage error returns false with the reason
 * in `error`. */
bool ParseOptions(int argc, char **argv, CliOptions &options, std::string &error);

/* "[[hh:]mm:]ss[.frac]" as seconds: digits only (no signs, exponents, inf or
 * nan), minutes and seconds below 60 after a higher field, at most a year. */
bool ParseTime(const std::string &text, double &seconds);

extern const char kUsage[];

#endif
