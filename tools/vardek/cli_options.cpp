/* Parses `vardek`'s argv into CliOptions: the subcommand, then the files and
 * options in any order; `--` ends the options, so every later word is a file.
 * `--help` after a command asks for that command's usage; `--version` and
 * `--help` before one for the program's. Values are checked here (known tag
 * types, open ways, bit depths, non-negative times) so the subcommands can
 * trust the record. */
#include "cli_options.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr const char *kInfoUsage = "usage: vardek info FILE... [--json]\n";
constexpr const char *kDecodeUsage =
    "usage: vardek decode FILE -o OUT.wav|- [--bits 16|24|32] [--raw] [--start S] [--duration S]\n";
constexpr const char *kTagsUsage = "usage: vardek tags FILE --type id3v1|id3v2|ape -o OUT|-\n";

constexpr const char *kInfoOptions =
    "Shows each FILE's source format (from the TAK decoder library), the host's\n"
    "output format, length, size, bitrate and tags; one block per file.\n"
    "  --json                 one JSON object per file, one per line\n";
constexpr const char *kDecodeOptions =
    "Decodes FILE to a WAV file carrying its tags in a LIST/INFO chunk.\n"
    "  -o OUT|-               the file to write, or - for standard output\n"
    "  --bits 16|24|32        16-bit PCM (default), 24-bit PCM (lossless for 24-bit\n"
    "                         sources) or 32-bit float\n"
    "  --format s16|s24|f32   the same choice by sample format; --float is f32\n"
    "  --raw                  bare samples, no WAV header\n"
    "  --start S, --duration S  seconds to skip and to write\n"
    "  -q, --quiet            no summary line and no progress bar\n";
constexpr const char *kTagsOptions =
    "Writes one tag block of FILE exactly as the host hands it out.\n"
    "  --type id3v1|id3v2|ape  which block\n"
    "  -o OUT|-               the file to write, or - for standard output\n";
constexpr const char *kCommonOptions =
    "FILE may be a path, an http:// or https:// URL, or - for standard input\n"
    "(read whole into memory first: the plug-in needs a seekable file).\n"
    "-- ends the options. Developer options: --open file|memory|user, --direct,\n"
    "--plugin PATH (see the README).\n";

bool ParseSeconds(const char *text, double &out) {
  char *end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == 0 && out >= 0;
}

bool ParseCommand(const char *word, Command &command) {
  if (!std::strcmp(word, "info")) command = Command::Info;
  else if (!std::strcmp(word, "decode")) command = Command::Decode;
  else if (!std::strcmp(word, "tags")) command = Command::Tags;
  else return false;
  return true;
}

bool ParseOpenWay(const std::string &word, OpenWay &way) {
  if (word == "file") way = OpenWay::File;
  else if (word == "memory") way = OpenWay::Memory;
  else if (word == "user") way = OpenWay::User;
  else return false;
  return true;
}

/* --bits N and --format NAME name the same three output formats. */
struct SampleFormat {
  const char *bits;
  const char *format;
  int value;
};
constexpr SampleFormat kSampleFormats[] = {{"16", "s16", 16}, {"24", "s24", 24}, {"32", "f32", 32}};

bool ParseSampleFormat(const std::string &flag, const std::string &word, int &bits) {
  for (const SampleFormat &f : kSampleFormats)
    if (word == (flag == "--bits" ? f.bits : f.format)) return bits = f.value, true;
  return false;
}

/* One option with its value (if it takes one); false with `error` set. */
bool ParseOption(const std::string &flag, const char *value, CliOptions &o, std::string &error) {
  if (flag == "-o") o.output = value;
  else if (flag == "--plugin") o.plugin = value;
  else if (flag == "--type") o.tagType = value;
  else if (flag == "--open") {
    if (!ParseOpenWay(value, o.open)) return error = "unknown --open way: " + std::string(value), false;
  } else if (flag == "--bits" || flag == "--format") {
    if (!ParseSampleFormat(flag, value, o.bits))
      return error = flag + " must be " + (flag == "--bits" ? "16, 24 or 32" : "s16, s24 or f32"), false;
  } else if (flag == "--start") {
    if (!ParseSeconds(value, o.start)) return error = "bad --start: " + std::string(value), false;
  } else if (flag == "--duration") {
    if (!ParseSeconds(value, o.duration)) return error = "bad --duration: " + std::string(value), false;
  }
  return true;
}

