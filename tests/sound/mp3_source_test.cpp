// The MP3 source on files made by lame and twolame: what its fill callback delivers, from the first
// frame to the last, against libmpg123 decoding the same file without gapless trimming (which skips
// the encoder's tag frame), in count and in value. Files are also joined, cut, led by bytes that
// are not audio and damaged, as captured or edited streams are.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "engine/sound/snd_streams.h"
#include "sound/mpa_test_util.h"
#include "sound/mpa_writer.h"
#include "support/errors.h"

namespace {

using namespace mpatest;

// One file given to an encoder. The input is our test signal, or what sox makes (with its
// arguments after the output file).
struct Part {
  Signal signal;
  int channels;
  int rate;
  double seconds;
  const char* encoder = nullptr;   // command with %s for input and output
  const char* sox = nullptr;       // e.g. "synth 0.7 sine 300-3000": sox makes the input instead
};

// Bytes before the first file, as a cut or captured stream may begin.
enum class Lead {
  None,
  FalseHeader,   // 300 random bytes holding the header FF FB 90 64, which no frame follows
  HalfFrame,     // the second half of a frame of the joined part's file (which is then not joined)
};

struct SourceCase {
  const char* name;
  Part first;
  Part joined = {};   // a second file appended to the first (encoder null: none)
  Lead lead = Lead::None;
  bool damaged = false;      // a frame in the middle of the first file overwritten by random bytes
  bool endsAtJoin = false;   // the joined file is of another rate: the sound is the first file alone
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

bool EncodePart(const TempDir& dir, const Part& part, const std::string& name, Bytes* out) {
  const std::string wav = dir.File(name + ".wav"), mp3 = dir.File(name + ".mp3");
  if (part.sox) {
    const std::string make = "sox -n -r " + std::to_string(part.rate) + " -b 16 -c " + std::to_string(part.channels) +
                             " " + wav + " " + part.sox;
    if (!RunCommand(make)) return false;
  } else {
    WriteWav(wav, MakeSignal(part.signal, part.channels, part.rate, part.seconds), part.channels, part.rate);
  }
  char command[512];
  std::snprintf(command, sizeof command, part.encoder, wav.c_str(), mp3.c_str());
  if (!RunCommand(command)) return false;
  const Bytes bytes = ReadFile(mp3);
  out->insert(out->end(), bytes.begin(), bytes.end());
  return !bytes.empty();
}

// Where the frames of a clean encoder's file begin, each header's length followed from the first.
std::vector<size_t> FrameStarts(const Bytes& file) {
  std::vector<size_t> starts;
  for (size_t at = 0; at + 4 <= file.size();) {
    mpaHeader h{};
    const int length = mpa_ParseHeader(file.data() + at, 4, &h);
    if (length <= 0) break;
    starts.push_back(at);
    at += size_t(length) + size_t(h.padding) * (h.layer == 3 ? 4 : 1);
  }
  return starts;
}

// Random bytes with no header candidate (no 0xFF) except the ones placed in them.
Bytes Junk(size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes junk(size);
  for (std::uint8_t& b : junk) b = std::uint8_t(rng() % 255);
  return junk;
}

// The source over the bytes of a file (which the caller keeps); null when the open fails.
sndMp3Source* Open(const Bytes& file) {
  sndMp3Source* source = nullptr;
  if (sup_Catch([&] { source = snd_Mp3FromImage(file.data(), static_cast<std::uint32_t>(file.size()), nullptr); }))
    sup_ClearError();
  return source;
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
  Bytes first, joined;
  ASSERT_TRUE(EncodePart(dir, c.first, "first", &first));
  if (c.joined.encoder) {
    ASSERT_TRUE(EncodePart(dir, c.joined, "joined", &joined));
  }
  // A damaged frame: random bytes in its place, holding a header of the stream that no frame
  // follows. Such a header is passed over as any other bytes that are not a frame.
  Bytes damage;
  std::size_t damageAt = 0;
  if (c.damaged) {
    const std::vector<size_t> starts = FrameStarts(first);
    ASSERT_GT(starts.size(), 8u);
    damageAt = starts[starts.size() / 2];
    damage = Junk(starts[starts.size() / 2 + 1] - damageAt, 11);
    Bytes damaged = damage;
    const auto header = first.begin() + long(damageAt);
    std::copy(header, header + 4, damaged.begin() + long(damage.size() / 3));
    std::copy(damaged.begin(), damaged.end(), first.begin() + long(damageAt));
  }
  Bytes file;
  switch (c.lead) {
    case Lead::None: break;
    case Lead::FalseHeader: {
      file = Junk(300, 5);
      const std::uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x64};
      std::copy(header, header + 4, file.begin() + 120);
      break;
    }
    case Lead::HalfFrame: {
      // Of the first frame whose second half holds a header candidate.
      const std::vector<size_t> starts = FrameStarts(joined);
      Bytes half;
      for (size_t k = 1; k + 1 < starts.size() && half.empty(); ++k) {
        const size_t middle = (starts[k] + starts[k + 1]) / 2;
        mpaHeader h{};
        int bitrate = 0, offset = 0;
        if (mpa_FindHeader(joined.data() + middle, starts[k + 1] - middle, &h, &bitrate, &offset) > 0)
          half.assign(joined.begin() + long(middle), joined.begin() + long(starts[k + 1]));
      }
      ASSERT_FALSE(half.empty());
      file = half;
      joined.clear();
      break;
    }
  }
  damageAt += file.size();
  file.insert(file.end(), first.begin(), first.end());
  file.insert(file.end(), joined.begin(), joined.end());

