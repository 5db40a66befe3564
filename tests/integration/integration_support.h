/* Helpers for the integration tests: reading WAV data, writing test TAK
 * files with takwrite and decoding with ffmpeg. The test directory, commands,
 * the loaded plug-in and reading a stream to its end come from tests/support
 * (included here for every integration test file). */
#ifndef VARDEK_INTEGRATION_SUPPORT_H
#define VARDEK_INTEGRATION_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bass_api.h"
#include "command.h"
#include "real_chain.h"
#include "test_files.h"

/* The bytes of the "data" chunk of a WAV file, and its format fields. */
struct WavData {
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  Bytes data;
};
WavData ReadWav(const std::string &path);

/* A TAK file written by takwrite from a synthesized signal, with its input PCM
 * as WAV beside it. `spec` is takwrite's --synth value; `extra` more options. */
struct TakFile {
  std::string path;
  std::string pcmWav;
};
TakFile WriteTak(const std::string &name, const std::string &spec, const std::string &extra = "");

/* ffmpeg's decode of `path` as signed 32-bit LE samples (every width scaled up). */
Bytes FfmpegS32(const std::string &path);

/* The top 16 bits of each signed 32-bit LE sample: what the plug-in delivers
 * as 16-bit output for any source width. */
Bytes TopSixteen(const Bytes &s32);

/* The vardek command line with `args`, ready for RunCommand. */
inline std::string Vardek(const std::string &args) { return Quote(VARDEK_CLI_PATH) + " " + args; }

/* Bytes as text, for comparing what a command printed. */
inline std::string Text(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

/* A suite that works on the demo file, with ffmpeg's 16-bit decode of it
 * made once per suite. */
class DemoSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    demo = VARDEK_DEMO_TAK;
    reference = new Bytes(TopSixteen(FfmpegS32(demo)));
  }
  static void TearDownTestSuite() {
    delete reference;
    reference = nullptr;
  }
  static inline std::string demo;
  static inline Bytes *reference = nullptr; /* ffmpeg's 16-bit decode of the demo */
};

#endif
