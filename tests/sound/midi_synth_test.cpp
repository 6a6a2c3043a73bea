#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "engine/sound/midi.h"
#include "midi_test_util.h"
#include "platform/audio_music.h"
#include "platform/clock.h"
#include "platform/midi_synth.h"

namespace {

// Passes the events on to the synthesiser and counts them.
class CountingSink : public plat::MidiSink {
 public:
  explicit CountingSink(std::shared_ptr<plat::MidiSink> next) : next_(std::move(next)) {}
  void ShortMessage(std::uint64_t t, std::uint32_t m) override {
    next_->ShortMessage(t, m);
    count.fetch_add(1);
  }
  void LongMessage(std::uint64_t t, const std::uint8_t* b, std::size_t n) override {
    next_->LongMessage(t, b, n);
    count.fetch_add(1);
  }
  void Reset(std::uint64_t t) override { next_->Reset(t); }
  std::atomic<int> count{0};

 private:
  std::shared_ptr<plat::MidiSink> next_;
};

constexpr int kBufferFrames = 1024;  // one mix buffer, 46 ms
constexpr int kDither = 8;

// Mixes one buffer of music into silence; the peak and the first frame above the synthesiser's
// dither (a sample or two of noise).
struct Block {
  int peak = 0;
  int firstSound = -1;
};
Block MixOne() {
  std::vector<std::int16_t> mix(kBufferFrames * plat::kMixChannels, 0);
  plat::audio_MixMusic(mix.data(), kBufferFrames);
  Block b;
  for (std::size_t i = 0; i < mix.size(); ++i) {
    const int v = std::abs(int{mix[i]});
    if (v > kDither && b.firstSound < 0) b.firstSound = static_cast<int>(i / plat::kMixChannels);
    b.peak = std::max(b.peak, v);
  }
  return b;
}

class MidiSynth : public miditest::MidiFixture {};

TEST_F(MidiSynth, GameTuneSoundsWithinOneBufferOfTheStart) {
  std::shared_ptr<plat::MidiSink> synth = plat::MidiCreateSynth(nullptr);
  ASSERT_TRUE(synth) << "FluidSynth with a General MIDI soundfont (scripts/deps.sh installs them)";
  auto counting = std::make_shared<CountingSink>(synth);
  plat::MidiSetSink(counting);
  EXPECT_LE(MixOne().peak, kDither) << "silent before the music starts";

  midiCTy player(window_);
  miditest::g_player = &player;
  player.Play(GAME_DATA_DIR "/DATA/music_1.mid");
  ASSERT_EQ(player.streamState->state.load(), midi_PLAYING);
  // The events of tick 0 (two programs, a bass note and a melody note) reach the synthesiser
  // from the device thread; the next buffer mixed must already sound.
  for (int i = 0; i < 20000 && counting->count.load() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(counting->count.load(), 4);
  const Block first = MixOne();
  EXPECT_GT(first.peak, 300) << "the first buffer after the start is not silent";
  EXPECT_GE(first.firstSound, 0);
  EXPECT_LT(first.firstSound, kBufferFrames);

  // The tune goes on as the clock moves, and it loops.
  int loud = 0;
  for (int i = 0; i < 40; ++i) {
    plat::Sleep(46);
    if (MixOne().peak > 300) ++loud;
  }
  EXPECT_GT(loud, 30);
  miditest::g_player = nullptr;
}

TEST_F(MidiSynth, SplitSystemExclusiveAndResetAreTaken) {
  std::shared_ptr<plat::MidiSink> synth = plat::MidiCreateSynth(nullptr);
  ASSERT_TRUE(synth);
  // A GM System On in two pieces, a piece without a start (dropped), then a note, then a reset.
  const std::uint8_t head[] = {0xF0, 0x7E, 0x7F};
  const std::uint8_t tail[] = {0x09, 0x01, 0xF7};
  synth->LongMessage(0, head, sizeof head);
  synth->LongMessage(0, tail, sizeof tail);
  synth->LongMessage(0, tail, sizeof tail);
  synth->ShortMessage(0, 0x7F4590);
  EXPECT_GT(MixOne().peak, 300);
  synth->Reset(0);
  for (int i = 0; i < 60; ++i) MixOne();  // the release fades out
  EXPECT_LT(MixOne().peak, 50) << "every note is off after the reset";
}

TEST_F(MidiSynth, MissingSoundFontGivesNoSynthesiser) {
  EXPECT_FALSE(plat::MidiCreateSynth("/nonexistent/none.sf2"));
  EXPECT_FALSE(plat::MidiFindSoundFont().empty());
}

}  // namespace
