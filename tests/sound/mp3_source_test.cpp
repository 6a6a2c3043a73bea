// The MP3 source on files made by lame: what its fill callback delivers, from the first frame to
// the last, against libmpg123 decoding the same file without gapless trimming (which skips the
// encoder's tag frame), in count and in value.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/sound/snd_streams.h"
#include "sound/mpa_test_util.h"
#include "support/errors.h"

namespace {

using namespace mpatest;

// One file given to lame.
struct Part {
  Signal signal;
  int channels;
  int rate;
  double seconds;
  const char* encoder = nullptr;   // command with %s for input and output
};

struct SourceCase {
  const char* name;
  Part first;
  Part joined = {};   // a second file appended to the first (encoder null: none)
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

bool EncodePart(const TempDir& dir, const Part& part, const std::string& name, Bytes* out) {
  const std::string wav = dir.File(name + ".wav"), mp3 = dir.File(name + ".mp3");
  WriteWav(wav, MakeSignal(part.signal, part.channels, part.rate, part.seconds), part.channels, part.rate);
  char command[512];
  std::snprintf(command, sizeof command, part.encoder, wav.c_str(), mp3.c_str());
  if (!RunCommand(command)) return false;
  const Bytes bytes = ReadFile(mp3);
  out->insert(out->end(), bytes.begin(), bytes.end());
  return true;
}

// Everything a play on channel 0 delivers, asked for in pieces of `piece` bytes from position 0
// until the callback reports the end. The last piece holds silence after the sound's end, so only
// pieces of one sample frame give the exact length.
Bytes Deliver(sndMp3Source* source, std::uint32_t piece) {
  Bytes out;
  std::vector<std::uint8_t> buffer(piece);
  std::uint32_t position = 0;
  for (;;) {
    const std::uint32_t next = snd_Mp3FillCallback(source, buffer.data(), position, piece, 0);
    if (next >= chan_OPEN_LENGTH && piece == 2 * static_cast<std::uint32_t>(source->format.channels)) break;
    out.insert(out.end(), buffer.begin(), buffer.end());
    if (next >= chan_OPEN_LENGTH) break;
    EXPECT_EQ(next, position + piece);
    position = next;
  }
  return out;
}

class Mp3Source : public testing::TestWithParam<SourceCase> {};

TEST_P(Mp3Source, DeliversWhatTheReferenceDecodes) {
  const SourceCase& c = GetParam();
  TempDir dir;
  Bytes file;
  ASSERT_TRUE(EncodePart(dir, c.first, "first", &file));
  if (c.joined.encoder) {
    ASSERT_TRUE(EncodePart(dir, c.joined, "joined", &file));
  }
  const std::string path = dir.File("sound.mp3");
  WriteFile(path, file);

  sndMp3Source* source = nullptr;
  ASSERT_EQ(sup_Catch([&] { source = snd_Mp3FromImage(file.data(), static_cast<std::uint32_t>(file.size()), nullptr); }),
            0);
  ASSERT_NE(source, nullptr);
  const int channels = source->format.channels;
  const Bytes exact = Deliver(source, 2 * static_cast<std::uint32_t>(channels));
  const Bytes refills = Deliver(source, snd_STREAM_BUFFER_BYTES / 2);
  const std::uint32_t rate = source->format.rate;
  snd_CloseMp3(source);

  // The sound is laid out as it was opened: a joined file of another channel count is converted.
  const Reference ref = DecodeReference(path, {c.joined.encoder ? channels : 0});
  ASSERT_TRUE(ref.ok);
  EXPECT_EQ(channels, ref.channels);
  EXPECT_EQ(rate, static_cast<std::uint32_t>(ref.rate));
  const std::vector<int16_t> pcm = AsS16(exact);
  EXPECT_EQ(pcm.size(), ref.samples.size()) << "samples delivered, all channels";
  const ErrorStats e = Compare(pcm, ref.samples);
  std::printf("| %s | %u Hz x %d | %zu | %.2e | %.2e | %zu |\n", c.name, rate, channels, e.compared, e.rms, e.max,
              e.beyondOneLsb);
  EXPECT_LE(e.rms, kMaxRms);
  EXPECT_LE(e.max, kMaxError);
  EXPECT_EQ(e.beyondOneLsb, 0u);

  // Refills of half a streaming buffer deliver the same sound, then silence.
  ASSERT_GE(refills.size(), exact.size());
  EXPECT_TRUE(std::equal(exact.begin(), exact.end(), refills.begin()));
  EXPECT_TRUE(std::all_of(refills.begin() + static_cast<std::ptrdiff_t>(exact.size()), refills.end(),
                          [](std::uint8_t b) { return b == 0; }));
}

#define LAME "lame --quiet "
const SourceCase kCases[] = {
    {"cbr_info_frame", {Signal::Music, 2, 44100, 1.0, LAME "-b 128 %s %s"}},
    {"vbr_xing_frame_large_id3v2",
     {Signal::Music, 2, 44100, 1.0, LAME "-V 2 --tt Title --ta Artist --id3v2-only --pad-id3v2-size 20000 %s %s"}},
    {"mono_vbr_xing_frame", {Signal::Sweep, 1, 44100, 0.7, LAME "-V 4 -m m %s %s"}},
    {"lsf_mono_info_frame", {Signal::Music, 1, 44100, 0.7, LAME "-b 64 -m m --resample 22.05 %s %s"}},
    {"lsf_stereo_info_frame", {Signal::Noise, 2, 44100, 0.7, LAME "-b 64 --resample 22.05 %s %s"}},
    {"mono_32k", {Signal::Music, 1, 44100, 1.0, LAME "-b 32 -m m %s %s"}},
    {"rate_48k_320k", {Signal::Noise, 2, 48000, 0.7, LAME "-b 320 %s %s"}},
    {"no_tag_frame", {Signal::Sweep, 2, 44100, 0.7, LAME "-t -b 96 %s %s"}},
    {"mono_joined_to_stereo",
     {Signal::Music, 1, 44100, 0.7, LAME "-b 64 -m m --resample 44.1 %s %s"},
     {Signal::Music, 2, 44100, 0.7, LAME "-b 128 %s %s"}},
    {"stereo_joined_to_mono",
     {Signal::Transients, 2, 44100, 0.7, LAME "-b 128 %s %s"},
     {Signal::Music, 1, 44100, 0.7, LAME "-b 64 -m m --resample 44.1 %s %s"}},
};
INSTANTIATE_TEST_SUITE_P(Lame, Mp3Source, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SourceCase>& p) { return std::string(p.param.name); });

}  // namespace
