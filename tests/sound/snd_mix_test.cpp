// Sounds made by sox, lame and oggenc, played through the sound manager on the headless device,
// against a model of the mix written from the device's rules: sample for sample.
#include <vorbis/vorbisfile.h>

#include "engine/sound/mpa_decoder.h"
#include "engine/sound/snd.h"
#include "engine/sound/snd_streams.h"
#include "snd_test_util.h"

namespace {

using namespace sndtest;

// Each test starts with faults cleared and the manager initialised, and shuts it down afterwards;
// ModelMix, which the mix checks compare against, maps every source onto 22050 Hz stereo frames.
class SoundMixTest : public testing::Test {
 protected:
  void SetUp() override {
    plat::ds::headless::ResetFaults();
    snd_Init(nullptr);
  }
  void TearDown() override { snd_Shutdown(); }

  // Makes a WAV with sox: synth arguments after the format.
  std::string Sox(const std::string& name, const std::string& format, const std::string& synth) {
    // The same format is given for the null input and for the output, so sox writes that format
    // without converting.
    const std::string path = dir_ / name;
    EXPECT_TRUE(Shell("sox " + format + " -n " + format + " " + path + " synth " + synth)) << name;
    return path;
  }

  // Plays the file at full volume now; returns the mix frame of its start.
  std::uint64_t PlayNow(const std::string& path) {
    // The mix frame counted before the play is taken as the first frame of the sound; the model
    // places the voice there.
    const std::uint64_t start = plat::ds::headless::MixedFrames();
    EXPECT_EQ(snd_PlayFile(path.c_str()), 1) << path;
    return start;
  }

  // Runs the audio for ms and compares the mix with the model over everything mixed.
  void ExpectMix(const std::vector<Voice>& voices, std::uint32_t ms) {
    // The mix is interleaved stereo, so half its size is the number of frames; all of it is
    // compared from frame 0, the silence before the start included.
    RunAudio(ms);
    const std::vector<std::int16_t> mix = plat::ds::headless::Mix();
    const std::vector<std::int16_t> model = ModelMix(voices, mix.size() / 2);
    EXPECT_EQ(FirstDifference(mix, model, 0, mix.size() / 2), "");
  }

