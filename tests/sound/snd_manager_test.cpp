// The sound manager: variants, the cache and its keys, volume, pan and priority from distance, the
// effects volume, and what happens when no channel is left.
#include "engine/sound/snd.h"
#include "snd_test_util.h"

namespace {

using namespace sndtest;
using plat::ds::headless::Call;

// Each test starts with the headless device's faults cleared and an initialised manager, and shuts
// the manager down afterwards; every file lives in dir_, a folder removed when the fixture ends.
class SoundManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    plat::ds::headless::ResetFaults();
    snd_Init(nullptr);
  }
  void TearDown() override { snd_Shutdown(); }

  // Writes a mono 16-bit 22050 Hz WAV with sox, half a second of 440 Hz by default; a failing sox
  // is only reported, and the path is returned either way.
  std::string Wav(const std::string& name, const std::string& synth = "0.5 sine 440 vol 0.3") {
    const std::string path = dir_ / name;
    EXPECT_TRUE(Shell("sox -r 22050 -n -r 22050 -b 16 -c 1 " + path + " synth " + synth)) << name;
    return path;
  }
  // The cache name of the sound started on a channel.
  static std::string NameOn(int channel) {
    const sndInstance* instance = snd_ChannelInstance(channel);
    if (!instance) return "";
    const sndCacheEntry* entry = snd_CacheFindByData(instance->source);
    return entry ? entry->name : "";
  }
  TempDir dir_;
};

// The plain name and its variants 1 and 2 form three choices; each play is expected to take rand()
// % 3, 0 meaning the plain file.
TEST_F(SoundManagerTest, VariantsAreChosenByRand) {
  Wav("click.wav");
  Wav("click1.wav");
  Wav("click2.wav");
  Wav("click4.wav");  // after the gap: never chosen
  const std::string path = dir_ / "click.wav";
  std::srand(1234);
  for (int i = 0; i < 9; ++i) ASSERT_EQ(snd_PlayFile(path.c_str()), 1);
  // Seeding again replays the numbers the plays consumed, one rand() per play, so the name
  // expected on each channel can be worked out here.
  std::srand(1234);
  // Cache names join the folder and the file name with a doubled slash, unlike the path passed in.
  const std::string stem = dir_.path().string() + "//click";
  for (int i = 0; i < 9; ++i) {
    const int r = std::rand() % 3;
    EXPECT_EQ(NameOn(i), stem + (r ? std::to_string(r) : "") + ".wav") << i;
  }
}

