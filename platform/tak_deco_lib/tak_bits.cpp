/* TAK bit reader, bit writer and CRC-24 (see tak_bits.h). */
#include "tak_bits.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TAK_CRC24_FOLDING 1
#endif

namespace {

/* CRC-24 tables for sixteen bytes at a time. The 24-bit register is kept in
 * the top of a 32-bit word, so the usual big-endian slicing works unchanged:
 * entry[0] is the one-byte table, entry[k] the same byte followed by k zero
 * bytes. */
struct Crc24Table {
  uint32_t entry[16][256];
};

Crc24Table BuildCrc24Table() {
  Crc24Table table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 16;
    for (int bit = 0; bit < 8; ++bit) c = (c & 0x800000u) ? ((c << 1) ^ 0x864CFBu) : (c << 1);
    table.entry[0][i] = (c & 0xFFFFFFu) << 8;
  }
  for (int k = 1; k < 16; ++k)
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t prev = table.entry[k - 1][i];
      table.entry[k][i] = (prev << 8) ^ table.entry[0][prev >> 24];
    }
  return table;
}

const Crc24Table kCrc24 = BuildCrc24Table();

}  // namespace

BitReader BitReaderOver(const uint8_t *data, int64_t byteCount) {
  return BitReader{data, byteCount * 8, 0, false};
}

uint64_t ReadBits(BitReader *reader, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i, ++reader->position) {
    if (reader->position >= reader->bitCount) {
      reader->overrun = true;
      continue;
    }
    const uint8_t byte = reader->data[reader->position >> 3];
    value |= uint64_t((byte >> (reader->position & 7)) & 1u) << i;
  }
  return value;
}

void AlignToByte(BitReader *reader) { reader->position = (reader->position + 7) & ~int64_t(7); }

BitWriter BitWriterOver(uint8_t *data, int64_t capacity) {
  return BitWriter{data, capacity, 0, false};
}

void WriteBits(BitWriter *writer, uint64_t value, int count) {
  for (int i = 0; i < count; ++i, ++writer->position) {
    const int64_t byte = writer->position >> 3;
    if (byte >= writer->capacity) {
      writer->overrun = true;
      continue;
    }
    const uint8_t mask = uint8_t(1u << (writer->position & 7));
    if ((value >> i) & 1u)
      writer->data[byte] |= mask;
    else
      writer->data[byte] &= uint8_t(~mask);
  }
}

void CopyBits(BitWriter *writer, const uint8_t *source, int64_t bitCount) {
  BitReader reader = BitReaderOver(source, (bitCount + 7) / 8);
  for (int64_t left = bitCount; left > 0; left -= 32) {
    const int chunk = left < 32 ? int(left) : 32;
    WriteBits(writer, ReadBits(&reader, chunk), chunk);
  }
}

int64_t WriterBytes(const BitWriter *writer) { return (writer->position + 7) / 8; }

uint32_t Crc24(const uint8_t *data, size_t size) { return Crc24Update(kCrc24Initial, data, size); }

uint32_t StoredCrc24(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

namespace {
uint32_t Big32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

/* The 32-bit register (CRC-24 in its top bits) over `data`, a table
 * lookup per byte in steps of sixteen. */
uint32_t TableUpdate(uint32_t r, const uint8_t *data, size_t size) {
  const auto &t = kCrc24.entry;
  for (; size >= 16; size -= 16, data += 16) {
    const uint32_t a = r ^ Big32(data), b = Big32(data + 4), c = Big32(data + 8), d = Big32(data + 12);
    r = t[15][a >> 24] ^ t[14][(a >> 16) & 0xFFu] ^ t[13][(a >> 8) & 0xFFu] ^ t[12][a & 0xFFu] ^
        t[11][b >> 24] ^ t[10][(b >> 16) & 0xFFu] ^ t[9][(b >> 8) & 0xFFu] ^ t[8][b & 0xFFu] ^
        t[7][c >> 24] ^ t[6][(c >> 16) & 0xFFu] ^ t[5][(c >> 8) & 0xFFu] ^ t[4][c & 0xFFu] ^
        t[3][d >> 24] ^ t[2][(d >> 16) & 0xFFu] ^ t[1][(d >> 8) & 0xFFu] ^ t[0][d & 0xFFu];
  }
  for (; size > 0; --size, ++data) r = (r << 8) ^ t[0][(r >> 24) ^ *data];
  return r;
}

#ifdef TAK_CRC24_FOLDING
/* x^n modulo the register's polynomial, x^32 + 0x864CFB00 (CRC-24's
 * shifted into the top of 32 bits). */
constexpr uint64_t PowerMod(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x100000000u) r ^= 0x1864CFB00u;
  }
  return r;
}

