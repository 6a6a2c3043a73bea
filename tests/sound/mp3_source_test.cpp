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
    // Without the bit reservoir: libmpg123 takes the main data of the frames after the damaged one
    // from the bytes of others (Mp3LostFrame checks those frames against the whole stream).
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

// Where a Layer III frame's main data lies, as its side information gives it: main_data_begin, the
// bytes of main data the frame carries, and the bits its granules take (their part2_3 lengths).
struct MainData {
  int begin = 0;
  int bytes = 0;
  int bits = 0;
  std::size_t bigValuesBit = 0;   // where big_values of granule 0, channel 0 is in the file
};

MainData ReadMainData(const Bytes& file, std::size_t at, std::size_t length) {
  mpaHeader h{};
  mpa_ParseHeader(file.data() + at, 4, &h);
  const bool lsf = h.id == 0;
  const int channels = h.mode == 3 ? 1 : 2;
  const int crc = h.protection ? 0 : 2;
  std::size_t bit = (at + 4 + static_cast<std::size_t>(crc)) * 8;
  auto get = [&](int n) {
    int v = 0;
    for (int i = 0; i < n; ++i, ++bit) v = v << 1 | ((file[bit / 8] >> (7 - bit % 8)) & 1);
    return v;
  };
  MainData m;
  m.begin = get(lsf ? 8 : 9);
  get(lsf ? channels : (channels == 1 ? 5 : 3) + 4 * channels);   // private bits and scfsi
  for (int g = 0; g < (lsf ? 1 : 2); ++g)
    for (int ch = 0; ch < channels; ++ch) {
      m.bits += get(12);
      if (g == 0 && ch == 0) m.bigValuesBit = bit;
      get(lsf ? 51 : 47);
    }
  const int side = lsf ? (channels == 1 ? 9 : 17) : (channels == 1 ? 17 : 32);
  m.bytes = static_cast<int>(length) - 4 - crc - side;
  return m;
}

// How a frame in the middle of a Layer III stream is lost.
enum class Loss {
  Junk,             // its bytes overwritten by random bytes
  JunkWithHeader,   // the same, holding a header of the stream that no frame follows
  Refused,          // big_values above 288: the decoder refuses it and it is passed over by its length
  Cut,              // cut out whole
};

struct LostFrameCase {
  const char* name;
  const char* sox;    // the sound sox makes (repeatably), then given to lame
  const char* lame;   // lame's options; its bit reservoir is on
  Loss loss;
};

void PrintTo(const LostFrameCase& c, std::ostream* os) { *os << c.name; }

class Mp3LostFrame : public testing::TestWithParam<LostFrameCase> {};

// The frames after a lost one take their main data from the bytes of the frames before them. Those
// whose main data begins before the frames after the loss are silent (they would be heard from
// bytes of other frames); the next two granules fill the filter memories again; from then on
// every frame is the one the whole stream gives. No frame after the loss is louder than the whole
// stream. A frame cut out whole leaves no trace but in the main data: it shows where the frame
// after it would begin among the main data of the frame before the cut, and such a frame is cut.
TEST_P(Mp3LostFrame, FramesAfterItAreSilentOrAsInTheWholeStream) {
  const LostFrameCase& c = GetParam();
  if (!RunCommand("lame --version") || !RunCommand("sox --version")) GTEST_SKIP() << "lame or sox missing";
  TempDir dir;
  const std::string wav = dir.File("in.wav"), mp3 = dir.File("in.mp3");
  ASSERT_TRUE(RunCommand("sox -R -n -r 44100 -b 16 -c 2 " + wav + " " + c.sox));
  ASSERT_TRUE(RunCommand(std::string("lame --quiet ") + c.lame + " " + wav + " " + mp3));
  const Bytes whole = ReadFile(mp3);
  const std::vector<size_t> starts = FrameStarts(whole);
  ASSERT_GT(starts.size(), 40u);
  auto length = [&](size_t k) { return (k + 1 < starts.size() ? starts[k + 1] : whole.size()) - starts[k]; };
  auto mainData = [&](size_t k) { return ReadMainData(whole, starts[k], length(k)); };

  size_t lost = starts.size() / 2;
  if (c.loss == Loss::Cut) {
    for (; lost + 8 < starts.size(); ++lost) {
      const MainData before = mainData(lost - 1);
      const int unused = before.bytes + before.begin - (before.bits + 7) / 8;   // what it leaves to the next
      if (mainData(lost + 1).begin > unused) break;
    }
    ASSERT_LT(lost + 8, starts.size()) << "no frame whose cut shows";
  }
  Bytes damaged = whole;
  const auto at = damaged.begin() + long(starts[lost]);
  switch (c.loss) {
    case Loss::Junk:
    case Loss::JunkWithHeader: {
      Bytes junk = Junk(length(lost), 11);
      if (c.loss == Loss::JunkWithHeader) std::copy(at, at + 4, junk.begin() + long(junk.size() / 3));
      std::copy(junk.begin(), junk.end(), at);
      break;
    }
    case Loss::Refused:
      for (size_t bit = mainData(lost).bigValuesBit, n = 0; n < 9; ++bit, ++n)
        damaged[bit / 8] |= std::uint8_t(0x80 >> (bit % 8));
      break;
    case Loss::Cut: damaged.erase(at, at + long(length(lost))); break;
  }

  std::vector<int16_t> pcm[2];
  int channels = 0;
  for (int k = 0; k < 2; ++k) {
    sndMp3Source* source = Open(k ? damaged : whole);
    ASSERT_NE(source, nullptr);
    channels = source->format.channels;
    pcm[k] = AsS16(Deliver(source, 2 * static_cast<std::uint32_t>(channels)));
    snd_CloseMp3(source);
  }
  const std::vector<int16_t>& expected = pcm[0];
  const std::vector<int16_t>& heard = pcm[1];
  mpaHeader h{};
  mpa_ParseHeader(whole.data() + starts[lost], 4, &h);
  const size_t granules = h.id ? 2 : 1;
  const size_t frame = 576 * granules * size_t(channels);
  ASSERT_EQ(heard.size() + frame, expected.size()) << "the lost frame's samples are not heard";
  const size_t tagFrames = starts.size() - expected.size() / frame;
  const size_t gap = (lost - tagFrames) * frame;
  EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + long(gap), expected.begin())) << "before the loss";

  // The frames after the loss whose main data begins before them.
  size_t silent = 0;
  int after = 0;
  for (size_t k = lost + 1; k < lost + 6; ++k) {
    const MainData m = mainData(k);
    if (m.begin > after) silent = k - lost;
    after += m.bytes;
  }
  EXPECT_GT(silent, 0u) << "the frame after the loss takes main data from before it";
  const size_t settle = 2 / granules;   // frames of two granules
  int peak = 0;
  for (const int16_t v : expected) peak = std::max(peak, std::abs(int{v}));
  for (size_t f = 1; gap + f * frame <= heard.size(); ++f) {
    const auto got = heard.begin() + long(gap + (f - 1) * frame);
    const auto want = expected.begin() + long(gap + f * frame);
    int loudest = 0;
    for (auto v = got; v != got + long(frame); ++v) loudest = std::max(loudest, std::abs(int{*v}));
    EXPECT_LE(loudest, peak) << "frame " << f << " after the loss";
    if (f <= silent) {
      EXPECT_EQ(loudest, 0) << "frame " << f << " after the loss";
    }
    if (f > silent + settle) {
      EXPECT_TRUE(std::equal(got, got + long(frame), want)) << "frame " << f << " after the loss";
    }
  }
  std::printf("| %s | frame %zu lost | %zu silent | peak %d |\n", c.name, lost, silent, peak);
}

