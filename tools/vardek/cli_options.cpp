/* Parses `vardek`'s argv into CliOptions: the subcommand, then the files and
 * options in any order; `--` ends the options, so every later word is a file.
 * One table names every option, whether it takes a value and which commands
 * it applies to; an option given to a command it does not apply to is a
 * usage error, not silently ignored. `--help` after a command asks for that
 * command's usage; `--version` and `--help` before one for the program's.
 * Values are checked here (known tag types, open ways, bit depths, times) so
 * the subcommands can trust the record. */
#include "cli_options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {
// Each per-command usage line is the first piece of the text that CommandUsage builds for that
// command; the options texts that follow each end in a newline, so the pieces join into one usage
// text without adding separators.
constexpr const char *kInfoUsage = "usage: vardek info FILE... [--json]\n";
constexpr const char *kDecodeUsage =
    "usage: vardek decode FILE -o OUT.wav|- [-f] [--keep-partial] [--bits 16|24|32] [--raw]\n"
    "                     [--start TIME] [--duration TIME] [--threads N]\n";
constexpr const char *kTagsUsage = "usage: vardek tags FILE --type id3v1|id3v2|ape -o OUT|- [-f]\n";
constexpr const char *kTestUsage = "usage: vardek test FILE... [--threads N]\n";

constexpr const char *kInfoOptions =
    "Shows each FILE's source format (from the TAK decoder library), the host's\n"
    "output format, length, size, bitrate and tags; one block per file.\n"
    "  --json                 one JSON object per file, one per line\n";
// Shared by decode and tags (the two commands whose rows allow -o and -f); CommandUsage puts it
// after the command's own options and before kCommonOptions.
constexpr const char *kOutputOptions =
    "  -o OUT|-               the file to write, or - for standard output\n"
    "  -f, --force            replace an existing OUT (it keeps its mode); without it\n"
    "                         an existing regular file is an error and stays untouched\n"
    "OUT is written through a temporary file and renamed when done; a device, FIFO\n"
    "or /dev/stdout is written in place, a symbolic link's target is written, and\n"
    "OUT may not be FILE itself. Nothing is left behind on failure or Ctrl-C.\n";
constexpr const char *kDecodeOptions =
    "Decodes FILE to a WAV file carrying its tags in a LIST/INFO chunk.\n"
    "  --bits 16|24|32        16-bit PCM (default), 24-bit PCM (lossless for 24-bit\n"
    "                         sources) or 32-bit float\n"
    "  --format s16|s24|f32   the same choice by sample format; --float is f32\n"
    "  --raw                  bare samples, no WAV header\n"
    "  --start TIME, --duration TIME  [[hh:]mm:]ss[.frac] to skip and to write; a\n"
    "                         start at or past the end is an error\n"
    "  --keep-partial         when FILE ends before its stated length (a dropped\n"
    "                         transfer, a file cut short), keep what was decoded;\n"
    "                         without it OUT is not written. Either way the command\n"
    "                         reports \"input ended at S s of T s\" and exits 1.\n"
    "  --threads N            decode ahead on N threads (default 0: one per processor)\n"
    "  -q, --quiet            no summary line and no progress bar\n";
constexpr const char *kTagsOptions =
    "Writes one tag block of FILE exactly as the host hands it out.\n"
    "  --type id3v1|id3v2|ape  which block; a file without it is an error\n";
constexpr const char *kTestOptions =
    "Decodes each FILE (a local file) through the decoder library, checks every\n"
    "frame's CRC and the stored MD5, and reports damaged frames, damaged metadata\n"
    "and truncation; exit 0 only when every FILE is clean.\n"
    "  --threads N            decode ahead on N threads (default 0: one per processor)\n";
constexpr const char *kCommonOptions =
    "FILE may be a path, an http:// or https:// URL (not for test), or - for\n"
    "standard input (read whole into memory first: the plug-in needs a seekable\n"
    "file). -- ends the options. Developer options: --open file|memory|user,\n"
    "--direct, --plugin PATH (see the README).\n";

// One bit per command, so an OptionRow can name several commands by OR-ing them; kAll is 1|2|4|8 =
// 15, every command.
enum : unsigned { kInfo = 1, kDecode = 2, kTags = 4, kTest = 8, kAll = 15 };

