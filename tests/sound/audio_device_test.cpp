// The platform's sound device: its calls and results, Lock regions, and the mix against a model
// of its rules; the sdl backend through SDL's disk audio driver.
#include <chrono>
#include <thread>

#include "common/heap_in_use.h"
#include "platform/audio_music.h"
#include "platform/gui.h"
#include "snd_test_util.h"

namespace {

using namespace sndtest;
namespace ds = plat::ds;

// Each test gets its own device: SetUp creates it after resetting the headless fault settings, and
// TearDown releases whatever device_ holds at the end. Make creates buffers against it, Fill loads
// them and Noise supplies deterministic bytes.
class AudioDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    ds::headless::ResetFaults();
    ASSERT_EQ(ds::Create(&device_), ds::DS_OK);
  }
  void TearDown() override {
    // device_ can be null if Create failed in SetUp or in a test that re-creates the device.
    if (device_) device_->Release();
  }
  // Returns null on failure. The result is written only when a result pointer is given.
  // desc.format points at the member format_, so the format is still valid after Make returns.
  ds::Buffer* Make(int channels, std::uint32_t rate, int bits, std::uint32_t bytes, std::uint32_t flags,
                   ds::Result* result = nullptr) {
    // The derived fields come from channels and bits. For example, stereo 16-bit at 44100 gives
    // 44100 * 2 * 16 / 8 = 176400 bytes per second and a block of 4. Unsupported shapes such as 24
    // bits are still built here, so the device is the one that rejects them.
    format_ = ds::WaveFormat{ds::WAVE_FORMAT_PCM, static_cast<std::uint16_t>(channels), rate,
                             rate * channels * bits / 8, static_cast<std::uint16_t>(channels * bits / 8),
                             static_cast<std::uint16_t>(bits), 0};
    ds::BufferDesc desc;
    desc.flags = flags;
    desc.bufferBytes = bytes;
    desc.format = &format_;
    ds::Buffer* buffer = nullptr;
    const ds::Result r = device_->CreateSoundBuffer(&desc, &buffer);
    if (result) *result = r;
    return buffer;
  }
  // Lock with DSBLOCK_ENTIREBUFFER ignores the offset and size of 0 and hands back the whole
  // buffer, so bytes must be exactly the buffer's size. An ASSERT that fails here returns only
  // from Fill, and the caller carries on.
  static void Fill(ds::Buffer* buffer, const std::vector<std::uint8_t>& bytes) {
    void* p = nullptr;
    std::uint32_t n = 0;
    ASSERT_EQ(buffer->Lock(0, 0, &p, &n, nullptr, nullptr, ds::DSBLOCK_ENTIREBUFFER), ds::DS_OK);
    ASSERT_EQ(n, bytes.size());
    std::memcpy(p, bytes.data(), n);
    ASSERT_EQ(buffer->Unlock(p, n, nullptr, 0), ds::DS_OK);
  }
  static std::vector<std::uint8_t> Noise(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> v(n);
    // Each byte is bits 16 to 23 of the next state of a linear congruential sequence, so the same
    // seed always gives the same bytes.
    for (auto& b : v) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    return v;
  }
  // Without these flags, SetVolume and SetPan return DSERR_CONTROLUNAVAIL, as BuffersAreChecked
  // shows.
  static constexpr std::uint32_t kControls = ds::DSBCAPS_CTRLVOLUME | ds::DSBCAPS_CTRLPAN;
  ds::Device* device_ = nullptr;
  ds::WaveFormat format_;
};

