// The channel layer on the headless device: buffer kinds, volume calls, priorities, limits, the
// queue, stalls, lost buffers, notifications and the thread's suspension.
#include "common/exit_bound.h"
#include "engine/sound/snd_wav.h"
#include "platform/gui.h"
#include "snd_test_util.h"
#include "support/errors.h"

namespace {

using namespace sndtest;
using plat::ds::headless::Call;

// Holds each notification the test window received, as the message with its wparam and lparam.
// Being a function-local static, it outlives each test, so SetUp clears it.
std::vector<std::pair<unsigned, std::pair<std::uintptr_t, std::intptr_t>>>& Posted() {
  static std::vector<std::pair<unsigned, std::pair<std::uintptr_t, std::intptr_t>>> log;
  return log;
}

// Records only chan_MSG_NOTIFY messages and hands every message on to the default procedure.
// Notifications reach it only when Drain dispatches the queue.
std::intptr_t Recorder(plat::WindowHandle w, unsigned m, std::uintptr_t wp, std::intptr_t lp) {
  if (m == chan_MSG_NOTIFY) Posted().push_back({m, {wp, lp}});
  return plat::DefWindowProc(w, m, wp, lp);
}

// A sound in memory: `frames` frames of a ramp.
struct MemorySound {
  std::vector<std::uint8_t> bytes;
  sndWavInfo info{};
  // Fills the data with i*7+3 truncated to a byte (0x03, 0x0A, 0x11, ...), so neighbouring bytes
  // differ and a mix played from a wrong offset cannot match the model. blockAlign is bytes per
  // frame: 2 channels of 16 bits give 4.
  MemorySound(int channels, std::uint32_t rate, int bits, std::uint32_t dataBytes) : bytes(dataBytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    info.channels = static_cast<std::uint16_t>(channels);
    info.samplesPerSec = rate;
    info.bitsPerSample = static_cast<std::uint16_t>(bits);
    info.blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    info.dataBytes = dataBytes;
    // info.data points into bytes, so the info is usable only while this object lives. The layer
    // keeps &info as the slot's owner, so tests that hold several sounds keep each one at a fixed
    // address behind a unique_ptr.
    info.data = bytes.data();
  }
};

class ChanTest : public testing::Test {
 protected:
  void SetUp() override {
    // Faults and GUI state are reset first, so a fault left by an earlier test cannot reach this
    // one.
    plat::ds::headless::ResetFaults();
    plat::headless::ResetGui();
    Posted().clear();
    ASSERT_TRUE(plat::RegisterWindowClass("ChanTest", &Recorder));
    // Shown, so the application is the active one, as a game is while its sounds play.
    window_ = plat::CreateWindow(0, "ChanTest", "chan", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 100, 100);
    // The layer gets the window whose procedure is Recorder; notifications are posted there. Every
    // test of this fixture needs a device, so a missing one fails here.
    chan_Init(window_);
    ASSERT_TRUE(chan_HasDevice());
  }
  void TearDown() override {
    // Shuts the layer down before the faults are reset, so shutdown runs against the device state
    // the test left.
    chan_Shutdown();
    plat::ds::headless::ResetFaults();
    plat::headless::ResetGui();
  }
  // Dispatches every pending message so that Recorder sees posted notifications; until then they
  // wait in the queue.
  static void Drain() {
    plat::Message m;
    while (plat::PeekMessage(&m, nullptr)) plat::DispatchMessage(m);
  }
  // Filters the headless device's call log by kind and keeps its order, so a test can count the
  // calls made after a given point.
  static std::vector<Call> CallsOf(Call::Kind kind) {
    std::vector<Call> out;
    for (const Call& c : plat::ds::headless::Calls())
      if (c.kind == kind) out.push_back(c);
    return out;
  }
  // Returns the active flag from chan_GetStatus. It stays -1 if the call does not fill it, and a
  // nonzero status also fails the test.
  static int Active(int channel) {
    int active = -1;
    EXPECT_EQ(chan_GetStatus(channel, &active, nullptr), 0);
    return active;
  }
  // Reads the slot's owner under the layer's lock, since the audio thread may change slots while
  // the test reads them.
  static void* Owner(int channel) {
    chan_EnterLock();
    void* owner = chan_Slots[channel].owner;
    chan_LeaveLock();
    return owner;
  }
  plat::WindowHandle window_ = nullptr;
};

TEST_F(ChanTest, TwoSecondsAreStaticOneByteMoreStreams) {
  // At 22050 Hz with 2 channels of 16 bits, one second is 88200 bytes, so 176400 bytes play from a
  // single static buffer. One byte more streams through a buffer of the same 176400 bytes, and
  // after that first fill srcPos stands at 176400.
  MemorySound exact(2, 22050, 16, 176400), more(2, 22050, 16, 176401);
  ASSERT_EQ(chan_StartWav(&exact.info, 10, 0, 0, 0, 0, 10), 0);
  ASSERT_EQ(chan_StartWav(&more.info, 10, 0, 0, 0, 0, 10), 1);
  const std::vector<Call> created = CallsOf(Call::Create), played = CallsOf(Call::Play);
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0].value, 176400);
  EXPECT_EQ(created[1].value, 176400);
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].value, 0) << "static: once";
  EXPECT_EQ(played[1].value, static_cast<std::int64_t>(plat::ds::DSBPLAY_LOOPING)) << "streamed: looping";
  chan_EnterLock();
  EXPECT_TRUE(chan_Slots[0].flags & chan_FLAG_STATIC);
  EXPECT_FALSE(chan_Slots[1].flags & chan_FLAG_STATIC);
  EXPECT_EQ(chan_Slots[1].srcPos, 176400u);
  chan_LeaveLock();
}