  TempDir dir_;
};

struct WavCase {
  const char* name;
  const char* format;
  const char* synth;
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const WavCase& c, std::ostream* os) { *os << c.name; }

class SoxWavTest : public SoundMixTest, public testing::WithParamInterface<WavCase> {};

// Runs 30 ms first so the play does not start at frame 0, then waits the length of the sound plus
// 300 ms: for u8_mono_11025_odd, 3307*1000/11025 = 299 ms, so 599 ms in all.
TEST_P(SoxWavTest, PlaysSampleForSample) {
  const WavCase& c = GetParam();
  const std::string path = Sox(std::string(c.name) + ".wav", c.format, c.synth);
  const Pcm pcm = ReadWavPcm(path);
  ASSERT_GT(pcm.Frames(), 0u);
  RunAudio(30);
  const std::uint64_t start = PlayNow(path);
  const std::uint32_t ms = static_cast<std::uint32_t>(pcm.Frames() * 1000 / pcm.rate) + 300;
  ExpectMix({{&pcm, start}}, ms);
  // The sound ended and gave its channel back.
  int active = 1;
  for (int c2 = 0; c2 < chan_COUNT; ++c2) {
    chan_GetStatus(c2, &active, nullptr);
    EXPECT_EQ(active, 0) << c2;
  }
}

// A trailing s makes sox count samples: 44100s and 44101s at 22050 Hz are exactly two seconds and
// two seconds plus one frame.
INSTANTIATE_TEST_SUITE_P(
    Formats, SoxWavTest,
    testing::Values(WavCase{"u8_mono_11025_odd", "-r 11025 -b 8 -c 1", "3307s sine 440 vol 0.6"},
                    WavCase{"u8_stereo_22050", "-r 22050 -b 8 -c 2", "1001s sine 300 sine 500 vol 0.5"},
                    WavCase{"s16_mono_16000", "-r 16000 -b 16 -c 1", "4001s sine 1000 vol 0.7"},
                    WavCase{"s16_stereo_44100", "-r 44100 -b 16 -c 2", "9001s sine 220 sine 660 vol 0.8"},
                    WavCase{"s16_mono_32000", "-r 32000 -b 16 -c 1", "777s whitenoise vol 0.5"},
                    // longer than the two-second buffer: streamed, ending in each half and at each edge
                    WavCase{"s16_mono_22050_2s_static", "-r 22050 -b 16 -c 1", "44100s sine 500 vol 0.5"},
                    WavCase{"s16_mono_22050_2s_plus_one", "-r 22050 -b 16 -c 1", "44101s sine 500 vol 0.5"},
                    WavCase{"u8_mono_11025_2_5s", "-r 11025 -b 8 -c 1", "27563s sine 700 vol 0.5"},
                    WavCase{"s16_stereo_22050_3s", "-r 22050 -b 16 -c 2", "3 sine 440 vol 0.5"},
                    WavCase{"u8_mono_11025_3_5s", "-r 11025 -b 8 -c 1", "38587s square 300 vol 0.3"},
                    WavCase{"s16_mono_22050_4s", "-r 22050 -b 16 -c 1", "4 sine 350 vol 0.5"},
                    WavCase{"u8_stereo_11025_5_3s", "-r 11025 -b 8 -c 2", "5.3 sine 250 sine 900 vol 0.5"}),
    [](const testing::TestParamInfo<WavCase>& p) { return std::string(p.param.name); });

TEST_F(SoundMixTest, ThreeSecondsPlayToTheLastSample) {
  // 3 s through a 2 s buffer: the data ends exactly at the middle of the buffer.
  const std::string path = Sox("three.wav", "-r 22050 -b 16 -c 1", "3 sine 440 vol 0.5");
  const Pcm pcm = ReadWavPcm(path);
  const std::uint64_t start = PlayNow(path);
  RunAudio(3600);
  const std::vector<std::int16_t> mix = plat::ds::headless::Mix();
  long lastModel = -1;
  // Walks back to the last frame with a nonzero sample; the file is mono 16-bit, so the two bytes
  // at 2*f are the whole frame.
  for (std::size_t f = pcm.Frames(); f-- > 0;) {
    if (pcm.bytes[2 * f] | pcm.bytes[2 * f + 1]) {
      // Source frames map to mix frames by 22050/rate, which is 1 here, so the last sound is
      // expected at start + f exactly, neither cut short nor followed by more.
      lastModel = static_cast<long>(start + f * 22050 / pcm.rate);
      break;
    }
  }
  EXPECT_EQ(LastSound(mix), lastModel);
}

// Each step plays the same 0.3 s stereo tone at another effects volume and x, for 400 ms so that
// no two overlap, and stores what the manager computed in hundredths of a decibel: Step{100, 2000}
// gives volume 75 and pan 25, so -2500 and 2500.
TEST_F(SoundMixTest, VolumeAndPanSteps) {
  const std::string path = Sox("tone.wav", "-r 22050 -b 16 -c 2", "0.3 sine 440 sine 880 vol 0.9");
  const Pcm pcm = ReadWavPcm(path);
  struct Step {
    int effects, x;
  };
  std::vector<Voice> voices;
  for (const Step s : {Step{100, 0}, Step{50, 0}, Step{100, 2000}, Step{100, -4000}, Step{80, 6000}, Step{100, 8000},
                       Step{30, -1000}}) {
    snd_SetEffectsVolume(s.effects);
    sndInstance* instance = snd_Create(path.c_str(), s.x, 0, 1);
    ASSERT_NE(instance, nullptr);
    const int v = snd_CalcVolume(instance);
    const int p = snd_CalcPan(instance);
    const std::uint64_t start = plat::ds::headless::MixedFrames();
    snd_Play(instance);
    voices.push_back({&pcm, start, (v - 100) * 100, p * 100});
    RunAudio(400);
  }
  // Only 100 ms more are run; the last step already ended within its own 400 ms.
  ExpectMix(voices, 100);
}

// Two loud square waves, the second starting 50 ms after the first, sum past the 16-bit range, so
// both limits must appear in the mix as well as in the clamped model.
TEST_F(SoundMixTest, OverlappingSoundsSaturate) {
  const std::string a = Sox("a.wav", "-r 22050 -b 16 -c 1", "0.2 square 300 vol 0.9");
  const std::string b = Sox("b.wav", "-r 11025 -b 16 -c 2", "0.2 square 200 square 450 vol 0.9");
  const Pcm pa = ReadWavPcm(a), pb = ReadWavPcm(b);
  const std::uint64_t sa = PlayNow(a);
  RunAudio(50);
  const std::uint64_t sb = PlayNow(b);
  ExpectMix({{&pa, sa}, {&pb, sb}}, 400);
  const std::vector<std::int16_t> mix = plat::ds::headless::Mix();
  EXPECT_NE(std::count(mix.begin(), mix.end(), 32767), 0);
  EXPECT_NE(std::count(mix.begin(), mix.end(), -32768), 0);
}

// ---- MP3 ----

// lame writes a tag frame first: a frame without audio, which the MP3 source passes over.
constexpr int kLameTagFrames = 1;

// The PCM that the MP3 source delivers: every frame after the first `skipped` ones to the last one,
// which may end exactly at the end of the file.
Pcm Mp3Reference(const std::vector<std::uint8_t>& file, int skipped) {
  // Decodes with the engine's mpa decoder, frame by frame, to build the PCM the MP3 source is
  // expected to deliver.
  Pcm pcm;
  // calloc hands mpa_InitState a zeroed state.
  mpaState* state = static_cast<mpaState*>(std::calloc(1, sizeof(mpaState)));
  mpaHeader header;
  int bitrate = 0, offset = 0;
  const std::size_t size = file.size();
  // Only the first 4096 bytes are searched for the first header; without one, an empty Pcm is
  // returned.
  const int length = mpa_FindHeader(file.data(), std::min<std::size_t>(4096, size), &header, &bitrate, &offset);
  mpa_InitState(state, 1);
  if (length > 0 && mpa_Init(state, &header, length, 0, 0, 0, 24000)) {
    mpaInfo info;
    mpa_GetInfo(state, &info);
    pcm.channels = info.channels;
    pcm.bits = info.bits;
    pcm.rate = static_cast<std::uint32_t>(info.rate);
    std::size_t pos = 0;
    // 4608 = 1152 × 2 channels × 2 bytes.
    std::vector<std::uint8_t> step(4608);
    int frame = 0;
    // Each search returns the frame length and sets offset to the header's distance from pos; the
    // loop ends at the end of the data or when no further header is found.
    while (pos < size && (frame = mpa_FindHeader(file.data() + pos, size - pos, &header, &bitrate, &offset)) > 0) {
      pos += static_cast<std::size_t>(offset);
      // Skipped frames, lame's tag frame here, are passed over by their length plus padding
      // without being decoded.
      if (skipped > 0) {
        --skipped;
        pos += static_cast<std::size_t>(frame + header.padding);
        continue;
      }
      const mpaResult r = mpa_DecodeFrame(state, file.data() + pos, size - pos, step.data());
      // A decode that consumes nothing ends the reference, since pos would no longer move.
      if (r.consumed <= 0) break;
      pos += static_cast<std::size_t>(r.consumed);
      pcm.bytes.insert(pcm.bytes.end(), step.begin(), step.begin() + r.produced);
    }
  }
  mpa_FreeEqualizer(state);
  std::free(state);
  return pcm;
}

Pcm OggReference(const std::string& path) {
  Pcm pcm;
  OggVorbis_File vf;
  // Returns an empty Pcm when libvorbisfile cannot open the file.
  if (ov_fopen(path.c_str(), &vf) != 0) return pcm;
  const vorbis_info* info = ov_info(&vf, -1);
  pcm.channels = info->channels;
  pcm.rate = static_cast<std::uint32_t>(info->rate);
  pcm.bits = 16;
  char buffer[4096];
  int bitstream = 0;
  long n;
  // ov_read is asked for little-endian, 16-bit signed samples; 0 ends the stream, and negative
  // results, such as a hole in the data, are skipped.
  while ((n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &bitstream)) != 0) {
    if (n > 0) pcm.bytes.insert(pcm.bytes.end(), buffer, buffer + n);
  }
  ov_clear(&vf);
  return pcm;
}

