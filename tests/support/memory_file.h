/* A caller-procedure file (HostFileProcs) over a borrowed byte vector: reads
 * give as much as asked up to the end, seeks inside the bytes succeed, and
 * closes are counted. Used by the host's unit suite, the reliability suites
 * and the integration suite; one MemoryFile per stream, any number at once. */
#ifndef VARDEK_TEST_MEMORY_FILE_H
#define VARDEK_TEST_MEMORY_FILE_H

#include <cstdint>
#include <vector>

#include "host_interface.h"

struct MemoryFile {
  const std::vector<uint8_t> *bytes;
  uint64_t position = 0;
  int closes = 0;
};

/* The procedures; their user pointer is a MemoryFile. */
extern const HostFileProcs kMemoryFileProcs;

#endif