TEST_F(ChanTest, SetVolumeGoesThroughANeighbouringValue) {
  MemorySound sound(1, 22050, 16, 1000);
  ASSERT_EQ(chan_StartWav(&sound.info, 10, chan_LOOP, -500, 0, 0, 10), 0);
  struct Case {
    int target, first;
  };
  // Each case gives a target and the value the device must get first. That value is the target
  // minus one, except at the floor -10000, where it is -9999; the target always comes second.
  for (const Case c : {Case{0, -1}, Case{-10000, -9999}, Case{-3000, -3001}, Case{-1, -2}}) {
    const std::size_t before = CallsOf(Call::SetVolume).size();
    EXPECT_EQ(chan_SetVolume(0, c.target), 0);
    const std::vector<Call> calls = CallsOf(Call::SetVolume);
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before].value, c.first) << c.target;
    EXPECT_EQ(calls[before + 1].value, c.target);
  }
  // Channel 3 was never started, so it is refused like 10 and -1, which lie outside the channel
  // range.
  EXPECT_EQ(chan_SetVolume(3, 0), sup_ERR_BAD_INDEX) << "inactive slot";
  EXPECT_EQ(chan_SetVolume(10, 0), sup_ERR_BAD_INDEX);
  EXPECT_EQ(chan_SetVolume(-1, 0), sup_ERR_BAD_INDEX);
}

TEST_F(ChanTest, PreemptionOnlyByStrictlyHigherPriority) {
  std::vector<std::unique_ptr<MemorySound>> sounds;
  // Ten looping sounds fill channels 0 to 9, all at priority 255 except channel 6 at 100, which
  // makes channel 6 the only one open to preemption.
  for (int i = 0; i < 10; ++i) {
    sounds.push_back(std::make_unique<MemorySound>(1, 22050, 16, 4000));
    ASSERT_EQ(chan_StartWav(&sounds.back()->info, i == 6 ? 100 : 255, chan_LOOP, 0, 0, 0, 10), i);
  }
  MemorySound late(1, 22050, 16, 4000);
  // Priority 100 only equals channel 6 and is refused, while 200 beats it. After that every
  // channel is at 200 or more, so only 255 can take channel 6 again, and once every channel is at
  // 255 nothing can preempt.
  EXPECT_EQ(chan_StartWav(&late.info, 100, 0, 0, 0, 0, 10), sup_ERR_BAD_INDEX) << "equal priority";
  EXPECT_EQ(chan_StartWav(&late.info, 200, 0, 0, 0, 0, 10), 6) << "takes the lowest";
  EXPECT_EQ(Owner(6), &late.info);
  EXPECT_EQ(chan_StartWav(&late.info, 200, 0, 0, 0, 0, 10), sup_ERR_BAD_INDEX) << "all at 200 or more now";
  EXPECT_EQ(chan_StartWav(&late.info, 255, 0, 0, 0, 0, 10), 6);
  EXPECT_EQ(chan_StartWav(&late.info, 255, 0, 0, 0, 0, 10), sup_ERR_BAD_INDEX) << "all at 255";
}