// One accepted option: `name` is the spelling Apply dispatches on, and `alias` is a second
// spelling or null; takesValue makes the parser consume the next argv word.
struct OptionRow {
  const char *name;
  const char *alias;
  bool takesValue;
  unsigned commands; /* where it applies */
};

// Searched linearly by FindOption. An option needs both a row here and a branch in Apply keyed by
// the row's name; "--help" reaches Apply as "-h". For example, `vardek info x -o y` fails with "-o
// does not apply to info", because -o's mask is kDecode|kTags.
constexpr OptionRow kOptions[] = {
    {"-o", "--output", true, kDecode | kTags},
    {"--plugin", nullptr, true, kAll},
    {"--open", nullptr, true, kAll},
    {"--direct", nullptr, false, kAll},
    {"-q", "--quiet", false, kAll},
    {"-h", "--help", false, kAll},
    {"--type", nullptr, true, kTags},
    {"--start", nullptr, true, kDecode},
    {"--duration", nullptr, true, kDecode},
    {"--json", nullptr, false, kInfo},
    {"--float", nullptr, false, kDecode},
    {"--bits", nullptr, true, kDecode},
    {"--format", nullptr, true, kDecode},
    {"--raw", nullptr, false, kDecode},
    {"-f", "--force", false, kDecode | kTags},
    {"--keep-partial", nullptr, false, kDecode},
    {"--threads", nullptr, true, kDecode | kTest},
};

// These names are matched against argv by ParseCommand and appear in error messages; "?" is
// reached only for a value outside the four enumerators.
const char *CommandName(Command c) {
  switch (c) {
    case Command::Info: return "info";
    case Command::Decode: return "decode";
    case Command::Tags: return "tags";
    case Command::Test: return "test";
  }
  return "?";
}

// Returning 0 for an unknown value makes every option fail the applicability test in ParseOptions.
unsigned CommandBit(Command c) {
  switch (c) {
    case Command::Info: return kInfo;
    case Command::Decode: return kDecode;
    case Command::Tags: return kTags;
    case Command::Test: return kTest;
  }
  return 0;
}

/* A thread count: 0 (one per processor) up to 4096. */
bool ParseCount(const std::string &text, int &out) {
  char *end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != 0 || !std::isdigit(static_cast<unsigned char>(text[0])) || value < 0 || value > 4096) return false;
  out = int(value);
  return true;
}

// Exact, case-sensitive match against the four CommandName strings; any other word, "play"
// included, is not a command here.
bool ParseCommand(const char *word, Command &command) {
  for (Command c : {Command::Info, Command::Decode, Command::Tags, Command::Test}) {
    if (!std::strcmp(word, CommandName(c))) {
      command = c;
      return true;
    }
  }
  return false;
}

// `way` keeps its old value on failure, so the error message is the caller's job.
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

// `flag` picks the column: "--bits" matches the bits column and any other flag matches the format
// column. So "--bits 24" and "--format s24" both give 24, and "--bits s24" fails.
bool ParseSampleFormat(const std::string &flag, const std::string &word, int &bits) {
  for (const SampleFormat &f : kSampleFormats) {
    if (word == (flag == "--bits" ? f.bits : f.format)) {
      bits = f.value;
      return true;
    }
  }
  return false;
}

// Only whole words match, so "--bits=24" or a combined "-qf" is not found; because it starts with
// '-', ParseOptions then reports it as an unknown option.
const OptionRow *FindOption(const std::string &arg) {
  for (const OptionRow &row : kOptions)
    if (arg == row.name || (row.alias && arg == row.alias)) return &row;
  return nullptr;
}

// Returns false so that callers can write `return UsageError(...)` in one statement.
bool UsageError(std::string &error, const std::string &text) {
  error = text;
  return false;
}

/* Digits with at most one '.', and at least one digit. */
bool ParseDecimal(const std::string &text, bool allowFraction, double &out) {
  bool digit = false, dot = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c == '.' && allowFraction && !dot) dot = true;
    else return false;
  }
  if (!digit || text.size() > 20) return false;
  out = std::strtod(text.c_str(), nullptr);
  return true;
}

/* "[[hh:]mm:]ss[.frac]" as seconds: digits only (no signs, exponents, inf or
 * nan), minutes and seconds below 60 after a higher field, at most a year. */
