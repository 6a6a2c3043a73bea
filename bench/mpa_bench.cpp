// MPEG audio decoding to 16-bit PCM: our decoder against libmpg123 on the same bytes, in the same
// run. The streams, 60 s of a music-like signal, are made at start-up: Layer III at 128 kbit/s
// joint stereo at 44.1 kHz and the same at 22.05 kHz MPEG-2 by lame, Layer II at 192 kbit/s at
// 44.1 kHz by twolame. After the runs a summary prints each stream's real-time factor for both
// decoders and the ratio of our time to libmpg123's (below 1 is faster).
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "sound/mpa_test_util.h"

namespace {

using namespace mpatest;

struct Stream {
  const char* name;
  const char* encoder;   // command and options
  int rate;              // of the WAV
  Bytes bytes;
  double seconds = 0;
};

Stream gStreams[] = {
    {"joint128_44k", "lame --quiet -t -b 128 -m j", 44100, {}},
    {"joint64_22k_mpeg2", "lame --quiet -t -b 64 -m j --resample 22.05", 44100, {}},
    {"layer2_192_44k", "twolame --quiet -b 192", 44100, {}},
};

bool MakeStreams() {
  TempDir dir;
  const std::string wav = dir.File("in.wav");
  WriteWav(wav, MakeSignal(Signal::Music, 2, 44100, 60.0), 2, 44100);
  for (Stream& s : gStreams) {
    const std::string out = dir.File(std::string(s.name) + ".mp3");
    if (!RunCommand(std::string(s.encoder) + " " + wav + " " + out)) return false;
    s.bytes = ReadFile(out);
    const Decoded d = Decode(s.bytes);
    if (!d.ok) return false;
    s.seconds = double(d.pcm.size() / 2 / size_t(d.info.channels)) / d.info.rate;
  }
  return true;
}

// Decodes the whole stream frame by frame into one frame buffer, as the MP3 source does.
size_t DecodeStream(mpaState* state, const Bytes& bytes) {
  mpaHeader h{};
  int bitrate = 0, offset = 0;
  const int length = mpa_FindHeader(bytes.data(), std::min<size_t>(bytes.size(), 4096), &h, &bitrate, &offset);
  mpa_InitState(state, 0);
  if (length <= 0 || !mpa_Init(state, &h, length, 0, 0, 0, 24000)) return 0;
  uint8_t pcm[4608];
  size_t pos = 0, total = 0;
  while (pos < bytes.size()) {
    if (mpa_FindHeader(bytes.data() + pos, bytes.size() - pos, &h, &bitrate, &offset) == 0) break;
    pos += size_t(offset);
    const mpaResult r = mpa_DecodeFrame(state, bytes.data() + pos, bytes.size() - pos, pcm);
    if (r.consumed == 0) break;
    pos += size_t(r.consumed);
    total += size_t(r.produced);
    benchmark::DoNotOptimize(pcm);
  }
  return total;
}

void BM_Ours(benchmark::State& state, const Stream* s) {
  auto decoder = std::make_unique<mpaState>();
  decoder->equalizer = nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(DecodeStream(decoder.get(), s->bytes));
  state.counters["realtime_x"] = benchmark::Counter(s->seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Mpg123(benchmark::State& state, const Stream* s) {
  mpg123_init();
  std::vector<unsigned char> out(1 << 16);
  for (auto _ : state) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_format(mh, 22050, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    mpg123_feed(mh, s->bytes.data(), s->bytes.size());
    size_t total = 0;
    for (;;) {
      size_t done = 0;
      const int rc = mpg123_read(mh, out.data(), out.size(), &done);
      total += done;
      if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
    }
    benchmark::DoNotOptimize(total);
    mpg123_delete(mh);
  }
  state.counters["realtime_x"] = benchmark::Counter(s->seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Keeps the CPU time per iteration of every repetition of every benchmark.
class Keeper : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::vector<double>> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        seconds[r.run_name.function_name].push_back(r.cpu_accumulated_time / double(r.iterations));
    ConsoleReporter::ReportRuns(runs);
  }
  // The median over the repetitions, and the fastest (a busy machine only ever slows a run down).
  double Median(const std::string& name) {
    std::vector<double> v = seconds[name];
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  double Fastest(const std::string& name) {
    const std::vector<double>& v = seconds[name];
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!MakeStreams()) {
    std::fprintf(stderr, "could not make the test streams with lame and twolame\n");
    return 1;
  }
  for (const Stream& s : gStreams) {
    benchmark::RegisterBenchmark((std::string("Ours/") + s.name).c_str(), BM_Ours, &s)->Unit(benchmark::kMillisecond)->Repetitions(5);
    benchmark::RegisterBenchmark((std::string("Mpg123/") + s.name).c_str(), BM_Mpg123, &s)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5);
  }
  benchmark::Initialize(&argc, argv);
  Keeper keeper;
  benchmark::RunSpecifiedBenchmarks(&keeper);
  std::printf("\nmedian (fastest) of the repetitions\n%-20s %16s %16s %22s\n", "stream", "ours x RT",
              "mpg123 x RT", "ours / mpg123 time");
  for (const Stream& s : gStreams) {
    const std::string ours = std::string("Ours/") + s.name, ref = std::string("Mpg123/") + s.name;
    const double om = keeper.Median(ours), rm = keeper.Median(ref);
    const double of = keeper.Fastest(ours), rf = keeper.Fastest(ref);
    if (om > 0 && rm > 0)
      std::printf("%-20s %7.0f (%6.0f) %7.0f (%6.0f) %11.2f (%6.2f)\n", s.name, s.seconds / om, s.seconds / of,
                  s.seconds / rm, s.seconds / rf, om / rm, of / rf);
  }
  benchmark::Shutdown();
  return 0;
}