class Mp3LengthTest : public SoundMixTest, public testing::WithParamInterface<const char*> {};

// A 44100 Hz stereo tone is encoded at 128 kbps and must match the reference over its whole
// length; sound must also reach to within 1200 source frames of the end, which is 600 mix frames
// at 44100 Hz.
TEST_P(Mp3LengthTest, PlaysToTheLastDeliveredSample) {
  const std::string seconds = GetParam();
  const std::string wav = Sox("src.wav", "-r 44100 -b 16 -c 2", seconds + " sine 440 sine 660 vol 0.5");
  const std::string mp3 = dir_ / ("s" + seconds + ".mp3");
  ASSERT_TRUE(Shell("lame --quiet -b 128 " + wav + " " + mp3));
  const Pcm pcm = Mp3Reference(ReadAll(mp3), kLameTagFrames);
  ASSERT_GT(pcm.Frames(), 0u);
  const std::uint64_t start = PlayNow(mp3);
  ExpectMix({{&pcm, start}}, static_cast<std::uint32_t>(pcm.Frames() * 1000 / pcm.rate) + 400);
  EXPECT_GE(LastSound(plat::ds::headless::Mix()), static_cast<long>(start + (pcm.Frames() - 1200) * 22050 / pcm.rate));
  int active = 1;
  chan_GetStatus(0, &active, nullptr);
  EXPECT_EQ(active, 0);
}