bool ParseTime(const std::string &text, double &seconds) {
  constexpr double kYear = 365.0 * 24 * 3600;
  double fields[3];
  int count = 0;
  std::string::size_type begin = 0;
  for (;;) {
    // Each pass takes the text up to the next ':' (or to the end); only the final part may carry a
    // fraction, so "1.5:30" fails.
    std::string::size_type colon = text.find(':', begin);
    std::string part = text.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
    // Checked before parsing, so a fourth field ("1:2:3:4") is refused and fields[] is never
    // written past its three slots.
    if (count == 3) return false;
    bool last = colon == std::string::npos;
    if (!ParseDecimal(part, last, fields[count++])) return false;
    if (last) break;
    begin = colon + 1;
  }
  // The first field is unbounded, and every later field must be below 60. So "90" is 90 s, but
  // "1:90" is an error.
  for (int i = 1; i < count; ++i)
    if (fields[i] >= 60) return false;
  seconds = 0;
  // Horner-style fold over the fields: "2:03:04.5" gives (2*60+3)*60+4.5 = 7384.5 seconds.
  for (int i = 0; i < count; ++i) seconds = seconds * 60 + fields[i];
  return seconds <= kYear;
}

/* One option (by its row's name) with its value if it takes one. */
bool Apply(const std::string &name, const std::string &value, CliOptions &o, std::string &error) {
  if (name == "-o") o.output = value;
  else if (name == "--plugin") o.plugin = value;
  else if (name == "--type") o.tagType = value;
  else if (name == "--open") {
    if (!ParseOpenWay(value, o.open)) return UsageError(error, "unknown --open way: " + value);
  } else if (name == "--bits" || name == "--format") {
    if (!ParseSampleFormat(name, value, o.bits))
      return UsageError(error, name + " must be " + (name == "--bits" ? "16, 24 or 32" : "s16, s24 or f32"));
  } else if (name == "--threads") {
    if (!ParseCount(value, o.threads)) return UsageError(error, "bad --threads (want 0 to 4096): " + value);
  } else if (name == "--start") {
    if (!ParseTime(value, o.start)) return UsageError(error, "bad --start (want [[hh:]mm:]ss[.frac]): " + value);
  } else if (name == "--duration") {
    if (!ParseTime(value, o.duration))
      return UsageError(error, "bad --duration (want [[hh:]mm:]ss[.frac]): " + value);
  }
  else if (name == "--json") o.json = true;
  else if (name == "--float") o.bits = 32;
  else if (name == "--raw") o.raw = true;
  else if (name == "--direct") o.direct = true;
  else if (name == "-q") o.quiet = true;
  else if (name == "-h") o.request = Request::CommandHelp;
  else if (name == "-f") o.force = true;
  else if (name == "--keep-partial") o.keepPartial = true;
  return true;
}

// Runs only after every word has been read, so files and options may come in any order. Each check
// names what is missing or extra, such as the second FILE.
bool CheckCommand(CliOptions &o, std::string &error) {
  if (o.inputs.empty()) return UsageError(error, "no FILE given");
  bool manyInputs = o.command == Command::Info || o.command == Command::Test;
  if (o.inputs.size() > 1 && !manyInputs) return UsageError(error, "more than one FILE given: " + o.inputs[1]);
  bool writes = o.command == Command::Decode || o.command == Command::Tags;
  // An empty `output` means -o was never given; "-o -" is a non-empty value and passes.
  if (writes && o.output.empty()) return UsageError(error, "no output given (-o OUT or -o -)");
  // A missing --type leaves tagType empty, which fails here as well.
  if (o.command == Command::Tags && o.tagType != "id3v1" && o.tagType != "id3v2" && o.tagType != "ape")
    return UsageError(error, "--type must be id3v1, id3v2 or ape");
  // info and test loop over `inputs` themselves; decode and tags use only this first entry.
  o.input = o.inputs[0];
  // Set for both 24 and 32: 24-bit output is produced from the host's float samples, so only
  // 16-bit asks the host for integers.
  o.floatOutput = o.bits != 16;
  return true;
}

/* The words before the command: help or version, or nothing. */
bool ParseProgramRequest(const char *word, CliOptions &o) {
  // Matched only as argv[1] (see ParseOptions); after a command, -h goes through the option table
  // instead, and --version is an unknown option.
  if (!std::strcmp(word, "--help") || !std::strcmp(word, "-h")) o.request = Request::Help;
  else if (!std::strcmp(word, "--version") || !std::strcmp(word, "-V")) o.request = Request::Version;
  else return false;
  return true;
}

}  // namespace

