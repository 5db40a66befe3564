/* Helpers of the reliability suites (see reliability_support.h). */
#include "reliability_support.h"

#include <malloc.h>

#include <cstdio>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reports sanitizers through __has_feature, while GCC defines the __SANITIZE_* macros
// instead, so either compiler turns on the same switch.
#define VARDEK_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARDEK_SANITIZER_HEAP 1
#endif
#ifdef VARDEK_SANITIZER_HEAP
/* The sanitizer runtime's allocator statistics (sanitizer/allocator_interface.h,
 * which GCC does not install). */
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif


TakImage MakeTak(const std::string &spec, const takwrite::WriteOptions &options) {
  TakImage image;
  takwrite::SynthSpec synth;
  std::string error;
  // A spec that does not parse gives a default image, with an empty file and empty PCM, and
  // nothing is encoded.
  if (!takwrite::ParseSynthSpec(spec, synth, error)) return image;
  image.format = synth.format;
  image.pcm = takwrite::Synthesize(synth);
  takwrite::EncodeTak(synth.format, image.pcm.data(), image.pcm.size(), options, image.file, error,
                       &image.stats);
  return image;
}

std::string WriteTempFile(const std::string &name, const Bytes &bytes) {
  const std::string path = TestPath(name);
  FILE *out = std::fopen(path.c_str(), "wb");
  // If the file cannot be created the path is still returned, so the failure only shows when the
  // path is opened.
  if (!out) return path;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  return path;
}

std::vector<FrameSpan> FfprobeFrames(const std::string &path) {
  std::vector<FrameSpan> frames;
  const std::string command =
      "ffprobe -v quiet -show_entries packet=pos,size -of csv=p=0 '" + path + "'";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return frames;
  long long size = 0, pos = 0;
  while (std::fscanf(pipe, "%lld,%lld\n", &size, &pos) == 2) frames.push_back({pos, size});
  pclose(pipe);
  return frames;
}

uint64_t LiveHeapBytes() {
#ifdef VARDEK_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  // Bytes in use inside the arenas plus bytes in blocks mapped on their own.
  return info.uordblks + info.hblkhd;
#endif
}
