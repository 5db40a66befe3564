/* The takwrite command: reads a PCM WAV file (or standard input) or
 * synthesizes a test signal, and writes a TAK file through takwrite_lib, with
 * tags and writer options from the command line. The TAK file and the
 * optional WAV copy are encoded in memory and written through the tools'
 * output file (temporary name and rename, nothing destroyed, -f to replace).
 * Owns its parsed options; borrows everything else from the library. Called
 * by users, test scripts and the build (demo.tak). */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "output_file.h"
#include "tak_writer.h"
#include "set_error.h"

namespace {

// Printed to standard output for -h or --help, and to standard error when no arguments are given.
const char kHelp[] =
    "usage: takwrite IN.wav|- -o OUT.tak|- [options]\n"
    "       takwrite --synth SPEC -o OUT.tak|- [options]\n"
    "\n"
    "Writes a lossless TAK file from PCM WAV (8-bit unsigned, 16- or 24-bit signed,\n"
    "1 to 6 channels, 6000 to 268143 Hz) or from a synthesized test signal.\n"
    "\n"
    "input and output:\n"
    "  IN.wav                   PCM WAV file to encode; - reads standard input\n"
    "  --synth SPEC             synthesize the input instead; SPEC is key=value,...\n"
    "                           kind=music|sine|noise|silence|extremes (music),\n"
    "                           seconds=S (3) or samples=N (per channel), rate=HZ (44100),\n"
    "                           channels=N (2), bits=8|16|24 (16), seed=N (1),\n"
    "                           noise=0..1 (0, added white noise level)\n"
    "                           e.g. seconds=3,rate=44100,channels=2,bits=16,kind=music\n"
    "  -o, --output OUT.tak     TAK file to write (required); - writes standard output\n"
    "  --wav-out FILE           also write the input PCM as a WAV file\n"
    "  -f, --force              replace an existing output file (it keeps its mode);\n"
    "                           without it an existing file is an error and untouched.\n"
    "                           Files are written under a temporary name and renamed\n"
    "                           when complete; a device or FIFO is written in place, a\n"
    "                           symbolic link's target is written, and an output may\n"
    "                           not be the input file\n"
    "  --stats                  print samples, frames, sizes and ratio\n"
    "\n"
    "coding:\n"
    "  --frame-size TYPE        frame-size type: 94ms, 125ms, 188ms, 250ms (durations),\n"
    "                           512, 1024, 2048, 4096, 8192, 16384 (samples), or auto\n"
    "                           (default: 94ms, or 4096 where the rate forbids 94ms);\n"
    "                           the format limits each type to some rates\n"
    "  --predictor N            highest fixed predictor order tried, 0 to 3 (3)\n"
    "  --no-decorrelation       code stereo channels independently\n"
    "  --no-partitions          one residual code per subframe, never per partition\n"
    "  --info-every N           stream information in every Nth frame header (1);\n"
    "                           0 puts it in the first frame only\n"
    "  --no-md5                 leave out the MD5 metadata block\n"
    "  --no-last-frame-block    leave out the last-frame metadata block\n"
    "\n"
    "tags:\n"
    "  --tag Key=Value          APEv2 UTF-8 text item; repeatable, kept in order\n"
    "  --binary-tag Key=@FILE   APEv2 binary item holding FILE's bytes; repeatable\n"
    "  --ape-header             also write the optional 32-byte APEv2 header\n"
    "  --id3v1                  append a 128-byte ID3v1 tag after the APEv2 tag\n"
    "  --broken-ape-footer KIND damage the APEv2 footer on purpose, KIND one of:\n"
    "                           preamble (\"APETAGEx\"), version (1000),\n"
    "                           size-zero, size-small (16), size-huge (0x01000000),\n"
    "                           size-max-ok (0x00FFFFFF), size-past-file,\n"
    "                           count-high (one item too many), truncated (16 bytes)\n"
    "  -h, --help               show this help\n"
    "  -V, --version            show the version\n";

// Everything ParseArgs gathers from the command line. Empty strings mean "not given", and exactly
// one of input and synth ends up set.
struct Command {
  std::string input, output, synth, wavOut;
  bool stats = false;
  bool force = false;
  takwrite::WriteOptions options;
};

// Prints the message with the program's prefix and returns false. Callers write `return
// fail(...)`, or `fail(...), 1` where an exit code is needed.
bool fail(const std::string &message) {
  std::fprintf(stderr, "takwrite: %s\n", message.c_str());
  return false;
}

// The position in kNames is the frame-size type, matching the FrameSizeType values, so "512" maps
// to 7 and "4096" maps to 4.
bool ParseFrameSize(const std::string &name, int &type) {
  static const char *const kNames[10] = {"94ms", "125ms", "188ms", "250ms", "4096",
                                         "8192", "16384", "512",   "1024",  "2048"};
  if (name == "auto") {
    type = takwrite::kFrameAuto;
    return true;
  }
  for (int i = 0; i < 10; ++i)
    if (name == kNames[i]) {
      type = i;
      return true;
    }
  return false;
}

// Accepts decimal text only and rejects empty text, trailing characters and values outside [low,
// high]; on failure value is left untouched. For example, "3" passes for 0..3, while "4" and "3x"
// fail.
bool ParseInt(const std::string &text, int low, int high, int &value) {
  char *end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < low || v > high)
    return false;
  value = static_cast<int>(v);
  return true;
}

