/* Planar to interleaved PCM (see pcm_output.h). One routine per depth, chosen
 * once per call. */
#include "pcm_output.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TAK_PACK24_SSE2 1
#endif

namespace {

void Interleave8(const uint8_t *const *planes, int channels, int samples, uint8_t *out) {
  for (int c = 0; c < channels; ++c) {
    const uint8_t *in = planes[c];
    for (int i = 0; i < samples; ++i) out[i * channels + c] = in[i];
  }
}

void Interleave16(const uint8_t *const *planes, int channels, int samples, uint8_t *out) {
  for (int c = 0; c < channels; ++c) {
    const auto *in = reinterpret_cast<const int16_t *>(planes[c]);
    for (int i = 0; i < samples; ++i) {
      const auto v = uint16_t(in[i]);
      uint8_t *o = out + (int64_t(i) * channels + c) * 2;
      o[0] = uint8_t(v);
      o[1] = uint8_t(v >> 8);
    }
  }
}

void Interleave24(const uint8_t *const *planes, int channels, int samples, uint8_t *out) {
  for (int c = 0; c < channels; ++c) {
    const auto *in = reinterpret_cast<const int32_t *>(planes[c]);
    for (int i = 0; i < samples; ++i) {
      const auto v = uint32_t(in[i]) >> 8;
      uint8_t *o = out + (int64_t(i) * channels + c) * 3;
      o[0] = uint8_t(v);
      o[1] = uint8_t(v >> 8);
      o[2] = uint8_t(v >> 16);
    }
  }
}

/* Stereo, the common case, on little-endian machines: one pass in output
 * order, whole words stored instead of single bytes. */
void Stereo16(const uint8_t *const *planes, int samples, uint8_t *out) {
  const auto *left = reinterpret_cast<const int16_t *>(planes[0]);
  const auto *right = reinterpret_cast<const int16_t *>(planes[1]);
  for (int i = 0; i < samples; ++i) {
    const uint32_t frame = uint32_t(uint16_t(left[i])) | uint32_t(uint16_t(right[i])) << 16;
    std::memcpy(out + int64_t(i) * 4, &frame, 4);
  }
}

/* Two stereo frames (12 bytes) per step as one 64-bit and one 32-bit word. */
void Stereo24(const uint8_t *const *planes, int samples, uint8_t *out) {
  const auto *left = reinterpret_cast<const int32_t *>(planes[0]);
  const auto *right = reinterpret_cast<const int32_t *>(planes[1]);
  auto frame = [&](int i) {
    return uint64_t(uint32_t(left[i]) >> 8) | uint64_t(uint32_t(right[i]) >> 8) << 24;
  };
  int i = 0;
  for (; i + 2 <= samples; i += 2, out += 12) {
    const uint64_t first = frame(i), second = frame(i + 1);
    const uint64_t low = first | second << 48;
    const auto high = uint32_t(second >> 16);
    std::memcpy(out, &low, 8);
    std::memcpy(out + 8, &high, 4);
  }
  if (i < samples) {
    const uint64_t last = frame(i);
    std::memcpy(out, &last, 6);
  }
}

#ifdef TAK_PACK24_SSE2
/* Four frames a step with SSE2, which every x86-64 CPU has: each channel's
 * four samples in one load and shift; each pair of channels interleaved into
 * two-frame vectors whose 64-bit lanes are packed to the pair's six bytes;
 * then stored in output order as in Packed24 below, a lane per 8-byte store
 * (a lone last channel a 4-byte store per frame). The stores run past each
 * frame's end into the next frame, so this stops while a frame it does not
 * write still follows; returns how many frames it wrote. */
template <int Channels>
int Packed24Sse2(const int32_t *const *in, int samples, uint8_t *out) {
  constexpr int kPairs = Channels / 2;
  constexpr int64_t kFrameBytes = Channels * 3;
  const __m128i lowSample = _mm_set_epi32(0, -1, 0, -1), highSample = _mm_set_epi32(-1, 0, -1, 0);
  /* A 64-bit lane's two samples, at bits 0 and 32, moved next to each other. */
  auto pack = [&](__m128i v) {
    return _mm_or_si128(_mm_and_si128(v, lowSample), _mm_srli_epi64(_mm_and_si128(v, highSample), 8));
  };
  int i = 0;
  for (; i + 4 < samples; i += 4, out += 4 * kFrameBytes) {
    __m128i v[Channels];
#pragma GCC unroll 6
    for (int c = 0; c < Channels; ++c)
      v[c] = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in[c] + i)), 8);
    __m128i firstTwo[kPairs > 0 ? kPairs : 1], lastTwo[kPairs > 0 ? kPairs : 1];
