/*
 * Tests a headless MIDI stream device. Buffers of hand-built stream events are prepared, queued
 * and played on a controllable clock, and each played event lands in a recorder sink as a timed
 * record. Events builds the event words, Header wraps them, and Open opens the mapper device with
 * RecordDone as its callback, which logs each header returned with MOM_DONE, the thread that
 * returned it and a count. Playback and callbacks run on the stream's own thread, so tests advance
 * the clock and then wait on the recorder or on that count before reading records. The tests cover
 * tempo and SMPTE timing, refusals, truncated events, reset, closing from the callback and halting
 * at the process's end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/midi_stream.h"
#include "platform/sound_exit.h"

namespace {

// Stream events written by hand: {delta, 0, word}.
struct Events {
  std::vector<std::uint8_t> bytes;
  // Writes delta, a zero word and the event word as little-endian 32-bit words, then any parameter
  // bytes padded to a multiple of four. A 3-byte long event takes 12 + 3 + 1 = 16 bytes. Add
  // returns *this so that calls chain.
  Events& Add(std::uint32_t delta, std::uint32_t word, const std::vector<std::uint8_t>& data = {}) {
    for (std::uint32_t v : {delta, 0u, word}) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
    while (bytes.size() % 4) bytes.push_back(0);
    return *this;
  }
};

// Shared by a test and the stream's callback thread: headers and thread are written under the
// mutex, and count is atomic so a test can poll it.
struct Returned {
  std::mutex mutex;
  std::vector<plat::MidiHeader*> headers;
  std::atomic<int> count{0};
  std::thread::id thread;
};

// Ignores every message but MOM_DONE. The count is raised last, after the header and thread are
// stored.
void RecordDone(plat::MidiStreamHandle, unsigned message, std::uintptr_t instance, std::uintptr_t param1, std::uintptr_t) {
  auto* r = reinterpret_cast<Returned*>(instance);
  if (message != plat::MOM_DONE) return;
  std::lock_guard hold(r->mutex);
  r->headers.push_back(reinterpret_cast<plat::MidiHeader*>(param1));
  r->thread = std::this_thread::get_id();
  r->count.fetch_add(1);
}

// Polls each millisecond, at most 20000 times, and returns whether the value reached wanted, so a
// stream that never answers fails the test instead of hanging it.
bool WaitFor(const std::atomic<int>& value, int wanted) {
  for (int i = 0; i < 20000 && value.load() < wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return value.load() >= wanted;
}

class MidiDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh recorder as the device's sink, capturing everything the stream plays;
    // TearDown detaches it.
    recorder_ = std::make_shared<plat::MidiRecorder>();
    plat::MidiSetSink(recorder_);
  }
  void TearDown() override { plat::MidiSetSink(nullptr); }

  // Failures are reported through EXPECT, but a handle is returned anyway.
  plat::MidiStreamHandle Open(Returned* returned, std::uint32_t division) {
    plat::MidiStreamHandle h = nullptr;
    const std::uint32_t device = plat::MIDI_MAPPER;
    EXPECT_EQ(plat::MidiStreamOpen(&h, &device, &RecordDone, reinterpret_cast<std::uintptr_t>(returned)), 0);
    EXPECT_EQ(plat::MidiStreamSetTimeDivision(h, division), 0);
    return h;
  }

  // Marks the whole buffer as recorded, so the stream plays every byte Add wrote. The Events must
  // outlive the header, since data points into them.
  static plat::MidiHeader Header(Events& e) {
    plat::MidiHeader h;
    h.data = e.bytes.data();
    h.bufferLength = static_cast<std::uint32_t>(e.bytes.size());
    h.bytesRecorded = h.bufferLength;
    return h;
  }

  std::shared_ptr<plat::MidiRecorder> recorder_;
};

TEST_F(MidiDevice, PlaysOnTheClockWithTempoAndReturnsBuffersFromItsThread) {
  Returned returned;
  plat::MidiStreamHandle h = Open(&returned, 100);
  Events a, b;
  // At 100 ticks a quarter and the default 500000 µs a quarter, tick 100 falls at 0.5 s. There the
  // event with high byte 0x01 sets 250000 µs a quarter, so the next 100 ticks take 0.25 s.
  a.Add(0, 0x00403C90).Add(100, 0x01000000 | 250000).Add(100, 0x00003C80);  // tick 100 at 0.5 s, tick 200 at 0.75 s
  // The long event carries flag 0x80000000 with its length, 3, in the low bits. The note then
  // comes 50 + 50 ticks after 0.75 s at 2500 µs a tick, giving 1.0 s.
  b.Add(0, 0x80000000 | 3, {0xF0, 0x01, 0xF7}).Add(50, 0x02000000).Add(50, 0x00404090);
  plat::MidiHeader ha = Header(a), hb = Header(b);
  ASSERT_EQ(plat::MidiOutPrepareHeader(h, &ha), 0);
  ASSERT_EQ(plat::MidiOutPrepareHeader(h, &hb), 0);
  ASSERT_EQ(plat::MidiStreamOut(h, &ha), 0);
  ASSERT_EQ(plat::MidiStreamOut(h, &hb), 0);
  // A queued header is still in use, so sending it again, unpreparing it or closing the stream is
  // refused.
  EXPECT_EQ(plat::MidiStreamOut(h, &ha), plat::MIDIERR_STILLPLAYING);
  EXPECT_EQ(plat::MidiOutUnprepareHeader(h, &ha), plat::MIDIERR_STILLPLAYING);
  EXPECT_EQ(plat::MidiStreamClose(h), plat::MIDIERR_STILLPLAYING);
  // The stream opens paused: even with real time passing, nothing reaches the recorder before the
  // restart.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(recorder_->Count(), 0u) << "paused until restarted";

  // start is read before the restart, and the delta-0 note plays with no clock advance, so its
  // time equals start.
  const std::uint64_t start = plat::MidiClockMicros();
  ASSERT_EQ(plat::MidiStreamRestart(h), 0);
  ASSERT_TRUE(recorder_->WaitForCount(1, 20000));
  plat::headless::AdvanceClock(400'000);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(recorder_->Count(), 1u) << "tick 100 is due at 0.5 s";
  plat::headless::AdvanceClock(2'000'000);
  ASSERT_TRUE(WaitFor(returned.count, 2));
  const std::vector<plat::MidiRecord> r = recorder_->Records();
  // Only four records: the tempo event and the 0x02 event play nothing of their own.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].timeUs, start);
  EXPECT_EQ(r[1].timeUs, start + 750'000);
  EXPECT_EQ(r[1].message, 0x00003C80u);
  EXPECT_EQ(r[2].kind, plat::MidiRecord::Long);
  EXPECT_EQ(r[2].bytes, (std::vector<std::uint8_t>{0xF0, 0x01, 0xF7}));
  EXPECT_EQ(r[3].timeUs, start + 750'000 + 250'000) << "a no-op event carries its delta";
  EXPECT_EQ(returned.headers, (std::vector<plat::MidiHeader*>{&ha, &hb}));
  EXPECT_NE(returned.thread, std::this_thread::get_id());
  EXPECT_TRUE(ha.flags & plat::MHDR_DONE);
  // A header marked MHDR_DONE can be unprepared, and MidiStreamOut refuses an unprepared one.
  EXPECT_EQ(plat::MidiOutUnprepareHeader(h, &ha), 0);
  EXPECT_EQ(plat::MidiStreamOut(h, &ha), plat::MIDIERR_UNPREPARED);
  EXPECT_EQ(plat::MidiStreamClose(h), 0);
  EXPECT_EQ(plat::MidiStreamRestart(h), plat::MMSYSERR_INVALHANDLE) << "a closed handle is refused";
}

TEST_F(MidiDevice, SmpteDivisionCountsTicksPerSecond) {
  Returned returned;
  plat::MidiStreamHandle h = Open(&returned, 0xE728);  // 25 frames of 40 ticks: 1000 ticks a second
  Events e;
  // At 1000 ticks a second, deltas 500 and 1500 put the notes at 0.5 s and 2.0 s.
  e.Add(0, 0x90).Add(500, 0x90).Add(1500, 0x90);
  plat::MidiHeader hd = Header(e);
  plat::MidiOutPrepareHeader(h, &hd);
  plat::MidiStreamOut(h, &hd);
  const std::uint64_t start = plat::MidiClockMicros();
  plat::MidiStreamRestart(h);
  plat::headless::AdvanceClock(3'000'000);
  ASSERT_TRUE(WaitFor(returned.count, 1));
  const std::vector<plat::MidiRecord> r = recorder_->Records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].timeUs - start, 500'000u);
  EXPECT_EQ(r[2].timeUs - start, 2'000'000u);
  plat::MidiStreamClose(h);
}

TEST_F(MidiDevice, RefusesWhatItCannotPlay) {
  plat::MidiStreamHandle h = nullptr;
  const std::uint32_t other = 3;
  EXPECT_EQ(plat::MidiStreamOpen(&h, &other, nullptr, 0), plat::MMSYSERR_BADDEVICEID);
  EXPECT_EQ(h, nullptr);
  plat::MidiOutCaps caps;
  EXPECT_EQ(plat::MidiOutGetDevCaps(plat::MIDI_MAPPER, &caps), 0);
  EXPECT_GE(plat::MidiOutGetNumDevs(), 1u);
  ASSERT_EQ(plat::MidiStreamOpen(&h, nullptr, nullptr, 0), 0);
  // 0 and 0x10000 fall outside a nonzero 16-bit division, 0xE700 has zero ticks per frame, and
  // 0xE628 has the frame byte 0xE6, that is -26, which is no SMPTE rate.
  for (std::uint32_t bad : {0u, 0x10000u, 0xE700u, 0xE628u}) {
    EXPECT_EQ(plat::MidiStreamSetTimeDivision(h, bad), plat::MMSYSERR_INVALPARAM) << bad;
  }
  // A default header has no data and is refused at prepare. tooFull claims 24 recorded bytes in a
  // 12-byte buffer, which MidiStreamOut refuses whatever prepare returned.
  plat::MidiHeader empty;
  EXPECT_EQ(plat::MidiOutPrepareHeader(h, &empty), plat::MMSYSERR_INVALPARAM);
  std::uint8_t bytes[12] = {};
  plat::MidiHeader tooFull;
  tooFull.data = bytes;
  tooFull.bufferLength = 12;
  tooFull.bytesRecorded = 24;
  plat::MidiOutPrepareHeader(h, &tooFull);
  EXPECT_EQ(plat::MidiStreamOut(h, &tooFull), plat::MMSYSERR_INVALPARAM);
  EXPECT_EQ(plat::MidiStreamClose(h), 0);
}

TEST_F(MidiDevice, TruncatedEventsEndTheirBuffer) {
  Returned returned;
  plat::MidiStreamHandle h = Open(&returned, 96);
  Events e;
  // The device stops at this event, whose claimed length runs past the buffer's end: the note
  // before it plays and the buffer still comes back.
  e.Add(0, 0x90).Add(0, 0x80000000 | 100);  // a long event that claims more than the buffer holds
  plat::MidiHeader hd = Header(e);
  plat::MidiOutPrepareHeader(h, &hd);
  plat::MidiStreamOut(h, &hd);
  plat::MidiStreamRestart(h);
  ASSERT_TRUE(WaitFor(returned.count, 1));
  EXPECT_EQ(recorder_->Count(), 1u);
  plat::MidiStreamClose(h);
}

TEST_F(MidiDevice, ResetReturnsEveryBufferBeforeItReturnsAndPausesAtTickZero) {
  Returned returned;
  plat::MidiStreamHandle h = Open(&returned, 96);
  Events a, b;
  // At 96 ticks a quarter, the tempo of 1000000 µs a quarter set at 0.5 s puts the note-off 10 s
  // later. So at 0.6 s the stream is mid-buffer with b queued, and the reset must return both.
  a.Add(0, 0x90).Add(96, 0x01000000 | 1000000).Add(960, 0x80);
  b.Add(0, 0x90);
  plat::MidiHeader ha = Header(a), hb = Header(b);
  plat::MidiOutPrepareHeader(h, &ha);
  plat::MidiOutPrepareHeader(h, &hb);
  plat::MidiStreamOut(h, &ha);
  plat::MidiStreamOut(h, &hb);
  plat::MidiStreamRestart(h);
  plat::headless::AdvanceClock(600'000);
  ASSERT_TRUE(recorder_->WaitForCount(1, 20000));
  ASSERT_EQ(plat::MidiOutReset(h), 0);
  EXPECT_EQ(returned.count.load(), 2) << "both buffers are back when the reset returns";
  EXPECT_EQ(recorder_->Records().back().kind, plat::MidiRecord::Reset);

  // Paused at tick 0 with the default tempo: a new buffer waits for the restart and then times
  // 96 ticks as half a second again.
  Events c;
  c.Add(0, 0x91).Add(96, 0x81);
  plat::MidiHeader hc = Header(c);
  plat::MidiOutPrepareHeader(h, &hc);
  plat::MidiStreamOut(h, &hc);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // before counts the records up to the restart, so r[before + 1] is the note-off, 96 ticks at
  // 500000 µs a quarter after start.
  const std::size_t before = recorder_->Count();
  const std::uint64_t start = plat::MidiClockMicros();
  plat::MidiStreamRestart(h);
  plat::headless::AdvanceClock(1'000'000);
  ASSERT_TRUE(WaitFor(returned.count, 3));
  const std::vector<plat::MidiRecord> r = recorder_->Records();
  ASSERT_EQ(r.size(), before + 2);
  EXPECT_EQ(r[before + 1].timeUs - start, 500'000u);
  plat::MidiStreamClose(h);
}

// A callback that closes its own stream when the last buffer comes back.
struct SelfCloser {
  std::atomic<int> done{0};
  // Starts at -1 so that a close that never ran cannot pass as 0.
  std::atomic<int> closeResult{-1};
};

// Closes the stream from inside its own MOM_DONE callback, on the stream's thread, which a close
// that joined that thread would wait on.
void CloseOnDone(plat::MidiStreamHandle h, unsigned message, std::uintptr_t instance, std::uintptr_t, std::uintptr_t) {
  auto* c = reinterpret_cast<SelfCloser*>(instance);
  if (message != plat::MOM_DONE) return;
  c->closeResult.store(plat::MidiStreamClose(h));
  c->done.fetch_add(1);
}

TEST_F(MidiDevice, CloseFromItsOwnCallbackIsDeferredNotJoined) {
  // Repeated with a fresh stream each round, as the outcome depends on how the threads interleave.
  for (int round = 0; round < 20; ++round) {
    SelfCloser closer;
    plat::MidiStreamHandle h = nullptr;
    ASSERT_EQ(plat::MidiStreamOpen(&h, nullptr, &CloseOnDone, reinterpret_cast<std::uintptr_t>(&closer)), 0);
    Events e;
    e.Add(0, 0x90);
    plat::MidiHeader hd = Header(e);
    plat::MidiOutPrepareHeader(h, &hd);
    plat::MidiStreamOut(h, &hd);
    plat::MidiStreamRestart(h);
    ASSERT_TRUE(WaitFor(closer.done, 1));
    EXPECT_EQ(closer.closeResult.load(), 0);
    EXPECT_EQ(plat::MidiStreamOut(h, &hd), plat::MMSYSERR_INVALHANDLE) << "the handle is closed at once";
  }
}

// The process's end halts a stream that its owner still holds (a player held by a static object
// closes it only later, in the static destructors): every queued buffer is back through the
// callback when the end returns, the stream plays nothing more and takes no new buffer, and the
// owner's reset and close still work afterwards.
TEST_F(MidiDevice, TheEndOfTheSoundHaltsAStreamItsOwnerStillHolds) {
  Returned returned;
  plat::MidiStreamHandle h = Open(&returned, 96);
  Events a, b;
  // The note-off lies 9600 ticks, 100 quarters or 50 s at the default tempo, after the note-on, so
  // buffer a is still playing with b behind it when EndSound runs.
  a.Add(0, 0x90).Add(96 * 100, 0x80);
  b.Add(0, 0x91);
  plat::MidiHeader ha = Header(a), hb = Header(b);
  plat::MidiOutPrepareHeader(h, &ha);
  plat::MidiOutPrepareHeader(h, &hb);
  plat::MidiStreamOut(h, &ha);
  plat::MidiStreamOut(h, &hb);
  plat::MidiStreamRestart(h);
  ASSERT_TRUE(recorder_->WaitForCount(1, 20000));
  plat::EndSound();
  EXPECT_EQ(returned.count.load(), 2) << "both buffers are back when the end returns";
  const std::size_t played = recorder_->Count();
  EXPECT_EQ(recorder_->Records().back().kind, plat::MidiRecord::Reset) << "every note is off";
  EXPECT_NE(plat::MidiStreamOut(h, &hb), 0) << "no new buffer is taken";
  // Restart still succeeds, yet 100 s of clock and a reset add no record to those counted right
  // after the end.
  EXPECT_EQ(plat::MidiStreamRestart(h), 0);
  plat::headless::AdvanceClock(100'000'000);
  EXPECT_EQ(plat::MidiOutReset(h), 0);
  EXPECT_EQ(recorder_->Count(), played) << "nothing is played after the end";
  EXPECT_EQ(plat::MidiOutUnprepareHeader(h, &ha), 0);
  EXPECT_EQ(plat::MidiOutUnprepareHeader(h, &hb), 0);
  EXPECT_EQ(plat::MidiStreamClose(h), 0);
}

}  // namespace
