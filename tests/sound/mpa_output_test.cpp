// PCM output forms: channel arrangements, 8-bit samples, reduced rates, and decoders running on
// several threads at once.
#include <gtest/gtest.h>

#include <thread>

#include "sound/mpa_test_util.h"
#include "sound/mpa_writer.h"

namespace {

using namespace mpatest;

// One encoded stream per fixture, made by the given encoder command. Every test runs with the
// synthesis build the machine chooses and again with the baseline one.
class MpaOutput : public testing::TestWithParam<SynthBuild> {
 protected:
  void SetUp() override { UseSynthBuild(GetParam()); }
  void TearDown() override { UseSynthBuild(SynthBuild::Machine); }

  static Bytes Encode(const char* command, Signal signal, int channels, int rate, double seconds) {
    TempDir dir;
    const std::string wav = dir.File("in.wav"), out = dir.File("out.mpa");
    WriteWav(wav, MakeSignal(signal, channels, rate, seconds), channels, rate);
    EXPECT_TRUE(RunCommand(std::string(command) + " " + wav + " " + out));
    return ReadFile(out);
  }
};

TEST_P(MpaOutput, ChannelArrangements) {
  const Bytes layer3 = Encode("lame --quiet -t -b 128 -m s", Signal::Music, 2, 44100, 0.5);
  const Bytes layer2 = Encode("twolame --quiet -b 192 -m s", Signal::Music, 2, 44100, 0.5);
  for (const Bytes* stream : {&layer3, &layer2}) {
    const auto stereo = AsS16(Decode(*stream, 0).pcm);
    const auto mix = AsS16(Decode(*stream, 1).pcm);
    const auto left = AsS16(Decode(*stream, 2).pcm);
    const auto right = AsS16(Decode(*stream, 3).pcm);
    ASSERT_EQ(stereo.size(), 2 * mix.size());
    ASSERT_EQ(left.size(), mix.size());
    ASSERT_EQ(right.size(), mix.size());
    int worstMix = 0, worstSide = 0;
    for (size_t i = 0; i < mix.size(); ++i) {
      worstSide = std::max({worstSide, std::abs(left[i] - stereo[2 * i]), std::abs(right[i] - stereo[2 * i + 1])});
      const double average = (stereo[2 * i] + stereo[2 * i + 1]) / 2.0;
      worstMix = std::max(worstMix, int(std::ceil(std::abs(mix[i] - average))));
    }
    EXPECT_EQ(worstSide, 0) << "left or right alone is that channel of the stereo output";
    EXPECT_LE(worstMix, 2) << "the mix is the average of the two channels";
  }
}

// Streams whose channel count changes from frame to frame (files of one and of two channels
// joined, in both orders) keep the layout of their first frame: one channel goes to both sides, two
// are mixed to their mean. libmpg123, made to give that layout, is the reference.
TEST_P(MpaOutput, AChangeOfChannelCountKeepsTheFirstFramesLayout) {
  struct Layer {
    const char* name;
    Bytes mono, stereo;
  } layers[] = {
      {"layer1", Layer1Stream(16, 3, 21), Layer1Stream(16, 0, 22)},
      {"layer2", Encode("twolame --quiet -b 192 -m m", Signal::Music, 1, 44100, 0.4),
       Encode("twolame --quiet -b 192 -m s", Signal::Sweep, 2, 44100, 0.4)},
      {"layer3", Encode("lame --quiet -t -b 128 -m m", Signal::Music, 1, 44100, 0.4),
       Encode("lame --quiet -t -b 128 -m s", Signal::Sweep, 2, 44100, 0.4)},
  };
  for (const Layer& layer : layers) {
    for (const int first : {1, 2}) {
      SCOPED_TRACE(std::string(layer.name) + (first == 1 ? " mono first" : " stereo first"));
      Bytes stream = first == 1 ? layer.mono : layer.stereo;
      const Bytes& second = first == 1 ? layer.stereo : layer.mono;
      stream.insert(stream.end(), second.begin(), second.end());
      const Comparison c = CompareWithReference(stream, {.channels = first});
      ASSERT_TRUE(c.ours.ok);
      ASSERT_TRUE(c.ref.ok);
      EXPECT_EQ(c.ours.info.channels, first);
      EXPECT_EQ(c.ours.pcm.size() / 2, c.ref.samples.size());
      EXPECT_LE(c.error.rms, kMaxRms);
      EXPECT_LE(c.error.max, kMaxError);
    }
  }
}

TEST_P(MpaOutput, EightBitIsTheTopByteOffsetBy128) {
  const Bytes stream = Encode("lame --quiet -t -b 96", Signal::Sweep, 2, 44100, 0.4);
  const auto wide = AsS16(Decode(stream, 0).pcm);
  const Bytes narrow = Decode(stream, 8).pcm;
  ASSERT_EQ(narrow.size(), wide.size());
  for (size_t i = 0; i < wide.size(); ++i) ASSERT_EQ(narrow[i], uint8_t((wide[i] >> 8) ^ 0x80)) << i;
  // -1 gives 0x7F and 0 gives 0x80: the first frames of a stream start in silence.
  bool sawMinusOne = false;
  for (size_t i = 0; i < wide.size(); ++i)
    if (wide[i] == -1) {
      sawMinusOne = true;
      EXPECT_EQ(narrow[i], 0x7F);
    }
  EXPECT_TRUE(sawMinusOne);
}

// At half (quarter) rate the output is every second (fourth) sample of the full-rate output of the
// lowest 15 (8) subbands, so it matches the full-rate output when nothing is above them.
TEST_P(MpaOutput, ReducedRatesAreEveryNthSampleOfTheLowSubbands) {
  struct Case {
    const char* encoder;
    int reduction;
  } cases[] = {{"lame --quiet -t -b 128 --resample 44.1 --lowpass 9", 1},
               {"lame --quiet -t -b 128 --resample 44.1 --lowpass 3.5", 2},
               {"twolame --quiet -b 192", 1}};
  for (const Case& c : cases) {
    const Bytes stream = Encode(c.encoder, Signal::Music, 2, 44100, 0.5);
    const Decoded full = Decode(stream, 0, 0);
    const Decoded reduced = Decode(stream, 0, c.reduction);
    EXPECT_EQ(reduced.info.rate, 44100 >> c.reduction);
    const auto a = AsS16(full.pcm), b = AsS16(reduced.pcm);
    ASSERT_EQ(a.size(), b.size() << c.reduction);
    const size_t step = size_t(1) << c.reduction;
    double sum = 0, count = 0;
    int worst = 0;
    for (size_t i = 0; i < b.size() / 2; ++i)
      for (size_t ch = 0; ch < 2; ++ch) {
        const int d = b[2 * i + ch] - a[2 * i * step + ch];
        worst = std::max(worst, std::abs(d));
        sum += double(d) * d, ++count;
      }
    // Twolame leaves some content above the lowest subbands; lame's low-pass removes it.
    EXPECT_LE(std::sqrt(sum / count), c.encoder[0] == 'l' ? 1.0 : 60.0) << c.encoder;
    if (c.encoder[0] == 'l') {
      EXPECT_LE(worst, 4) << c.encoder;
    }
  }
}

TEST_P(MpaOutput, DecodersOnSeveralThreadsGiveTheSingleThreadResult) {
  const Bytes layer3 = Encode("lame --quiet -t -b 128", Signal::Transients, 2, 44100, 0.5);
  const Bytes lsf = Encode("lame --quiet -t -b 48 --resample 22.05", Signal::Music, 2, 44100, 0.5);
  const Bytes expected3 = Decode(layer3).pcm, expectedLsf = Decode(lsf).pcm;
  std::vector<Bytes> results(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] { results[t] = Decode(t % 2 ? lsf : layer3).pcm; });
  for (auto& t : threads) t.join();
  for (size_t t = 0; t < results.size(); ++t) EXPECT_EQ(results[t], t % 2 ? expectedLsf : expected3);
}