  // What libmpg123 is given: the file the source plays; the first file alone when the sound ends
  // at the join; the damaged frame without its false header, which libmpg123, having lost the
  // frames, may take for one.
  Bytes heard = c.endsAtJoin ? first : file;
  if (c.damaged) std::copy(damage.begin(), damage.end(), heard.begin() + long(damageAt));
  const std::string path = dir.File("sound.mp3"), heardPath = dir.File("heard.mp3");
  WriteFile(path, file);
  WriteFile(heardPath, heard);

  sndMp3Source* source = Open(file);
  ASSERT_NE(source, nullptr);
  const int channels = source->format.channels;
  const Bytes exact = Deliver(source, 2 * static_cast<std::uint32_t>(channels));
  const Bytes refills = Deliver(source, snd_STREAM_BUFFER_BYTES / 2);
  const std::uint32_t rate = source->format.rate;
  snd_CloseMp3(source);

  // The sound is laid out as it was opened: a joined file of another channel count is converted.
  const Reference ref = DecodeReference(heardPath, {joined.empty() ? 0 : channels});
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
#define TWOLAME "twolame --quiet "
std::string CaseName(const testing::TestParamInfo<SourceCase>& p) { return p.param.name; }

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
    {"id3v1_tag_at_the_end", {Signal::Music, 2, 44100, 0.7, LAME "-b 128 --id3v1-only --tt Title --ta Artist %s %s"}},
    {"mono_joined_to_stereo",
     {Signal::Music, 1, 44100, 0.7, LAME "-b 64 -m m --resample 44.1 %s %s"},
     {Signal::Music, 2, 44100, 0.7, LAME "-b 128 %s %s"}},
    {"stereo_joined_to_mono",
     {Signal::Transients, 2, 44100, 0.7, LAME "-b 128 %s %s"},
     {Signal::Music, 1, 44100, 0.7, LAME "-b 64 -m m --resample 44.1 %s %s"}},
    // Free format: every frame has the length the first ones show, the last one too.
    {"free_format", {Signal::Music, 2, 44100, 0.7, LAME "--freeformat -b 200 %s %s"}},
    // Frames of another rate end the sound where they begin.
    {"rate_44k_joined_48k",
     {Signal::Music, 2, 44100, 0.7, LAME "-b 128 %s %s"},
     {Signal::Noise, 2, 48000, 0.5, LAME "-b 128 %s %s", "synth 0.5 sine 500 sine 700"},
     Lead::None, false, true},
    // Bytes before the first frame with a header that no frame follows; a damaged frame inside.
    {"false_header_before_the_file",
     {Signal::Music, 2, 44100, 0.7, LAME "-b 128 %s %s"}, {}, Lead::FalseHeader},
    {"half_a_frame_before_the_file",
     {Signal::Sweep, 2, 44100, 0.7, LAME "-b 128 %s %s"},
     {Signal::Noise, 2, 44100, 1.0, LAME "-b 320 %s %s"}, Lead::HalfFrame},
    {"damaged_frame_inside", {Signal::Music, 2, 44100, 0.7, LAME "-b 128 --nores %s %s"}, {}, Lead::None, true},
};
INSTANTIATE_TEST_SUITE_P(Lame, Mp3Source, testing::ValuesIn(kCases), CaseName);

// Layer II: every frame is read with its own length and allocation table, whatever the first
// frame's bitrate and channel count.
const SourceCase kLayer2Cases[] = {
    {"vbr_44k", {Signal::Music, 2, 44100, 1.0, TWOLAME "-v -V 5 %s %s"}},
    {"vbr_22k", {Signal::Noise, 2, 22050, 1.0, TWOLAME "-v -V 5 %s %s", "synth 1.0 sine 300-3000"}},
    {"vbr_mono_32k", {Signal::Sweep, 1, 32000, 0.7, TWOLAME "-v -V 5 -m m %s %s", "synth 0.7 sine 100-9000"}},
    {"192_joined_128",
     {Signal::Music, 2, 44100, 0.7, TWOLAME "-b 192 %s %s"},
     {Signal::Sweep, 2, 44100, 0.7, TWOLAME "-b 128 %s %s"}},
    {"mono_64_joined_stereo_192",
     {Signal::Music, 1, 44100, 0.7, TWOLAME "-b 64 -m m %s %s"},
     {Signal::Noise, 2, 44100, 0.7, TWOLAME "-b 192 %s %s"}},
    {"stereo_256_joined_mono_48",
     {Signal::Noise, 2, 48000, 0.5, TWOLAME "-b 256 %s %s"},
     {Signal::Music, 1, 48000, 0.5, TWOLAME "-b 48 -m m %s %s"}},
    {"lsf_joined_other_bitrate",
     {Signal::Music, 2, 22050, 0.7, TWOLAME "-b 96 %s %s"},
     {Signal::Music, 1, 22050, 0.7, TWOLAME "-b 32 -m m %s %s"}},
    {"rate_44k_joined_48k",
     {Signal::Music, 2, 44100, 0.7, TWOLAME "-b 192 %s %s"},
     {Signal::Noise, 2, 48000, 0.5, TWOLAME "-b 192 %s %s", "synth 0.5 sine 500 sine 700"},
     Lead::None, false, true},
    {"false_header_before_the_file", {Signal::Music, 2, 44100, 0.7, TWOLAME "-b 192 %s %s"}, {}, Lead::FalseHeader},
    {"half_a_frame_before_the_file",
     {Signal::Music, 2, 44100, 0.7, TWOLAME "-b 192 %s %s"},
     {Signal::Noise, 2, 44100, 1.0, LAME "-b 320 %s %s"}, Lead::HalfFrame},
    {"damaged_frame_inside", {Signal::Sweep, 2, 44100, 0.7, TWOLAME "-b 160 %s %s"}, {}, Lead::None, true},
};
INSTANTIATE_TEST_SUITE_P(Twolame, Mp3Source, testing::ValuesIn(kLayer2Cases), CaseName);

// A file of one frame plays: the end of the file confirms its header, and so does an ID3v1 tag
// (written by lame) that ends the file right behind the frame. libmpg123, which does not take a
// lone frame, decodes it followed by a copy of itself (and the tag).
TEST(Mp3SourceShort, AFileOfOneFramePlays) {
  TempDir tagDir;
  Bytes tagged;
  ASSERT_TRUE(EncodePart(tagDir,
                         {Signal::Sweep, 1, 44100, 0.1, "lame --quiet -b 64 --id3v1-only --tt Title --ta Artist %s %s"},
                         "tagged", &tagged));
  ASSERT_GT(tagged.size(), 128u);
  const Bytes id3v1(tagged.end() - 128, tagged.end());
  ASSERT_TRUE(std::equal(id3v1.begin(), id3v1.begin() + 3, "TAG"));
  const struct {
    const char* encoder;
    bool tag;
  } cases[] = {
      {"twolame --quiet -b 192 %s %s", false},
      {"lame --quiet -t -b 128 %s %s", false},
      {"twolame --quiet -b 192 %s %s", true},
      {"lame --quiet -t -b 128 %s %s", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.encoder) + (c.tag ? " + ID3v1 tag" : ""));
    TempDir dir;
    Bytes encoded;
    ASSERT_TRUE(EncodePart(dir, {Signal::Music, 2, 44100, 0.2, c.encoder}, "encoded", &encoded));
    const std::vector<size_t> starts = FrameStarts(encoded);
    ASSERT_GE(starts.size(), 2u);
    const Bytes frame(encoded.begin(), encoded.begin() + long(starts[1]));
    Bytes file = frame, twice = frame;
    twice.insert(twice.end(), frame.begin(), frame.end());
    if (c.tag) {
      file.insert(file.end(), id3v1.begin(), id3v1.end());
      twice.insert(twice.end(), id3v1.begin(), id3v1.end());
    }
    const std::string path = dir.File("twice.mp3");
    WriteFile(path, twice);

    sndMp3Source* source = Open(file);
    ASSERT_NE(source, nullptr);
    const std::vector<int16_t> pcm = AsS16(Deliver(source, 4));
    snd_CloseMp3(source);
    Reference ref = DecodeReference(path);
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(ref.samples.size(), 2 * 2 * 1152u);
    ref.samples.resize(2 * 1152);
    EXPECT_EQ(pcm.size(), ref.samples.size());
    const ErrorStats e = Compare(pcm, ref.samples);
    EXPECT_LE(e.rms, kMaxRms);
    EXPECT_LE(e.max, kMaxError);
    EXPECT_EQ(e.beyondOneLsb, 0u);
  }
}

