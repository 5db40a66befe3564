/* Interleaving the codec's planes: every depth and channel count, and
 * frame counts around the four-frame steps and the word stores that run
 * into the next frame, against a byte-by-byte reference; nothing is written
 * past the last frame. */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "pcm_output.h"

namespace {

/* Frame by frame, channel by channel, byte by byte, little-endian: the
 * format the library promises, written the plainest way. */
std::vector<uint8_t> Reference(const std::vector<std::vector<int32_t>> &planes, int bits, int samples) {
  std::vector<uint8_t> out;
  for (int i = 0; i < samples; ++i)
    for (const auto &plane : planes) {
      const uint32_t v = uint32_t(plane[size_t(i)]);
      if (bits == 8) out.push_back(uint8_t(v));
      if (bits == 16) out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
      if (bits == 24) out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
  return out;
}

TEST(InterleavePlanes, EveryDepthChannelCountAndLengthMatchesTheReference) {
  std::mt19937 random(6);
  constexpr uint8_t kGuard = 0xA5;
  std::vector<int> lengths;
  for (int n = 0; n <= 13; ++n) lengths.push_back(n);
  lengths.push_back(4096 + 3);
  for (int bits : {8, 16, 24})
    for (int channels = 1; channels <= 6; ++channels)
      for (int samples : lengths) {
        /* Planes as libavcodec lays them out: uint8, int16, int32. For
         * 24-bit the low byte is random too: it must be dropped. */
        std::vector<std::vector<int32_t>> values(static_cast<size_t>(channels), std::vector<int32_t>(static_cast<size_t>(samples)));
        std::vector<std::vector<uint8_t>> storage(static_cast<size_t>(channels));
        std::vector<const uint8_t *> planes;
        for (int c = 0; c < channels; ++c) {
          auto &plane = values[size_t(c)];
          auto &bytes = storage[size_t(c)];
          bytes.resize(size_t(samples) * size_t(bits == 24 ? 4 : bits / 8) + 16);
          for (int i = 0; i < samples; ++i) {
            const uint32_t r = uint32_t(random());
            if (bits == 8) bytes[size_t(i)] = uint8_t(plane[size_t(i)] = int32_t(r & 0xFF));
            if (bits == 16) {
              const auto v = int16_t(r);
              plane[size_t(i)] = v;
              std::memcpy(bytes.data() + 2 * i, &v, 2);
            }
            if (bits == 24) {
              plane[size_t(i)] = int32_t(r);
              std::memcpy(bytes.data() + 4 * i, &r, 4);
            }
          }
          planes.push_back(bytes.data());
        }
        const std::vector<uint8_t> expected = Reference(values, bits, samples);
        std::vector<uint8_t> out(expected.size() + 16, kGuard);
        InterleavePlanes(planes.data(), channels, samples, bits, out.data());
        const std::string where = std::to_string(bits) + "-bit, " + std::to_string(channels) + " channels, " +
                                  std::to_string(samples) + " frames";
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << where;
        for (size_t k = expected.size(); k < out.size(); ++k)
          ASSERT_EQ(out[k], kGuard) << where << ": written past the end at byte " << k;
      }
}

}  // namespace