// pop1.wav is missing, so pop2.wav is never reached and all five plays take pop.wav.
TEST_F(SoundManagerTest, AGapEndsTheVariantsAndAMissingPlainFileTakesNone) {
  Wav("pop.wav");
  Wav("pop2.wav");
  const std::string pop = dir_ / "pop.wav";
  for (int i = 0; i < 5; ++i) ASSERT_EQ(snd_PlayFile(pop.c_str()), 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(NameOn(i), dir_.path().string() + "//pop.wav");
  // Without the plain file its variants are not looked at: the plain name is loaded, and the WAV
  // loader writes it as the silent file.
  Wav("ding1.wav");
  const std::string ding = dir_ / "ding.wav";
  EXPECT_EQ(snd_PlayFile(ding.c_str()), 1);
  EXPECT_EQ(NameOn(5), dir_.path().string() + "//ding.wav");
  // The silent file written for the missing name must be exactly 50 bytes long.
  EXPECT_EQ(fs::file_size(ding), 50u);
}

TEST_F(SoundManagerTest, TheCacheKeyIsTheBuiltPathWithoutCase) {
  const std::string path = Wav("key.wav");
  ASSERT_EQ(snd_PlayFile(path.c_str()), 1);
  ASSERT_EQ(snd_CacheCount(), 1);
  EXPECT_NE(snd_CacheFindByName((dir_.path().string() + "//key.wav").c_str()), nullptr);
  EXPECT_NE(snd_CacheFindByName((dir_.path().string() + "//KEY.WAV").c_str()), nullptr);
  // The path as passed in, with a single slash, is not the key.
  EXPECT_EQ(snd_CacheFindByName(path.c_str()), nullptr);
  ASSERT_EQ(snd_PlayFile((dir_.path().string() + "/KEY.wav").c_str()), 1);
  EXPECT_EQ(snd_CacheCount(), 1) << "the same path in other letter case shares the entry";
  ASSERT_EQ(snd_PlayFile((dir_.path().string() + "/./key.wav").c_str()), 1);
  EXPECT_EQ(snd_CacheCount(), 2) << "another form of the path is another entry";
  // The key.wav and KEY.wav plays both still hold their instances on the shared entry; the /./
  // play counts only on its own entry.
  EXPECT_EQ(snd_CacheFindByName((dir_.path().string() + "//key.wav").c_str())->refCount, 2);
}

// Worked from the table: (3000,4000) lies 5000 away, 5000*100/8000 is 62.5, so volume is 100-62 =
// 38; pan takes x alone, 3000*100/8000 = 37.5 cut to 37; priority is 255 - 5000*256/8000 = 95.
// Effects 50 halves the volume, 50 to 25 at 4000; pan stays within -100..100, and y moves the
// volume but never the pan.
TEST_F(SoundManagerTest, VolumePanAndPriorityFollowTheDistance) {
  const std::string path = Wav("far.wav");
  struct Case {
    int effects, x, y, volume, pan, priority;
  };
  const Case cases[] = {
      {100, 0, 0, 100, 0, 255},         {100, 4000, 0, 50, 50, 127},      {100, -4000, 0, 50, -50, 127},
      {100, 8000, 0, 0, 100, 255},      {100, 0, 8000, 0, 0, 255},        {50, 4000, 0, 25, 25, 127},
      {50, 16000, 0, 0, 100, 255},        {100, 3000, 4000, 38, 37, 95},    {100, 1000, 0, 88, 12, 223},
      {100, 7969, 0, 1, 99, 0},         {100, 7999, 0, 1, 99, 0},       {100, -12000, 0, 0, -100, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.effects << " at " << c.x << "," << c.y);
    snd_SetEffectsVolume(c.effects);
    sndInstance* instance = snd_Create(path.c_str(), c.x, c.y, 0);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(snd_CalcVolume(instance), c.volume);
    EXPECT_EQ(snd_CalcPan(instance), c.pan);
    EXPECT_EQ(snd_CalcPriority(instance), c.priority);
    snd_Destroy(instance);
  }
  // Every instance was destroyed in its own loop, and with the last one the entry must go.
  EXPECT_EQ(snd_CacheCount(), 0) << "the last instance released the entry";
}

// Volume and pan reach the device in hundredths of a decibel: volume 50 at x=4000 becomes
// (50-100)*100 = -5000, and pan 50 becomes 5000.
TEST_F(SoundManagerTest, PlayingSendsHundredthsOfADecibel) {
  const std::string path = Wav("db.wav");
  sndInstance* instance = snd_Create(path.c_str(), 4000, 0, 0);
  ASSERT_NE(instance, nullptr);
  snd_Play(instance);
  ASSERT_EQ(instance->channel, 0);
  std::vector<std::int64_t> volumes, pans;
  for (const Call& c : plat::ds::headless::Calls()) {
    if (c.kind == Call::SetVolume) volumes.push_back(c.value);
    if (c.kind == Call::SetPan) pans.push_back(c.value);
  }
  EXPECT_EQ(volumes, std::vector<std::int64_t>{-5000});
  EXPECT_EQ(pans, std::vector<std::int64_t>{5000});
  snd_SetEffectsVolume(50);  // 25: -7500, through its neighbour
  volumes.clear();
  // Calls() is read again from the start, so the -5000 of snd_Play comes first, then the two calls
  // made for the new effects volume.
  for (const Call& c : plat::ds::headless::Calls())
    if (c.kind == Call::SetVolume) volumes.push_back(c.value);
  EXPECT_EQ(volumes, (std::vector<std::int64_t>{-5000, -7501, -7500}));
  snd_Destroy(instance);
}

// Effects volumes are clamped to 0..100, so -5 reads back as 0 and 150 as 100; at 0 every channel
// stops, its instance is released and the cache empties.
TEST_F(SoundManagerTest, EffectsVolumeZeroStopsThemAndPlaysNoMore) {
  const std::string path = Wav("long.wav", "1 sine 300 vol 0.3");
  ASSERT_EQ(snd_PlayFile(path.c_str()), 1);
  ASSERT_EQ(snd_PlayFile(path.c_str()), 1);
  snd_SetEffectsVolume(-5);
  EXPECT_EQ(snd_GetEffectsVolume(), 0);
  for (int c = 0; c < chan_COUNT; ++c) {
    int active = 1;
    chan_GetStatus(c, &active, nullptr);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(snd_ChannelInstance(c), nullptr);
  }
  EXPECT_EQ(snd_CacheCount(), 0) << "the stopped instances were released";
  const std::string other = Wav("other.wav");
  EXPECT_EQ(snd_PlayFile(other.c_str()), 0);
  EXPECT_EQ(snd_CacheCount(), 0) << "nothing is loaded while the effects are off";
  snd_SetEffectsVolume(150);
  EXPECT_EQ(snd_GetEffectsVolume(), 100);
  EXPECT_EQ(snd_PlayFile(other.c_str()), 1);
}

// Six instances of one sound play at once; the seventh returns 0 and adds no reference, so the
// count stays at six.
TEST_F(SoundManagerTest, TheSeventhOfOneSoundIsRefused) {
  const std::string path = Wav("many.wav");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(snd_PlayFile(path.c_str()), 1) << i;
  EXPECT_EQ(snd_PlayFile(path.c_str()), 0);
  EXPECT_EQ(snd_CacheFindByName((dir_.path().string() + "//many.wav").c_str())->refCount, 6);
}

// Ten different files fill the channels; each is half a second long by default, so after
// RunAudio(700) all of them have ended.
TEST_F(SoundManagerTest, WithTenChannelsBusyAFurtherSoundIsDropped) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(snd_PlayFile(Wav("busy" + std::to_string(i) + ".wav").c_str()), 1);
  const std::string extra = Wav("extra.wav");
  EXPECT_EQ(snd_PlayFile(extra.c_str()), 0);
  EXPECT_EQ(snd_CacheCount(), 10) << "the dropped sound released its entry";
  // Once they have ended, channels are free again and the earlier instances are released as
  // their channels are reused.
  RunAudio(700);
  EXPECT_EQ(snd_PlayFile(extra.c_str()), 1);
  // Ten again: one ended instance gave its entry up when its channel was reused, and extra added
  // one.
  EXPECT_EQ(snd_CacheCount(), 10);
}