/* The whole of `path` ("-" = standard input); false with the system's reason. */
bool ReadFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
  bool in = path == "-";
  // Standard input must not be closed, so for "-" the unique_ptr gets a deleter that does nothing
  // instead of fclose.
  int (*keepOpen)(FILE *) = [](FILE *) { return 0; };
  std::unique_ptr<FILE, int (*)(FILE *)> file(in ? stdin : std::fopen(path.c_str(), "rb"),
                                               in ? keepOpen : &std::fclose);
  // errno is still the one fopen set, so strerror gives the system's reason.
  if (!file)
    return SetError(error, "cannot open " + path + ": " + std::strerror(errno));
  uint8_t buffer[65536];
  size_t n;
  // Appends to `bytes` in 64 KiB pieces until fread returns 0. ferror then separates a read error
  // from end of file.
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  if (std::ferror(file.get()))
    return SetError(error, "cannot read " + (in ? std::string("standard input") : path) + ": " +
                   std::strerror(errno));
  return true;
}

// Splits at the first '=', so values may themselves contain '='. A missing '=' or an empty key is
// rejected. For a binary tag the value must be '@' followed by a file name, and the item takes
// that file's bytes.
bool AddTag(Command &c, const std::string &arg, bool binary) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0)
    return fail("tag '" + arg + "' is not Key=Value");
  takwrite::ApeItem item = takwrite::TextItem(arg.substr(0, eq), arg.substr(eq + 1));
  if (binary) {
    // At least '@' and one more character must follow '='.
    if (arg.size() < eq + 2 || arg[eq + 1] != '@')
      return fail("binary tag '" + arg + "' is not Key=@FILE");
    // TextItem stored the "@FILE" text as the value, and ReadFile appends, so the value is cleared
    // first.
    item.value.clear();
    item.binary = true;
    std::string error;
    if (!ReadFile(arg.substr(eq + 2), item.value, error))
      return fail(error);
  }
  c.options.tags.push_back(item);
  return true;
}

/* Options that take a value. Returns false on a bad value. */
bool ApplyValued(Command &c, const std::string &opt, const std::string &value) {
  takwrite::WriteOptions &o = c.options;
  // Options that only store text succeed unconditionally; whether output, input and synth make
  // sense together is checked later in ParseArgs. Parsed values report failure through `||
  // fail(...)`.
  if (opt == "-o" || opt == "--output")
    c.output = value;
  else if (opt == "--synth")
    c.synth = value;
  else if (opt == "--wav-out")
    c.wavOut = value;
  else if (opt == "--frame-size")
    return ParseFrameSize(value, o.frameSizeType) || fail("unknown frame size '" + value + "'");
  else if (opt == "--predictor")
    return ParseInt(value, 0, 3, o.maxPredictor) || fail("predictor order must be 0 to 3");
  else if (opt == "--info-every")
    return ParseInt(value, 0, 1 << 21, o.infoEvery) || fail("bad --info-every value");
  else if (opt == "--tag")
    return AddTag(c, value, false);
  else if (opt == "--binary-tag")
    return AddTag(c, value, true);
  else if (opt == "--broken-ape-footer")
    return takwrite::ParseBrokenFooter(value, o.brokenFooter) ||
           fail("unknown footer damage '" + value + "'");
  return true;
}