// Shows what is refused and when. Buffers need a cooperative level first. GetCaps needs the exact
// structure size. The primary's format can be set only above DSSCL_NORMAL, and only with
// consistent derived fields.
TEST_F(AudioDeviceTest, LevelCapsAndPrimaryFormat) {
  ds::Result r = 0;
  EXPECT_EQ(Make(1, 22050, 16, 100, kControls, &r), nullptr);
  EXPECT_EQ(r, ds::DSERR_PRIOLEVELNEEDED) << "no cooperative level yet";
  EXPECT_EQ(device_->SetCooperativeLevel(nullptr, 9), ds::DSERR_INVALIDPARAM);
  ASSERT_EQ(device_->SetCooperativeLevel(nullptr, ds::DSSCL_NORMAL), ds::DS_OK);
  ds::Caps caps;
  caps.size = 95;
  EXPECT_EQ(device_->GetCaps(&caps), ds::DSERR_INVALIDPARAM);
  caps.size = ds::kCapsSize;
  ASSERT_EQ(device_->GetCaps(&caps), ds::DS_OK);
  EXPECT_TRUE(caps.flags & ds::DSCAPS_PRIMARY16BIT);
  EXPECT_TRUE(caps.flags & ds::DSCAPS_PRIMARYSTEREO);
  ds::BufferDesc desc;
  desc.flags = ds::DSBCAPS_PRIMARYBUFFER;
  ds::Buffer* primary = nullptr;
  ASSERT_EQ(device_->CreateSoundBuffer(&desc, &primary), ds::DS_OK);
  // 22050 frames of 4 bytes make 88200 bytes per second. This is why an avgBytesPerSec of 1 is
  // refused as a bad format.
  ds::WaveFormat f{ds::WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
  EXPECT_EQ(primary->SetFormat(&f), ds::DSERR_PRIOLEVELNEEDED);
  ASSERT_EQ(device_->SetCooperativeLevel(nullptr, ds::DSSCL_EXCLUSIVE), ds::DS_OK);
  ds::WaveFormat bad = f;
  bad.avgBytesPerSec = 1;
  EXPECT_EQ(primary->SetFormat(&bad), ds::DSERR_BADFORMAT);
  EXPECT_EQ(primary->SetFormat(&f), ds::DS_OK);
  ds::WaveFormat got;
  ASSERT_EQ(primary->GetFormat(&got), ds::DS_OK);
  EXPECT_EQ(got.samplesPerSec, 22050u);
  EXPECT_EQ(primary->Play(0, 0, 0), ds::DSERR_INVALIDPARAM) << "a primary plays looping";
  EXPECT_EQ(primary->Play(0, 0, ds::DSBPLAY_LOOPING), ds::DS_OK);
  void* p = nullptr;
  std::uint32_t n = 0;
  EXPECT_EQ(primary->Lock(0, 4, &p, &n, nullptr, nullptr, 0), ds::DSERR_INVALIDCALL);
  primary->Release();
}

TEST_F(AudioDeviceTest, BuffersAreChecked) {
  ASSERT_EQ(device_->SetCooperativeLevel(nullptr, ds::DSSCL_PRIORITY), ds::DS_OK);
  struct Case {
    int channels;
    std::uint32_t rate;
    int bits;
    std::uint32_t bytes;
    ds::Result result;
  };
  // The cases pin the boundaries. Rates of 100 and 200000 are accepted, while 99 and 200001 are
  // not. Sizes of 4 and 5 bytes are accepted, while 3 and 0x10000000 are not. Three channels and
  // 24 bits are rejected as formats.
  for (const Case c : {Case{3, 22050, 16, 100, ds::DSERR_BADFORMAT}, Case{2, 22050, 24, 120, ds::DSERR_BADFORMAT},
                       Case{1, 99, 8, 100, ds::DSERR_BADFORMAT}, Case{1, 200001, 8, 100, ds::DSERR_BADFORMAT},
                       Case{1, 22050, 8, 3, ds::DSERR_INVALIDPARAM}, Case{1, 22050, 8, 0x10000000, ds::DSERR_INVALIDPARAM},
                       Case{1, 100, 8, 4, ds::DS_OK}, Case{2, 200000, 16, 5, ds::DS_OK}}) {
    ds::Result r = 1;
    ds::Buffer* b = Make(c.channels, c.rate, c.bits, c.bytes, kControls, &r);
    EXPECT_EQ(r, c.result) << c.channels << " " << c.rate << " " << c.bits << " " << c.bytes;
    EXPECT_EQ(b != nullptr, c.result == ds::DS_OK);
    if (b) b->Release();
  }
  // A descriptor whose size field is 20 is refused before anything else is looked at.
  ds::BufferDesc desc;
  desc.size = 20;
  ds::Buffer* b = nullptr;
  EXPECT_EQ(device_->CreateSoundBuffer(&desc, &b), ds::DSERR_INVALIDPARAM);
  ds::Buffer* plain = Make(1, 22050, 16, 100, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->SetVolume(-100), ds::DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetPan(100), ds::DSERR_CONTROLUNAVAIL);
  ds::Buffer* controlled = Make(1, 22050, 16, 100, kControls);
  // Volume is accepted from -10000 to 0 and pan from -10000 to 10000. One step outside either
  // range gives DSERR_INVALIDPARAM.
  EXPECT_EQ(controlled->SetVolume(1), ds::DSERR_INVALIDPARAM);
  EXPECT_EQ(controlled->SetVolume(-10001), ds::DSERR_INVALIDPARAM);
  EXPECT_EQ(controlled->SetPan(10001), ds::DSERR_INVALIDPARAM);
  EXPECT_EQ(controlled->SetPan(-10000), ds::DS_OK);
  std::int32_t pan = 0;
  EXPECT_EQ(controlled->GetPan(&pan), ds::DS_OK);
  EXPECT_EQ(pan, -10000);
}

// The buffer is 100 bytes. A lock at 80 for 40 bytes wraps: 20 bytes come from the end and 20 from
// the start. A lock that fits gives one region and a null second pointer.
TEST_F(AudioDeviceTest, LockGivesOneOrTwoRegions) {
  ASSERT_EQ(device_->SetCooperativeLevel(nullptr, ds::DSSCL_PRIORITY), ds::DS_OK);
  ds::Buffer* b = Make(1, 22050, 8, 100, kControls);
  ASSERT_NE(b, nullptr);
  void *p1 = nullptr, *p2 = nullptr;
  std::uint32_t n1 = 0, n2 = 0;
  ASSERT_EQ(b->Lock(80, 40, &p1, &n1, &p2, &n2, 0), ds::DS_OK);
  EXPECT_EQ(n1, 20u);
  EXPECT_EQ(n2, 20u);
  ASSERT_NE(p2, nullptr);
  void* q = nullptr;
  std::uint32_t m = 0;
  EXPECT_EQ(b->Lock(0, 4, &q, &m, nullptr, nullptr, 0), ds::DSERR_INVALIDCALL) << "one lock at a time";
  // Unlock must be given the same first pointer that Lock returned. Once the lock is released, a
  // second Unlock is an invalid call.
  EXPECT_EQ(b->Unlock(static_cast<std::uint8_t*>(p1) + 1, n1, p2, n2), ds::DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), ds::DS_OK);
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), ds::DSERR_INVALIDCALL);
  ASSERT_EQ(b->Lock(10, 50, &p1, &n1, &p2, &n2, 0), ds::DS_OK);
  EXPECT_EQ(n1, 50u);
  EXPECT_EQ(n2, 0u);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(b->Unlock(p1, n1, nullptr, 0), ds::DS_OK);
  // The offset must be below the size, and the length may not exceed the size. A wrapping request
  // (90 + 20 > 100) fails when the caller gives no second pointer.
  EXPECT_EQ(b->Lock(100, 1, &p1, &n1, &p2, &n2, 0), ds::DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 101, &p1, &n1, &p2, &n2, 0), ds::DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(90, 20, &p1, &n1, nullptr, nullptr, 0), ds::DSERR_INVALIDPARAM) << "no room for the second";
}