// Parameter names may hold only letters, digits and underscores, so "0.05" becomes s0_05.
INSTANTIATE_TEST_SUITE_P(Seconds, Mp3LengthTest, testing::Values("1", "2", "5", "0.05"),
                         [](const testing::TestParamInfo<const char*>& p) {
                           std::string name = p.param;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return "s" + name;
                         });

TEST_F(SoundMixTest, Mp3AfterAnId3TagPlaysAsWithout) {
  const std::string wav = Sox("src.wav", "-r 22050 -b 16 -c 1", "0.5 sine 440 vol 0.5");
  const std::string mp3 = dir_ / "plain.mp3";
  ASSERT_TRUE(Shell("lame --quiet -b 64 " + wav + " " + mp3));
  const std::vector<std::uint8_t> plain = ReadAll(mp3);
  // A tag whose body looks like frame headers and a UTF-16 byte-order mark.
  std::vector<std::uint8_t> body = {'T', 'I', 'T', '2', 0, 0, 0, 9, 0, 0, 1, 0xFF, 0xFE, 'x', 0, 0xFF, 0xFB, 0x90, 0x64};
  body.resize(300, 0xFF);
  // ID3 version 3.0 with no flags, then the body size as four 7-bit bytes: 300 is 2*128 + 44, so
  // the last two carry 2 and 44.
  std::vector<std::uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, static_cast<std::uint8_t>(body.size() >> 7),
                                      static_cast<std::uint8_t>(body.size() & 0x7F)};
  tagged.insert(tagged.end(), body.begin(), body.end());
  tagged.insert(tagged.end(), plain.begin(), plain.end());
  WriteAll(dir_ / "tagged.mp3", tagged);
  // The reference comes from the untagged file, so the player has to pass the tag by its declared
  // size, whatever its body looks like.
  const Pcm pcm = Mp3Reference(plain, kLameTagFrames);
  const std::uint64_t start = PlayNow(dir_ / "tagged.mp3");
  ExpectMix({{&pcm, start}}, 900);
}

// 5000 zero bytes before the MP3 push its first header past the 4096 bytes searched, so the play
// is refused and nothing stays cached.
TEST_F(SoundMixTest, Mp3WithoutAHeaderInItsFirst4096BytesIsRefused) {
  const std::string wav = Sox("src.wav", "-r 22050 -b 16 -c 1", "0.3 sine 440");
  const std::string mp3 = dir_ / "late.mp3";
  ASSERT_TRUE(Shell("lame --quiet -b 64 " + wav + " " + mp3));
  std::vector<std::uint8_t> late(5000, 0);
  const std::vector<std::uint8_t> plain = ReadAll(mp3);
  late.insert(late.end(), plain.begin(), plain.end());
  WriteAll(mp3, late);
  EXPECT_EQ(snd_PlayFile(mp3.c_str()), 0);
  EXPECT_EQ(snd_CacheCount(), 0);
}

// An MP3 and an Ogg of the same 0.8 s tone are each played twice from one cache entry, the second
// play 230 ms after the first while it still sounds; each play must decode from its own start.
TEST_F(SoundMixTest, OneCachedSourceOnTwoChannelsDecodesEachFromItsStart) {
  const std::string wav = Sox("src.wav", "-r 44100 -b 16 -c 2", "0.8 sine 300 sine 500 vol 0.4");
  const std::string mp3 = dir_ / "twice.mp3";
  const std::string ogg = dir_ / "twice.ogg";
  ASSERT_TRUE(Shell("lame --quiet -b 128 " + wav + " " + mp3));
  ASSERT_TRUE(Shell("oggenc -Q -o " + ogg + " " + wav));
  for (const std::string& path : {mp3, ogg}) {
    SCOPED_TRACE(path);
    const Pcm pcm = path == mp3 ? Mp3Reference(ReadAll(mp3), kLameTagFrames) : OggReference(ogg);
    // A fresh manager for each format, so the cache count below concerns only this path.
    snd_Shutdown();
    snd_Init(nullptr);
    const std::uint64_t first = PlayNow(path);
    RunAudio(230);
    const std::uint64_t second = PlayNow(path);
    ASSERT_EQ(snd_CacheCount(), 1);
    RunAudio(1200);
    const std::vector<std::int16_t> mix = plat::ds::headless::Mix();
    const std::vector<std::int16_t> model = ModelMix({{&pcm, first}, {&pcm, second}}, mix.size() / 2);
    // Only frames from the first play on are compared, so the mix before it is not checked.
    EXPECT_EQ(FirstDifference(mix, model, first, mix.size() / 2), "");
  }
}

