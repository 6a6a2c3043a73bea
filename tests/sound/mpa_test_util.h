// Helpers of the MPEG audio tests: test signals, WAV files, outside encoders, our decoder driven
// like the MP3 source drives it, libmpg123 as the reference, and error measures.
#pragma once

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/sound/mpa_decoder.h"

namespace mpatest {

using Bytes = std::vector<uint8_t>;

// A scratch folder removed with the object.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/mpa_test_XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// 16-bit PCM WAV of interleaved samples.
inline void WriteWav(const std::string& path, const std::vector<int16_t>& samples, int channels, int rate) {
  Bytes b;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  const uint32_t data = uint32_t(samples.size() * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  u32(36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(uint16_t(channels));
  u32(uint32_t(rate));
  u32(uint32_t(rate * channels * 2));
  u16(uint16_t(channels * 2));
  u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(data);
  for (int16_t s : samples) u16(uint16_t(s));
  WriteFile(path, b);
}

enum class Signal { Sweep, Noise, Music, Transients };

// A test signal of the given length, both channels different; content stays below 16 kHz.
inline std::vector<int16_t> MakeSignal(Signal kind, int channels, int rate, double seconds, uint32_t seed = 1) {
  const int n = int(rate * seconds);
  std::vector<int16_t> out(size_t(n) * size_t(channels));
  std::mt19937 rng(seed);
  const double pi = 3.14159265358979323846;
  const double top = std::min(15000.0, rate * 0.35);
  struct Partial {
    double amplitude, omega, phase;
  };
  std::vector<Partial> partials[2];
  if (kind == Signal::Noise) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (auto& list : partials)
      for (int k = 0; k < 48; ++k)
        list.push_back({0.04 * unit(rng), 2 * pi * (40 + (top - 40) * unit(rng)) / rate, 2 * pi * unit(rng)});
  }
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    for (int c = 0; c < channels; ++c) {
      double v = 0;
      switch (kind) {
        case Signal::Sweep: {
          const double f0 = 60 + 40 * c, f1 = top;
          const double phase = 2 * pi * (f0 * t + (f1 - f0) * t * t / (2 * seconds));
          v = 0.6 * std::sin(phase);
          break;
        }
        case Signal::Noise: {
          // Many partials of random frequency and phase: noise-like, yet strictly band-limited.
          for (const Partial& p : partials[size_t(c)]) v += p.amplitude * std::sin(p.omega * i + p.phase);
          break;
        }
        case Signal::Music: {
          const double notes[4] = {220.0, 277.18, 329.63, 440.0};
          const double f = notes[int(t * 4 + c) % 4];
          const double env = std::exp(-3.0 * std::fmod(t, 0.25));
          for (int h = 1; h <= 8; ++h)
            if (f * h < top) v += env * 0.3 / h * std::sin(2 * pi * f * h * t + c);
          v += 0.05 * std::sin(2 * pi * 3000.0 * t) * (c ? 1 : -1);
          break;
        }
        case Signal::Transients: {
          // Silence with sharp clicks and bursts, which make the encoder switch to short blocks.
          const double local = std::fmod(t, 0.1);
          if (local < 0.004) v = 0.8 * std::sin(2 * pi * 2500.0 * t) * (1 - local / 0.004);
          else v = 0.02 * std::sin(2 * pi * 440.0 * t);
          if (c) v *= 0.7;
          break;
        }
      }
      out[size_t(i) * size_t(channels) + size_t(c)] = int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32000));
    }
  }
  return out;
}