constexpr uint64_t kX192 = PowerMod(192), kX128 = PowerMod(128);
constexpr uint64_t kX576 = PowerMod(576), kX512 = PowerMod(512);
constexpr size_t kFoldFrom = 64; /* shorter runs stay with the table */

bool CanFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return can;
}

/* Sixteen bytes with the first as the most significant: bit i is the
 * coefficient of x^i, as carry-less multiplication counts them. */
__attribute__((target("pclmul,ssse3"))) __m128i LoadReversed(const uint8_t *p, __m128i reverse) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), reverse);
}

/* `a` moved on by as many bits as `k`'s constants stand for (A = H x^64 + L
 * times x^n is H x^(n+64) + L x^n, both reduced), plus `next`. The reduced
 * constants are under 32 bits, so each product fits its 128 bits. */
__attribute__((target("pclmul,ssse3"))) __m128i Fold(__m128i a, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00)),
                       next);
}

/* Carry-less multiplication folds the data into a 128-bit value congruent
 * to it modulo the polynomial; the table then finishes on those sixteen
 * bytes from a zero register, which gives the same register because the two
 * agree modulo the polynomial. The register enters as the XOR into the
 * first four bytes, as in the table's step. From 128 bytes on, four
 * independent lanes each fold 64 bytes ahead, so the multiplier's latency
 * overlaps, and are then folded into one; the last blocks go sixteen bytes
 * at a time. Consumes whole blocks from `data`; the table takes the rest. */
__attribute__((target("pclmul,ssse3"))) uint32_t FoldUpdate(uint32_t r, const uint8_t *&data,
                                                            size_t &size) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i by128 = _mm_set_epi64x(int64_t(kX192), int64_t(kX128));
  __m128i a = _mm_xor_si128(LoadReversed(data, reverse), _mm_set_epi32(int32_t(r), 0, 0, 0));
  if (size >= 128) {
    const __m128i by512 = _mm_set_epi64x(int64_t(kX576), int64_t(kX512));
    __m128i b = LoadReversed(data + 16, reverse), c = LoadReversed(data + 32, reverse),
            d = LoadReversed(data + 48, reverse);
    for (data += 64, size -= 64; size >= 64; data += 64, size -= 64) {
      a = Fold(a, by512, LoadReversed(data, reverse));
      b = Fold(b, by512, LoadReversed(data + 16, reverse));
      c = Fold(c, by512, LoadReversed(data + 32, reverse));
      d = Fold(d, by512, LoadReversed(data + 48, reverse));
    }
    a = Fold(Fold(Fold(a, by128, b), by128, c), by128, d);
  } else {
    data += 16, size -= 16;
  }
  for (; size >= 16; data += 16, size -= 16) a = Fold(a, by128, LoadReversed(data, reverse));
  uint8_t bytes[16];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes), _mm_shuffle_epi8(a, reverse));
  return TableUpdate(0, bytes, sizeof bytes);
}
#endif

}  // namespace

uint32_t Crc24Update(uint32_t crc, const uint8_t *data, size_t size) {
  uint32_t r = crc << 8;
#ifdef TAK_CRC24_FOLDING
  if (size >= kFoldFrom && CanFold()) r = FoldUpdate(r, data, size);
#endif
  return TableUpdate(r, data, size) >> 8;
}

bool Crc24Trailer(const uint8_t *data, size_t size) {
  if (size < 3) return false;
  return Crc24(data, size - 3) == StoredCrc24(data + size - 3);
}
