// Helpers of the sound tests: a temporary folder, sounds made by outside tools (sox, lame,
// oggenc), a small PCM reader of our own for canonical WAVs, the device's mixing rules as a model,
// and a driver that moves the virtual clock in step with the streaming thread.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/sound/chan.h"
#include "platform/audio.h"
#include "platform/clock.h"

namespace sndtest {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command of outside tools; true when it succeeded.
inline bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A folder of its own for each test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/sndtest-XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// PCM of a canonical WAV (as sox writes it): the format and the bytes of "data".
struct Pcm {
  int channels = 0, bits = 0;
  std::uint32_t rate = 0;
  std::vector<std::uint8_t> bytes;
  std::size_t Frames() const { return bytes.size() / static_cast<std::size_t>(channels * bits / 8); }
};

inline std::uint32_t Le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }

inline Pcm ReadWavPcm(const std::string& path) {
  const std::vector<std::uint8_t> file = ReadAll(path);
  Pcm pcm;
  std::size_t pos = 12;
  while (pos + 8 <= file.size()) {
    const std::uint32_t size = Le32(&file[pos + 4]);
    if (std::memcmp(&file[pos], "fmt ", 4) == 0) {
      pcm.channels = file[pos + 10];
      pcm.rate = Le32(&file[pos + 12]);
      pcm.bits = file[pos + 22];
    } else if (std::memcmp(&file[pos], "data", 4) == 0) {
      const std::size_t n = std::min<std::size_t>(size, file.size() - pos - 8);
      pcm.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                       file.begin() + static_cast<std::ptrdiff_t>(pos + 8 + n));
      break;
    }
    pos += 8 + size + (size & 1);
  }
  return pcm;
}

// The device's mixing rules, written from their description.
inline std::int32_t ModelGain(int attenuation) {
  if (attenuation <= -10000) return 0;
  if (attenuation >= 0) return 65536;
  return static_cast<std::int32_t>(std::lround(65536.0 * std::pow(10.0, attenuation / 2000.0)));
}

struct Voice {
  const Pcm* pcm;
  std::uint64_t start;  // mix frame of the Play
  int volume = 0, pan = 0;
};

// The mix of `frames` frames of the voices, each played once from its start.
inline std::vector<std::int16_t> ModelMix(const std::vector<Voice>& voices, std::size_t frames) {
  std::vector<std::int32_t> acc(frames * 2, 0);
  for (const Voice& v : voices) {
    const Pcm& p = *v.pcm;
    const std::int64_t gl = ModelGain(v.volume - std::max(v.pan, 0));
    const std::int64_t gr = ModelGain(v.volume + std::min(v.pan, 0));
    const std::size_t total = p.Frames();
    for (std::uint64_t k = 0; v.start + k < frames; ++k) {
      const std::uint64_t src = k * p.rate / 22050;
      if (src >= total) break;
      std::int32_t l, r;
      if (p.bits == 8) {
        l = (p.bytes[src * p.channels] - 128) * 256;
        r = (p.bytes[src * p.channels + p.channels - 1] - 128) * 256;
      } else {
        const std::uint8_t* s = &p.bytes[src * 2 * p.channels];
        l = static_cast<std::int16_t>(s[0] | s[1] << 8);
        r = p.channels == 2 ? static_cast<std::int16_t>(s[2] | s[3] << 8) : l;
      }
      acc[2 * (v.start + k)] += static_cast<std::int32_t>((l * gl) >> 16);
      acc[2 * (v.start + k) + 1] += static_cast<std::int32_t>((r * gr) >> 16);
    }
  }
  std::vector<std::int16_t> out(acc.size());
  for (std::size_t i = 0; i < acc.size(); ++i) out[i] = static_cast<std::int16_t>(std::clamp(acc[i], -32768, 32767));
  return out;
}

// Moves the virtual clock by ms in steps of 10 ms, letting the streaming thread sweep whenever
// one is due, as it would in real time.
inline void RunAudio(std::uint32_t ms) {
  chan_SyncThread();
  for (std::uint32_t t = 0; t < ms; t += 10) {
    plat::headless::AdvanceClock(10'000);
    chan_SyncThread();
  }
}

// The first mismatch between a mix and a model over [from, to) frames, as text ("" when equal).
inline std::string FirstDifference(const std::vector<std::int16_t>& mix, const std::vector<std::int16_t>& model,
                                   std::size_t from, std::size_t to) {
  for (std::size_t f = from; f < to; ++f) {
    for (int c = 0; c < 2; ++c) {
      const std::size_t i = 2 * f + static_cast<std::size_t>(c);
      const int a = i < mix.size() ? mix[i] : 0;
      const int b = i < model.size() ? model[i] : 0;
      if (a != b)
        return "frame " + std::to_string(f) + " channel " + std::to_string(c) + ": mix " + std::to_string(a) +
               ", model " + std::to_string(b);
    }
  }
  return "";
}

// The last frame with a sample that is not zero, or -1.
inline long LastSound(const std::vector<std::int16_t>& mix) {
  for (std::size_t i = mix.size(); i-- > 0;)
    if (mix[i] != 0) return static_cast<long>(i / 2);
  return -1;
}

}  // namespace sndtest