// A frame that the decoder refuses (a Layer I allocation of 15, which the standard forbids) in the
// middle of a stream is passed over and the sound plays on. libmpg123 writes silence in its place;
// without that frame the two agree.
TEST(Mp3SourceDamage, AFrameTheDecoderRefusesIsPassedOver) {
  for (const int mode : {0, 3}) {
    SCOPED_TRACE(mode == 3 ? "mono" : "stereo");
    Bytes file = Layer1Stream(24, mode, std::uint32_t(5 + mode));
    const std::vector<size_t> starts = FrameStarts(file);
    ASSERT_EQ(starts.size(), 24u);
    const size_t refused = 12;   // a frame without CRC: its first allocation field is at byte 4
    file[starts[refused] + 4] = std::uint8_t(0xF0 | (file[starts[refused] + 4] & 0x0F));
    TempDir dir;
    const std::string path = dir.File("damaged.mp1");
    WriteFile(path, file);

    sndMp3Source* source = Open(file);
    ASSERT_NE(source, nullptr);
    const int channels = source->format.channels;
    const std::vector<int16_t> pcm = AsS16(Deliver(source, 2 * static_cast<std::uint32_t>(channels)));
    snd_CloseMp3(source);

    Reference ref = DecodeReference(path);
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(ref.channels, channels);
    const size_t frame = 384 * size_t(channels);
    ASSERT_EQ(ref.samples.size(), 24 * frame);
    const auto silence = ref.samples.begin() + long(refused * frame);
    EXPECT_TRUE(std::all_of(silence, silence + long(frame), [](float v) { return v == 0.0f; }));
    ref.samples.erase(silence, silence + long(frame));
    EXPECT_EQ(pcm.size(), ref.samples.size());
    const ErrorStats e = Compare(pcm, ref.samples);
    EXPECT_LE(e.rms, kMaxRms);
    EXPECT_LE(e.max, kMaxError);
    EXPECT_EQ(e.beyondOneLsb, 0u);
  }
}

}  // namespace