TEST_F(AudioDeviceTest, MixFollowsTheModel) {
  ASSERT_EQ(device_->SetCooperativeLevel(nullptr, ds::DSSCL_PRIORITY), ds::DS_OK);
  // The three voices have different rates, widths and channel counts, so the model has to resample
  // and convert each one. Their lengths are 8820 frames at 44100, 2000 at 8000 and 4410 at 22050.
  Pcm a{2, 16, 44100, Noise(44100 / 5 * 4, 1)};  // 0.2 s stereo 16-bit at 44100
  Pcm b{1, 8, 8000, Noise(2000, 2)};             // 0.25 s mono 8-bit at 8000
  Pcm c{1, 16, 22050, Noise(4410 * 2, 3)};       // 0.2 s mono 16-bit
  ds::Buffer* ba = Make(a.channels, a.rate, a.bits, static_cast<std::uint32_t>(a.bytes.size()), kControls);
  ds::Buffer* bb = Make(b.channels, b.rate, b.bits, static_cast<std::uint32_t>(b.bytes.size()), kControls);
  ds::Buffer* bc = Make(c.channels, c.rate, c.bits, static_cast<std::uint32_t>(c.bytes.size()), kControls);
  Fill(ba, a.bytes);
  Fill(bb, b.bytes);
  Fill(bc, c.bytes);
  std::vector<Voice> voices;
  // AdvanceClock takes microseconds, and output is mixed at 22050 stereo frames per second. Each
  // Voice is recorded with the frame count read just before its Play, and its volume and pan match
  // what was set on the buffer.
  plat::headless::AdvanceClock(10'000);
  voices.push_back({&a, ds::headless::MixedFrames(), 0, 0});
  ASSERT_EQ(ba->Play(0, 0, 0), ds::DS_OK);
  plat::headless::AdvanceClock(37'000);
  ASSERT_EQ(bb->SetVolume(-1234), ds::DS_OK);
  ASSERT_EQ(bb->SetPan(2500), ds::DS_OK);
  voices.push_back({&b, ds::headless::MixedFrames(), -1234, 2500});
  ASSERT_EQ(bb->Play(0, 0, 0), ds::DS_OK);
  ASSERT_EQ(bc->SetVolume(-600), ds::DS_OK);
  ASSERT_EQ(bc->SetPan(-10000), ds::DS_OK);
  voices.push_back({&c, ds::headless::MixedFrames(), -600, -10000});
  ASSERT_EQ(bc->Play(0, 0, 0), ds::DS_OK);
  // 0.4 s after the last start outlasts the longest voice (0.25 s), so every voice has played
  // through. An empty string from FirstDifference means the two mixes agree over the whole range.
  plat::headless::AdvanceClock(400'000);
  std::uint32_t status = 9, cursor = 9;
  ASSERT_EQ(ba->GetStatus(&status), ds::DS_OK);
  EXPECT_EQ(status, 0u) << "played once, stopped at its end";
  ASSERT_EQ(ba->GetCurrentPosition(&cursor, nullptr), ds::DS_OK);
  EXPECT_EQ(cursor, 0u) << "and back at the start";
  const std::vector<std::int16_t> mix = ds::headless::Mix();
  EXPECT_EQ(FirstDifference(mix, ModelMix(voices, mix.size() / 2), 0, mix.size() / 2), "");
}

TEST_F(AudioDeviceTest, LoopingWrapsAndStopKeepsThePosition) {
  ASSERT_EQ(device_->SetCooperativeLevel(nullptr, ds::DSSCL_PRIORITY), ds::DS_OK);
  // At 2 bytes a frame, 1000 bytes make 500 frames. At half the output rate, each source frame
  // lasts two output frames.
  const std::vector<std::uint8_t> bytes = Noise(1000, 4);  // 500 frames mono 16-bit at 11025
  ds::Buffer* b = Make(1, 11025, 16, 1000, kControls);
  Fill(b, bytes);
  const std::uint64_t start = ds::headless::MixedFrames();
  ASSERT_EQ(b->Play(0, 0, ds::DSBPLAY_LOOPING), ds::DS_OK);
  std::uint32_t status = 0;
  ASSERT_EQ(b->GetStatus(&status), ds::DS_OK);
  EXPECT_EQ(status, ds::DSBSTATUS_PLAYING | ds::DSBSTATUS_LOOPING);
  plat::headless::AdvanceClock(200'000);
  ASSERT_EQ(b->Stop(), ds::DS_OK);
  const std::uint64_t stop = ds::headless::MixedFrames();
  std::uint32_t cursor = 0;
  ASSERT_EQ(b->GetCurrentPosition(&cursor, nullptr), ds::DS_OK);
  const std::uint64_t played = stop - start;  // frames of output
  // The position counts source frames modulo 500, at 2 bytes each. For example, 4410 output frames
  // are 2205 source frames; 2205 % 500 is 205, so the cursor is 410.
  EXPECT_EQ(cursor, (played * 11025 / 22050) % 500 * 2);
  plat::headless::AdvanceClock(50'000);
  const std::vector<std::int16_t> mix = ds::headless::Mix();
  for (std::uint64_t k = 0; k < played; ++k) {
    // A centred voice at full volume puts its sample unchanged into the left channel. Output frame
    // k plays source frame k / 2 modulo 500, read little-endian.
    const std::size_t s = (k * 11025 / 22050) % 500;
    const std::int16_t v = static_cast<std::int16_t>(bytes[2 * s] | bytes[2 * s + 1] << 8);
    ASSERT_EQ(mix[2 * (start + k)], v) << k;
  }
  // This includes the extra 50 ms mixed after Stop, during which nothing else is playing.
  for (std::uint64_t f = stop; f < mix.size() / 2; ++f) ASSERT_EQ(mix[2 * f], 0) << "stopped";
}

// A device opened while nothing asks for its record mixes all the same (cursors move, frames are
// counted) but keeps neither the mix nor the calls: two minutes of a looping buffer leave the
// bytes in use as they were after its first second.
TEST_F(AudioDeviceTest, ADeviceThatDoesNotRecordKeepsNothingItMixed) {
  // The fixture's device is replaced. Recording is off only while Create runs and is turned back
  // on at once, so later devices record as usual.
  device_->Release();
  ds::headless::SetRecording(false);
  const ds::Result created = ds::Create(&device_);
  ds::headless::SetRecording(true);
  ASSERT_EQ(created, ds::DS_OK);
  ASSERT_EQ(device_->SetCooperativeLevel(nullptr, ds::DSSCL_PRIORITY), ds::DS_OK);
  ds::Buffer* b = Make(2, 44100, 16, 44100 * 4, kControls);  // one second
  Fill(b, Noise(44100 * 4, 7));
  ASSERT_EQ(b->Play(0, 0, ds::DSBPLAY_LOOPING), ds::DS_OK);
  plat::headless::AdvanceClock(1'000'000);
  std::uint32_t cursor = 0;
  ASSERT_EQ(b->GetCurrentPosition(&cursor, nullptr), ds::DS_OK);
  // Memory use is measured after the first second. Keeping two more minutes of stereo 16-bit
  // output would take 120 * 22050 * 4 bytes, about 10 MB, which is far beyond the 64 KiB allowed.
  const std::size_t settled = testing_heap::BytesInUse();
  for (int second = 0; second < 120; ++second) {
    plat::headless::AdvanceClock(1'000'000);
    ASSERT_EQ(b->GetCurrentPosition(&cursor, nullptr), ds::DS_OK);
  }
  EXPECT_LT(testing_heap::BytesInUse(), settled + 64 * 1024);
  const std::uint64_t mixed = ds::headless::MixedFrames();
  // One second before the loop plus 120 in it gives 121 seconds of 22050 frames each.
  EXPECT_EQ(mixed, 121u * 22050);
  // The buffer holds 44100 frames of 4 bytes. 121 * 22050 output frames are 121 * 44100 source
  // frames, which is a whole number of loops, so the cursor is 0.
  EXPECT_EQ(cursor, mixed * 44100 / 22050 % 44100 * 4);
  EXPECT_EQ(ds::headless::Mix(), std::vector<std::int16_t>{});
  EXPECT_TRUE(ds::headless::Calls().empty());
}

// A device given a window follows the application's focus: while another application is in
// front, buffers created without DSBCAPS_GLOBALFOCUS are silent and move on; buffers with it,
// and every buffer of a device without a window, are heard throughout.
TEST_F(AudioDeviceTest, BuffersWithoutGlobalFocusAreSilentWhileTheApplicationIsInactive) {
  for (const bool withWindow : {true, false}) {
    SCOPED_TRACE(withWindow ? "cooperative window" : "no window");
    // Each pass starts with a new device and a reset GUI state, so the first pass's window and
    // focus do not carry into the second.
    if (device_) device_->Release();
    ASSERT_EQ(ds::Create(&device_), ds::DS_OK);
    plat::headless::ResetGui();
    ASSERT_TRUE(plat::RegisterWindowClass("Focus", &plat::DefWindowProc));
    plat::WindowHandle window = plat::CreateWindow(0, "Focus", "focus", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 64, 64);
    ASSERT_EQ(plat::GetForegroundWindow(), window);
    ASSERT_EQ(device_->SetCooperativeLevel(withWindow ? window : nullptr, ds::DSSCL_PRIORITY), ds::DS_OK);
    // Both voices last about 0.5 s: 44100 bytes of stereo 16-bit at 22050, and 5512 bytes of mono
    // 8-bit at 11025.
    Pcm global{2, 16, 22050, Noise(22050 * 4 / 2, 5)};  // 0.5 s stereo 16-bit
    Pcm local{1, 8, 11025, Noise(11025 / 2, 6)};        // 0.5 s mono 8-bit at 11025
    ds::Buffer* bg = Make(global.channels, global.rate, global.bits, static_cast<std::uint32_t>(global.bytes.size()),
                          kControls | ds::DSBCAPS_GLOBALFOCUS);
    ds::Buffer* bl = Make(local.channels, local.rate, local.bits, static_cast<std::uint32_t>(local.bytes.size()), kControls);
    Fill(bg, global.bytes);
    Fill(bl, local.bytes);
    // Queues an activation event at the current frame and pumps messages until none are left. The
    // frame count returned marks where the change takes effect in the mix.
    auto activate = [](int on) {
      plat::headless::AtFrame(plat::headless::FrameCount(), {plat::headless::Event::Activate, on});
      plat::Message m;
      while (plat::PeekMessage(&m, nullptr)) plat::DispatchMessage(m);
      return ds::headless::MixedFrames();
    };
    plat::headless::AdvanceClock(5'000);
    // No time passes between these reads and the two Play calls, so both voices start on the same
    // frame.
    const std::vector<Voice> both = {{&global, ds::headless::MixedFrames(), 0, 0},
                                     {&local, ds::headless::MixedFrames(), 0, 0}};
    ASSERT_EQ(bg->Play(0, 0, 0), ds::DS_OK);
    ASSERT_EQ(bl->Play(0, 0, 0), ds::DS_OK);
    plat::headless::AdvanceClock(80'000);
    const std::uint64_t away = activate(0);
    plat::headless::AdvanceClock(150'000);
    const std::uint64_t back = activate(1);
    // The 0.4 s run takes the total past 0.5 s. Frames from back to the end therefore show the
    // local voice resuming where it would have been had it never been silenced.
    plat::headless::AdvanceClock(400'000);
    const std::vector<std::int16_t> mix = ds::headless::Mix();
    const std::vector<std::int16_t> all = ModelMix(both, mix.size() / 2);
    const std::vector<std::int16_t> onlyGlobal = ModelMix({both[0]}, mix.size() / 2);
    ASSERT_LT(back, mix.size() / 2);
    EXPECT_EQ(FirstDifference(mix, all, 0, away), "");
    EXPECT_EQ(FirstDifference(mix, withWindow ? onlyGlobal : all, away, back), "");
    EXPECT_EQ(FirstDifference(mix, all, back, mix.size() / 2), "") << "heard again where it would be by now";
  }
  // Clears the window and the GUI state this test built, so later tests start without them.
  plat::headless::ResetGui();
}

// Supplies interleaved stereo frames: +20000 on every left sample and -20000 on every right one.
void Constant(void*, std::int16_t* out, int frames) {
  for (int i = 0; i < 2 * frames; ++i) out[i] = static_cast<std::int16_t>(i & 1 ? -20000 : 20000);
}

TEST_F(AudioDeviceTest, MusicJoinsTheMixAfterTheChannels) {
  ASSERT_EQ(device_->SetCooperativeLevel(nullptr, ds::DSSCL_PRIORITY), ds::DS_OK);
  Pcm loud{1, 16, 22050, {}};
  // 2205 frames of 30000 at 22050 last 0.1 s of output.
  for (int i = 0; i < 2205; ++i) {
    loud.bytes.push_back(0x30);
    loud.bytes.push_back(0x75);  // 30000
  }
  ds::Buffer* b = Make(1, 22050, 16, static_cast<std::uint32_t>(loud.bytes.size()), kControls);
  Fill(b, loud.bytes);
  plat::audio_SetMusicSource(&Constant, nullptr);
  const std::uint64_t start = ds::headless::MixedFrames();
  ASSERT_EQ(b->Play(0, 0, 0), ds::DS_OK);
  plat::headless::AdvanceClock(200'000);
  const std::vector<std::int16_t> mix = ds::headless::Mix();
  // The music source is removed right after the mix is read and before any ASSERT can return
  // early, so it never stays set.
  plat::audio_SetMusicSource(nullptr, nullptr);
  for (std::uint64_t f = 0; f < mix.size() / 2; ++f) {
    const bool sound = f >= start && f < start + 2205;
    // A centred mono voice adds 30000 to both channels, and the music is then added. On the left,
    // 30000 + 20000 is clamped to 32767; on the right, 30000 - 20000 gives 10000. Outside the
    // voice only the music is heard.
    ASSERT_EQ(mix[2 * f], sound ? 32767 : 20000) << f;
    ASSERT_EQ(mix[2 * f + 1], sound ? 10000 : -20000) << f;
  }
}

TEST(AudioDeviceSdl, TheDiskDriverCapturesTheMix) {
  TempDir dir;
  const std::string capture = dir / "capture.raw";
  // The driver variables are set only while the backend opens and are removed straight afterwards,
  // so later tests do not see them.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  ds::Device* device = nullptr;
  const ds::Result opened = ds::Create(&device, plat::Backend::Sdl);
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  ASSERT_EQ(opened, ds::DS_OK);
  ASSERT_EQ(device->SetCooperativeLevel(nullptr, ds::DSSCL_EXCLUSIVE), ds::DS_OK);
  // 22048 bytes are 5512 stereo 16-bit frames. Every sample lies between 1000 and 20999, so no
  // sample is 0, and the leading-zero scan stops exactly at the first sample.
  std::vector<std::uint8_t> bytes(22050 / 4 * 4);  // 0.25 s stereo 16-bit
  for (std::size_t i = 0; i < bytes.size() / 2; ++i) {
    const std::int16_t v = static_cast<std::int16_t>(1000 + (i * 37) % 20000);
    bytes[2 * i] = static_cast<std::uint8_t>(v);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  ds::WaveFormat f{ds::WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
  ds::BufferDesc desc;
  desc.flags = ds::DSBCAPS_CTRLVOLUME | ds::DSBCAPS_STATIC;
  desc.bufferBytes = static_cast<std::uint32_t>(bytes.size());
  desc.format = &f;
  ds::Buffer* b = nullptr;
  ASSERT_EQ(device->CreateSoundBuffer(&desc, &b), ds::DS_OK);
  void* p = nullptr;
  std::uint32_t n = 0;
  ASSERT_EQ(b->Lock(0, 0, &p, &n, nullptr, nullptr, ds::DSBLOCK_ENTIREBUFFER), ds::DS_OK);
  std::memcpy(p, bytes.data(), n);
  ASSERT_EQ(b->Unlock(p, n, nullptr, 0), ds::DS_OK);
  ASSERT_EQ(b->Play(0, 0, 0), ds::DS_OK);
  // Waits for the real-time driver to play it through (bounded, not timed).
  std::uint32_t status = ds::DSBSTATUS_PLAYING;
  // Polls every 10 ms, giving up after 1000 tries (about 10 s). The check that follows fails if
  // the buffer is still playing by then.
  for (int i = 0; i < 1000 && (status & ds::DSBSTATUS_PLAYING); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(b->GetStatus(&status), ds::DS_OK);
  }
  EXPECT_EQ(status, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  device->Release();
  const std::vector<std::uint8_t> raw = ReadAll(capture);
  ASSERT_GE(raw.size(), bytes.size());
  std::size_t onset = 0;
  while (onset + 1 < raw.size() && raw[onset] == 0 && raw[onset + 1] == 0) onset += 2;
  // The leading silence must end on a whole stereo frame of 4 bytes, or the comparison would be
  // misaligned.
  ASSERT_EQ(onset % 4, 0u);
  ASSERT_LE(onset + bytes.size(), raw.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), raw.begin() + static_cast<std::ptrdiff_t>(onset)))
      << "the captured stream holds the buffer sample for sample";
  // Every byte captured after the buffer's samples must be zero.
  for (std::size_t i = onset + bytes.size(); i < raw.size(); ++i) ASSERT_EQ(raw[i], 0) << "silence after it";
}

}  // namespace