// ---- Ogg Vorbis ----

struct OggCase {
  const char* name;
  const char* format;
  const char* synth;
};

void PrintTo(const OggCase& c, std::ostream* os) { *os << c.name; }

class OggencTest : public SoundMixTest, public testing::WithParamInterface<OggCase> {};

// The reference is what libvorbisfile decodes from the same file, compared sample for sample;
// afterwards channel 0 must be idle.
TEST_P(OggencTest, PlaysAsLibvorbisfileDecodes) {
  const OggCase& c = GetParam();
  const std::string wav = Sox("src.wav", c.format, c.synth);
  const std::string ogg = dir_ / (std::string(c.name) + ".ogg");
  ASSERT_TRUE(Shell("oggenc -Q -o " + ogg + " " + wav));
  const Pcm pcm = OggReference(ogg);
  ASSERT_GT(pcm.Frames(), 0u);
  const std::uint64_t start = PlayNow(ogg);
  ExpectMix({{&pcm, start}}, static_cast<std::uint32_t>(pcm.Frames() * 1000 / pcm.rate) + 400);
  int active = 1;
  chan_GetStatus(0, &active, nullptr);
  EXPECT_EQ(active, 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, OggencTest,
                         testing::Values(OggCase{"mono_22050_static", "-r 22050 -b 16 -c 1", "0.2 sine 440 vol 0.5"},
                                         OggCase{"mono_44100", "-r 44100 -b 16 -c 1", "1.3 sine 440 vol 0.5"},
                                         OggCase{"stereo_44100", "-r 44100 -b 16 -c 2", "1 sine 300 sine 800 vol 0.5"},
                                         OggCase{"stereo_16000", "-r 16000 -b 16 -c 2", "2.2 sine 200 sine 400 vol 0.6"}),
                         [](const testing::TestParamInfo<OggCase>& p) { return std::string(p.param.name); });

// dataBytes follows the decoded length: 44100 frames × 2 channels × 2 bytes = 176400.
TEST_F(SoundMixTest, OggLengthFollowsItsSamples) {
  const std::string wav = Sox("src.wav", "-r 44100 -b 16 -c 2", "44100s sine 440 vol 0.5");
  const std::string ogg = dir_ / "one.ogg";
  ASSERT_TRUE(Shell("oggenc -Q -o " + ogg + " " + wav));
  sndOggSource* source = snd_OpenOgg(ogg.c_str());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->format.dataBytes, 176400u);
  EXPECT_EQ(source->format.bufferBytes, 32768u);
  EXPECT_EQ(source->format.channels, 2);
  EXPECT_EQ(source->format.bits, 16);
  snd_CloseOgg(source);
}

// Two oggenc outputs joined by cat make one file of two logical streams; it is refused when opened
// directly and by PlayFile, while a.ogg alone plays.
TEST_F(SoundMixTest, ChainedOggIsRefused) {
  const std::string wav = Sox("src.wav", "-r 22050 -b 16 -c 1", "0.2 sine 440");
  ASSERT_TRUE(Shell("oggenc -Q -o " + (dir_ / "a.ogg") + " " + wav));
  ASSERT_TRUE(Shell("oggenc -Q -o " + (dir_ / "b.ogg") + " " + wav));
  ASSERT_TRUE(Shell("cat " + (dir_ / "a.ogg") + " " + (dir_ / "b.ogg") + " > " + (dir_ / "chain.ogg")));
  EXPECT_EQ(snd_OpenOgg((dir_ / "chain.ogg").c_str()), nullptr);
  EXPECT_EQ(snd_PlayFile((dir_ / "chain.ogg").c_str()), 0);
  EXPECT_EQ(snd_CacheCount(), 0);
  EXPECT_EQ(snd_PlayFile((dir_ / "a.ogg").c_str()), 1);
}

}  // namespace
