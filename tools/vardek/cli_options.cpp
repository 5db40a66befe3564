/* Parses `vardek`'s argv into CliOptions: the subcommand, then the files and
 * options in any order. One table names every option, whether it takes a
 * value and which commands it applies to; an option given to a command it
 * does not apply to is a usage error, not silently ignored. Values are
 * checked here (known tag types, open ways, times) so the subcommands can
 * trust the record. */
#include "cli_options.h"

#include <cstdlib>
#include <cstring>

const char kUsage[] =
    "usage: vardek info FILE [--json]\n"
    "       vardek decode FILE -o OUT.wav|- [-f] [--keep-partial] [--float] [--raw]\n"
    "                     [--start TIME] [--duration TIME]\n"
    "       vardek tags FILE --type id3v1|id3v2|ape -o OUT|- [-f]\n"
    "       vardek test FILE...\n"
    "options for every command:\n"
    "       --open file|memory|user   how the host opens FILE (default file)\n"
    "       --direct                  use the plug-in's own stream constructors\n"
    "       --plugin PATH             the plug-in to load (default: lib/libvardek.so beside bin/)\n"
    "output (decode, tags):\n"
    "       -f, --force               replace an existing OUT (it keeps its mode); without it\n"
    "                                 an existing regular file is an error and stays untouched\n"
    "       OUT is written through a temporary file and renamed when done; a device, FIFO\n"
    "       or /dev/stdout is written in place, a symbolic link's target is written, and\n"
    "       OUT may not be FILE itself. Nothing is left behind on failure or Ctrl-C.\n"
    "decode:\n"
    "       --start TIME, --duration TIME   [[hh:]mm:]ss[.frac]; a start at or past the\n"
    "                                 end is an error\n"
    "       --keep-partial            when FILE ends before its stated length (a dropped\n"
    "                                 transfer, a file cut short), keep what was decoded;\n"
    "                                 without it OUT is not written. Either way the command\n"
    "                                 reports \"input ended at S s of T s\" and exits 1.\n"
    "test: decodes each FILE (a local file), checks every frame's CRC and the stored MD5,\n"
    "       reports damaged frames, damaged metadata and truncation; exit 0 only when\n"
    "       every FILE is clean.\n"
    "FILE may be an http:// or https:// URL (not for test).\n";

