/* The real chain in one process: the plug-in under test loaded into the
 * host stand-in, and a stream's output read to its end. Used by the
 * integration and reliability suites. */
#ifndef VARDEK_TEST_REAL_CHAIN_H
#define VARDEK_TEST_REAL_CHAIN_H

#include <cstdint>

#include "bass_api.h"
#include "test_files.h"

/* Loads the built plug-in into the host; the host gives the same handle on
 * every later call. 0 on failure. */
HostPlugin LoadRealPlugin();

/* The whole output of `stream` from its position, in `chunk`-byte requests;
 * stops after `limit` bytes so that a stream that never ends still returns. */
Bytes ReadAll(HostStream stream, uint32_t chunk = 65536, uint64_t limit = uint64_t(1) << 30);

#endif
