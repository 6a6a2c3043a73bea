// Ten streaming channels (two WAVs, an MP3 and an Ogg Vorbis file, each 60 s, made by sox, lame
// and oggenc at start-up) mixed for 60 s of audio, all threads counted: the sound manager, its
// channels and streaming thread and the headless device against a reference doing the same work
// with libraries (libmpg123, libvorbisfile, SDL2's audio stream resampler and mixer). After the
// runs a summary prints each side's share of one core and the ratio of our time to the reference's.
//
// Also the MIDI file reader on 65,535 tracks of one note each (opened, then read to its end as the
// player reads it) against the same notes in a single track: the merge of many tracks should cost
// about what the same events cost in one.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/smf.h"
#include "engine/sound/snd.h"
#include "platform/backend.h"
#include "sound/smf_writer.h"
#include "sound/snd_test_util.h"

namespace {

using namespace sndtest;

constexpr double kSeconds = 60.0;

struct Files {
  std::unique_ptr<TempDir> dir;
  std::string wavStereo, wavMono, mp3, ogg;
};
Files gFiles;

bool MakeFiles() {
  gFiles.dir = std::make_unique<TempDir>();
  const TempDir& d = *gFiles.dir;
  gFiles.wavStereo = d / "stereo.wav";
  gFiles.wavMono = d / "mono.wav";
  gFiles.mp3 = d / "music.mp3";
  gFiles.ogg = d / "music.ogg";
  return Shell("sox -r 44100 -n -r 44100 -b 16 -c 2 " + gFiles.wavStereo + " synth 61 sine 440 sine 660 vol 0.3") &&
         Shell("sox -r 22050 -n -r 22050 -b 16 -c 1 " + gFiles.wavMono + " synth 61 pinknoise vol 0.2") &&
         Shell("lame --quiet -b 128 " + gFiles.wavStereo + " " + gFiles.mp3) &&
         Shell("oggenc -Q -q 3 -o " + gFiles.ogg + " " + gFiles.wavStereo);
}

// The ten channels: path and position (for pan and volume).
struct Channel {
  const std::string* path;
  int x;
};
const Channel kChannels[] = {{&gFiles.wavStereo, -3000}, {&gFiles.wavStereo, 1000}, {&gFiles.wavMono, 2000},
                             {&gFiles.wavMono, -500},    {&gFiles.mp3, 0},          {&gFiles.mp3, -2000},
                             {&gFiles.mp3, 3000},        {&gFiles.ogg, 500},        {&gFiles.ogg, -1500},
                             {&gFiles.ogg, 2500}};

void BM_Ours(benchmark::State& state) {
  for (auto _ : state) {
    snd_Init(nullptr);
    std::vector<sndInstance*> instances;
    for (const Channel& c : kChannels) {
      sndInstance* s = snd_Create(c.path->c_str(), c.x, 0, 0);
      if (!s) {
        state.SkipWithError("a sound did not load");
        break;
      }
      snd_Play(s);
      instances.push_back(s);
    }
    RunAudio(static_cast<std::uint32_t>(kSeconds * 1000));
    for (sndInstance* s : instances) snd_Destroy(s);
    snd_Shutdown();
  }
}

// The reference: each channel decoded by its library, resampled to the device format by SDL's
// audio stream and mixed by SDL_MixAudioFormat at a volume, in blocks of 512 frames.
struct RefChannel {
  SDL_AudioStream* stream = nullptr;
  mpg123_handle* mpg = nullptr;
  OggVorbis_File ogg{};
  bool isOgg = false;
  std::vector<std::uint8_t> wav;
  std::size_t wavPos = 0;
  int volume = 100;
};

bool Feed(RefChannel& c) {
  std::uint8_t buffer[8192];
  std::size_t n = 0;
  if (c.mpg) {
    if (mpg123_read(c.mpg, buffer, sizeof buffer, &n) != MPG123_OK && n == 0) return false;
  } else if (c.isOgg) {
    int bitstream = 0;
    const long r = ov_read(&c.ogg, reinterpret_cast<char*>(buffer), sizeof buffer, 0, 2, 1, &bitstream);
    if (r <= 0) return false;
    n = static_cast<std::size_t>(r);
  } else {
    n = std::min(sizeof buffer, c.wav.size() - c.wavPos);
    if (n == 0) return false;
    std::memcpy(buffer, c.wav.data() + c.wavPos, n);
    c.wavPos += n;
  }
  return SDL_AudioStreamPut(c.stream, buffer, static_cast<int>(n)) == 0;
}

void BM_Reference(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<RefChannel> channels(std::size(kChannels));
    for (std::size_t i = 0; i < channels.size(); ++i) {
      RefChannel& c = channels[i];
      const std::string& path = *kChannels[i].path;
      int rate = 0, count = 0;
      if (path == gFiles.mp3) {
        c.mpg = mpg123_new(nullptr, nullptr);
        mpg123_open(c.mpg, path.c_str());
        long r = 0;
        int enc = 0;
        mpg123_getformat(c.mpg, &r, &count, &enc);
        rate = static_cast<int>(r);
      } else if (path == gFiles.ogg) {
        c.isOgg = true;
        ov_fopen(path.c_str(), &c.ogg);
        rate = static_cast<int>(ov_info(&c.ogg, -1)->rate);
        count = ov_info(&c.ogg, -1)->channels;
      } else {
        const Pcm pcm = ReadWavPcm(path);
        c.wav = pcm.bytes;
        rate = static_cast<int>(pcm.rate);
        count = pcm.channels;
      }
      c.stream = SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(count), rate, AUDIO_S16SYS, 2, 22050);
      c.volume = 128 - std::abs(kChannels[i].x) / 100;
    }
    const int blockFrames = 512;
    std::vector<std::int16_t> mix(blockFrames * 2), chunk(blockFrames * 2);
    std::vector<std::int16_t> kept;
    kept.reserve(static_cast<std::size_t>(kSeconds * 22050 * 2));
    for (long done = 0; done < static_cast<long>(kSeconds * 22050); done += blockFrames) {
      std::fill(mix.begin(), mix.end(), 0);
      for (RefChannel& c : channels) {
        while (SDL_AudioStreamAvailable(c.stream) < blockFrames * 4 && Feed(c)) {
        }
        const int got = SDL_AudioStreamGet(c.stream, chunk.data(), blockFrames * 4);
        if (got > 0)
          SDL_MixAudioFormat(reinterpret_cast<Uint8*>(mix.data()), reinterpret_cast<const Uint8*>(chunk.data()),
                             AUDIO_S16SYS, static_cast<Uint32>(got), c.volume);
      }
      kept.insert(kept.end(), mix.begin(), mix.end());
    }
    for (RefChannel& c : channels) {
      SDL_FreeAudioStream(c.stream);
      if (c.mpg) mpg123_delete(c.mpg);
      if (c.isOgg) ov_clear(&c.ogg);
    }
    benchmark::DoNotOptimize(kept.data());
  }
}