namespace {
enum : unsigned { kInfo = 1, kDecode = 2, kTags = 4, kTest = 8, kAll = 15 };

struct OptionRow {
  const char *name;
  const char *alias;
  bool takesValue;
  unsigned commands; /* where it applies */
};

/* `vardek test` takes no decode options yet; a worker-thread count would be
 * one more row here with kTest among its commands. */
constexpr OptionRow kOptions[] = {
    {"-o", "--output", true, kDecode | kTags},
    {"--plugin", nullptr, true, kAll},
    {"--open", nullptr, true, kAll},
    {"--direct", nullptr, false, kAll},
    {"--type", nullptr, true, kTags},
    {"--start", nullptr, true, kDecode},
    {"--duration", nullptr, true, kDecode},
    {"--json", nullptr, false, kInfo},
    {"--float", nullptr, false, kDecode},
    {"--raw", nullptr, false, kDecode},
    {"-f", "--force", false, kDecode | kTags},
    {"--keep-partial", nullptr, false, kDecode},
};

const char *CommandName(Command c) {
  switch (c) {
    case Command::Info: return "info";
    case Command::Decode: return "decode";
    case Command::Tags: return "tags";
    case Command::Test: return "test";
  }
  return "?";
}

unsigned CommandBit(Command c) {
  switch (c) {
    case Command::Info: return kInfo;
    case Command::Decode: return kDecode;
    case Command::Tags: return kTags;
    case Command::Test: return kTest;
  }
  return 0;
}

bool ParseCommand(const char *word, Command &command) {
  for (Command c : {Command::Info, Command::Decode, Command::Tags, Command::Test})
    if (!std::strcmp(word, CommandName(c))) return command = c, true;
  return false;
}

bool ParseOpenWay(const std::string &word, OpenWay &way) {
  if (word == "file") way = OpenWay::File;
  else if (word == "memory") way = OpenWay::Memory;
  else if (word == "user") way = OpenWay::User;
  else return false;
  return true;
}

const OptionRow *FindOption(const std::string &arg) {
  for (const OptionRow &row : kOptions)
    if (arg == row.name || (row.alias && arg == row.alias)) return &row;
  return nullptr;
}

/* One option (by its row's name) with its value if it takes one. */
bool Apply(const std::string &name, const std::string &value, CliOptions &o, std::string &error) {
  if (name == "-o") o.output = value;
  else if (name == "--plugin") o.plugin = value;
  else if (name == "--type") o.tagType = value;
  else if (name == "--open") {
    if (!ParseOpenWay(value, o.open)) return error = "unknown --open way: " + value, false;
  } else if (name == "--start") {
    if (!ParseTime(value, o.start)) return error = "bad --start (want [[hh:]mm:]ss[.frac]): " + value, false;
  } else if (name == "--duration") {
    if (!ParseTime(value, o.duration)) return error = "bad --duration (want [[hh:]mm:]ss[.frac]): " + value, false;
  }
  else if (name == "--json") o.json = true;
  else if (name == "--float") o.floatOutput = true;
  else if (name == "--raw") o.raw = true;
  else if (name == "--direct") o.direct = true;
  else if (name == "-f") o.force = true;
  else if (name == "--keep-partial") o.keepPartial = true;
  return true;
}

bool CheckCommand(CliOptions &o, std::string &error) {
  if (o.inputs.empty()) return error = "no FILE given", false;
  if (o.inputs.size() > 1 && o.command != Command::Test)
    return error = "more than one FILE given: " + o.inputs[1], false;
  o.input = o.inputs[0];
  bool writes = o.command == Command::Decode || o.command == Command::Tags;
  if (writes && o.output.empty()) return error = "no output given (-o OUT or -o -)", false;
  if (o.command == Command::Tags && o.tagType != "id3v1" && o.tagType != "id3v2" && o.tagType != "ape")
    return error = "--type must be id3v1, id3v2 or ape", false;
  return true;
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
}  // namespace

bool ParseTime(const std::string &text, double &seconds) {
  constexpr double kYear = 365.0 * 24 * 3600;
  double fields[3];
  int count = 0;
  std::string::size_type begin = 0;
  for (;;) {
    std::string::size_type colon = text.find(':', begin);
    std::string part = text.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
    if (count == 3) return false;
    bool last = colon == std::string::npos;
    if (!ParseDecimal(part, last, fields[count++])) return false;
    if (last) break;
    begin = colon + 1;
  }
  for (int i = 1; i < count; ++i)
    if (fields[i] >= 60) return false;
  seconds = 0;
  for (int i = 0; i < count; ++i) seconds = seconds * 60 + fields[i];
  return seconds <= kYear;
}

bool ParseOptions(int argc, char **argv, CliOptions &o, std::string &error) {
  if (argc < 2 || !ParseCommand(argv[1], o.command))
    return error = argc < 2 ? "no command given" : "unknown command: " + std::string(argv[1]), false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    const OptionRow *row = FindOption(arg);
    if (!row && arg.size() > 1 && arg[0] == '-') return error = "unknown option: " + arg, false;
    if (!row) {
      o.inputs.push_back(arg);
      continue;
    }
    if (!(row->commands & CommandBit(o.command)))
      return error = arg + " does not apply to " + CommandName(o.command), false;
    std::string value;
    if (row->takesValue) {
      if (i + 1 >= argc) return error = arg + " needs a value", false;
      value = argv[++i];
    }
    if (!Apply(row->name, value, o, error)) return false;
  }
  return CheckCommand(o, error);
}
