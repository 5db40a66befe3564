/* Helpers shared by the reliability suites: TAK images written in memory by
 * takwrite_lib, files of given bytes in the test directory, ffprobe's frame
 * offsets as the independent account of where frames start, and the
 * process's live heap as a number. The loaded plug-in, reading a stream to
 * its end and the caller-procedure file over memory come from tests/support. */
#ifndef VARDEK_RELIABILITY_SUPPORT_H
#define VARDEK_RELIABILITY_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "bass_api.h"
#include "memory_file.h"
#include "real_chain.h"
#include "tak_writer.h"

/* A TAK image of the synthesized signal `spec` and the PCM it was made from. */
struct TakImage {
  Bytes file;
  Bytes pcm;
  takwrite::PcmFormat format;
  takwrite::EncodeStats stats;
};
TakImage MakeTak(const std::string &spec, const takwrite::WriteOptions &options = {});

/* A file of `bytes` in the test directory (test_files.h); removed at exit. */
std::string WriteTempFile(const std::string &name, const Bytes &bytes);

/* Byte offset and size of every TAK frame of the file at `path`, as ffprobe
 * sees them. */
struct FrameSpan {
  int64_t offset;
  int64_t size;
};
std::vector<FrameSpan> FfprobeFrames(const std::string &path);

/* Bytes the process's allocator has handed out and not taken back: the
 * sanitizer's own count under ASan or TSan, glibc's mallinfo2 otherwise. */
uint64_t LiveHeapBytes();

#endif
