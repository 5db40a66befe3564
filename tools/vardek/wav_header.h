/* The RIFF/WAVE header `vardek decode` writes in front of the samples:
 * 16- or 24-bit PCM or 32-bit IEEE float, WAVE_FORMAT_EXTENSIBLE with a
 * speaker mask when there are more than two channels, and any extra chunks
 * (the LIST/INFO tags) between the format chunk and the samples. */
#ifndef VARDEK_WAV_HEADER_H
#define VARDEK_WAV_HEADER_H

#include <cstdint>
#include <vector>

/* The header for `dataBytes` bytes of samples (sizes saturate at 4 GiB);
 * `bits` 16 or 24 is integer PCM, 32 is float. `extraChunks` are whole
 * chunks of even size. */
std::vector<uint8_t> WavHeader(uint32_t rate, uint32_t channels, uint32_t bits, uint64_t dataBytes,
                               const std::vector<uint8_t> &extraChunks = {});

#endif