constexpr std::uint32_t kMidiNotes = 65535;

// The notes one per track, or all in one track; each at a tick of its own within a few beats, so
// the merge takes them from all over the file.
smftest::Bytes MidiFile(bool manyTracks) {
  std::vector<smftest::Track> tracks(manyTracks ? kMidiNotes : 1);
  for (std::uint32_t i = 0; i < kMidiNotes; ++i) {
    const std::uint32_t tick = manyTracks ? (i * 7919u) % 4096u : i * 4096u / kMidiNotes;
    tracks[manyTracks ? i : 0].events.push_back(
        smftest::Note(tick, static_cast<std::uint8_t>(0x90 | i % 16), static_cast<std::uint8_t>(i % 128), 64));
  }
  return smftest::Smf(1, 96, tracks);
}

// Opens the file from memory and reads it whole into stream buffers of 4 KB.
void BM_Midi(benchmark::State& state, bool manyTracks) {
  const smftest::Bytes file = MidiFile(manyTracks);
  std::vector<std::uint8_t> buffer(4096);
  for (auto _ : state) {
    smfFile* f = nullptr;
    if (smf_LoadBytes("bench.mid", file.data(), file.size(), &f) != smf_OK) {
      state.SkipWithError("the file did not load");
      break;
    }
    plat::MidiHeader header;
    header.data = buffer.data();
    header.bufferLength = static_cast<std::uint32_t>(buffer.size());
    smf_Seek(f, 0, &header);
    std::uint64_t bytes = 0;
    while (smf_ReadEvents(f, &header, f->lengthTicks + 1) == smf_OK) bytes += header.bytesRecorded;
    benchmark::DoNotOptimize(bytes);
    smf_Free(f);
  }
}

// Keeps the median CPU time (all threads) of each benchmark's repetitions for the summary.
class MedianCpu : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        seconds[r.run_name.function_name] = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  plat::SelectBackend(plat::Backend::Headless);
  mpg123_init();
  if (!MakeFiles()) {
    std::fprintf(stderr, "could not make the test sounds with sox, lame and oggenc\n");
    return 1;
  }
  benchmark::RegisterBenchmark("Ours/ten_channels_60s", BM_Ours)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(3)
      ->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark("Reference/ten_channels_60s", BM_Reference)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(3)
      ->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark("Ours/midi_65535_tracks", BM_Midi, true)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(3)
      ->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark("Reference/midi_one_track_65535_notes", BM_Midi, false)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(3)
      ->MeasureProcessCPUTime();
  benchmark::Initialize(&argc, argv);
  MedianCpu keeper;
  benchmark::RunSpecifiedBenchmarks(&keeper);
  const double ours = keeper.seconds["Ours/ten_channels_60s"];
  const double ref = keeper.seconds["Reference/ten_channels_60s"];
  std::printf("\n%-12s %16s %16s %20s\n", "60 s of audio", "ours % of a core", "ref % of a core", "ours / reference");
  if (ours > 0 && ref > 0)
    std::printf("%-12s %16.2f %16.2f %20.2f\n", "ten channels", 100 * ours / kSeconds, 100 * ref / kSeconds, ours / ref);
  const double tracks = keeper.seconds["Ours/midi_65535_tracks"];
  const double oneTrack = keeper.seconds["Reference/midi_one_track_65535_notes"];
  if (tracks > 0 && oneTrack > 0) {
    std::printf("MIDI, open and read: 65535 tracks %.1f ms, one track %.1f ms, ratio %.2f\n", 1000 * tracks,
                1000 * oneTrack, tracks / oneTrack);
  }
  benchmark::Shutdown();
  gFiles.dir.reset();
  mpg123_exit();
  return 0;
}