TEST_F(ChanTest, SixPlaysOfOneSoundAtOnePriority) {
  MemorySound sound(1, 22050, 16, 4000);
  // One sound at one priority gets at most six channels, and the seventh start returns -1 rather
  // than an error code. The same sound at priority 51 still gets channel 6, while chan_UNIQUE
  // refuses it.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(chan_StartWav(&sound.info, 50, chan_LOOP, 0, 0, 0, 10), i);
  EXPECT_EQ(chan_StartWav(&sound.info, 50, chan_LOOP, 0, 0, 0, 10), -1) << "a seventh";
  EXPECT_EQ(chan_StartWav(&sound.info, 51, chan_LOOP, 0, 0, 0, 10), 6) << "another priority";
  EXPECT_EQ(chan_StartWav(&sound.info, 51, chan_UNIQUE, 0, 0, 0, 10), -1) << "unique";
}

TEST_F(ChanTest, ChannelRangeIsClamped) {
  MemorySound sound(1, 22050, 8, 4000);
  // The last two arguments bound the channels tried: -5 to 99 gives channel 0, 7 to 12 gives 7,
  // and 9 to -1 still gives 9.
  EXPECT_EQ(chan_StartWav(&sound.info, 50, 0, 0, 0, -5, 99), 0);
  EXPECT_EQ(chan_StartWav(&sound.info, 50, 0, 0, 0, 7, 12), 7);
  EXPECT_EQ(chan_StartWav(&sound.info, 50, 0, 0, 0, 9, -1), 9);
}

TEST_F(ChanTest, QueuedRequestStartsOnTheChannelThatEnds) {
  std::vector<std::unique_ptr<MemorySound>> sounds;
  for (int i = 0; i < 10; ++i) {
    // channel 4 holds a short sound; the rest loop
    sounds.push_back(std::make_unique<MemorySound>(1, 22050, 16, i == 4 ? 2000 : 4000));
    ASSERT_EQ(chan_StartWav(&sounds.back()->info, 200, i == 4 ? 0 : chan_LOOP, 0, 0, 0, 10), i);
  }
  MemorySound queued(1, 22050, 16, 40000);  // 0.9 s
  // Every channel plays at 200, so the request at priority 10 gets no channel and returns -1.
  // Channel 4's 2000 bytes are 1000 mono frames, about 45 ms, so they end within the first 100 ms
  // and the request, limited to channels 3 to 5, takes channel 4.
  EXPECT_EQ(chan_StartWav(&queued.info, 10, chan_QUEUE, 0, 0, 3, 5), -1);
  ASSERT_EQ(chan_RequestNotify(4), 0);
  RunAudio(100);
  EXPECT_EQ(Owner(4), &queued.info);
  EXPECT_EQ(Active(4), 1);
  Drain();
  EXPECT_TRUE(Posted().empty()) << "the notification passes to the queued sound";
  // 40000 bytes are 20000 frames, about 0.9 s, so this run reaches the queued sound's end. The
  // notification channel 4 asked for is posted once, with lparam chan_NOTIFY_BASE plus the
  // channel.
  RunAudio(1000);
  Drain();
  ASSERT_EQ(Posted().size(), 1u);
  EXPECT_EQ(Posted()[0].second.first, chan_NOTIFY_ENDED);
  EXPECT_EQ(Posted()[0].second.second, chan_NOTIFY_BASE + 4);
}