// A looping sound starts each pass as it started the first: the main data of the pass's end is not
// taken for the main data that the first frame of a file cut out of a longer stream refers to.
TEST(Mp3SourceLoop, EachPassOfAStreamCutOutOfAnotherPlaysAlike) {
  if (!RunCommand("lame --version") || !RunCommand("sox --version")) GTEST_SKIP() << "lame or sox missing";
  TempDir dir;
  const std::string wav = dir.File("in.wav"), mp3 = dir.File("in.mp3");
  ASSERT_TRUE(RunCommand("sox -R -n -r 44100 -b 16 -c 2 " + wav + " synth 1.0 sine 440 vol 0.05 dither -s"));
  ASSERT_TRUE(RunCommand("lame --quiet -b 128 " + wav + " " + mp3));
  const Bytes whole = ReadFile(mp3);
  const std::vector<size_t> starts = FrameStarts(whole);
  ASSERT_GT(starts.size(), 20u);
  size_t first = starts.size() / 2;
  while (first + 4 < starts.size() && ReadMainData(whole, starts[first], starts[first + 1] - starts[first]).begin == 0)
    ++first;
  ASSERT_LT(first + 4, starts.size()) << "no frame that takes main data from the frames before it";
  const Bytes file(whole.begin() + long(starts[first]), whole.end());

  sndMp3Source* source = Open(file);
  ASSERT_NE(source, nullptr);
  const std::uint32_t step = 2 * source->format.channels;
  const Bytes pass = Deliver(source, step);
  ASSERT_GT(pass.size(), 1152u * step);
  EXPECT_TRUE(std::all_of(pass.begin(), pass.begin() + 1152 * step, [](std::uint8_t b) { return b == 0; }))
      << "the first frame, whose main data is not in the file, is silent";
  const std::uint32_t flags = chan_Slots[0].flags;
  chan_Slots[0].flags |= chan_LOOP;
  Bytes passes;
  std::vector<std::uint8_t> piece(step);
  for (std::uint32_t position = 0; passes.size() < 3 * pass.size();) {
    position = snd_Mp3FillCallback(source, piece.data(), position, step, 0);
    ASSERT_LT(position, chan_OPEN_LENGTH);
    passes.insert(passes.end(), piece.begin(), piece.end());
  }
  chan_Slots[0].flags = flags;
  snd_CloseMp3(source);
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(std::equal(pass.begin(), pass.end(), passes.begin() + long(k * pass.size()))) << "pass " << k;
}

const LostFrameCase kLostFrameCases[] = {
    {"tone_junk", "synth 2.0 sine 440 vol 0.034", "-b 128", Loss::Junk},
    {"tone_cut", "synth 2.0 sine 440 vol 0.034", "-b 128", Loss::Cut},
    {"dithered_junk_with_header", "synth 2.0 sine 440 vol 0.05 dither -s", "-b 128", Loss::JunkWithHeader},
    {"dithered_refused", "synth 2.0 sine 440 vol 0.05 dither -s", "-b 128", Loss::Refused},
    {"dithered_cut", "synth 2.0 sine 440 vol 0.05 dither -s", "-b 128", Loss::Cut},
    {"noise_mono_junk", "synth 2.0 pinknoise vol 0.2", "-b 64 -m m", Loss::Junk},
    {"lsf_junk", "synth 2.0 sine 440 vol 0.05 dither -s", "-b 48 --resample 22.05", Loss::Junk},
    {"lsf_refused", "synth 2.0 pinknoise vol 0.2", "-b 48 --resample 22.05", Loss::Refused},
};
INSTANTIATE_TEST_SUITE_P(Lame, Mp3LostFrame, testing::ValuesIn(kLostFrameCases),
                         [](const testing::TestParamInfo<LostFrameCase>& p) { return std::string(p.param.name); });

}  // namespace
