/* The LSB-first bit writer of the TAK bitstream and the two checksums the
 * format stores (CRC-24 after every metadata block and frame part, MD5 of
 * the PCM). Owns no state beyond the BitWriter it is handed. Called by the
 * residual coder, the frame encoder and the stream writer. */
#include <cmath>
#include <cstring>

#include "tak_internal.h"

namespace takwrite {

// Appends the low count bits of value, least significant first. They go above the bits already
// pending, and each completed byte is emitted. E.g. PutBits(w,5,3) then PutBits(w,1,5) gives
// pending 5 | 1<<3 and emits the byte 0x0D.
void PutBits(BitWriter &w, uint32_t value, int count) {
  if (count <= 0)
    return;
  // The count == 32 case avoids shifting 1u by 32, which is undefined; counts above 32 must go
  // through PutBits64.
  uint64_t field = count == 32 ? value : value & ((1u << count) - 1);
  w.pending |= field << w.pendingBits;
  w.pendingBits += count;
  while (w.pendingBits >= 8) {
    w.bytes.push_back(static_cast<uint8_t>(w.pending));
    w.pending >>= 8;
    w.pendingBits -= 8;
  }
}

// The low 32 bits go first, matching the LSB-first order, so a 35-bit value is written as 32 bits
// then 3.
void PutBits64(BitWriter &w, uint64_t value, int count) {
  if (count > 32) {
    PutBits(w, static_cast<uint32_t>(value), 32);
    PutBits(w, static_cast<uint32_t>(value >> 32), count - 32);
  } else {
    PutBits(w, static_cast<uint32_t>(value), count);
  }
}

// Writes the two's-complement pattern cut to count bits; -1 in 5 bits becomes 0x1F, which the
// reader must sign-extend.
void PutSigned(BitWriter &w, int32_t value, int count) {
  PutBits(w, static_cast<uint32_t>(value), count);
}

void PutZeros(BitWriter &w, int count) {
  for (; count > 32; count -= 32)
    PutBits(w, 0, 32);
  PutBits(w, 0, count);
}

// Pads with zero bits up to the next byte boundary and does nothing when already aligned.
void AlignToByte(BitWriter &w) {
  if (w.pendingBits > 0)
    PutBits(w, 0, 8 - w.pendingBits);
}

uint64_t BitCount(const BitWriter &w) {
  return w.bytes.size() * 8ull + static_cast<uint64_t>(w.pendingBits);
}

// Bitwise MSB-first CRC-24 with initial value 0xB704CE and polynomial 0x864CFB. Each byte enters
// at bits 16-23; bit 24, set after a shift, triggers the XOR, which also clears it.
uint32_t Crc24(const uint8_t *data, size_t size) {
  uint32_t crc = 0xB704CE;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint32_t>(data[i]) << 16;
    for (int bit = 0; bit < 8; ++bit) {
      crc <<= 1;
      if (crc & 0x1000000)
        crc ^= 0x1864CFB;
    }
  }
  return crc & 0xFFFFFF;
}

// Checksums bytes from `from` to the end and appends the 24-bit result low byte first, so the CRC
// never covers itself.
void AppendCrc24(std::vector<uint8_t> &bytes, size_t from) {
  uint32_t crc = Crc24(bytes.data() + from, bytes.size() - from);
  bytes.push_back(static_cast<uint8_t>(crc));
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
  bytes.push_back(static_cast<uint8_t>(crc >> 16));
}

/* MD5 as in RFC 1321. */
namespace {

constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n is always 4 to 23 here, so neither shift is by 32.
uint32_t rotl(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

struct Md5Table {
  uint32_t k[64];
};

// Each constant is floor(|sin(i+1)| * 2^32), computed in double precision once per process through
// the static table in Md5.
Md5Table MakeTable() {
  Md5Table t{};
  for (int i = 0; i < 64; ++i) {
    double s = std::fabs(std::sin(static_cast<double>(i + 1)));
    t.k[i] = static_cast<uint32_t>(static_cast<uint64_t>(s * 4294967296.0));
  }
  return t;
}

// Hashes one 64-byte block, read as 16 little-endian words. Each of the 64 steps uses one of four
// boolean functions with its own word order and shift, then rotates the four registers.
void Md5Block(uint32_t h[4], const uint8_t *block, const Md5Table &t) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = block[4 * i] | block[4 * i + 1] << 8 | block[4 * i + 2] << 16 |
           static_cast<uint32_t>(block[4 * i + 3]) << 24;
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  for (uint32_t i = 0; i < 64; ++i) {
    uint32_t f, g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    uint32_t next = b + rotl(a + f + t.k[i] + m[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
}

} // namespace

// Whole 64-byte blocks are hashed straight from the input. The remainder, a 0x80 byte and the bit
// length (little-endian) go into a zeroed tail: one block when the remainder is under 56 bytes,
// two otherwise. E.g. 55 leftover bytes fit one block and 56 need two; empty input hashes a single
// padding block.
std::array<uint8_t, 16> Md5(const uint8_t *data, size_t size) {
  static const Md5Table table = MakeTable();
  uint32_t h[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  size_t whole = size / 64 * 64;
  for (size_t at = 0; at < whole; at += 64)
    Md5Block(h, data + at, table);
  uint8_t tail[128] = {};
  size_t rest = size - whole;
  if (rest)
    std::memcpy(tail, data + whole, rest);
  tail[rest] = 0x80;
  size_t tailSize = rest < 56 ? 64 : 128;
  uint64_t bits = static_cast<uint64_t>(size) * 8;
  for (int i = 0; i < 8; ++i)
    tail[tailSize - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  for (size_t at = 0; at < tailSize; at += 64)
    Md5Block(h, tail + at, table);
  std::array<uint8_t, 16> digest{};
  for (int i = 0; i < 16; ++i)
    digest[i] = static_cast<uint8_t>(h[i / 4] >> (8 * (i % 4)));
  return digest;
}

} // namespace takwrite
