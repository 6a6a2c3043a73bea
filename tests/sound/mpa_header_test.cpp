// Frame header parsing, the header search, the free-format search and the stream set-up.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/sound/mpa_decoder.h"

namespace {

// A header from its fields: sync kind 1 (0xFFF) or 2 (0xFFE).
std::vector<uint8_t> Header(int sync, int id, int layer, int bitrate, int rate, int padding, int mode,
                            int protection = 1) {
  return {0xFF, uint8_t((sync == 1 ? 0xF0 : 0xE0) | id << 3 | layer << 1 | protection),
          uint8_t(bitrate << 4 | rate << 2 | padding << 1), uint8_t(mode << 6)};
}

// The tag frame an encoder writes first holds "Xing" or "Info" where the side information begins
// (17 or 32 bytes for MPEG-1 one or two channels, 9 or 17 for MPEG-2 and 2.5, after the 4-byte
// header) or "VBRI" 32 bytes after the header; only Layer III frames carry one.
TEST(MpaHeader, TagFramesAreKnownByTheirTagWhereTheStandardPutsIt) {
  struct TagCase {
    int sync, id, layer, mode;
    const char* tag;
    size_t at;
    bool isTag;
  } cases[] = {
      {1, 1, 1, 0, "Info", 36, true},   {1, 1, 1, 1, "Xing", 36, true},  {1, 1, 1, 2, "Xing", 36, true},
      {1, 1, 1, 3, "Xing", 21, true},   {1, 0, 1, 0, "Info", 21, true},  {1, 0, 1, 3, "Info", 13, true},
      {2, 0, 1, 1, "Xing", 21, true},   {2, 0, 1, 3, "Xing", 13, true},  {1, 1, 1, 3, "VBRI", 36, true},
      {1, 0, 1, 0, "VBRI", 36, true},   {1, 1, 1, 0, "Xing", 21, false},  // MPEG-1 stereo: not at 21
      {1, 1, 1, 3, "Info", 36, false},  {1, 0, 1, 3, "Xing", 21, false}, {1, 1, 1, 0, "VBRI", 21, false},
      {1, 1, 2, 0, "Xing", 36, false},  // Layer II
      {1, 1, 1, 0, "XING", 36, false},
  };
  for (const TagCase& c : cases) {
    std::vector<uint8_t> frame = Header(c.sync, c.id, c.layer, 9, 0, 0, c.mode);
    frame.resize(200, 0);
    std::copy(c.tag, c.tag + 4, frame.begin() + std::ptrdiff_t(c.at));
    mpaHeader h{};
    ASSERT_GT(mpa_ParseHeader(frame.data(), frame.size(), &h), 0);
    EXPECT_EQ(mpa_IsTagFrame(frame.data(), frame.size(), &h), c.isTag) << c.tag << " at " << c.at << " mode " << c.mode;
    // A tag cut off by the end of the readable bytes is not one.
    if (c.isTag) {
      EXPECT_FALSE(mpa_IsTagFrame(frame.data(), c.at + 3, &h));
    }
  }
}

struct LengthCase {
  int sync, id, layer, bitrate, rate, padding;
  int length;   // expected result
  int bps;
};

TEST(MpaHeader, FrameLengthsAndBitrates) {
  const LengthCase cases[] = {
      {1, 1, 3, 1, 0, 0, 32, 32000},      // Layer I 32 kbit/s 44.1 kHz: (32*240/882)*4
      {1, 1, 3, 1, 0, 1, 32, 32000},      // padding is not in the result
      {1, 1, 2, 8, 0, 0, 417, 128000},    // Layer II 128 kbit/s 44.1 kHz
      {1, 1, 1, 9, 0, 0, 417, 128000},    // Layer III MPEG-1
      {1, 1, 1, 14, 1, 0, 960, 320000},   // 320 kbit/s 48 kHz
      {1, 0, 1, 8, 0, 0, 208, 64000},     // MPEG-2 22.05 kHz: kbps * 1440 / 441
      {2, 0, 1, 4, 0, 0, 208, 32000},     // MPEG-2.5 11.025 kHz: kbps * 2880 / 441
      {2, 0, 1, 2, 2, 0, 144, 16000},     // MPEG-2.5 8 kHz
      {2, 0, 2, 8, 0, 0, 417, 64000},     // Layer II with 0xFFE: the MPEG-2 length
      {1, 0, 3, 1, 0, 0, 68, 32000},      // Layer I MPEG-2: (32*240/441)*4
      {1, 1, 1, 15, 0, 0, 0, 0},          // bitrate index 15
  };
  for (const LengthCase& c : cases) {
    const auto h = Header(c.sync, c.id, c.layer, c.bitrate, c.rate, c.padding, 0);
    mpaHeader parsed{};
    int bps = -1;
    EXPECT_EQ(mpa_ParseHeaderEx(h.data(), h.size(), &parsed, &bps), c.length) << c.layer << " " << c.bitrate;
    EXPECT_EQ(bps, c.bps);
    EXPECT_EQ(parsed.sync, c.sync);
    EXPECT_EQ(parsed.layer, c.layer);
    EXPECT_EQ(parsed.padding, c.padding);
  }
}

TEST(MpaHeader, InvalidHeaders) {
  mpaHeader h{};
  const uint8_t noSync[] = {0xFF, 0xD3, 0x90, 0x00};
  EXPECT_EQ(mpa_ParseHeader(noSync, 4, &h), 0);
  EXPECT_EQ(h.sync, 0);
  const auto reservedLayer = Header(1, 1, 0, 9, 0, 0, 0);
  EXPECT_EQ(mpa_ParseHeader(reservedLayer.data(), 4, &h), 0);
  const auto reservedRate = Header(1, 1, 1, 9, 3, 0, 0);
  EXPECT_LT(mpa_ParseHeader(reservedRate.data(), 4, &h), 0);
  EXPECT_EQ(mpa_ParseHeader(reservedLayer.data(), 3, &h), 0);   // too short to hold a header
}

TEST(MpaHeader, FindHeaderStopsAtTheEndOfShortInput) {
  // Exactly-sized heap blocks, so that a read past the end is caught by the sanitizer.
  const std::vector<std::vector<uint8_t>> inputs = {{}, {0xFF}, {0x00, 0xFF}, {0x12, 0xFF, 0xFB}, {0xFF, 0xFB, 0x90}};
  for (const auto& in : inputs) {
    auto block = std::make_unique<uint8_t[]>(in.size() + 1);
    std::copy(in.begin(), in.end(), block.get());
    mpaHeader h{};
    int bitrate = 0, offset = -7;
    EXPECT_EQ(mpa_FindHeader(block.get(), in.size(), &h, &bitrate, &offset), 0);
  }
  const uint8_t none[] = {1, 2, 3, 4, 5, 6, 7, 8};
  mpaHeader h{};
  int bitrate = 0, offset = -7;
  EXPECT_EQ(mpa_FindHeader(none, sizeof none, &h, &bitrate, &offset), 0);
  EXPECT_EQ(offset, -7);
  const uint8_t later[] = {0, 0xFF, 0x00, 0xFF, 0xFB, 0x90, 0x00, 0x00};
  EXPECT_EQ(mpa_FindHeader(later, sizeof later, &h, &bitrate, &offset), 417);
  EXPECT_EQ(offset, 3);
}

// A first header counts when what follows its frame confirms it: a header of the same stream, the
// end of the bytes, or an ID3v1 tag (128 bytes beginning with "TAG") that exactly fills the rest.
// The frame and what follows lie in an exactly-sized heap block, so that a read past the end is caught.
TEST(MpaHeader, AFrameIsConfirmedByTheNextHeaderOrTheEndOfTheAudio) {
  auto tag = [](size_t size, const char* magic) {
    std::vector<uint8_t> t(size, 0);
    std::copy(magic, magic + 3, t.begin());
    return t;
  };
  const auto next = Header(1, 1, 1, 11, 0, 1, 3), otherRate = Header(1, 1, 1, 9, 1, 0, 0);
  auto tagThenHeader = tag(128, "TAG");
  tagThenHeader.insert(tagThenHeader.end(), next.begin(), next.end());
  const struct {
    const char* name;
    std::vector<uint8_t> after;
    bool confirmed;
  } cases[] = {
      {"end of the bytes", {}, true},
      {"header of the stream", next, true},
      {"ID3v1 tag", tag(128, "TAG"), true},
      {"ID3v1 tag, then a header", tagThenHeader, false},
      {"tag one byte short", tag(127, "TAG"), false},
      {"tag one byte long", tag(129, "TAG"), false},
      {"128 bytes without TAG", tag(128, "TAX"), false},
      {"header of another rate", otherRate, false},
      {"one byte", {0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = Header(1, 1, 1, 9, 0, 0, 0);
    bytes.resize(417, 0x55);
    bytes.insert(bytes.end(), c.after.begin(), c.after.end());
    auto block = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), block.get());
    mpaHeader h{};
    size_t offset = 99;
    EXPECT_EQ(mpa_FindFrame(block.get(), bytes.size(), 1, nullptr, 0, &h, &offset), c.confirmed ? 417 : 0);
    if (c.confirmed) {
      EXPECT_EQ(offset, 0u);
    }
    // The same rule gives the end of a frame of the stream, by which a refused frame is passed over.
    mpaHeader first{};
    ASSERT_EQ(mpa_ParseHeader(block.get(), 4, &first), 417);
    auto s = std::make_unique<mpaState>();
    s->equalizer = nullptr;
    mpa_InitState(s.get(), 0);
    ASSERT_EQ(mpa_Init(s.get(), &first, 417, 0, 0, 0, 24000), 1);
    EXPECT_EQ(mpa_FrameEnd(s.get(), block.get(), bytes.size(), 0), c.confirmed ? 417u : 0u);
  }
}

// A free-format stream: frames of `length` bytes (plus one with padding) with the given header.
std::vector<uint8_t> FreeFormat(int layer, const std::vector<int>& paddings, int length) {
  std::vector<uint8_t> s;
  const int slot = layer == 3 ? 4 : 1;
  for (int p : paddings) {
    const auto h = Header(1, 1, layer, 0, 0, p, 0);
    s.insert(s.end(), h.begin(), h.end());
    s.resize(s.size() + size_t(length + slot * p - 4), 0x55);
  }
  return s;
}

TEST(MpaHeader, FreeFormatLengthIsConfirmedOverTheExaminedBytes) {
  mpaHeader h{};
  const auto regular = FreeFormat(1, {0, 1, 0, 0, 1, 0, 0}, 300);
  EXPECT_EQ(mpa_ParseHeader(regular.data(), regular.size(), &h), 300);
  const auto padded = FreeFormat(1, {1, 0, 0, 1, 0}, 300);
  EXPECT_EQ(mpa_ParseHeader(padded.data(), padded.size(), &h), 300);
  // Layer I pads by a slot of four bytes.
  const auto layer1 = FreeFormat(3, {1, 0, 1, 0, 0}, 200);
  EXPECT_EQ(mpa_ParseHeader(layer1.data(), layer1.size(), &h), 200);
  // A second frame that does not follow at a constant distance is not recognised.
  std::vector<uint8_t> irregular(5000, 0x55);
  for (int at : {0, 300, 650, 950, 1270, 1600, 1950, 2290, 2620, 2980, 3300, 3650, 4000, 4400, 4700}) {
    const auto header = Header(1, 1, 1, 0, 0, 0, 0);
    std::copy(header.begin(), header.end(), irregular.begin() + at);
  }
  EXPECT_EQ(mpa_ParseHeader(irregular.data(), irregular.size(), &h), 0);
}

struct InitCase {
  int layer, id, rate, bitrate, mode, limitHz, reduction;
  int expected;   // mpa_Init result
  int subbands;   // decoded subbands (Layer III: synthesised)
};

TEST(MpaInit, FrequencyLimitAndRefusals) {
  const InitCase cases[] = {
      {1, 1, 0, 9, 1, 24000, 0, 1, 31},   // 44.1 kHz: 31 subbands, never subband 31
      {1, 0, 2, 4, 1, 24000, 0, 1, 31},   // 16 kHz: the limit is above Nyquist
      {1, 1, 0, 9, 1, 1000, 0, 1, 1},     // (22050 + 64000) / 44100
      {1, 1, 0, 9, 1, 24000, 1, 1, 15},   // half rate
      {1, 1, 0, 9, 1, 24000, 2, 1, 8},    // quarter rate
      {2, 1, 1, 3, 0, 24000, 0, 0, 0},    // Layer II 48 kHz stereo 56 kbit/s: forbidden
      {2, 1, 1, 0, 0, 24000, 0, 1, 27},   // free format at 48 kHz: table B.2a (27 subbands)
      {2, 1, 0, 0, 0, 24000, 0, 1, 30},   // free format at 44.1 kHz: table B.2b
      {2, 1, 0, 14, 3, 24000, 0, 0, 0},   // single channel 384 kbit/s: forbidden
      {1, 1, 3, 9, 1, 24000, 0, 0, 0},    // reserved rate
      {0, 1, 0, 9, 1, 24000, 0, 0, 0},    // reserved layer
  };
  for (const InitCase& c : cases) {
    const auto bytes = Header(1, c.id, c.layer, c.bitrate, c.rate, 0, c.mode);
    mpaHeader h{};
    mpa_ParseHeader(bytes.data(), bytes.size(), &h);
    h.layer = c.layer;
    auto s = std::make_unique<mpaState>();
    s->equalizer = nullptr;
    mpa_InitState(s.get(), 0);
    EXPECT_EQ(mpa_Init(s.get(), &h, 417, c.reduction, 0, 0, c.limitHz), c.expected) << c.layer << " " << c.bitrate;
    if (c.expected && c.layer == 1) {
      EXPECT_EQ(s->synthSubbands, c.subbands);
    }
    if (c.expected && c.layer == 2) {
      EXPECT_EQ(s->decodeLimit, std::min(c.subbands, 31) * (c.mode == 3 ? 1 : 2));
    }
  }
}

TEST(MpaInit, OutputDescription) {
  struct Case {
    int layer, id, mode, flags, reduction;
    mpaInfo info;
  } cases[] = {
      {1, 1, 1, 0, 0, {2, 2304, 44100, 16, 417, 0}},
      {1, 1, 1, 1, 0, {1, 1152, 44100, 16, 417, 0}},   // mixed to mono
      {1, 1, 3, 3, 0, {1, 1152, 44100, 16, 417, 0}},   // single channel ignores the channel flags
      {1, 1, 1, 8, 0, {2, 2304, 44100, 8, 417, 0}},    // 8-bit
      {1, 0, 1, 0, 0, {2, 1152, 22050, 16, 417, 0}},   // MPEG-2 Layer III: 576 samples
      {2, 1, 0, 0, 1, {2, 1152, 22050, 16, 417, 0}},   // Layer II half rate: 576 per channel
      {3, 1, 3, 0, 2, {1, 96, 11025, 16, 417, 0}},     // Layer I quarter rate
  };
  for (const Case& c : cases) {
    const auto bytes = Header(1, c.id, c.layer, 8, 0, 0, c.mode);
    mpaHeader h{};
    mpa_ParseHeader(bytes.data(), bytes.size(), &h);
    auto s = std::make_unique<mpaState>();
    s->equalizer = nullptr;
    mpa_InitState(s.get(), 1);
    ASSERT_NE(s->equalizer, nullptr);
    EXPECT_EQ(s->equalizer->enabled, 0);
    EXPECT_EQ(s->equalizer->gain[31], 1.0f);
    ASSERT_EQ(mpa_Init(s.get(), &h, 417, c.reduction, 0, c.flags, 24000), 1);
    mpaInfo info{};
    mpa_GetInfo(s.get(), &info);
    EXPECT_EQ(info.channels, c.info.channels);
    EXPECT_EQ(info.samplesPerFrame, c.info.samplesPerFrame);
    EXPECT_EQ(info.rate, c.info.rate);
    EXPECT_EQ(info.bits, c.info.bits);
    EXPECT_EQ(info.frameBytes, 417);
    EXPECT_EQ(info.reserved, 0);
    mpa_FreeEqualizer(s.get());
    EXPECT_EQ(s->equalizer, nullptr);
  }
}

}  // namespace
