/*
 * Plays Standard MIDI Files written by the test writer through midiCTy on a headless window whose
 * procedure forwards messages to g_player, while a recording sink captures every short, long and
 * reset message with its time. Each test moves the headless clock past the piece, then DispatchEnd
 * waits in real time for midi_MSG_END so the player can react. Recorded passes, split at reset
 * records, are checked against a tempo-mapped model schedule. Other tests cover buffer counts,
 * stream state transitions, error codes, reuse of the seek state block, destruction while a refill
 * runs and the play hook.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/sound/midi.h"
#include "midi_test_util.h"
#include "platform/clock.h"
#include "smf_writer.h"

namespace {

using smftest::Bytes;
using smftest::Item;
using smftest::Track;

// Format 1: a conductor track with several tempos and text, and a melody with running status,
// a program, a pitch bend, meta events between notes, a system-exclusive message longer than a
// buffer and a note-off on the last tick.
std::vector<Track> Tune() {
  Track conductor;
  // Tempos change at ticks 0, 192 and 500, so ScheduleUs must integrate piecewise; with division
  // 96 tick 192 lies 2 × 400000 µs after the start.
  conductor.events = {smftest::Tempo(0, 400000), smftest::Text(0, "tune", 3), smftest::Tempo(192, 600000),
                      smftest::Tempo(500, 250000), smftest::Text(600, "marker", 6)};
  // 2500 data bytes plus the terminating 0xF7; every byte stays below 0x80 through the modulo, so
  // no status byte appears inside the message.
  Bytes big(2500);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 % 128);
  big.push_back(0xF7);
  Track melody;
  melody.events = {smftest::Program(0, 0, 11),
                   smftest::Note(0, 0x90, 60, 100),
                   smftest::Note(0, 0x90, 64, 100, true),
                   smftest::Text(48, "between"),
                   smftest::Note(96, 0x80, 60, 0),
                   smftest::Note(96, 0x80, 64, 0, true),
                   smftest::SysEx(150, big),
                   smftest::Note(200, 0xE0, 0x10, 0x50),
                   smftest::Text(250, "lyric", 5),
                   smftest::Note(300, 0x90, 67, 90),
                   smftest::Note(700, 0x80, 67, 0)};
  for (std::uint32_t i = 0; i < 120; ++i) {  // enough events for every buffer to be refilled
    melody.events.push_back(smftest::Note(300 + i, 0x91, static_cast<std::uint8_t>(40 + i % 30), 50));
    melody.events.push_back(smftest::Note(301 + i, 0x81, static_cast<std::uint8_t>(40 + i % 30), 0));
  }
  // A stable sort keeps file order among events of one tick, so the note-on at tick 300 stays
  // ahead of the channel-1 notes added later for that tick.
  std::stable_sort(melody.events.begin(), melody.events.end(),
                   [](const smftest::Ev& a, const smftest::Ev& b) { return a.tick < b.tick; });
  // Running status written only where the previous event has the same status.
  std::uint8_t last = 0;
  for (smftest::Ev& e : melody.events) {
    // Any meta or system-exclusive event clears the remembered status, so the channel event after
    // it is written with a full status byte.
    if (e.kind != smftest::Ev::Channel) {
      last = 0;
      continue;
    }
    // An event keeps running status only when asked for and when the previous channel event had
    // the very same status byte.
    e.running = e.running && e.status == last;
    last = e.status;
  }
  return {conductor, melody};
}

// Checks one pass of the piece in the records against the model schedule from `startUs`.
void ExpectPass(const std::vector<plat::MidiRecord>& records, const std::vector<Item>& model, std::uint32_t division,
                std::uint64_t startUs) {
  // Times are paired with values so that values must match exactly in order while times get a
  // tolerance.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> shorts, wantShorts;
  std::vector<std::pair<std::uint64_t, std::uint8_t>> longBytes, wantLongBytes;
  for (const plat::MidiRecord& r : records) {
    if (r.kind == plat::MidiRecord::Short) shorts.push_back({r.timeUs, r.message});
    if (r.kind == plat::MidiRecord::Long) {
      // Long messages are compared byte by byte, so a system-exclusive message split over several
      // buffers still matches its single model item.
      for (std::uint8_t b : r.bytes) longBytes.push_back({r.timeUs, b});
    }
  }
  for (const Item& it : model) {
    const double us = startUs + smftest::ScheduleUs(model, division, it.tick);
    // The model time is a double in microseconds, rounded to the nearest whole one before
    // comparison.
    const auto at = static_cast<std::uint64_t>(std::llround(us));
    if (it.kind == Item::Short) wantShorts.push_back({at, it.word});
    if (it.kind == Item::Long) {
      for (std::uint8_t b : it.bytes) wantLongBytes.push_back({at, b});
    }
  }
  ASSERT_EQ(shorts.size(), wantShorts.size());
  for (std::size_t i = 0; i < shorts.size(); ++i) {
    EXPECT_EQ(shorts[i].second, wantShorts[i].second) << "event " << i;
    // A tolerance of 1000 µs allows the device's timing jitter while still catching a wrong tempo,
    // which would move later events by far more.
    EXPECT_NEAR(static_cast<double>(shorts[i].first), static_cast<double>(wantShorts[i].first), 1000.0)
        << "event " << i << " is off the schedule by more than a millisecond";
  }
  ASSERT_EQ(longBytes.size(), wantLongBytes.size());
  for (std::size_t i = 0; i < longBytes.size(); ++i) {
    ASSERT_EQ(longBytes[i].second, wantLongBytes[i].second) << "byte " << i;
    ASSERT_NEAR(static_cast<double>(longBytes[i].first), static_cast<double>(wantLongBytes[i].first), 1000.0);
  }
}

// The records between two resets: pass n (0 is the first play).
std::vector<plat::MidiRecord> Pass(const std::vector<plat::MidiRecord>& all, int n) {
  std::vector<plat::MidiRecord> out;
  int pass = 0;
  for (const plat::MidiRecord& r : all) {
    // Each reset record ends a pass, so pass 0 holds the records before the first reset and pass 1
    // those between the first and second.
    if (r.kind == plat::MidiRecord::Reset) {
      ++pass;
    } else if (pass == n) {
      out.push_back(r);
    }
  }
  return out;
}

class MidiPlayer : public miditest::MidiFixture {};

struct FileCase {
  const char* what;
  Bytes bytes;
};

TEST_F(MidiPlayer, PlaysTheModelScheduleAndRestartsAfterTheEndMessage) {
  const std::vector<Track> tracks = Tune();
  std::vector<Track> merged(1);
  // Format 0 needs one track, so both tracks are concatenated and re-sorted by tick.
  for (const Track& t : tracks) merged[0].events.insert(merged[0].events.end(), t.events.begin(), t.events.end());
  std::stable_sort(merged[0].events.begin(), merged[0].events.end(),
                   [](const smftest::Ev& a, const smftest::Ev& b) { return a.tick < b.tick; });
  // After the merge, neighbours come from different tracks, so no event may rely on the previous
  // one's status.
  for (smftest::Ev& e : merged[0].events) e.running = false;
  const std::vector<FileCase> cases = {
      {"format 1", smftest::Smf(1, 96, tracks)},
      {"format 0", smftest::Smf(0, 96, merged)},
      {"RMID", smftest::Rmid(smftest::Smf(1, 96, tracks))},
  };
  // The model is built from the format 1 tracks and serves all three cases, since every file holds
  // the same events.
  const std::vector<Item> model = smftest::Model(tracks);
  smftest::TempDir dir;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    recorder_->Clear();
    const std::string path = dir.Write("tune.mid", c.bytes);
    midiCTy player(window_);
    miditest::g_player = &player;
    const std::uint64_t start = plat::MidiClockMicros();
    player.Play(path.c_str());
    ASSERT_NE(player.streamState, nullptr);
    EXPECT_EQ(player.streamState->state.load(), midi_PLAYING);
    // The piece length in ticks from the opened stream is converted to microseconds with the
    // model's tempo map.
    const double lengthUs = smftest::ScheduleUs(model, 96, player.streamState->lengthTicks);

    // The extra 1000 µs carries the clock just past the last tick so the end is reached.
    plat::headless::AdvanceClock(static_cast<std::uint64_t>(lengthUs) + 1000);
    ASSERT_TRUE(DispatchEnd()) << "the end of the piece posts midi_MSG_END";
    // Read after the restart, this time is the start of pass 1.
    const std::uint64_t restart = plat::MidiClockMicros();
    EXPECT_EQ(player.streamState->state.load(), midi_PLAYING) << "the message started the piece again";
    ExpectPass(Pass(recorder_->Records(), 0), model, 96, start);

    plat::headless::AdvanceClock(static_cast<std::uint64_t>(lengthUs) + 1000);
    ASSERT_TRUE(DispatchEnd());
    ExpectPass(Pass(recorder_->Records(), 1), model, 96, restart);
    miditest::g_player = nullptr;
  }
}

TEST_F(MidiPlayer, PieceInTwoBuffersSubmitsThreeAndPostsWhenTheyReturn) {
  Track t;
  for (std::uint32_t i = 0; i < 100; ++i) t.events.push_back(smftest::Note(i, 0x90, 60, static_cast<std::uint8_t>(i)));
  smftest::TempDir dir;
  const std::string path = dir.Write("two.mid", smftest::Smf(0, 96, {t}));
  midiCTy player(window_);
  midiStream* s = player.streamState;
  ASSERT_NE(s, nullptr);
  player.fileName = path;
  s->fileName = player.fileName.c_str();
  ASSERT_EQ(midi_Open(s), 0);
  ASSERT_TRUE(player.Start());
  EXPECT_EQ(s->state.load(), midi_PAUSED);
  // Three buffers are out at once, so the stream must count them and post the end only after all
  // three return.
  EXPECT_EQ(s->buffersOut.load(), 3u) << "the state buffer and two event buffers";
  EXPECT_EQ(s->flags.load() & midi_FLAG_END_READ, midi_FLAG_END_READ);
  int free = 0;
  // Counts the headers waiting on the free list.
  for (plat::MidiHeader* h = s->freeHeaders; h; h = h->next) ++free;
  EXPECT_EQ(free, 2);
  EXPECT_EQ(s->stateHeader->bytesRecorded, 0u) << "a start at tick 0 emits no state events";
  // The end tick lies one past the length, so the event on the last tick is still played.
  EXPECT_EQ(s->endTick, s->lengthTicks + 1);

  EXPECT_EQ(recorder_->Count(), 0u) << "a stream opens paused";
  EXPECT_EQ(midi_Restart(s), 0);
  plat::headless::AdvanceClock(2'000'000);
  // Delivery runs on the device thread, so the test waits in real time, up to 20000 ms, for all
  // 100 notes.
  ASSERT_TRUE(recorder_->WaitForCount(100, 20000));
  ASSERT_TRUE(DispatchEnd());
  EXPECT_EQ(s->buffersOut.load(), 0u);
  EXPECT_EQ(s->state.load(), midi_OPEN) << "nobody passed the message on";
  // The packed word is status 0x90, note 60 (0x3C) and velocity 99 (0x63), the velocity of the
  // note on tick 99.
  EXPECT_EQ(recorder_->Records().back().message, 0x633C90u) << "the event of the last tick was played";
}

TEST_F(MidiPlayer, EndMessageWhilePlayingDoesNotRestart) {
  Track t;
  t.events = {smftest::Note(0, 0x90, 60, 1), smftest::Note(96, 0x80, 60, 0)};
  smftest::TempDir dir;
  const std::string path = dir.Write("a.mid", smftest::Smf(0, 96, {t}));
  midiCTy player(window_);
  player.Play(path.c_str());
  ASSERT_EQ(player.streamState->state.load(), midi_PLAYING);
  const midiRangeTy range{0, 97};
  // While playing, Play, Restart and Close are refused with midi_ERR_UNSUPPORTED and the state is
  // left alone.
  EXPECT_EQ(midi_Play(player.streamState, &range), midi_ERR_UNSUPPORTED);
  player.OnMessage(midi_MSG_END);
  EXPECT_EQ(player.streamState->state.load(), midi_PLAYING);
  EXPECT_EQ(midi_Restart(player.streamState), midi_ERR_UNSUPPORTED);
  EXPECT_EQ(midi_Close(player.streamState), midi_ERR_UNSUPPORTED);
  player.OnMessage(plat::WM_PAINT);  // other messages are ignored
}

TEST_F(MidiPlayer, LaterStartsReuseTheSeekStateBlock) {
  Track t;
  t.events = {smftest::Note(0, 0x90, 60, 1), smftest::Note(10, 0x80, 60, 0)};
  smftest::TempDir dir;
  const std::string path = dir.Write("a.mid", smftest::Smf(0, 96, {t}));
  midiCTy player(window_);
  miditest::g_player = &player;
  player.Play(path.c_str());
  const std::uint8_t* block = player.streamState->stateBlock.get();
  ASSERT_NE(block, nullptr);
  // The block is created on the first play with 4096 bytes; each later restart must reuse the same
  // pointer.
  EXPECT_EQ(player.streamState->stateBytes, 4096u);
  for (int pass = 0; pass < 3; ++pass) {
    plat::headless::AdvanceClock(1'000'000);
    ASSERT_TRUE(DispatchEnd());
    EXPECT_EQ(player.streamState->stateBlock.get(), block);
  }
  // Two notes per pass over three passes make six recorded events at least.
  EXPECT_TRUE(recorder_->WaitForCount(2 * 3, 20000));
}

TEST_F(MidiPlayer, FilesThatCannotBePlayedGiveTheirCodes) {
  smftest::TempDir dir;
  midiCTy player(window_);
  midiStream* s = player.streamState;
  const std::string missing = dir.File("missing.mid");
  s->fileName = missing.c_str();
  EXPECT_EQ(midi_Open(s), midi_ERR_INVALID_FILE);
  EXPECT_EQ(s->state.load(), midi_CLOSED);
  // A header cut off after six bytes cannot be read.
  const std::string bad = dir.Write("bad.mid", Bytes{'M', 'T', 'h', 'd', 0, 0});
  s->fileName = bad.c_str();
  EXPECT_EQ(midi_Open(s), midi_ERR_INVALID_FILE);
  EXPECT_EQ(s->state.load(), midi_CLOSED);
  player.Play(bad.c_str());
  EXPECT_EQ(s->handle, nullptr) << "no device is opened for a file that cannot be read";

  Track t;
  t.events = {smftest::Note(0, 0x90, 60, 1)};
  const std::string good = dir.Write("good.mid", smftest::Smf(0, 96, {t}));
  s->fileName = good.c_str();
  ASSERT_EQ(midi_Open(s), 0);
  // A second open on an open stream is refused, and Restart is refused before a start.
  EXPECT_EQ(midi_Open(s), midi_ERR_UNSUPPORTED) << "a file is open already";
  EXPECT_EQ(midi_Restart(s), midi_ERR_UNSUPPORTED);
  EXPECT_EQ(midi_Close(s), 0);
  EXPECT_EQ(s->state.load(), midi_CLOSED);
  EXPECT_EQ(midi_Close(s), midi_ERR_UNSUPPORTED);
}

TEST_F(MidiPlayer, ResultCodesOfTheReader) {
  EXPECT_EQ(midi_ErrorFromSmf(0), 0);
  EXPECT_EQ(midi_ErrorFromSmf(1), 296);
  EXPECT_EQ(midi_ErrorFromSmf(2), 264);
  EXPECT_EQ(midi_ErrorFromSmf(3), 296);
  EXPECT_EQ(midi_ErrorFromSmf(4), 296);
  EXPECT_EQ(midi_ErrorFromSmf(11), 274);
  EXPECT_EQ(midi_ErrorFromSmf(12), 274);
}

TEST_F(MidiPlayer, ReadErrorWhileRefillingEndsThePieceAndStillPostsTheEnd) {
  Track t;
  for (std::uint32_t i = 0; i < 600; ++i) t.events.push_back(smftest::Note(i + 1, 0x90, 60, 1));
  smftest::TempDir dir;
  const std::string path = dir.Write("long.mid", smftest::Smf(0, 96, {t}));
  midiCTy player(window_);
  midiStream* s = player.streamState;
  player.fileName = path;
  s->fileName = player.fileName.c_str();
  ASSERT_EQ(midi_Open(s), 0);
  // Spoil event 500 (4 bytes each: delta, status, two data bytes) after the file was checked.
  const std::size_t status = s->smf->tracks[0].offset + 4 * 500 + 1;
  ASSERT_EQ(s->smf->image[status], 0x90);
  // The change is made in the loaded image after the open succeeded, so it surfaces only when a
  // refill parses that event.
  s->smf->image[status] = 0xF1;
  ASSERT_TRUE(player.Start());
  ASSERT_EQ(midi_Restart(s), 0);
  plat::headless::AdvanceClock(20'000'000);
  ASSERT_TRUE(DispatchEnd());
  EXPECT_EQ(s->buffersOut.load(), 0u);
  EXPECT_EQ(s->state.load(), midi_OPEN);
  const std::size_t played = recorder_->Count();
  // Events up to the damage are still played and none at or beyond it, so the count lies between
  // 340 and 500.
  EXPECT_GE(played, 4u * 85);
  EXPECT_LT(played, 500u);
}

TEST_F(MidiPlayer, DestroyingWhilePlayingStopsTheDevice) {
  Track t;
  for (std::uint32_t i = 0; i < 1000; ++i) t.events.push_back(smftest::Note(i, 0x90, 60, 1));
  smftest::TempDir dir;
  const std::string path = dir.Write("long.mid", smftest::Smf(0, 96, {t}));
  for (int round = 0; round < 10; ++round) {
    auto player = std::make_unique<midiCTy>(window_);
    player->Play(path.c_str());
    // Each round advances the clock by another 200 ms, so the player is destroyed at a different
    // point of the piece.
    plat::headless::AdvanceClock(static_cast<std::uint64_t>(round) * 200'000);
    player.reset();  // a refill may be running on the device thread right now
  }
  const std::size_t count = recorder_->Count();
  plat::headless::AdvanceClock(10'000'000);
  // Real time is given to the device thread so any late delivery would show in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(recorder_->Count(), count) << "nothing plays after the player is gone";
  EXPECT_TRUE(NoEndWaiting());
}

TEST_F(MidiPlayer, PlayHookSeesEveryPlay) {
  std::vector<std::string> names;
  midi_SetPlayHook([&names](const char* name) { names.push_back(name); });
  midiCTy player(window_);
  // The hook is called with the name as given, even when the file does not exist.
  player.Play("DATA/none.mid");
  midi_SetPlayHook({});
  EXPECT_EQ(names, std::vector<std::string>{"DATA/none.mid"});
}

}  // namespace
