// Streams from the test's own writer against libmpg123, and the decoder's behaviour on streams that
// are cut short, damaged or out of range.
#include <gtest/gtest.h>

#include "sound/mpa_test_util.h"
#include "sound/mpa_writer.h"

namespace {

using namespace mpatest;

TEST(MpaLayer1, WrittenStreamsMatchTheReference) {
  for (int mode : {0, 1, 2, 3}) {
    const Comparison c = CompareWithReference(Layer1Stream(40, mode, uint32_t(7 + mode)));
    ASSERT_TRUE(c.ours.ok);
    ASSERT_TRUE(c.ref.ok);
    EXPECT_EQ(c.ours.pcm.size() / 2, c.ref.samples.size());
    const ErrorStats& e = c.error;
    PrintAccuracy(("l1_written_mode" + std::to_string(mode)).c_str(), c.ours, e);
    EXPECT_EQ(c.ours.frames, 40);
    EXPECT_LE(e.rms, kMaxRms) << mode;
    EXPECT_LE(e.max, kMaxError) << mode;
  }
}

TEST(MpaLayer1, ForbiddenAllocationRefusesTheFrame) {
  Bytes stream = Layer1Stream(2, 3, 1);
  stream[4] = uint8_t(0xF0 | (stream[4] & 0x0F));   // first allocation field: 15
  const Decoded d = Decode(stream);
  EXPECT_EQ(d.frames, 0);
}

// Decodes one frame from an exactly-sized heap copy of `length` bytes of it.
mpaResult DecodeOne(mpaState* s, const Bytes& stream, size_t at, size_t length, std::vector<uint8_t>& pcm) {
  auto copy = std::make_unique<uint8_t[]>(length);
  std::copy(stream.begin() + long(at), stream.begin() + long(at + length), copy.get());
  pcm.assign(4608, 0xAA);
  return mpa_DecodeFrame(s, copy.get(), length, pcm.data());
}

std::unique_ptr<mpaState> Start(const Bytes& stream, int* frameLength) {
  mpaHeader h{};
  int bitrate = 0, offset = 0;
  *frameLength = mpa_FindHeader(stream.data(), stream.size(), &h, &bitrate, &offset);
  auto s = std::make_unique<mpaState>();
  s->equalizer = nullptr;
  mpa_InitState(s.get(), 0);
  EXPECT_EQ(mpa_Init(s.get(), &h, *frameLength, 0, 0, 0, 24000), 1);
  return s;
}

Bytes Encoded(const char* options, Signal signal = Signal::Music) {
  TempDir dir;
  const std::string wav = dir.File("in.wav"), out = dir.File("out.mpa");
  WriteWav(wav, MakeSignal(signal, 2, 44100, 0.5), 2, 44100);
  EXPECT_TRUE(RunCommand(std::string(options) + " " + wav + " " + out));
  return ReadFile(out);
}

TEST(MpaRobustness, FramesCutShortAreRefusedWithoutReadingPastTheEnd) {
  for (const char* encoder : {"lame --quiet -t -b 128", "twolame --quiet -b 192"}) {
    const Bytes stream = Encoded(encoder);
    int length = 0;
    auto s = Start(stream, &length);
    std::vector<uint8_t> pcm;
    const int padding = (stream[2] >> 1) & 1;
    for (size_t cut : {size_t(0), size_t(3), size_t(4), size_t(20), size_t(length + padding - 1)}) {
      const mpaResult r = DecodeOne(s.get(), stream, 0, cut, pcm);
      EXPECT_EQ(r.consumed, 0) << encoder << " " << cut;
      EXPECT_EQ(r.produced, 0);
      EXPECT_EQ(pcm[0], 0xAA) << "nothing written";
    }
    const mpaResult whole = DecodeOne(s.get(), stream, 0, size_t(length + padding), pcm);
    EXPECT_EQ(whole.consumed, length + padding) << encoder;
  }
}

// Frames whose main data begins in earlier frames, decoded without them: silence of full length.
TEST(MpaRobustness, MissingReservoirBytesGiveOneFrameOfSilence) {
  const Bytes stream = Encoded("lame --quiet -t -b 96", Signal::Noise);
  // Find a frame whose main_data_begin (9 bits after the 4-byte header) is not 0.
  size_t pos = 0;
  int length = 0;
  auto s = Start(stream, &length);
  mpaHeader h{};
  int bitrate = 0, offset = 0;
  size_t found = 0;
  for (int frame = 0; frame < 30 && !found; ++frame) {
    const int n = mpa_ParseHeader(stream.data() + pos, stream.size() - pos, &h) + h.padding;
    if (frame > 0 && ((stream[pos + 4] << 1) | (stream[pos + 5] >> 7)) > 0) found = pos;
    else pos += size_t(n);
  }
  ASSERT_NE(found, 0u);
  ASSERT_GT(mpa_FindHeader(stream.data() + found, stream.size() - found, &h, &bitrate, &offset), 0);
  std::vector<uint8_t> pcm;
  const size_t frameBytes = size_t(mpa_ParseHeader(stream.data() + found, 4, &h) + h.padding);
  const mpaResult r = DecodeOne(s.get(), stream, found, stream.size() - found, pcm);
  EXPECT_EQ(size_t(r.consumed), frameBytes);
  EXPECT_EQ(r.produced, 4608);
  for (int i = 0; i < r.produced; ++i) ASSERT_EQ(pcm[size_t(i)], 0) << i;
  // The next frame finds its main data in the reservoir; it fills the filter memories again and is
  // silent too, of full length.
  const mpaResult next = DecodeOne(s.get(), stream, found + frameBytes, stream.size() - found - frameBytes, pcm);
  EXPECT_EQ(next.produced, 4608);
}

// Free-format frames of 3000 bytes of main data: the third would not fit in the reservoir.
TEST(MpaRobustness, ReservoirNeverOverflows) {
  Bytes stream;
  for (int f = 0; f < 8; ++f) {
    BitWriter w;
    PutHeader(w, 1, 1, 1, 0, 0, 0, 3, 0, false);
    w.Put(f ? 511 : 0, 9);   // main_data_begin
    w.PadTo(3000);
    stream.insert(stream.end(), w.Bytes().begin(), w.Bytes().end());
  }
  mpaHeader h{};
  ASSERT_EQ(mpa_ParseHeader(stream.data(), stream.size(), &h), 3000);
  auto s = std::make_unique<mpaState>();
  s->equalizer = nullptr;
  mpa_InitState(s.get(), 0);
  ASSERT_EQ(mpa_Init(s.get(), &h, 3000, 0, 0, 0, 24000), 1);
  std::vector<uint8_t> pcm;
  for (size_t at = 0; at < stream.size(); at += 3000) {
    const mpaResult r = DecodeOne(s.get(), stream, at, stream.size() - at, pcm);
    EXPECT_EQ(r.consumed, 3000);
    EXPECT_EQ(r.produced, 2304);
    EXPECT_LE(s->fill, mpa_RESERVOIR_BYTES);
  }
}

TEST(MpaRobustness, OutOfRangeSideInformationRefusesTheFrame) {
  BitWriter w;
  PutHeader(w, 1, 1, 1, 9, 0, 0, 3, 0, false);
  w.Put(0, 9 + 5 + 4);   // main_data_begin, private bits, scfsi
  w.Put(100, 12);        // part2_3_length
  w.Put(289, 9);         // big_values above 288
  w.PadTo(417);
  Bytes stream = w.Bytes();
  int length = 0;
  auto s = Start(stream, &length);
  std::vector<uint8_t> pcm;
  EXPECT_EQ(DecodeOne(s.get(), stream, 0, stream.size(), pcm).consumed, 0);
  stream[1] = 0xEB;   // 0xFFE sync in an MPEG-1 stream
  EXPECT_EQ(DecodeOne(s.get(), stream, 0, stream.size(), pcm).consumed, 0);
}

// Each frame's own header gives its length and, in Layer II, its allocation table; a frame of
// another version, layer or rate than the stream's is refused, since the stream's tables do not fit it.
TEST(MpaRobustness, FramesAreReadByTheirOwnHeaderWithinTheStream) {
  const Bytes layer2 = Encoded("twolame --quiet -b 192"), layer2Low = Encoded("twolame --quiet -b 64 -m m");
  const Bytes layer3 = Encoded("lame --quiet -t -b 128");
  TempDir dir;
  const std::string wav = dir.File("in.wav"), out48 = dir.File("48.mpa"), out48l3 = dir.File("48l3.mpa");
  ASSERT_TRUE(RunCommand("sox -n -r 48000 -b 16 -c 2 " + wav + " synth 0.2 sine 500 sine 700"));
  ASSERT_TRUE(RunCommand("twolame --quiet -b 192 " + wav + " " + out48));
  ASSERT_TRUE(RunCommand("lame --quiet -t -b 128 " + wav + " " + out48l3));
  const struct {
    const char* name;
    const Bytes& stream;
    Bytes other;
    bool taken;
  } cases[] = {
      {"layer2 of another bitrate and channel count", layer2, layer2Low, true},
      {"layer2 at 48 kHz after 44.1 kHz", layer2, ReadFile(out48), false},
      {"layer3 at 48 kHz after 44.1 kHz", layer3, ReadFile(out48l3), false},
      {"layer3 after layer2", layer2, layer3, false},
      {"layer2 after layer3", layer3, layer2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int length = 0;
    auto s = Start(c.stream, &length);
    std::vector<uint8_t> pcm;
    ASSERT_GT(DecodeOne(s.get(), c.stream, 0, c.stream.size(), pcm).consumed, 0);
    mpaHeader h{};
    const int own = mpa_ParseHeader(c.other.data(), 4, &h) + h.padding;
    const mpaResult r = DecodeOne(s.get(), c.other, 0, c.other.size(), pcm);
    EXPECT_EQ(r.consumed, c.taken ? own : 0);
    EXPECT_EQ(r.produced, c.taken ? 4608 : 0);
  }
}

// Damaged copies of real streams decode without faults (the sanitizer build watches the reads).
TEST(MpaRobustness, DamagedStreamsDecodeSafely) {
  const Bytes sources[] = {Encoded("lame --quiet -t -b 128"), Encoded("lame --quiet -t -b 32 --resample 11.025"),
                           Encoded("twolame --quiet -b 192 -m j"), Layer1Stream(10, 1, 3)};
  std::mt19937 rng(99);
  for (const Bytes& source : sources)
    for (int round = 0; round < 12; ++round) {
      Bytes damaged = source;
      for (int k = 0; k < 40; ++k) damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
      if (round % 3 == 2) damaged.resize(damaged.size() / 2 + rng() % 100);
      const Decoded d = Decode(damaged, int(round % 4));
      EXPECT_TRUE(d.ok || d.frames == 0);
    }
}

}  // namespace
