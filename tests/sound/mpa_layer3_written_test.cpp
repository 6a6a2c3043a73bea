// Layer III frames from the test's own writer (every Huffman table, mixed blocks, intensity and M/S
// stereo, scale factor reuse, both scale factor forms) against libmpg123 decoding the same bytes.
#include <gtest/gtest.h>

#include "sound/mpa_test_util.h"
#include "sound/mpa_writer.h"

namespace {

using namespace mpatest;

struct WrittenCase {
  const char* name;
  bool lsf;
  int mode, extension, channels;
  int blockKinds;   // bit 0 long, 1 start/stop, 2 short, 3 mixed
};

class WrittenLayer3 : public testing::TestWithParam<WrittenCase> {};

std::string CaseName(const testing::TestParamInfo<WrittenCase>& p) { return p.param.name; }

// A frame of random granules obeying the case; intensity frames keep channel 1 non-zero below a
// cut band (the same in every short window) and zero above it.
L3Frame RandomFrame(std::mt19937& rng, const WrittenCase& c, int extentLimit) {
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  L3Frame f;
  f.lsf = c.lsf;
  f.rateIndex = 0;
  f.bitrateIndex = 14;
  f.mode = c.mode;
  f.extension = c.extension;
  f.channels = c.channels;
  const bool intensity = c.mode == 1 && (c.extension & 1);
  const mpa::BandRow& row = mpa::kBands[L3BandRow(c.lsf, 1, 0)];
  const int granules = c.lsf ? 1 : 2;
  for (int gr = 0; gr < granules; ++gr) {
    int kinds[4], n = 0;
    for (int k = 0; k < 4; ++k)
      if (c.blockKinds >> k & 1) kinds[n++] = k;
    const int kind = kinds[pick(n)];
    for (int ch = 0; ch < c.channels; ++ch) {
      L3Granule& g = f.granule[gr][ch];
      g.blockType = kind == 0 ? 0 : kind == 1 ? (pick(2) ? 1 : 3) : 2;
      g.mixed = kind == 3;
      const bool isChannel = intensity && ch == 1;
      int extent = 2 * (extentLimit / 4 + pick(extentLimit / 4));
      int cutBand = 0;
      if (isChannel) {
        if (g.blockType == 2) {
          cutBand = 2 + pick(6);
          extent = 3 * row.shortBounds[cutBand + 1];
        } else {
          cutBand = 3 + pick(12);
          extent = row.longBounds[cutBand + 1];
        }
        extent &= ~3;
      }
      FillGranule(rng, g, c.lsf, isChannel, extent, row.longBounds);
      if (isChannel) {
        for (int& t : g.table)
          if (t == 0) t = 1;
        // A non-zero value in the cut band of every window (or in the band itself) and in band 0.
        if (g.blockType == 2) {
          const int start = row.shortBounds[cutBand], width = row.shortBounds[cutBand + 1] - start;
          for (int w = 0; w < 3; ++w) g.values[3 * start + w * width] = 1;
        } else {
          g.values[row.longBounds[cutBand]] = 1;
        }
        g.values[0] = 1;
      }
    }
    if (!c.lsf && gr == 1)
      for (int ch = 0; ch < c.channels; ++ch)
        if (f.granule[0][ch].blockType != 2 && f.granule[1][ch].blockType != 2) {
          f.scfsi[ch] = pick(16);
          // Reused scale factors are those of granule 0.
          const int start[5] = {0, 6, 11, 16, 21};
          for (int k = 0; k < 4; ++k)
            if ((f.scfsi[ch] >> (3 - k)) & 1) {
              for (int b = start[k]; b < start[k + 1]; ++b)
                f.granule[1][ch].sf[b] = f.granule[0][ch].sf[b];
            }
        }
  }
  return f;
}

TEST_P(WrittenLayer3, MatchesReferenceDecoder) {
  const WrittenCase& c = GetParam();
  std::mt19937 rng(1234);
  Bytes stream;
  int frames = 0;
  for (int attempt = 0; frames < 24 && attempt < 400; ++attempt) {
    const int limit = c.lsf ? 480 : 400;
    const Bytes frame = WriteL3Frame(RandomFrame(rng, c, limit - 40 * (attempt % 8)));
    if (frame.empty()) continue;   // did not fit: try again with less content
    stream.insert(stream.end(), frame.begin(), frame.end());
    ++frames;
  }
  ASSERT_EQ(frames, 24);
  const Comparison cmp = CompareWithReference(stream);
  ASSERT_TRUE(cmp.ours.ok);
  ASSERT_TRUE(cmp.ref.ok);
  EXPECT_EQ(cmp.ours.frames, 24);
  EXPECT_EQ(cmp.ours.pcm.size() / 2, cmp.ref.samples.size());
  const ErrorStats& e = cmp.error;
  PrintAccuracy(c.name, cmp.ours, e);
  EXPECT_LE(e.rms, kMaxRms);
  EXPECT_LE(e.max, kMaxError);
}

const WrittenCase kCases[] = {
    {"w_mpeg1_stereo_all_blocks", false, 0, 0, 2, 15},
    {"w_mpeg1_mono_mixed", false, 3, 0, 1, 9},
    {"w_mpeg1_ms_short", false, 1, 2, 2, 5},
    {"w_mpeg1_intensity_long", false, 1, 1, 2, 3},
    {"w_mpeg1_intensity_ms_short", false, 1, 3, 2, 4},
    {"w_lsf_stereo_all_blocks", true, 0, 0, 2, 15},
    {"w_lsf_ms_mixed", true, 1, 2, 2, 9},
    {"w_lsf_intensity_long", true, 1, 1, 2, 3},
    {"w_lsf_intensity_ms_short", true, 1, 3, 2, 4},
};
INSTANTIATE_TEST_SUITE_P(Layer3, WrittenLayer3, testing::ValuesIn(kCases), CaseName);

// A short block's lines arrive window after window, so the top lines of its third window come
// last in the granule. Every window keeps the lines a long block keeps: all but those of subband
// 31, which is never synthesised (zeroed in the reference too). Single-channel short blocks with
// loud lines at the top of the third window, at 22.05 kHz (MPEG-2) and 8 kHz (MPEG-2.5).
TEST(MpaShortBlocks, EveryWindowKeepsTheLinesOfALongBlock) {
  struct Case {
    const char* name;
    int sync, rateIndex;
  } cases[] = {{"w_lsf_22050_short_top", 1, 0}, {"w_mpeg25_8000_short_top", 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(99);
    const mpa::BandRow& row = mpa::kBands[L3BandRow(true, c.sync, c.rateIndex)];
    const int top = row.shortBounds[12], width = row.shortBounds[13] - top;
    Bytes stream;
    int frames = 0;
    for (int attempt = 0; frames < 24 && attempt < 400; ++attempt) {
      L3Frame f;
      f.lsf = true;
      f.sync = c.sync;
      f.rateIndex = c.rateIndex;
      f.mode = 3;
      f.channels = 1;
      L3Granule& g = f.granule[0][0];
      g.blockType = 2;
      FillGranule(rng, g, true, false, 576, row.longBounds);
      // Every line a pair of the big values, the second region's table wide enough for loud ones.
      g.table[1] = 24;
      g.bigValues = 288;
      g.count1End = 576;
      g.subblockGain[2] = 0;
      for (int i = 0; i < width; ++i) g.values[3 * top + 2 * width + i] = (rng() % 2 ? 1 : -1) * int(12 + rng() % 18);
      const Bytes frame = WriteL3Frame(f);
      if (frame.empty()) continue;   // did not fit: try other content
      stream.insert(stream.end(), frame.begin(), frame.end());
      ++frames;
    }
    ASSERT_EQ(frames, 24);
    const Comparison cmp = CompareWithReference(stream, {.topSubbandZeroed = true});
    ASSERT_TRUE(cmp.ours.ok);
    ASSERT_TRUE(cmp.ref.ok);
    EXPECT_EQ(cmp.ours.pcm.size() / 2, cmp.ref.samples.size());
    PrintAccuracy(c.name, cmp.ours, cmp.error);
    EXPECT_LE(cmp.error.rms, kMaxRms);
    EXPECT_LE(cmp.error.max, kMaxError);
  }
}

}  // namespace

namespace {

// MPEG-2 intensity stereo at the illegal position of each partition (2^L - 1, L its scale factor
// length) leaves the left channel as decoded and the right silent; at position 0 both are equal.
// Channel 1 is all zero, so the intensity region starts at band 1.
TEST(MpaIntensityLsf, IllegalPositionLeavesLeftAndSilencesRight) {
  std::mt19937 rng(5);
  const mpa::BandRow& row = mpa::kBands[0];
  Bytes intensity, legal, plain;
  for (int frame = 0; frame < 6; ++frame) {
    L3Frame f;
    f.lsf = true;
    f.mode = 1;
    f.extension = 1;
    FillGranule(rng, f.granule[0][0], true, false, 400, row.longBounds);
    // Band 0 lies below the intensity region (channel 1 is all zero): left empty there.
    for (int i = 0; i < row.longBounds[1]; ++i) f.granule[0][0].values[i] = 0;
    L3Granule& g = f.granule[0][1];
    g.scalefacCompress = 2 * (36 * 2 + 6 * 3 + 2);   // row 3: lengths 2, 3, 2
    const int lengths[3] = {2, 3, 2}, counts[3] = {7, 7, 7};
    for (int p = 0, b = 0; p < 3; ++p)
      for (int i = 0; i < counts[p]; ++i) g.sf[b++] = (1 << lengths[p]) - 1;
    const Bytes a = WriteL3Frame(f);
    for (int b = 0; b < 21; ++b) g.sf[b] = 0;
    const Bytes c = WriteL3Frame(f);
    f.extension = 0;
    g.scalefacCompress = 0;
    const Bytes p = WriteL3Frame(f);
    ASSERT_FALSE(a.empty() || c.empty() || p.empty());
    intensity.insert(intensity.end(), a.begin(), a.end());
    legal.insert(legal.end(), c.begin(), c.end());
    plain.insert(plain.end(), p.begin(), p.end());
  }
  const auto is = AsS16(Decode(intensity).pcm), zero = AsS16(Decode(legal).pcm), stereo = AsS16(Decode(plain).pcm);
  ASSERT_EQ(is.size(), stereo.size());
  ASSERT_EQ(zero.size(), stereo.size());
  int loud = 0;
  for (size_t i = 0; i < is.size(); i += 2) {
    EXPECT_EQ(is[i], stereo[i]) << i;
    EXPECT_EQ(is[i + 1], 0) << i;
    EXPECT_EQ(zero[i + 1], zero[i]) << i;   // position 0: (1, 1)
    loud = std::max(loud, std::abs(int(stereo[i])));
  }
  EXPECT_GT(loud, 100);
}

}  // namespace