const char kUsage[] =
    "usage: vardek info FILE... [--json]\n"
    "       vardek decode FILE -o OUT.wav|- [-f] [--keep-partial] [--bits 16|24|32] [--raw]\n"
    "                     [--start TIME] [--duration TIME] [--threads N]\n"
    "       vardek tags FILE --type id3v1|id3v2|ape -o OUT|- [-f]\n"
    "       vardek test FILE... [--threads N]\n"
    "       vardek play FILE... [--device ALSA-NAME] [--start S] [--volume 0..1]\n"
    "       vardek COMMAND --help | vardek --version\n"
    "options for every command:\n"
    "       -q, --quiet               no summary lines and no progress bar\n"
    "       --open file|memory|user   how the host opens FILE (default file)\n"
    "       --direct                  use the plug-in's own stream constructors\n"
    "       --plugin PATH             the plug-in to load (default: lib/libvardek.so beside bin/)\n"
    "output (decode, tags): -f, --force replaces an existing OUT; without it an existing\n"
    "       file is an error. A device, FIFO or /dev/stdout is written in place; OUT may\n"
    "       not be FILE itself; nothing is left behind on failure or Ctrl-C.\n"
    "decode: when FILE ends before its stated length the command reports \"input ended\n"
    "       at S s of T s\" and exits 1; OUT is kept only with --keep-partial.\n"
    "FILE may be an http:// or https:// URL (not for test), or - for standard input;\n"
    "-- ends the options. `vardek COMMAND --help` shows a command's options.\n";

// Joins the usage line, the command's own options, the shared output text for the two writing
// commands, and kCommonOptions. kUsage is returned only for a value outside the enumerators.
std::string CommandUsage(Command command) {
  switch (command) {
    case Command::Info: return std::string(kInfoUsage) + kInfoOptions + kCommonOptions;
    case Command::Decode:
      return std::string(kDecodeUsage) + kDecodeOptions + kOutputOptions + kCommonOptions;
    case Command::Tags: return std::string(kTagsUsage) + kTagsOptions + kOutputOptions + kCommonOptions;
    case Command::Test: return std::string(kTestUsage) + kTestOptions + kCommonOptions;
  }
  return kUsage;
}

bool ParseOptions(int argc, char **argv, CliOptions &o, std::string &error) {
  // "vardek help" asks for the program's usage; "vardek help decode" sets the command and asks for
  // its usage. Any words after that are not examined.
  if (argc >= 2 && !std::strcmp(argv[1], "help")) {
    if (argc == 2) {
      o.request = Request::Help;
      return true;
    }
    if (!ParseCommand(argv[2], o.command)) return UsageError(error, "unknown command: " + std::string(argv[2]));
    o.request = Request::CommandHelp;
    return true;
  }
  // --help, -h, --version and -V are recognised only as the first word; there they return success
  // with no command parsed.
  if (argc >= 2 && ParseProgramRequest(argv[1], o)) return true;
  if (argc < 2 || !ParseCommand(argv[1], o.command))
    return UsageError(error, argc < 2 ? "no command given" : "unknown command: " + std::string(argv[1]));
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    // After "--", every word is a file, even one that looks like "-o".
    if (optionsEnded) {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionRow *row = FindOption(arg);
    // The length test keeps a lone "-" (standard input) from being treated as an option, so it
    // falls through to inputs.
    if (!row && arg.size() > 1 && arg[0] == '-') return UsageError(error, "unknown option: " + arg);
    if (!row) {
      o.inputs.push_back(arg);
      continue;
    }
    // Tested before the value is read, so an option given to the wrong command is reported as such
    // even when its value is missing.
    if (!(row->commands & CommandBit(o.command)))
      return UsageError(error, arg + " does not apply to " + CommandName(o.command));
    std::string value;
    if (row->takesValue) {
      if (i + 1 >= argc) return UsageError(error, arg + " needs a value");
      // The next word is taken verbatim even if it starts with '-': "-o -" means standard output,
      // and "-o --json" would name a file "--json".
      value = argv[++i];
    }
    if (!Apply(row->name, value, o, error)) return false;
    // Help stops the parse at once, so later bad words and the missing FILE never reach
    // CheckCommand: `vardek decode --help` succeeds.
    if (o.request == Request::CommandHelp) return true;
  }
  return CheckCommand(o, error);
}
