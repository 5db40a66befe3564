/* `vardek info FILE... [--json]`: for each file, the source format as the
 * TAK decoder library reads it (bit depth, rate, channels, length, stored
 * MD5), the host's output format and length, the file's size and bitrate,
 * and its tags (APEv2 items, ID3v1 fields, ID3v2 frames), as text blocks for
 * a person or as one JSON object per line for scripts (keys named as
 * ffprobe names them where it has a name). Reads the stream through the
 * host's channel calls, the source facts through source_facts, the tag blocks
 * through tag_reader. A file that fails is reported and the others still
 * shown; the exit code is 1 if any failed. */
#include <cinttypes>
#include <cstdio>

#include "commands.h"
#include "source_facts.h"
#include "stream_source.h"
#include "tag_reader.h"
#include "text_out.h"
#include "time_format.h"
#include "set_error.h"

namespace {
struct StreamFacts {
  HostChannelInfo info{};
  std::string format;
  SourceFacts source;
  uint64_t fileBytes = 0; /* 0 when unknown */
  uint64_t bytes = 0;     /* of 16-bit output */
  uint64_t frames = 0;
  double outputSeconds = 0;
  double seconds = 0;     /* the source's length when known, else the output's */
  uint64_t bitRate = 0;   /* bits per second of the file, 0 when unknown */
  bool hasApe = false, hasId3v1 = false, hasId3v2 = false;
  std::vector<TagItem> ape, id3v1, id3v2;
};

std::string FormatName(const PluginInfo *plugin, uint32_t ctype) {
  if (!plugin || plugin->formatc == 0) return "unknown";
  for (uint32_t i = 0; i < plugin->formatc; ++i)
    if (plugin->formats[i].ctype == ctype) return plugin->formats[i].name;
  return plugin->formats[0].name; /* a one-format plug-in may report its own stream type */
}

void ReadTags(HostStream stream, StreamFacts &f) {
  auto block = [stream](uint32_t type) {
    return reinterpret_cast<const uint8_t *>(BASS_ChannelGetTags(stream, type));
  };
  if (const uint8_t *ape = block(HOST_TAG_APE)) f.hasApe = true, f.ape = ReadApeItems(ape, ApeBlockSize(ape));
  if (const uint8_t *v1 = block(HOST_TAG_ID3)) f.id3v1 = ReadId3v1Fields(v1), f.hasId3v1 = !f.id3v1.empty();
  if (const uint8_t *v2 = block(HOST_TAG_ID3V2))
    f.hasId3v2 = true, f.id3v2 = ReadId3v2Frames(v2, Id3v2BlockSize(v2));
}

bool Gather(const std::string &input, const StreamSource &s, StreamFacts &f, std::string &error) {
  if (!BASS_ChannelGetInfo(s.stream, &f.info))
    return SetError(error, "no channel information: " + HostErrorText(BASS_ErrorGetCode()));
  f.format = FormatName(s.info, f.info.ctype);
  f.bytes = BASS_ChannelGetLength(s.stream, BASS_POS_BYTE);
  if (f.bytes == UINT64_MAX) return SetError(error, "no length: " + HostErrorText(BASS_ErrorGetCode()));
  f.frames = f.bytes / (uint64_t(f.info.chans) * 2);
  f.seconds = f.outputSeconds = BASS_ChannelBytes2Seconds(s.stream, f.bytes);
  if (!ReadSourceFacts(input, s, f.source, error)) return false;
  if (f.source.known && f.source.info.sampleRate > 0)
    f.seconds = double(f.source.info.frames) / f.source.info.sampleRate;
  f.fileBytes = f.source.fileBytes;
  if (f.fileBytes == 0) {
    uint64_t end = BASS_StreamGetFilePosition(s.stream, BASS_FILEPOS_END);
    f.fileBytes = end == UINT64_MAX ? 0 : end;
  }
  if (f.seconds > 0) f.bitRate = uint64_t(double(f.fileBytes) * 8 / f.seconds + 0.5);
  ReadTags(s.stream, f);
  return true;
}

void PrintItems(const char *title, bool present, const std::vector<TagItem> &items) {
  std::printf("%s:%s\n", title, present ? "" : " none");
  for (const TagItem &item : items) std::printf("  %-10s %s\n", item.key.c_str(), item.value.c_str());
}

void PrintText(const std::string &file, const StreamFacts &f) {
  const TakStreamInfo &src = f.source.info;
  std::printf("file:       %s\n", file.c_str());
  std::printf("format:     %s (channel type 0x%" PRIx32 ")\n", f.format.c_str(), f.info.ctype);
  if (f.source.known) {
    std::printf("source:     %" PRId32 "-bit, %" PRId32 " Hz, %" PRId32 " channel%s\n", src.bitsPerSample,
                src.sampleRate, src.channels, src.channels == 1 ? "" : "s");
    std::printf("duration:   %s (%.6f s, %" PRId64 " samples per channel)\n", ClockTime(f.seconds).c_str(),
                f.seconds, src.frames);
    std::printf("MD5:        %s\n", f.source.md5Stored ? "stored" : "none stored");
  } else {
    std::printf("source:     unknown for a URL (it is not downloaded twice)\n");
    std::printf("duration:   %s (%.6f s)\n", ClockTime(f.seconds).c_str(), f.seconds);
  }
  if (f.fileBytes)
    std::printf("size:       %" PRIu64 " bytes, %.1f kb/s\n", f.fileBytes, double(f.bitRate) / 1000);
  std::printf("output:     %" PRIu32 "-bit PCM, %" PRIu32 " Hz, %" PRIu32 " channel%s (the plug-in's output format)\n",
              f.info.origres, f.info.freq, f.info.chans, f.info.chans == 1 ? "" : "s");
  std::printf("length:     %" PRIu64 " bytes, %" PRIu64 " frames, %.3f seconds\n", f.bytes, f.frames,
              f.outputSeconds);
  PrintItems("APEv2", f.hasApe, f.ape);
  PrintItems("ID3v1", f.hasId3v1, f.id3v1);
  PrintItems("ID3v2", f.hasId3v2, f.id3v2);
}

std::string JsonItems(bool present, const std::vector<TagItem> &items, bool asObject) {
  if (!present) return "null";
  std::string out = asObject ? "{" : "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    if (asObject) out += JsonString(items[i].key) + ": " + JsonString(items[i].value);
    else out += "{\"key\": " + JsonString(items[i].key) + ", \"value\": " + JsonString(items[i].value) + "}";
  }
  return out + (asObject ? "}" : "]");
}