bool TakesValue(const std::string &flag) {
  return flag == "-o" || flag == "--plugin" || flag == "--type" || flag == "--open" ||
         flag == "--start" || flag == "--duration" || flag == "--bits" || flag == "--format";
}

bool ParseSwitch(const std::string &flag, CliOptions &o) {
  if (flag == "--json") o.json = true;
  else if (flag == "--float") o.bits = 32;
  else if (flag == "--raw") o.raw = true;
  else if (flag == "--direct") o.direct = true;
  else if (flag == "-q" || flag == "--quiet") o.quiet = true;
  else if (flag == "-h" || flag == "--help") o.request = Request::CommandHelp;
  else return false;
  return true;
}

bool CheckCommand(CliOptions &o, std::string &error) {
  if (o.inputs.empty()) return error = "no FILE given", false;
  if (o.command != Command::Info && o.inputs.size() > 1)
    return error = "more than one FILE given: " + o.inputs[1], false;
  if (o.command != Command::Info && o.output.empty()) return error = "no output given (-o OUT or -o -)", false;
  if (o.command == Command::Tags && o.tagType != "id3v1" && o.tagType != "id3v2" && o.tagType != "ape")
    return error = "--type must be id3v1, id3v2 or ape", false;
  o.input = o.inputs[0];
  o.floatOutput = o.bits != 16;
  return true;
}

/* The words before the command: help or version, or nothing. */
bool ParseProgramRequest(const char *word, CliOptions &o) {
  if (!std::strcmp(word, "--help") || !std::strcmp(word, "-h")) o.request = Request::Help;
  else if (!std::strcmp(word, "--version") || !std::strcmp(word, "-V")) o.request = Request::Version;
  else return false;
  return true;
}
}  // namespace

const char kUsage[] =
    "usage: vardek info FILE... [--json]\n"
    "       vardek decode FILE -o OUT.wav|- [--bits 16|24|32] [--raw] [--start S] [--duration S]\n"
    "       vardek tags FILE --type id3v1|id3v2|ape -o OUT|-\n"
    "       vardek play FILE... [--device ALSA-NAME] [--start S] [--volume 0..1]\n"
    "       vardek COMMAND --help | vardek --version\n"
    "options for every command:\n"
    "       -q, --quiet               no summary lines and no progress bar\n"
    "       --open file|memory|user   how the host opens FILE (default file)\n"
    "       --direct                  use the plug-in's own stream constructors\n"
    "       --plugin PATH             the plug-in to load (default: lib/libvardek.so beside bin/)\n"
    "FILE may be an http:// or https:// URL, or - for standard input; -- ends the options.\n";

std::string CommandUsage(Command command) {
  switch (command) {
    case Command::Info: return std::string(kInfoUsage) + kInfoOptions + kCommonOptions;
    case Command::Decode: return std::string(kDecodeUsage) + kDecodeOptions + kCommonOptions;
    case Command::Tags: return std::string(kTagsUsage) + kTagsOptions + kCommonOptions;
  }
  return kUsage;
}

bool ParseOptions(int argc, char **argv, CliOptions &o, std::string &error) {
  if (argc >= 2 && !std::strcmp(argv[1], "help")) {
    if (argc == 2) return o.request = Request::Help, true;
    if (!ParseCommand(argv[2], o.command)) return error = "unknown command: " + std::string(argv[2]), false;
    return o.request = Request::CommandHelp, true;
  }
  if (argc >= 2 && ParseProgramRequest(argv[1], o)) return true;
  if (argc < 2 || !ParseCommand(argv[1], o.command))
    return error = argc < 2 ? "no command given" : "unknown command: " + std::string(argv[1]), false;
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded) {
      o.inputs.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (TakesValue(arg)) {
      if (i + 1 >= argc) return error = arg + " needs a value", false;
      if (!ParseOption(arg, argv[++i], o, error)) return false;
    } else if (ParseSwitch(arg, o)) {
      if (o.request == Request::CommandHelp) return true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return error = "unknown option: " + arg, false;
    } else {
      o.inputs.push_back(arg);
    }
  }
  return CheckCommand(o, error);
}