// A bare name (no folder) is relative to the working folder, as every other path, and so are the
// names of its variants.
TEST_F(SoundManagerTest, ABareNameIsRelativeToTheWorkingFolder) {
  // Only bare.mp3 and bare1.mp3 exist, so each play picks between the two by rand() % 2.
  ASSERT_TRUE(Shell("sox -n -r 22050 -b 16 -c 1 " + (dir_ / "in.wav") + " synth 0.3 sine 440 vol 0.3"));
  ASSERT_TRUE(Shell("lame --quiet -b 64 " + (dir_ / "in.wav") + " " + (dir_ / "bare.mp3")));
  fs::copy_file(dir_ / "bare.mp3", dir_ / "bare1.mp3");
  // Changes the working folder for the rest of the test and restores it in its destructor, also
  // when an ASSERT leaves early.
  struct InFolder {
    fs::path before = fs::current_path();
    explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(before); }
  } in(dir_.path());
  std::srand(77);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(snd_PlayFile("bare.mp3"), 1) << i;
  std::srand(77);
  // A bare name keeps no folder in its cache name; odd draws take bare1.mp3.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(NameOn(i), std::rand() % 2 ? "bare1.mp3" : "bare.mp3") << i;
}

// An unknown extension and a WAV cut off after its RIFF header are both refused without leaving an
// entry; a null name gives no instance.
TEST_F(SoundManagerTest, FilesThatCannotBeLoadedPlayNothing) {
  const std::string odd = dir_ / "sound.xyz";
  WriteAll(odd, {1, 2, 3});
  EXPECT_EQ(snd_PlayFile(odd.c_str()), 0);
  const std::string broken = dir_ / "broken.wav";
  WriteAll(broken, {'R', 'I', 'F', 'F', 0, 0, 0, 0});
  EXPECT_EQ(snd_PlayFile(broken.c_str()), 0);
  EXPECT_EQ(snd_CacheCount(), 0);
  EXPECT_EQ(snd_Create(nullptr, 0, 0, 0), nullptr);
}

// Without the fixture the manager starts uninitialised, so plays return 0 and the effects volume
// reads 0 even after setting 50.
TEST(SoundManagerOff, DoesNothingBeforeInitAndWithoutADevice) {
  EXPECT_EQ(snd_PlayFile("DATA/click.wav"), 0);
  snd_SetEffectsVolume(50);
  EXPECT_EQ(snd_GetEffectsVolume(), 0);
  plat::ds::headless::SetNoDevice(true);
  snd_Init(nullptr);
  TempDir dir;
  const std::string path = dir / "x.wav";
  ASSERT_TRUE(Shell("sox -r 22050 -n -r 22050 -b 16 -c 1 " + path + " synth 0.1 sine 440"));
  EXPECT_EQ(snd_PlayFile(path.c_str()), 0) << "initialised, but no channel can be had";
  EXPECT_EQ(snd_CacheCount(), 0);
  snd_Shutdown();
  // Clears the no-device fault so it does not outlast this test.
  plat::ds::headless::ResetFaults();
}

}  // namespace
