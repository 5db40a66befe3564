/* Deterministic test signals, so that tests, benchmarks and the demo need no
 * input files. "music" is a looping four-chord progression: a plucked bass,
 * a sustained pad and a pentatonic lead, each a wavetable of a few harmonics
 * under its own envelope, panned differently on each channel, with optional
 * white noise. The other kinds are plain (sine, noise, silence, extremes).
 * Owns nothing; returns interleaved PCM. Called by the takwrite command,
 * tests and benchmarks. */
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "tak_internal.h"

namespace takwrite {

namespace {

// Wavetables and the music voices are built from this value of pi.
constexpr double kPi = 3.14159265358979323846;
constexpr int kTableSize = 2048;

/* 64-bit linear congruential generator; the high bits are the output. */
struct Random {
  // This is the whole generator state, and each NextRandom call advances it once. Two generators
  // seeded alike therefore give identical sequences, which keeps Synthesize's output a function of
  // the spec alone.
  uint64_t state;
};

uint32_t NextRandom(Random &r) {
  r.state = r.state * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<uint32_t>(r.state >> 32);
}

// Maps the 32-bit output onto [-1, 1). An output of 0 gives -1.0, 2^31 gives 0.0, and 2^32-1 gives
// just under 1.0.
double NextUnit(Random &r) { return NextRandom(r) / 2147483648.0 - 1.0; }

// Builds a fresh generator state from the seed and the index n and discards the first output. The
// lead's choice at step n then depends only on (seed, n), not on how many samples were generated
// before it.
uint32_t hash(uint32_t seed, uint64_t n) {
  Random r{seed * 0x9E3779B97F4A7C15ull + n * 0xD1B54A32D192ED03ull};
  NextRandom(r);
  return NextRandom(r);
}

struct Wavetable {
  // One cycle spans kTableSize entries, plus one extra entry so play can interpolate past the last
  // step without wrapping.
  double v[kTableSize + 1];
};

// Sums sine harmonics k = 1..harmonics at amplitude 1/k^falloff, taking odd k only when oddOnly is
// set, then divides every entry by the largest magnitude so the table peaks at exactly ±1. For
// example, harmonics 5, odd only, falloff 2 sums partials 1, 3 and 5 at weights 1, 1/9 and 1/25.
Wavetable MakeTable(int harmonics, double falloff, bool oddOnly) {
  Wavetable t{};
  double peak = 0;
  for (int i = 0; i <= kTableSize; ++i) {
    double s = 0;
    for (int k = 1; k <= harmonics; ++k)
      if (!oddOnly || k % 2 == 1)
        s += std::sin(2 * kPi * k * i / kTableSize) / std::pow(k, falloff);
    t.v[i] = s;
    peak = std::fmax(peak, std::fabs(s));
  }
  for (double &x : t.v)
    x /= peak;
  return t;
}

// Keeps only the fractional cycle of freq·seconds and interpolates linearly between neighbouring
// entries. For example, 110 Hz at 0.01 s gives phase 1.1, which becomes 0.1, so at = 204.8 and the
// result is entry 204 moved 0.8 of the way toward entry 205.
double play(const Wavetable &t, double freq, double seconds) {
  double phase = freq * seconds;
  phase -= std::floor(phase);
  double at = phase * kTableSize;
  int i = static_cast<int>(at);
  return t.v[i] + (t.v[i + 1] - t.v[i]) * (at - i);
}

// Equal-tempered pitch: 12 semitones double the frequency, so -36 gives 55 Hz and 3 gives about
// 523 Hz.
double NoteHz(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

struct Voices {
  double bass, pad, lead;
};

/* The three voices at time `t` seconds. Beats are half a second; each chord
 * lasts four beats; the lead plays (or rests) every half beat. */
Voices MusicVoices(double t, uint32_t seed) {
  static const Wavetable bassTable = MakeTable(6, 1.0, false);
  static const Wavetable padTable = MakeTable(5, 2.0, true);
  static const Wavetable leadTable = MakeTable(8, 1.5, false);
  static const int chords[4][3] = {{0, 3, 7}, {-4, 0, 3}, {3, 7, 10}, {-2, 2, 5}};
  static const int pentatonic[5] = {0, 3, 5, 7, 10};

  // Index of the half-second beat holding t. For example, t = 5.3 s is beat 10, which plays chord
  // (10/4)%4 = 2; the progression repeats every 8 s.
  uint64_t beat = static_cast<uint64_t>(t / 0.5);
  const int *chord = chords[(beat / 4) % 4];
  Voices v{};

  // Time since the beat began, so the bass restarts its attack on every beat.
  double tau = t - beat * 0.5;
  // The chord root three octaves down: semitone 0 becomes -36, which is 55 Hz. Odd beats play it
  // one octave higher.
  int root = chord[0] - 24 - 12;
  // A 5 ms linear attack avoids a click, then the note decays as e^(-3τ), reaching about 0.22 at
  // the end of the 0.5 s beat.
  v.bass = play(bassTable, NoteHz(root + (beat % 2 ? 12 : 0)), tau) *
           std::fmin(1.0, tau / 0.005) * std::exp(-3.0 * tau);

  // Time since the current chord began, running from 0 to 2 s.
  double chordTau = t - (beat / 4) * 2.0;
  // Pad envelope: a 0.3 s fade-in, a decay from 1.0 toward 0.6, and a 50 ms fade-out that reaches
  // zero exactly at the chord change.
  double padEnv = std::fmin(1.0, chordTau / 0.3) * (0.6 + 0.4 * std::exp(-chordTau)) *
                   std::fmin(1.0, (2.0 - chordTau) / 0.05);
  for (int i = 0; i < 3; ++i)
    v.pad += play(padTable, NoteHz(chord[i] - 12), chordTau) * padEnv / 3.0;

  // Quarter-second steps (half a beat). The hash h decides both whether the lead plays and which
  // note it plays.
  uint64_t step = static_cast<uint64_t>(t / 0.25);
  uint32_t h = hash(seed, step);
  // The lead rests whenever h is a multiple of 7.
  if (h % 7 != 0) {
    double leadTau = t - step * 0.25;
    // h % 5 picks the pentatonic degree and bit 8 adds an octave. For example, h = 0x105 (261)
    // plays because 261 % 7 = 2; degree 1 gives 3 semitones, and bit 8 set adds 12, so pitch 15 is
    // about 1047 Hz.
    int pitch = pentatonic[h % 5] + 12 * static_cast<int>((h >> 8) % 2);
    // A 5 ms attack, then decay as e^(-6τ), down to about 0.22 by the end of the 0.25 s step.
    v.lead = play(leadTable, NoteHz(pitch), leadTau) * std::fmin(1.0, leadTau / 0.005) *
             std::exp(-6.0 * leadTau);
  }
  return v;
}

// Per-channel gain between 0.2 and 1.0. The cosine phase is offset by a third of a cycle per voice
// and by channel/channels, so each voice peaks on a different channel. For example, in stereo
// voice 0 gets 1.0 on channel 0 and 0.2 on channel 1.
double pan(int voice, int channel, int channels) {
  return 0.6 + 0.4 * std::cos(2 * kPi * (voice / 3.0 + static_cast<double>(channel) / channels));
}

// Scales [-1, 1] to the signed range of `bits`, rounds, and clamps to [-2^(bits-1), 2^(bits-1)-1].
// At 16 bits, 1.0 gives 32767, -1.0 gives -32767, and -1.1 is clamped to -32768.
int32_t quantize(double v, int bits) {
  double top = std::ldexp(1.0, bits - 1);
  double q = std::nearbyint(v * (top - 1));
  return static_cast<int32_t>(std::fmax(-top, std::fmin(top - 1, q)));
}

// Writes the sample little-endian. 8-bit PCM is unsigned, so it is offset by 128: -128 becomes 0
// and 127 becomes 255.
void PutSample(std::vector<uint8_t> &out, int32_t s, int bits) {
  if (bits == 8) {
    out.push_back(static_cast<uint8_t>(s + 128));
    return;
  }
  out.push_back(static_cast<uint8_t>(s));
  out.push_back(static_cast<uint8_t>(s >> 8));
  if (bits == 24)
    out.push_back(static_cast<uint8_t>(s >> 16));
}

int32_t FullScaleRandom(Random &r, int bits) {
  return static_cast<int32_t>(NextRandom(r) >> (32 - bits)) - (1 << (bits - 1));
}

// Succeeds only when strtod consumes the whole text, so empty text and text with trailing
// characters such as "3s" fail.
bool ParseNumber(const std::string &text, double &value) {
  char *end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0';
}

} // namespace

// Starts from the defaults on every call and applies items left to right, so a repeated key keeps
// its last value. Any unknown key, unaccepted value or item without '=' rejects the whole spec,
// naming that item in the error.
bool ParseSynthSpec(const std::string &text, SynthSpec &spec, std::string &error) {
  spec = SynthSpec{};
  double seconds = 3.0;
  // -1 marks "samples not given"; when samples is given it wins over seconds, whichever order the
  // two appear in.
  double samples = -1;
  std::stringstream in(text);
  std::string pair;
  while (std::getline(in, pair, ',')) {
    size_t eq = pair.find('=');
    std::string key = pair.substr(0, eq);
    // An item without '=' gets an empty value, and no key accepts an empty value.
    std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
    double number = 0;
    bool numeric = ParseNumber(value, number);
    if (key == "kind" && (value == "music" || value == "sine" || value == "noise" ||
                          value == "silence" || value == "extremes"))
      spec.kind = value;
    else if (key == "seconds" && numeric && number >= 0)
      seconds = number;
    else if (key == "samples" && numeric && number >= 0)
      samples = number;
    else if (key == "rate" && numeric && number > 0)
      spec.format.sampleRate = static_cast<uint32_t>(number);
    else if (key == "channels" && numeric && number >= 1 && number <= 16)
      spec.format.channels = static_cast<uint16_t>(number);
    else if (key == "bits" && (value == "8" || value == "16" || value == "24"))
      spec.format.bits = static_cast<uint16_t>(number);
    else if (key == "seed" && numeric)
      spec.seed = static_cast<uint32_t>(number);
    else if (key == "noise" && numeric && number >= 0 && number <= 1)
      spec.noise = number;
    else {
      error = "bad synth item '" + pair + "'";
      return false;
    }
  }
  // The count is rounded to the nearest sample; for example, seconds=1.5 at rate 48000 gives 72000
  // samples per channel.
  spec.samples = samples >= 0 ? static_cast<uint64_t>(samples)
                              : static_cast<uint64_t>(std::llround(seconds * spec.format.sampleRate));
  return true;
}

std::vector<uint8_t> Synthesize(const SynthSpec &spec) {
  const PcmFormat &f = spec.format;
  std::vector<uint8_t> out;
  out.reserve(spec.samples * f.channels * (f.bits / 8u));
  Random noise{spec.seed + 0x1234567ull};
  // The largest positive sample at this width, e.g. 32767 at 16 bits; -top-1 is the most negative.
  int32_t top = (1 << (f.bits - 1)) - 1;
  for (uint64_t i = 0; i < spec.samples; ++i) {
    double t = static_cast<double>(i) / f.sampleRate;
    Voices v{};
    if (spec.kind == "music")
      v = MusicVoices(t, spec.seed);
    for (int ch = 0; ch < f.channels; ++ch) {
      int32_t s = 0;
      if (spec.kind == "music") {
        // Each voice is within ±1 and each pan gain is at most 1, so the weights 0.30 + 0.25 +
        // 0.25 keep the mix within ±0.8 before noise is added. quantize clamps anything louder.
        double mix = 0.30 * v.bass * pan(0, ch, f.channels) + 0.25 * v.pad * pan(1, ch, f.channels) +
                     0.25 * v.lead * pan(2, ch, f.channels);
        s = quantize(mix + spec.noise * NextUnit(noise), f.bits);
      } else if (spec.kind == "sine") {
        // A 440 Hz tone at half scale, with each channel shifted by 0.7 rad.
        double phase = 2 * kPi * 440.0 * t + ch * 0.7;
        s = quantize(0.5 * std::sin(phase) + spec.noise * NextUnit(noise), f.bits);
      } else if (spec.kind == "noise") {
        s = FullScaleRandom(noise, f.bits);
      } else if (spec.kind == "extremes") {
        // The sign alternates with both the sample index and the channel, so in stereo the two
        // channels always hold opposite extremes.
        bool high = ((i + static_cast<uint64_t>(ch)) % 2) == 0;
        s = high ? top : -top - 1;
      }
      PutSample(out, s, f.bits);
    }
  }
  return out;
}

} // namespace takwrite