inline bool RunCommand(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Output of our decoder over a whole stream, driven as the MP3 source drives it.
struct Decoded {
  bool ok = false;
  mpaInfo info{};
  Bytes pcm;
  int frames = 0;
};

inline Decoded Decode(const Bytes& stream, int flags = 0, int reduction = 0, int limitHz = 24000) {
  Decoded d;
  mpaHeader h{};
  int bitrate = 0, offset = 0;
  const int length = mpa_FindHeader(stream.data(), std::min<size_t>(stream.size(), 4096), &h, &bitrate, &offset);
  if (length <= 0) return d;
  auto state = std::make_unique<mpaState>();
  state->equalizer = nullptr;
  mpa_InitState(state.get(), 1);
  if (!mpa_Init(state.get(), &h, length, reduction, 0, flags, limitHz)) {
    mpa_FreeEqualizer(state.get());
    return d;
  }
  mpa_GetInfo(state.get(), &d.info);
  size_t pos = 0;
  uint8_t buffer[4608];
  while (pos < stream.size()) {
    int found = 0;
    mpaHeader next{};
    if (mpa_FindHeader(stream.data() + pos, stream.size() - pos, &next, &bitrate, &found) == 0) break;
    pos += size_t(found);
    const mpaResult r = mpa_DecodeFrame(state.get(), stream.data() + pos, stream.size() - pos, buffer);
    if (r.consumed == 0) break;
    pos += size_t(r.consumed);
    d.pcm.insert(d.pcm.end(), buffer, buffer + r.produced);
    ++d.frames;
  }
  mpa_FreeEqualizer(state.get());
  d.ok = true;
  return d;
}

inline std::vector<int16_t> AsS16(const Bytes& pcm) {
  std::vector<int16_t> v(pcm.size() / 2);
  for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(pcm[2 * i] | pcm[2 * i + 1] << 8);
  return v;
}

// The reference: libmpg123 decoding the file to float without gapless trimming.
struct Reference {
  bool ok = false;
  int channels = 0;
  long rate = 0;
  std::vector<float> samples;
};

// How the reference decodes: with subband 31 zeroed, which our decoder never synthesises; and
// laid out in `channels` channels (0: as decoded) the way our decoder lays out frames of another
// channel count than the stream's first: one channel to both sides, two mixed to their mean.
struct ReferenceOptions {
  int channels = 0;
  bool topSubbandZeroed = false;
};

inline Reference DecodeReference(const std::string& path, ReferenceOptions options = {}) {
  Reference ref;
  static const bool initialised = [] {
    mpg123_init();
    return true;
  }();
  (void)initialised;
  int err = 0;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) return ref;
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
  if (options.topSubbandZeroed) mpg123_eq(mh, MPG123_LR, 31, 0.0);
  if (mpg123_open(mh, path.c_str()) == MPG123_OK) {
    int encoding = 0;
    if (mpg123_getformat(mh, &ref.rate, &ref.channels, &encoding) == MPG123_OK) {
      std::vector<unsigned char> buf(1 << 16);
      int channels = ref.channels;
      const int layout = options.channels ? options.channels : ref.channels;
      for (;;) {
        size_t done = 0;
        const int rc = mpg123_read(mh, buf.data(), buf.size(), &done);
        const auto* f = reinterpret_cast<const float*>(buf.data());
        const size_t n = done / sizeof(float);
        if (channels == layout || !options.channels) {
          ref.samples.insert(ref.samples.end(), f, f + n);
        } else if (layout == 2) {
          for (size_t i = 0; i < n; ++i) ref.samples.insert(ref.samples.end(), {f[i], f[i]});
        } else {
          for (size_t i = 0; i + 1 < n; i += 2) ref.samples.push_back((f[i] + f[i + 1]) * 0.5f);
        }
        if (rc == MPG123_NEW_FORMAT) {
          long rate = 0;
          if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) break;
          continue;
        }
        if (rc != MPG123_OK) break;
      }
      ref.channels = layout;
      ref.ok = encoding == MPG123_ENC_FLOAT_32;
    }
    mpg123_close(mh);
  }
  mpg123_delete(mh);
  return ref;
}

// Accuracy bounds against the reference: RMS and maximum error in units of full scale.
constexpr double kMaxRms = 2.5e-5;
constexpr double kMaxError = 6.1e-5;

// Error of our 16-bit output against the float reference, in units of full scale.
struct ErrorStats {
  double rms = 0, max = 0;
  size_t compared = 0;
  size_t beyondOneLsb = 0;   // samples further than 1 LSB from the reference truncated toward zero
};

inline ErrorStats Compare(const std::vector<int16_t>& ours, const std::vector<float>& ref) {
  ErrorStats e;
  const size_t n = std::min(ours.size(), ref.size());
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    // Our output is 16-bit and so clipped; the float reference is not.
    const double d = ours[i] / 32768.0 - std::clamp(double(ref[i]), -1.0, 32767.0 / 32768.0);
    sum += d * d;
    e.max = std::max(e.max, std::abs(d));
    const double scaled = std::clamp(double(ref[i]) * 32768.0, -32768.0, 32767.0);
    if (std::abs(ours[i] - std::trunc(scaled)) > 1) ++e.beyondOneLsb;
  }
  e.compared = n;
  e.rms = n ? std::sqrt(sum / double(n)) : 0;
  return e;
}

// Our decode of a stream against libmpg123's decode of the same bytes (written to a file).
struct Comparison {
  Decoded ours;
  Reference ref;
  ErrorStats error;
};

inline Comparison CompareWithReference(const Bytes& stream, ReferenceOptions options = {}) {
  TempDir dir;
  const std::string path = dir.File("stream.mpa");
  WriteFile(path, stream);
  Comparison c{Decode(stream), DecodeReference(path, options), {}};
  c.error = Compare(AsS16(c.ours.pcm), c.ref.samples);
  return c;
}

// One line of the accuracy table that the tests print.
// The synthesis comes in a baseline build and, on processors with AVX2 and FMA, an AVX2 build;
// ENGINE_MPA_CPU=sse2 makes the streams set up afterwards use the baseline one.
enum class SynthBuild { Machine, Baseline };

inline void UseSynthBuild(SynthBuild b) {
  if (b == SynthBuild::Baseline) setenv("ENGINE_MPA_CPU", "sse2", 1);
  else unsetenv("ENGINE_MPA_CPU");
}

inline void PrintAccuracy(const char* name, const Decoded& ours, const ErrorStats& e) {
  std::printf("| %s | %d Hz x %d | %zu | %.2e | %.2e | %zu |\n", name, ours.info.rate, ours.info.channels, e.compared,
              e.rms, e.max, e.beyondOneLsb);
}

}  // namespace mpatest
