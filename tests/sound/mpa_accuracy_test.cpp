// End-to-end accuracy of the decoder against libmpg123 on streams made at test time by lame and
// twolame: our 16-bit output compared sample by sample with the reference's float output.
#include <gtest/gtest.h>

#include <cstdio>

#include "sound/mpa_test_util.h"

namespace {

using namespace mpatest;

// One generated stream: a signal of the given kind, channel count, rate and length is written to a
// WAV, encoded by the command, then decoded by both decoders.
struct StreamCase {
  const char* name;
  Signal signal;
  int channels;
  int rate;        // of the WAV given to the encoder
  double seconds;
  const char* encoder;   // command with %s for input and output
  // Multiplied by samplesPerFrame and added to our sample count before the length is compared with
  // the reference's; only the free-format case sets it, to 1.
  int framesShort = 0;   // frames the header search cannot confirm at the end (free format)
};

class StreamAccuracy : public testing::TestWithParam<StreamCase> {};

// Names each instantiated test after its case, so case names must be unique and use only letters,
// digits and underscores.
std::string CaseName(const testing::TestParamInfo<StreamCase>& p) { return p.param.name; }

TEST_P(StreamAccuracy, MatchesReferenceDecoder) {
  const StreamCase& c = GetParam();
  TempDir dir;
  const std::string wav = dir.File("in.wav"), mp = dir.File("out.mpa");
  WriteWav(wav, MakeSignal(c.signal, c.channels, c.rate, c.seconds), c.channels, c.rate);
  char command[512];
  // The encoder string serves as the format, so it must hold exactly two %s, input first and
  // output second; a longer command is cut at 511 characters.
  std::snprintf(command, sizeof command, c.encoder, wav.c_str(), mp.c_str());
  ASSERT_TRUE(RunCommand(command)) << command;
  const Bytes stream = ReadFile(mp);
  const Decoded ours = Decode(stream);
  ASSERT_TRUE(ours.ok);
  const Reference ref = DecodeReference(mp);
  ASSERT_TRUE(ref.ok);
  EXPECT_EQ(ours.info.channels, ref.channels);
  EXPECT_EQ(ours.info.rate, ref.rate);
  const std::vector<int16_t> pcm = AsS16(ours.pcm);
  // For the stereo MPEG-1 free-format case, one short frame is 2304 values, because
  // samplesPerFrame counts both channels (1152 each).
  EXPECT_EQ(pcm.size() + size_t(c.framesShort) * size_t(ours.info.samplesPerFrame), ref.samples.size());
  const ErrorStats e = Compare(pcm, ref.samples);
  PrintAccuracy(c.name, ours, e);
  // More than rate/2 values must be compared, e.g. 22050 at 44.1 kHz, so a nearly empty decode
  // cannot pass the error bounds.
  EXPECT_GT(e.compared, size_t(ours.info.rate / 2));
  EXPECT_LE(e.rms, kMaxRms);
  EXPECT_LE(e.max, kMaxError);
  EXPECT_EQ(e.beyondOneLsb, 0u);

  // The baseline synthesis build meets the same bounds (the machine's may be the AVX2 one).
  UseSynthBuild(SynthBuild::Baseline);
  const Decoded baseline = Decode(stream);
  // Restored before the next assertion, since a failing ASSERT returns from the test and would
  // otherwise leave the baseline build selected for later cases.
  UseSynthBuild(SynthBuild::Machine);
  ASSERT_TRUE(baseline.ok);
  const std::vector<int16_t> basePcm = AsS16(baseline.pcm);
  // Both builds decode the same stream, so their lengths must agree before their errors against
  // the same reference can be compared.
  ASSERT_EQ(basePcm.size(), pcm.size());
  const ErrorStats b = Compare(basePcm, ref.samples);
  EXPECT_LE(b.rms, kMaxRms);
  EXPECT_LE(b.max, kMaxError);
  EXPECT_EQ(b.beyondOneLsb, 0u);
}

// LAME_LOW omits the 19 kHz low-pass; it serves cases whose output rate is 32 kHz or less, where
// 19 kHz lies above the Nyquist frequency (16 kHz at 32 kHz).
#define LAME "lame --quiet -t --lowpass 19 "
#define LAME_LOW "lame --quiet -t "
// MPEG-1 Layer III at 44.1, 48 and 32 kHz, in joint, stereo, mono, forced mid/side and dual
// channel modes, with VBR, CRC, no bit reservoir, short blocks and free format.
const StreamCase kLayer3Mpeg1[] = {
    {"l3_cbr128_joint_sweep", Signal::Sweep, 2, 44100, 1.0, LAME "-b 128 -m j %s %s"},
    {"l3_cbr128_joint_music", Signal::Music, 2, 44100, 1.0, LAME "-b 128 -m j %s %s"},
    {"l3_cbr320_stereo_noise", Signal::Noise, 2, 44100, 0.7, LAME "-b 320 -m s %s %s"},
    {"l3_cbr32_mono_music", Signal::Music, 1, 44100, 0.7, LAME "-b 32 -m m --resample 44.1 %s %s"},
    {"l3_cbr64_forced_ms_noise", Signal::Noise, 2, 44100, 0.7, LAME "-b 64 -m f %s %s"},
    {"l3_cbr160_dual_music", Signal::Music, 2, 44100, 0.7, LAME "-b 160 -m d %s %s"},
    {"l3_vbr_joint_music", Signal::Music, 2, 44100, 1.0, LAME "-V 2 %s %s"},
    {"l3_crc_sweep", Signal::Sweep, 2, 44100, 0.7, LAME "-b 96 -p %s %s"},
    {"l3_nores_noise", Signal::Noise, 2, 44100, 0.7, LAME "-b 128 --nores %s %s"},
    {"l3_transients_short_blocks", Signal::Transients, 2, 44100, 1.0, LAME "-b 128 %s %s"},
    {"l3_free_format", Signal::Music, 2, 44100, 0.7, LAME "--freeformat -b 200 %s %s", 1},
    {"l3_48k_sweep", Signal::Sweep, 2, 48000, 0.7, LAME "-b 192 %s %s"},
    {"l3_32k_noise", Signal::Noise, 2, 32000, 0.7, LAME_LOW "-b 96 %s %s"},
};
INSTANTIATE_TEST_SUITE_P(Mpeg1, StreamAccuracy, testing::ValuesIn(kLayer3Mpeg1),
                         CaseName);

// MPEG-2 rates (22.05, 24, 16 kHz) and MPEG-2.5 rates (11.025, 12, 8 kHz), two of them reached by
// resampling a 44.1 kHz input.
const StreamCase kLayer3Lsf[] = {
    {"l3_22k_joint_music", Signal::Music, 2, 44100, 1.0, LAME_LOW "-b 64 --resample 22.05 %s %s"},
    {"l3_24k_stereo_sweep", Signal::Sweep, 2, 24000, 0.7, LAME_LOW "-b 96 -m s %s %s"},
    {"l3_16k_mono_noise", Signal::Noise, 1, 16000, 0.7, LAME_LOW "-b 32 %s %s"},
    {"l3_22k_transients", Signal::Transients, 2, 22050, 1.0, LAME_LOW "-b 64 %s %s"},
    {"l3_11k_mpeg25_music", Signal::Music, 2, 44100, 1.0, LAME_LOW "-b 32 --resample 11.025 %s %s"},
    {"l3_12k_mpeg25_sweep", Signal::Sweep, 1, 12000, 0.7, LAME_LOW "-b 24 %s %s"},
    {"l3_8k_mpeg25_noise", Signal::Noise, 1, 8000, 0.7, LAME_LOW "-b 16 %s %s"},
};
INSTANTIATE_TEST_SUITE_P(Lsf, StreamAccuracy, testing::ValuesIn(kLayer3Lsf),
                         CaseName);

#define TWOLAME "twolame --quiet "
// Layer II by twolame at MPEG-1 and lower sampling rates, in stereo, joint, mono and dual channel
// modes, one of them with CRC.
const StreamCase kLayer2[] = {
    {"l2_192_stereo_music", Signal::Music, 2, 44100, 0.7, TWOLAME "-b 192 -m s %s %s"},
    {"l2_128_joint_sweep", Signal::Sweep, 2, 44100, 0.7, TWOLAME "-b 128 -m j %s %s"},
    {"l2_384_stereo_noise", Signal::Noise, 2, 48000, 0.5, TWOLAME "-b 384 -m s %s %s"},
    {"l2_64_mono_music", Signal::Music, 1, 32000, 0.7, TWOLAME "-b 64 -m m %s %s"},
    {"l2_48_mono_sweep_lowrate_table", Signal::Sweep, 1, 48000, 0.5, TWOLAME "-b 48 -m m %s %s"},
    {"l2_crc_dual", Signal::Music, 2, 44100, 0.5, TWOLAME "-b 256 -m d -p -d %s %s"},
    {"l2_lsf_22k", Signal::Music, 2, 22050, 0.7, TWOLAME "-b 96 %s %s"},
    {"l2_lsf_16k_mono", Signal::Noise, 1, 16000, 0.5, TWOLAME "-b 32 -m m %s %s"},
};
INSTANTIATE_TEST_SUITE_P(Layer2, StreamAccuracy, testing::ValuesIn(kLayer2),
                         CaseName);

}  // namespace
