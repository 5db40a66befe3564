/* One TAK frame: the header (sync word, flags, frame number, the last
 * frame's sample count, the stream information when asked) with its CRC, then
 * the audio with its CRC. Audio of 16 samples or more is coded per channel as
 * a raw first sample plus the residual of a fixed predictor (order 0-3) in a
 * single subframe; stereo pairs may be decorrelated first. Shorter frames
 * carry raw samples. Borrows the frame's planes; called by the stream
 * writer. */
#include <cstdlib>

#include "tak_internal.h"

namespace takwrite {

namespace {

/* takwrite spells out the layout's constants itself rather than include the
 * decoder library's tak_format.h: an independent writer is what lets the
 * round-trip tests catch a wrong constant in the reader. */
constexpr uint32_t kSyncWord = 0xA0FF;
constexpr int kCodecMonoStereo = 2;
constexpr int kCodecMultichannel = 4;
constexpr uint32_t kMinCodedSamples = 16;

enum StereoMode { kIndependent = 0, kLeftSide = 1, kSideRight = 2, kSideMid = 3 };

/* The residual of the fixed predictor of `order`, in the decoder's layout:
 * element 0 stays the first sample, and the first elements use the highest
 * order their history allows. */
std::vector<int32_t> FixedResidual(const std::vector<int32_t> &x, int order) {
  std::vector<int32_t> r(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    int use = static_cast<int>(i) < order ? static_cast<int>(i) : order;
    int64_t v = x[i];
    if (use == 1)
      v -= x[i - 1];
    else if (use == 2)
      v += -2ll * x[i - 1] + x[i - 2];
    else if (use == 3)
      v += -3ll * x[i - 1] + 3ll * x[i - 2] - x[i - 3];
    r[i] = static_cast<int32_t>(v);
  }
  return r;
}

uint64_t magnitude(const std::vector<int32_t> &v) {
  uint64_t sum = 0;
  for (size_t i = 1; i < v.size(); ++i)
    sum += static_cast<uint64_t>(std::llabs(v[i]));
  return sum;
}

struct ChannelChoice {
  int order = 0;
  std::vector<int32_t> residual;
};

ChannelChoice BestFixedResidual(const std::vector<int32_t> &x, int maxOrder) {
  ChannelChoice best;
  uint64_t bestCost = UINT64_MAX;
  for (int order = 0; order <= maxOrder; ++order) {
    std::vector<int32_t> r = FixedResidual(x, order);
    uint64_t cost = magnitude(r);
    if (cost < bestCost) {
      bestCost = cost;
      best.order = order;
      best.residual = std::move(r);
    }
  }
  return best;
}

/* The two coded planes for a stereo mode, given both channels' residuals.
 * Element 0 is never decorrelated. */
void decorrelate(int mode, const std::vector<int32_t> &r0, const std::vector<int32_t> &r1,
                 std::vector<int32_t> &c0, std::vector<int32_t> &c1) {
  c0 = r0;
  c1 = r1;
  for (size_t i = 1; i < r0.size(); ++i) {
    int32_t side = r1[i] - r0[i];
    if (mode == kLeftSide) {
      c1[i] = side;
    } else if (mode == kSideRight) {
      c0[i] = side;
    } else if (mode == kSideMid) {
      c1[i] = side;
      c0[i] = r0[i] + (side >> 1);
    }
  }
}

void PutChannel(BitWriter &w, const FrameSetup &setup, const std::vector<int32_t> &coded,
                 int order) {
  PutBits(w, 0, 1); /* no sample shift */
  PutSigned(w, coded[0], setup.format.bits);
  PutBits(w, static_cast<uint32_t>(order), 2);
  PutBits(w, 0, 3); /* one subframe */
  PutBits(w, 0, 1); /* no adaptive filter */
  bool partitioned = PutResidualBlock(w, coded.data() + 1, coded.size() - 1,
                                        ResidualPartitionWidth(setup.format.sampleRate),
                                        setup.options->partitionedResiduals);
  ++setup.stats->predictorUses[order];
  ++(partitioned ? setup.stats->partitionedBlocks : setup.stats->singleCodeBlocks);
}

void PutStereo(BitWriter &w, const FrameSetup &setup, const FrameAudio &audio) {
  const WriteOptions &o = *setup.options;
  ChannelChoice a = BestFixedResidual(audio.planes[0], o.maxPredictor);
  ChannelChoice b = BestFixedResidual(audio.planes[1], o.maxPredictor);
  int mode = kIndependent, order0 = a.order, order1 = b.order;
  std::vector<int32_t> c0 = a.residual, c1 = b.residual;
  uint64_t bestCost = magnitude(c0) + magnitude(c1);
  for (int order = 0; o.stereoDecorrelation && order <= o.maxPredictor; ++order) {
    std::vector<int32_t> r0 = FixedResidual(audio.planes[0], order);
    std::vector<int32_t> r1 = FixedResidual(audio.planes[1], order);
    for (int m = kLeftSide; m <= kSideMid; ++m) {
      std::vector<int32_t> t0, t1;
      decorrelate(m, r0, r1, t0, t1);
      uint64_t cost = magnitude(t0) + magnitude(t1);
      if (cost < bestCost) {
        bestCost = cost;
        mode = m;
        order0 = order1 = order;
        c0 = std::move(t0);
        c1 = std::move(t1);
      }
    }
  }
  PutChannel(w, setup, c0, order0);
  PutChannel(w, setup, c1, order1);
  PutBits(w, 0, 1); /* one decorrelation subframe */
  PutBits(w, static_cast<uint32_t>(mode), 3);
  ++setup.stats->stereoModeUses[mode];
}

void PutCodedAudio(BitWriter &w, const FrameSetup &setup, const FrameAudio &audio) {
  int channels = setup.format.channels;
  if (channels == 2) {
    PutStereo(w, setup, audio);
    return;
  }
  if (channels > 2)
    PutBits(w, 0, 1); /* channels in order, no inter-channel parameters */
  for (int ch = 0; ch < channels; ++ch) {
    ChannelChoice c = BestFixedResidual(audio.planes[ch], setup.options->maxPredictor);
    PutChannel(w, setup, c.residual, c.order);
  }
}

void PutRawAudio(BitWriter &w, const FrameSetup &setup, const FrameAudio &audio) {
  for (const std::vector<int32_t> &plane : audio.planes)
    for (uint32_t i = 0; i < audio.count; ++i)
      PutSigned(w, plane[i], setup.format.bits);
}

void AppendBits(std::vector<uint8_t> &out, BitWriter &w) {
  AlignToByte(w);
  size_t start = out.size();
  out.insert(out.end(), w.bytes.begin(), w.bytes.end());
  AppendCrc24(out, start);
}

} // namespace

void PutStreamInfo(BitWriter &w, const FrameSetup &setup) {
  const PcmFormat &f = setup.format;
  PutBits(w, f.channels <= 2 ? kCodecMonoStereo : kCodecMultichannel, 6);
  PutBits(w, 0, 4); /* profile */
  PutBits(w, static_cast<uint32_t>(setup.frameSizeType), 4);
  PutBits64(w, setup.totalSamples, 35);
  PutBits(w, 0, 3); /* data type: integer PCM */
  PutBits(w, f.sampleRate - 6000, 18);
  PutBits(w, f.bits - 8u, 5);
  PutBits(w, f.channels - 1u, 4);
  PutBits(w, 0, 1); /* no extended format (valid bits, speaker layout) */
}

void EncodeFrame(const FrameSetup &setup, uint32_t frameNumber, bool isLast,
                  bool withInfo, const FrameAudio &audio, std::vector<uint8_t> &out) {
  BitWriter header;
  PutBits(header, kSyncWord, 16);
  PutBits(header, (isLast ? 1u : 0u) | (withInfo ? 2u : 0u), 3);
  PutBits(header, frameNumber, 21);
  if (isLast) {
    PutBits(header, audio.count - 1, 14);
    PutBits(header, 0, 2);
  }
  if (withInfo) {
    PutStreamInfo(header, setup);
    PutBits(header, 0, 6); /* no extra information */
  }
  AppendBits(out, header);

  BitWriter body;
  if (audio.count < kMinCodedSamples) {
    PutRawAudio(body, setup, audio);
    ++setup.stats->rawFrames;
  } else {
    PutCodedAudio(body, setup, audio);
  }
  AppendBits(out, body);
}

} // namespace takwrite