// ParseArgs uses this list to decide whether the next argument is consumed as a value. An option
// missing here would reach ApplyFlag and be rejected as unknown.
bool IsValued(const std::string &opt) {
  static const char *const kValued[] = {"-o", "--output", "--synth", "--wav-out", "--frame-size",
                                        "--predictor", "--info-every", "--tag", "--binary-tag",
                                        "--broken-ape-footer"};
  for (const char *v : kValued)
    if (opt == v)
      return true;
  return false;
}

bool ApplyFlag(Command &c, const std::string &opt) {
  takwrite::WriteOptions &o = c.options;
  if (opt == "--stats")
    c.stats = true;
  else if (opt == "-f" || opt == "--force")
    c.force = true;
  else if (opt == "--no-decorrelation")
    o.stereoDecorrelation = false;
  else if (opt == "--no-partitions")
    o.partitionedResiduals = false;
  else if (opt == "--no-md5")
    o.Md5Block = false;
  else if (opt == "--no-last-frame-block")
    o.lastFrameBlock = false;
  else if (opt == "--ape-header")
    o.apeHeader = true;
  else if (opt == "--id3v1")
    o.id3v1 = true;
  else
    return fail("unknown option '" + opt + "' (see --help)");
  return true;
}

// Reads argv left to right. Valued options consume the next argument even when it starts with '-'.
// Other arguments that start with '-' and are longer than one character are flags, and the first
// remaining argument is the input, so a lone "-" names standard input. Later values replace
// earlier ones, except tags, which accumulate in order.
bool ParseArgs(int argc, char **argv, Command &c) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (IsValued(arg)) {
      if (i + 1 >= argc)
        return fail(arg + " needs a value");
      if (!ApplyValued(c, arg, argv[++i]))
        return false;
    } else if (arg.size() > 1 && arg[0] == '-') {
      if (!ApplyFlag(c, arg))
        return false;
    } else if (c.input.empty()) {
      c.input = arg;
    } else {
      return fail("more than one input file");
    }
  }
  if (c.output.empty())
    return fail("no output file (-o OUT.tak)");
  // Fails both when neither an input file nor --synth is given and when both are.
  if (c.input.empty() == c.synth.empty())
    return fail("give either an input WAV file or --synth SPEC");
  // This also rejects "-" for both outputs. Both names cannot be empty here because the output was
  // already required above.
  if (c.output == c.wavOut)
    return fail("-o and --wav-out name the same file");
  return true;
}

// With --synth the format comes from the parsed spec. Otherwise the whole file is read, ParseWav
// fills format and pcm, and any parse error is prefixed with the input's name.
bool LoadInput(const Command &c, takwrite::PcmFormat &format, std::vector<uint8_t> &pcm) {
  std::string error;
  if (!c.synth.empty()) {
    takwrite::SynthSpec spec;
    if (!takwrite::ParseSynthSpec(c.synth, spec, error))
      return fail(error);
    format = spec.format;
    pcm = takwrite::Synthesize(spec);
    return true;
  }
  std::vector<uint8_t> bytes;
  if (!ReadFile(c.input, bytes, error))
    return fail(error);
  std::string name = c.input == "-" ? "standard input" : c.input;
  return takwrite::ParseWav(bytes.data(), bytes.size(), format, pcm, error) || fail(name + ": " + error);
}

/* Writes `bytes` to `path` through the tools' output file. */
bool WriteOutput(const Command &c, const std::string &path, const std::vector<uint8_t> &bytes) {
  // The rules pass --force and name the input as a file the output must not be. On a write failure
  // the output is abandoned rather than committed.
  OutputRules rules;
  rules.force = c.force;
  rules.inputs = {c.input};
  OutputFile out;
  std::string error;
  if (!OutputOpen(path, rules, out, error))
    return fail(error);
  if (!OutputWrite(out, bytes.data(), bytes.size(), error)) {
    OutputAbandon(out);
    return fail(error);
  }
  return OutputCommit(out, error) || fail(error);
}