TEST_P(MpaOutput, EqualizerWhenEnabledScalesSubbands) {
  const Bytes stream = Encode("lame --quiet -t -b 128 -m m", Signal::Music, 1, 44100, 0.4);
  const auto normal = AsS16(Decode(stream).pcm);
  // A decoder whose equaliser halves every subband: the output halves too.
  mpaHeader h{};
  int bitrate = 0, offset = 0;
  const int length = mpa_FindHeader(stream.data(), stream.size(), &h, &bitrate, &offset);
  auto s = std::make_unique<mpaState>();
  s->equalizer = nullptr;
  mpa_InitState(s.get(), 1);
  ASSERT_TRUE(mpa_Init(s.get(), &h, length, 0, 0, 0, 24000));
  s->equalizer->enabled = 1;
  for (float& g : s->equalizer->gain) g = 0.5f;
  s->equalizer->step = 0.0f;
  std::vector<int16_t> halved;
  size_t pos = size_t(offset);
  uint8_t pcm[4608];
  for (;;) {
    const mpaResult r = mpa_DecodeFrame(s.get(), stream.data() + pos, stream.size() - pos, pcm);
    if (!r.consumed) break;
    pos += size_t(r.consumed);
    for (int i = 0; i < r.produced / 2; ++i) halved.push_back(int16_t(pcm[2 * i] | pcm[2 * i + 1] << 8));
  }
  mpa_FreeEqualizer(s.get());
  ASSERT_EQ(halved.size(), normal.size());
  for (size_t i = 0; i < normal.size(); ++i) ASSERT_NEAR(halved[i], normal[i] / 2.0, 1.5) << i;
}

std::string SynthBuildName(const testing::TestParamInfo<SynthBuild>& p) {
  return p.param == SynthBuild::Baseline ? "baseline" : "machine";
}

INSTANTIATE_TEST_SUITE_P(Builds, MpaOutput, testing::Values(SynthBuild::Machine, SynthBuild::Baseline),
                         SynthBuildName);

}  // namespace