std::string JsonNumber(bool known, uint64_t value) { return known ? std::to_string(value) : "null"; }

void PrintJson(const std::string &file, const StreamFacts &f) {
  const TakStreamInfo &src = f.source.info;
  bool known = f.source.known;
  std::printf("{\"filename\": %s, \"format_long_name\": %s, \"ctype\": %" PRIu32
              ", \"size\": %s, \"bit_rate\": %s, \"sample_rate\": %" PRIu32 ", \"channels\": %" PRIu32
              ", \"bits_per_raw_sample\": %s, \"duration\": %.6f, \"duration_ts\": %s, \"md5_stored\": %s, ",
              JsonString(file).c_str(), JsonString(f.format).c_str(), f.info.ctype,
              JsonNumber(f.fileBytes != 0, f.fileBytes).c_str(), JsonNumber(f.bitRate != 0, f.bitRate).c_str(),
              known ? uint32_t(src.sampleRate) : f.info.freq, known ? uint32_t(src.channels) : f.info.chans,
              JsonNumber(known, uint64_t(src.bitsPerSample)).c_str(), f.seconds,
              JsonNumber(known, uint64_t(src.frames)).c_str(), known ? (f.source.md5Stored ? "true" : "false") : "null");
  std::printf("\"output\": {\"bits\": %" PRIu32 ", \"sample_rate\": %" PRIu32 ", \"channels\": %" PRIu32
              ", \"bytes\": %" PRIu64 ", \"frames\": %" PRIu64 "}, ",
              f.info.origres, f.info.freq, f.info.chans, f.bytes, f.frames);
  std::printf("\"tags\": {\"ape\": %s, \"id3v1\": %s, \"id3v2\": %s}}\n",
              JsonItems(f.hasApe, f.ape, false).c_str(), JsonItems(f.hasId3v1, f.id3v1, true).c_str(),
              JsonItems(f.hasId3v2, f.id3v2, false).c_str());
}

/* One file's block or line; false (reason printed) when it failed. */
bool ShowOne(const CliOptions &o, bool separate) {
  StreamSource source;
  std::string error;
  StreamFacts facts;
  bool ok = OpenStreamSource(o, BASS_STREAM_DECODE, source, error) && Gather(o.input, source, facts, error);
  if (ok && o.json) PrintJson(o.input, facts);
  else if (ok) std::fputs(separate ? "\n" : "", stdout), PrintText(o.input, facts);
  else if (o.json) std::printf("{\"filename\": %s, \"error\": %s}\n", JsonString(o.input).c_str(), JsonString(error).c_str());
  CloseStreamSource(source);
  if (!ok) std::fflush(stdout), Fail(error);
  return ok;
}
}  // namespace

int RunInfo(const CliOptions &options) {
  bool allShown = true;
  CliOptions one = options;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    one.input = options.inputs[i];
    allShown = ShowOne(one, i > 0) && allShown;
  }
  return allShown ? 0 : 1;
}