int run(const Command &c) {
  // Outputs that name the input are refused before anything is read or encoded.
  OutputRules rules;
  rules.inputs = {c.input};
  // An empty --wav-out is skipped.
  for (const std::string &out : {c.output, c.wavOut})
    if (!out.empty() && OutputNamesInput(out, rules))
      return fail("cannot write " + out + ": it is the input file"), 1;
  takwrite::PcmFormat format;
  std::vector<uint8_t> pcm;
  if (!LoadInput(c, format, pcm))
    return 1;
  std::string error;
  takwrite::EncodeStats stats;
  std::vector<uint8_t> image;
  // The whole TAK image is encoded before any output is opened, so an encoding error writes no
  // file. The WAV copy is written before the TAK file.
  if (!takwrite::EncodeTak(format, pcm.data(), pcm.size(), c.options, image, error, &stats))
    return fail(error), 1;
  if (!c.wavOut.empty() && !WriteOutput(c, c.wavOut, takwrite::MakeWav(format, pcm.data(), pcm.size())))
    return 1;
  if (!WriteOutput(c, c.output, image))
    return 1;
  if (c.stats) {
    // A 44-byte WAV header plus the PCM, which is MakeWav's size for an even byte count; this is
    // the denominator of the ratio. For example, 1000 PCM bytes and a 600-byte file give 600/1044
    // = 57.47%.
    double wavBytes = 44.0 + static_cast<double>(pcm.size());
    // When the TAK file goes to standard output, the statistics go to standard error so they do
    // not mix with the file's bytes.
    std::fprintf(c.output == "-" ? stderr : stdout, "samples %llu, frames %u of %u samples, audio %llu bytes, file %llu bytes, "
                "wav %.0f bytes, ratio %.2f%%\n",
                static_cast<unsigned long long>(stats.samples), stats.frames, stats.frameSamples,
                static_cast<unsigned long long>(stats.audioBytes),
                static_cast<unsigned long long>(stats.fileBytes), wavBytes,
                100.0 * static_cast<double>(stats.fileBytes) / wavBytes);
    std::fprintf(c.output == "-" ? stderr : stdout, "predictor orders 0/1/2/3: %u/%u/%u/%u channels; stereo modes "
                "independent/left-side/side-right/side-mid: %u/%u/%u/%u frames; residual "
                "blocks single/partitioned: %u/%u; raw frames %u\n",
                stats.predictorUses[0], stats.predictorUses[1], stats.predictorUses[2],
                stats.predictorUses[3], stats.stereoModeUses[0], stats.stereoModeUses[1],
                stats.stereoModeUses[2], stats.stereoModeUses[3], stats.singleCodeBlocks,
                stats.partitionedBlocks, stats.rawFrames);
  }
  return 0;
}

} // namespace

// Help and version are checked before any parsing, so -h or -V anywhere wins over other arguments,
// even bad ones. Exit codes are 0 for success, 1 for a failure while running and 2 for a usage
// error.
int main(int argc, char **argv) {
  if (argc == 1) { /* nothing asked: the usage, as for any other usage error */
    std::fputs(kHelp, stderr);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "-V") == 0 || std::strcmp(argv[i], "--version") == 0) {
      std::printf("takwrite %s\n", VARDEK_VERSION);
      return 0;
    }
  }
  try {
    Command command;
    if (!ParseArgs(argc, argv, command))
      return 2;
    int code = run(command);
    // Buffered writes to standard output (for -o - or --stats) may fail only at flush. Such a
    // failure turns success into exit code 1, while an earlier failure keeps its own code.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && code == 0)
      return fail(std::string("cannot write standard output: ") + std::strerror(errno)), 1;
    return code;
  } catch (const std::bad_alloc &) {
    return fail("out of memory"), 1; /* the output layer has removed its temporary file */
  } catch (const std::exception &e) {
    // Any other standard exception is reported as an internal error with its message and exit code
    // 1.
    return fail(std::string("internal error: ") + e.what()), 1;
  }
}