TEST_F(ChanTest, AStalledCursorIsRestartedOnce) {
  // 400000 bytes of 16-bit stereo last about 4.5 s, so the sound streams. Over the 1.5 s that the
  // cursor stays stalled, the layer stops the buffer once and plays it once more with the looping
  // flag.
  MemorySound sound(2, 22050, 16, 400000);
  ASSERT_EQ(chan_StartWav(&sound.info, 10, 0, 0, 0, 0, 10), 0);
  RunAudio(100);
  plat::ds::headless::SetStalled(true);
  const std::size_t plays = CallsOf(Call::Play).size();
  RunAudio(1500);
  const std::vector<Call> after = CallsOf(Call::Play);
  ASSERT_EQ(after.size(), plays + 1) << "one restart, however long it stays stalled";
  EXPECT_EQ(after.back().value, static_cast<std::int64_t>(plat::ds::DSBPLAY_LOOPING)) << "in the mode it played in";
  EXPECT_EQ(CallsOf(Call::Stop).size(), 1u);
  EXPECT_EQ(Active(0), 1);
}

TEST_F(ChanTest, ALostBufferFailsTheChannelAndNotifies) {
  MemorySound sound(1, 22050, 16, 100000);
  // Both channels play when the device loses its buffers, and both go inactive. Only channel 0
  // asked for notification, so it alone gets chan_NOTIFY_FAILED.
  ASSERT_EQ(chan_StartWav(&sound.info, 10, 0, 0, 0, 0, 10), 0);
  ASSERT_EQ(chan_StartWav(&sound.info, 10, 0, 0, 0, 0, 10), 1);
  ASSERT_EQ(chan_RequestNotify(0), 0);
  RunAudio(60);
  plat::ds::headless::LoseBuffers();
  RunAudio(60);
  EXPECT_EQ(Active(0), 0);
  EXPECT_EQ(Active(1), 0);
  Drain();
  ASSERT_EQ(Posted().size(), 1u) << "only the channel that asked";
  EXPECT_EQ(Posted()[0].second.first, chan_NOTIFY_FAILED);
  EXPECT_EQ(Posted()[0].second.second, chan_NOTIFY_BASE + 0);
}

TEST_F(ChanTest, StoppedChannelsAreNotNotified) {
  MemorySound sound(1, 22050, 16, 100000);
  ASSERT_EQ(chan_StartWav(&sound.info, 10, 0, 0, 0, 0, 10), 0);
  ASSERT_EQ(chan_RequestNotify(0), 0);
  // chan_Stop frees the slot at once: the notification request goes with it, so a new request is a
  // bad index, nothing is posted later, and the buffer is released exactly once.
  chan_Stop(0);
  EXPECT_EQ(Active(0), 0);
  EXPECT_EQ(chan_RequestNotify(0), sup_ERR_BAD_INDEX);
  RunAudio(100);
  Drain();
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(CallsOf(Call::Release).size(), 1u);
}

TEST_F(ChanTest, TheThreadSuspendsWhenIdleAndAStartResumesIt) {
  MemorySound sound(1, 22050, 16, 2000);
  // 2000 bytes of mono end within about 45 ms. With no channel active, the thread reports itself
  // asleep, and the next start has woken it again before it returns.
  ASSERT_EQ(chan_StartWav(&sound.info, 10, 0, 0, 0, 0, 10), 0);
  EXPECT_EQ(chan_ThreadAwake(), 1);
  RunAudio(300);
  EXPECT_EQ(Active(0), 0);
  EXPECT_EQ(chan_ThreadAwake(), 0);
  ASSERT_EQ(chan_StartWav(&sound.info, 10, 0, 0, 0, 0, 10), 0);
  EXPECT_EQ(chan_ThreadAwake(), 1);
  RunAudio(300);
  EXPECT_EQ(Active(0), 0) << "the resumed thread saw the end";
}

