/* `vardek test FILE...`: checks each file as `flac -t` does — decodes every
 * frame through the decoder library (file_check), and reports each damaged
 * frame (its samples and times, and why), metadata blocks failing their CRC,
 * a file cut short (the length the stream information states against what
 * the data holds) and an MD5 of the PCM that differs from the stored one.
 * One line per finding, then "FILE: ok" or "FILE: FAILED (...)" on standard
 * output. Exit 0 only when every file is clean. Only local files: a URL or
 * standard input is a usage error here. */
#include <cinttypes>
#include <cstdio>

#include "commands.h"
#include "decode_threads_option.h"
#include "file_check.h"
#include "decoder_interface.h"
#include "text_out.h"

namespace {
const char *DamageText(int32_t reason) {
  switch (reason) {
    case TAK_DAMAGE_CRC: return "data CRC failed";
    case TAK_DAMAGE_DECODE: return "cannot be decoded";
    case TAK_DAMAGE_MISSING: return "frame header missing";
  }
  return "damaged";
}

std::string Time(int64_t frames, int32_t rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", rate > 0 ? double(frames) / rate : 0.0);
  return text;
}

/* Prints the findings for one checked file; true when it is clean. */
bool Report(const std::string &file, const FileCheck &c) {
  const char *name = file.c_str();
  int problems = 0;
  for (uint32_t type = 0; type < 32; ++type)
    if (c.damagedTypes & (1u << type)) {
      std::printf("%s: metadata block of type %u fails its CRC%s\n", name, type,
                  type == 1 && c.infoFromFrame ? " (stream information taken from the first frame)" : "");
      ++problems;
    }
  for (const DamagedFrame &d : c.damage) {
    int64_t last = d.firstFrame + d.frameCount - 1;
    std::printf("%s: damaged frame: samples %" PRId64 " to %" PRId64 " (%s to %s): %s\n", name,
                d.firstFrame, last, Time(d.firstFrame, c.rate).c_str(),
                Time(last + 1, c.rate).c_str(), DamageText(d.reason));
    ++problems;
  }
  if (c.statedFrames >= 0 && c.statedFrames != c.frames) {
    std::printf("%s: truncated: %" PRId64 " samples stated (%s), the data holds %" PRId64 " (%s)\n", name,
                c.statedFrames, Time(c.statedFrames, c.rate).c_str(), c.frames,
                Time(c.frames, c.rate).c_str());
    ++problems;
  }
  if (c.hasMd5 && !c.md5Matches) {
    std::printf("%s: MD5 of the decoded audio differs from the stored MD5\n", name);
    ++problems;
  }
  if (problems == 0) {
    std::printf("%s: ok (%" PRId64 " samples, %s, %s)\n", name, c.frames, Time(c.frames, c.rate).c_str(),
                c.hasMd5 ? "MD5 matches" : "no stored MD5");
    return true;
  }
  std::printf("%s: FAILED (%d problem%s)\n", name, problems, problems == 1 ? "" : "s");
  return false;
}
}  // namespace

int RunTest(const CliOptions &o) {
  std::string threadsError;
  if (!ApplyDecodeThreads(o, threadsError)) return Fail(threadsError);
  bool clean = true;
  for (const std::string &file : o.inputs) {
    FileCheck check;
    std::string error;
    if (file == "-" || file.find("://") != std::string::npos) {
      Fail("test: " + file + ": only local files can be tested");
      clean = false;
    } else if (!CheckTakFile(file, true, check, error)) {
      Fail("cannot open " + file + ": " + error);
      clean = false;
    } else if (!check.opened) {
      std::printf("%s: FAILED (not a TAK file the decoder library can read)\n", file.c_str());
      clean = false;
    } else {
      clean = Report(file, check) && clean;
    }
    std::fflush(stdout);
  }
  return clean ? 0 : 1;
}