#pragma GCC unroll 3
    for (int p = 0; p < kPairs; ++p) {
      firstTwo[p] = pack(_mm_unpacklo_epi32(v[2 * p], v[2 * p + 1]));
      lastTwo[p] = pack(_mm_unpackhi_epi32(v[2 * p], v[2 * p + 1]));
    }
    alignas(16) uint32_t lone[4] = {};
    if constexpr (Channels % 2 != 0) _mm_store_si128(reinterpret_cast<__m128i *>(lone), v[Channels - 1]);
#pragma GCC unroll 4
    for (int frame = 0; frame < 4; ++frame) {
      uint8_t *to = out + frame * kFrameBytes;
#pragma GCC unroll 3
      for (int p = 0; p < kPairs; ++p) {
        const __m128i both = frame < 2 ? firstTwo[p] : lastTwo[p];
        _mm_storel_epi64(reinterpret_cast<__m128i *>(to + p * 6),
                         (frame & 1) ? _mm_unpackhi_epi64(both, both) : both);
      }
      if constexpr (Channels % 2 != 0) std::memcpy(to + (Channels - 1) * 3, &lone[frame], 4);
    }
  }
  return i;
}
#endif

/* 1 and 3 to 6 channels on little-endian machines: one pass in output
 * order. Channels go in pairs, each pair's six bytes stored as one 8-byte
 * word whose top two bytes the next store overwrites (a lone channel as a
 * 4-byte word the same way; the last frame exactly). The plane pointers are
 * copied into locals first: the byte stores could otherwise alias them, and
 * the compiler would reload every pointer for every sample. SSE2 takes all
 * but the last few frames where there is SSE2. */
template <int Channels>
void Packed24(const uint8_t *const *planes, int samples, uint8_t *out) {
  if (samples <= 0) return;
  const int32_t *in[Channels];
  for (int c = 0; c < Channels; ++c) in[c] = reinterpret_cast<const int32_t *>(planes[c]);
  auto sample = [&in](int c, int i) { return uint64_t(uint32_t(in[c][i]) >> 8); };
  constexpr int64_t kFrameBytes = Channels * 3;
  int i = 0;
#ifdef TAK_PACK24_SSE2
  i = Packed24Sse2<Channels>(in, samples, out);
  out += i * kFrameBytes;
#endif
  for (; i + 1 < samples; ++i, out += kFrameBytes) {
    int c = 0;
    for (; c + 2 <= Channels; c += 2) {
      const uint64_t pair = sample(c, i) | sample(c + 1, i) << 24;
      std::memcpy(out + c * 3, &pair, 8);
    }
    if (c < Channels) {
      const auto lone = uint32_t(sample(c, i));
      std::memcpy(out + c * 3, &lone, 4);
    }
  }
  for (int c = 0; c < Channels; ++c, out += 3) {
    const auto v = uint32_t(sample(c, samples - 1));
    std::memcpy(out, &v, 3);
  }
}

/* Packed24 for the channel counts the format allows besides stereo;
 * Interleave24 for any other. */
void Packed24Any(const uint8_t *const *planes, int channels, int samples, uint8_t *out) {
  switch (channels) {
    case 1: return Packed24<1>(planes, samples, out);
    case 3: return Packed24<3>(planes, samples, out);
    case 4: return Packed24<4>(planes, samples, out);
    case 5: return Packed24<5>(planes, samples, out);
    case 6: return Packed24<6>(planes, samples, out);
    default: return Interleave24(planes, channels, samples, out);
  }
}

}  // namespace

void InterleavePlanes(const uint8_t *const *planes, int channels, int samples, int bits,
                      uint8_t *out) {
  const bool stereo = channels == 2 && std::endian::native == std::endian::little;
  if (bits == 8)
    Interleave8(planes, channels, samples, out);
  else if (bits == 16 && stereo)
    Stereo16(planes, samples, out);
  else if (bits == 16)
    Interleave16(planes, channels, samples, out);
  else if (stereo)
    Stereo24(planes, samples, out);
  else if (std::endian::native == std::endian::little)
    Packed24Any(planes, channels, samples, out);
  else
    Interleave24(planes, channels, samples, out);
}

void WriteSilence(int channels, int samples, int bits, uint8_t *out) {
  std::memset(out, bits == 8 ? 0x80 : 0, size_t(int64_t(samples) * channels * (bits / 8)));
}