TEST_F(ChanTest, StartsRacingTheThreadsSuspensionAreNeverLost) {
  // Each short sound ends within a sweep; a start may land while the thread decides to sleep.
  MemorySound sound(1, 22050, 8, 8);
  for (int round = 0; round < 200; ++round) {
    ASSERT_GE(chan_StartWav(&sound.info, 10, 0, 0, 0, 0, 10), 0);
    plat::headless::AdvanceClock(50'000);
    chan_SyncThread();
  }
  RunAudio(200);
  for (int c = 0; c < chan_COUNT; ++c) EXPECT_EQ(Active(c), 0) << c;
}

TEST_F(ChanTest, AFailedBufferStillGivesTheChannel) {
  MemorySound sound(1, 22050, 16, 2000);
  // The first buffer creation fails, yet the start still returns channel 0, left inactive; the
  // next start succeeds on the same channel.
  plat::ds::headless::FailBufferCreations(1, plat::ds::DSERR_OUTOFMEMORY);
  EXPECT_EQ(chan_StartWav(&sound.info, 10, 0, 0, 0, 0, 10), 0);
  EXPECT_EQ(Active(0), 0);
  EXPECT_EQ(chan_StartWav(&sound.info, 10, 0, 0, 0, 0, 10), 0);
  EXPECT_EQ(Active(0), 1);
}

TEST_F(ChanTest, DeferredCreationIsTheThreads) {
  MemorySound sound(1, 22050, 16, 2000);
  // With chan_DEFER the start returns an active channel before any buffer exists, and the thread
  // creates the buffer during the run. When that creation fails, the Create count stays at 1 and
  // the channel is freed.
  ASSERT_EQ(chan_StartWav(&sound.info, 10, chan_DEFER, 0, 0, 0, 10), 0);
  EXPECT_EQ(Active(0), 1);
  RunAudio(60);
  EXPECT_EQ(CallsOf(Call::Create).size(), 1u);
  // A creation that fails on the thread frees the slot (the resumed thread sweeps at once).
  plat::ds::headless::FailBufferCreations(1, plat::ds::DSERR_OUTOFMEMORY);
  const int channel = chan_StartWav(&sound.info, 10, chan_DEFER, 0, 0, 0, 10);
  ASSERT_GE(channel, 0);
  EXPECT_EQ(Active(channel), 1);
  RunAudio(60);
  EXPECT_EQ(Active(channel), 0);
  EXPECT_EQ(CallsOf(Call::Create).size(), 1u);
}

// A sound whose buffer the thread creates, with nothing else playing, plays like any other: all
// of its data, then silence, and its channel is free after its end.
struct LoneCase {
  const char* name;
  int channels;
  std::uint32_t dataBytes;
};

// Lets the test framework print a case by its name.
void PrintTo(const LoneCase& c, std::ostream* os) { *os << c.name; }

class LoneDeferredSound : public ChanTest, public testing::WithParamInterface<LoneCase> {};

TEST_P(LoneDeferredSound, PlaysItsDataThenSilenceAndFreesItsChannel) {
  const LoneCase& c = GetParam();
  MemorySound sound(c.channels, 22050, 16, c.dataBytes);
  ASSERT_EQ(chan_StartWav(&sound.info, 10, chan_DEFER, 0, 0, 0, 10), 0);
  // Runs for as long as the data lasts plus 600 ms. 3 s of stereo is 264600 bytes, and
  // 264600*1000/88200 is 3000, so the run lasts 3600 ms; half a second of mono runs for 1100 ms.
  RunAudio(c.dataBytes * 1000 / (22050 * 2 * static_cast<std::uint32_t>(c.channels)) + 600);
  const std::vector<Call> played = CallsOf(Call::Play);
  ASSERT_FALSE(played.empty());
  const Pcm pcm{c.channels, 16, 22050, sound.bytes};
  const std::vector<std::int16_t> mix = plat::ds::headless::Mix();
  // The model places the sound at the device frame of its first Play and covers as many frames as
  // the device mixed, with two samples to a frame. An empty string from FirstDifference means
  // every sample matched.
  const std::vector<std::int16_t> model = ModelMix({{&pcm, played.front().frame}}, mix.size() / 2);
  EXPECT_EQ(FirstDifference(mix, model, 0, mix.size() / 2), "");
  EXPECT_EQ(Active(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LoneDeferredSound,
                         testing::Values(LoneCase{"streamed_3s_stereo", 2, 3 * 88200},
                                         LoneCase{"static_half_second_mono", 1, 22050}),
                         [](const testing::TestParamInfo<LoneCase>& p) { return std::string(p.param.name); });

TEST_F(ChanTest, LoopingNotifiesAtEachLoopPoint) {
  // 50000 frames last about 2.27 s, longer than the 2 s buffer, so the sound streams. Within 5 s
  // it reaches its loop point at about 2.27 s and 4.54 s, each posting chan_NOTIFY_ENDED while the
  // channel stays active.
  MemorySound sound(1, 22050, 16, 100000);  // 2.27 s through a 2 s buffer
  ASSERT_EQ(chan_StartWav(&sound.info, 10, chan_LOOP, 0, 0, 0, 10), 0);
  ASSERT_EQ(chan_RequestNotify(0), 0);
  RunAudio(5000);
  EXPECT_EQ(Active(0), 1);
  Drain();
  EXPECT_EQ(Posted().size(), 2u);
  for (const auto& p : Posted()) EXPECT_EQ(p.second.first, chan_NOTIFY_ENDED);
}

TEST(ChanWithoutDevice, EveryOperationSaysSo) {
  // With no device, init leaves chan_HasDevice false, and every call that returns a status gives
  // sup_ERR_BAD_ARGUMENT; stop and shutdown must just return. This test has no fixture, so it
  // resets the faults itself.
  plat::ds::headless::SetNoDevice(true);
  chan_Init(nullptr);
  EXPECT_FALSE(chan_HasDevice());
  MemorySound sound(1, 22050, 16, 2000);
  EXPECT_EQ(chan_StartWav(&sound.info, 10, 0, 0, 0, 0, 10), sup_ERR_BAD_ARGUMENT);
  EXPECT_EQ(chan_SetVolume(0, 0), sup_ERR_BAD_ARGUMENT);
  EXPECT_EQ(chan_GetStatus(0, nullptr, nullptr), sup_ERR_BAD_ARGUMENT);
  EXPECT_EQ(chan_RequestNotify(0), sup_ERR_BAD_ARGUMENT);
  chan_Stop(0);
  chan_Shutdown();
  plat::ds::headless::ResetFaults();
}

}  // namespace

// The process may end (exit, a return from main, a report's way out) after sounds have played: the
// thread that refills them is stopped before the static objects it reads are destroyed, whether it
// still streams a sound or waits for the next one, so the end neither hangs nor crashes and
// carries the status it was given. A child whose end hangs is ended by its bound, a failure.
TEST_F(ChanTest, TheProcessEndsCleanlyAfterTheThreadStarted) {
  // The threadsafe style runs the child by re-executing the test binary, not by forking a process
  // whose threads are already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool streaming : {true, false}) {
    SCOPED_TRACE(streaming ? "the thread streams a sound" : "the thread waits for a sound");
    // Exit codes 90 and 91 mark a setup that went wrong and keep it apart from 3, the status
    // std::exit must still carry after the layer's teardown at exit.
    EXPECT_EXIT(
        {
          testing_exit::BoundTheChild(60);
          // Streamed and looping (the thread refills it), or short and over (the thread waits).
          MemorySound sound(2, 22050, 16, streaming ? 3 * 88200 : 2000);
          if (chan_StartWav(&sound.info, 10, streaming ? chan_LOOP : 0, 0, 0, 0, 10) != 0) std::_Exit(90);
          RunAudio(500);
          if (chan_ThreadAwake() != (streaming ? 1 : 0)) std::_Exit(91);
          std::exit(3);
        },
        testing::ExitedWithCode(3), "");
  }
}
