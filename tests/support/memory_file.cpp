/* The procedures of a MemoryFile (see memory_file.h). */
#include "memory_file.h"

#include <algorithm>
#include <cstring>

namespace {
// Closing frees nothing, because the bytes are borrowed; it only counts, so tests can check how
// many closes came.
void VARDEK_CALL MemoryClose(void *user) { static_cast<MemoryFile *>(user)->closes++; }
uint64_t VARDEK_CALL MemoryLength(void *user) { return static_cast<MemoryFile *>(user)->bytes->size(); }
uint32_t VARDEK_CALL MemoryRead(void *buffer, uint32_t length, void *user) {
  auto *m = static_cast<MemoryFile *>(user);
  // Clamps to what remains: with 10 bytes, position 8 and length 4 it gives 2, and at the end it
  // gives 0.
  uint32_t n = uint32_t(std::min<uint64_t>(length, m->bytes->size() - m->position));
  if (n) std::memcpy(buffer, m->bytes->data() + m->position, n);
  m->position += n;
  return n;
}
HostBool VARDEK_CALL MemorySeek(uint64_t offset, void *user) {
  auto *m = static_cast<MemoryFile *>(user);
  // Seeking to exactly the size (the end) succeeds; beyond it fails and leaves the position
  // unchanged.
  if (offset > m->bytes->size()) return 0;
  m->position = offset;
  return 1;
}
}  // namespace

const HostFileProcs kMemoryFileProcs = {MemoryClose, MemoryLength, MemoryRead, MemorySeek};
