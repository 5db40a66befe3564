/* Rate and channel conversion for channels whose stream differs from the
 * device: libswresample, float interleaved in and out, one context per
 * channel (PlayChannel::resampler). The mixer calls these under the engine
 * lock; a context is used by one channel only. */
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>

#include "output_internal.h"

SwrContext *ResamplerOpen(uint32_t inRate, uint32_t inChans, uint32_t outRate, uint32_t outChans) {
  AVChannelLayout in{}, out{};
  av_channel_layout_default(&in, int(inChans));
  av_channel_layout_default(&out, int(outChans));
  SwrContext *context = nullptr;
  int error = swr_alloc_set_opts2(&context, &out, AV_SAMPLE_FMT_FLT, int(outRate), &in,
                                  AV_SAMPLE_FMT_FLT, int(inRate), 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (error < 0 || swr_init(context) < 0) swr_free(&context);
  return context;
}

void ResamplerClose(SwrContext *&resampler) { swr_free(&resampler); }

int ResamplerRun(SwrContext *resampler, float *out, int outFrames, const float *in, int inFrames) {
  auto *outPlane = reinterpret_cast<uint8_t *>(out);
  const auto *inPlane = reinterpret_cast<const uint8_t *>(in);
  int got = swr_convert(resampler, &outPlane, outFrames, in ? &inPlane : nullptr, in ? inFrames : 0);
  return got < 0 ? 0 : got;
}

int ResamplerInputFor(SwrContext *resampler, uint32_t inRate, uint32_t outRate, int outFrames) {
  int64_t wanted = int64_t(std::ceil(double(outFrames) * inRate / outRate));
  int64_t held = swr_get_delay(resampler, inRate);
  return wanted > held ? int(wanted - held) : 0;
}
