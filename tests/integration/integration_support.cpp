/* The integration tests' helpers (see integration_support.h). */
#include "integration_support.h"

#include <algorithm>
#include <cstring>

namespace {
// Reads four bytes as a little-endian unsigned value; for example, 10 00 00 00 gives 16.
uint32_t Le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

WavData ReadWav(const std::string &path) {
  Bytes file = ReadBytes(path);
  WavData wav;
  // Chunks start after the 12-byte RIFF header, and the loop goes on while a whole 8-byte chunk
  // header fits.
  for (size_t at = 12; at + 8 <= file.size();) {
    uint32_t size = Le32(&file[at + 4]);
    const uint8_t *body = &file[at + 8];
    if (!std::memcmp(&file[at], "fmt ", 4) && size >= 16) {
      wav.format = uint16_t(body[0] | body[1] << 8);
      wav.channels = uint16_t(body[2] | body[3] << 8);
      wav.rate = Le32(body + 4);
      // The sample width is at offset 14 of the fmt body, after the format, channels, rate, byte
      // rate and block align.
      wav.bits = uint16_t(body[14] | body[15] << 8);
    }
    if (!std::memcmp(&file[at], "data", 4)) {
      // A data size that runs past the file is cut at the file's end, so a short file yields the
      // bytes it has.
      size_t end = std::min<size_t>(file.size(), at + 8 + size);
      wav.data.assign(file.begin() + long(at + 8), file.begin() + long(end));
      break;
    }
    // Chunks are padded to an even size, so a 17-byte chunk advances the position by 8 + 17 + 1 =
    // 26.
    at += 8 + size + (size & 1);
  }
  return wav;
}

TakFile WriteTak(const std::string &name, const std::string &spec, const std::string &extra) {
  TakFile tak{TestPath(name + ".tak"), TestPath(name + ".pcm.wav")};
  RunCommand(Quote(TAKWRITE_PATH) + " -f --synth " + Quote(spec) + " -o " + Quote(tak.path) + " --wav-out " +
      Quote(tak.pcmWav) + " " + extra);
  return tak;
}

Bytes FfmpegS32(const std::string &path) {
  return RunCommand("ffmpeg -v error -nostdin -i " + Quote(path) + " -f s32le -acodec pcm_s32le -").out;
}

Bytes TopSixteen(const Bytes &s32) {
  Bytes out;
  out.reserve(s32.size() / 2);
  // This keeps bytes 2 and 3 of each little-endian 32-bit sample; 0x12345678 is stored as 78 56 34
  // 12 and becomes 34 12, which is 0x1234. A trailing partial sample is dropped.
  for (size_t i = 0; i + 3 < s32.size(); i += 4) out.push_back(s32[i + 2]), out.push_back(s32[i + 3]);
  return out;
}
