// The standard's tables kept as data, checked against the properties the standard gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "engine/sound/mpa_tables.h"

namespace {

using namespace mpa;

// The standard's code counts per pair table: values per dimension squared.
const std::map<int, int> kCodeCount = {{1, 4},   {2, 9},   {3, 9},   {5, 16},  {6, 16},
                                       {7, 36},  {8, 36},  {9, 36},  {10, 64}, {11, 64},
                                       {12, 64}, {13, 256}, {15, 256}, {16, 256}, {24, 256}};

// Writes the low length bits of code most significant first, e.g. code 5 with length 4 gives
// "0101", so codes can be compared as prefixes and walked bit by bit.
std::string Bits(uint32_t code, int length) {
  std::string s;
  for (int i = length - 1; i >= 0; --i) s += char('0' + ((code >> i) & 1));
  return s;
}

// Kraft sum in units of 2^-32, and whether some code is a prefix of another.
void CheckCode(const std::vector<std::pair<uint32_t, int>>& codes, const std::string& what) {
  // A code of length L adds 2^(32-L), so a complete prefix code sums to exactly 2^32; lengths up
  // to 19 keep every term a whole number.
  uint64_t kraft = 0;
  std::set<std::string> words;
  for (auto [code, length] : codes) {
    ASSERT_GT(length, 0) << what;
    ASSERT_LE(length, 19) << what;
    // A code wider than its length would lose high bits in Bits and slip past the string checks.
    ASSERT_LT(code, 1u << length) << what;
    kraft += uint64_t(1) << (32 - length);
    words.insert(Bits(code, length));
  }
  EXPECT_EQ(kraft, uint64_t(1) << 32) << what << ": Kraft sum must be exactly 1";
  // The set merges equal strings, so fewer words than codes means two entries share a code word.
  EXPECT_EQ(words.size(), codes.size()) << what << ": duplicate code";
  // Every proper prefix of every word is looked up; none may itself be a word.
  for (const std::string& w : words)
    for (size_t n = 1; n < w.size(); ++n) EXPECT_FALSE(words.count(w.substr(0, n))) << what << ": " << w;
}

TEST(MpaHuffman, CodebooksArePrefixFreeWithKraftSumOneAndTheStandardCounts) {
  // The codebook count must equal the map's size, and each codebook's number must be in the map.
  ASSERT_EQ(std::size(kHuffCodebooks), kCodeCount.size());
  for (const HuffCodebook& book : kHuffCodebooks) {
    ASSERT_TRUE(kCodeCount.count(book.number));
    std::vector<std::pair<uint32_t, int>> codes;
    // Codes are stored row by row at index x * size + y, the order the lookup test also uses.
    for (int i = 0; i < book.size * book.size; ++i) codes.push_back({book.code[i], book.length[i]});
    EXPECT_EQ(int(codes.size()), kCodeCount.at(book.number));
    CheckCode(codes, "table " + std::to_string(book.number));
  }
  std::vector<std::pair<uint32_t, int>> quad;
  for (int i = 0; i < 16; ++i) quad.push_back({kQuadCode[i], kQuadLength[i]});
  CheckCode(quad, "count1 table A");
}

// Walks the lookup structure as the decoder does, over a code given as a bit string.
std::pair<int, int> Lookup(const HuffLookup& h, const std::string& bits, int* consumed) {
  size_t pos = 0;
  // Reads n bits from pos without advancing; bits past the end of the string read as 0.
  auto peek = [&](int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 1 | (pos + size_t(i) < bits.size() && bits[pos + size_t(i)] == '1');
    return v;
  };
  const uint8_t* t = h.data;
  // Each level starts with a 4-byte header whose byte 0 is the number of bits to index by,
  // followed by 4-byte entries; an entry with byte 3 non-zero is a leaf consuming that many bits,
  // otherwise bytes 0 to 2 give the offset to the next level in 4-byte units from this level's
  // start.
  for (int depth = 0; depth < 8; ++depth) {
    const int width = t[0];
    const uint8_t* e = t + 4 + 4 * peek(width);
    if (e[3]) {
      pos += e[3];
      *consumed = int(pos);
      // Leaf byte 0 must count the non-zero values, e.g. (0, 3) gives 1.
      EXPECT_EQ(e[0], (e[1] != 0) + (e[2] != 0));
      return {e[1], e[2]};
    }
    pos += size_t(width);
    t += 4 * (e[0] | e[1] << 8 | e[2] << 16);
  }
  ADD_FAILURE() << "lookup deeper than 8 levels";
  return {-1, -1};
}

TEST(MpaHuffman, LookupDecodesEveryCodeOfEveryTable) {
  const HuffLookup* tables = HuffTables();
  // Numbers 0, 4 and 14 have no codebook and must have kind 0.
  for (int t : {0, 4, 14}) EXPECT_EQ(tables[t].kind, 0);
  const int linbits[16] = {1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
  // Tables 16 to 23 share the data of 16 and tables 24 to 31 that of 24; they differ only in
  // linbits, listed per table.
  for (int t = 16; t < 32; ++t) {
    EXPECT_EQ(tables[t].kind, 3);
    EXPECT_EQ(tables[t].linbits, linbits[t - 16]);
    EXPECT_EQ(tables[t].data, tables[t < 24 ? 16 : 24].data);
  }
  for (const HuffCodebook& book : kHuffCodebooks) {
    const HuffLookup& h = tables[book.number];
    ASSERT_NE(h.data, nullptr);
    for (int x = 0; x < book.size; ++x)
      for (int y = 0; y < book.size; ++y) {
        const int i = x * book.size + y;
        int consumed = 0;
        // Trailing bits after the code must not change the result.
        for (const char* tail : {"", "0000000000000000000", "1111111111111111111"}) {
          const auto xy = Lookup(h, Bits(book.code[i], book.length[i]) + tail, &consumed);
          EXPECT_EQ(xy, std::make_pair(x, y)) << "table " << book.number;
          EXPECT_EQ(consumed, book.length[i]) << "table " << book.number;
        }
      }
  }
  const uint16_t* quad = QuadLookup();
  // The count1 lookup is indexed by 6 bits, so a code of length L fills 2^(6-L) slots, e.g. a
  // 4-bit code fills 4; every slot holds the value in its low 4 bits and the length in its high
  // byte.
  for (int v = 0; v < 16; ++v)
    for (int tail = 0; tail < (1 << (6 - kQuadLength[v])); ++tail) {
      const uint16_t e = quad[kQuadCode[v] << (6 - kQuadLength[v]) | tail];
      EXPECT_EQ(e & 15, v);
      EXPECT_EQ(e >> 8, kQuadLength[v]);
    }
}

TEST(MpaTables, ScaleFactorBandsCoverTheGranule) {
  // Each row splits the 576 lines into 22 increasing, even-width long bands and 13 short bands
  // whose three windows also cover 576.
  for (const BandRow& row : kBands) {
    EXPECT_EQ(row.longBounds[0], 0);
    EXPECT_EQ(row.longBounds[22], 576);
    EXPECT_EQ(row.shortBounds[0], 0);
    EXPECT_EQ(3 * row.shortBounds[13], 576);
    int sum = 0;
    for (int b = 0; b < 22; ++b) {
      EXPECT_LT(row.longBounds[b], row.longBounds[b + 1]);
      EXPECT_EQ((row.longBounds[b + 1] - row.longBounds[b]) % 2, 0);
      sum += row.longBounds[b + 1] - row.longBounds[b];
    }
    EXPECT_EQ(sum, 576);
    for (int b = 0; b < 13; ++b) EXPECT_LT(row.shortBounds[b], row.shortBounds[b + 1]);
  }
  // The mixed block's long part ends where short band 3 starts: 36 lines at every rate but 8 kHz.
  for (int r = 0; r < 8; ++r) {
    const int longBands = r >= 3 && r < 6 ? 8 : 6;
    EXPECT_EQ(kBands[r].longBounds[longBands], 36) << r;
    EXPECT_EQ(3 * kBands[r].shortBounds[3], 36) << r;
  }
}

TEST(MpaTables, SynthesisWindowIsTheSymmetricPrototypeWithAlternatingBlocks) {
  const Derived& t = Tables();
  EXPECT_EQ(kSynthWindow[0], 0);
  EXPECT_EQ(kSynthWindow[256], 75038);   // D[256] = 1.144989014
  // Each derived value is the prototype over 2^16, read mirrored as 512 - i past the middle, and
  // negated in every odd block of 64, e.g. indices 64 to 127.
  for (int i = 1; i < 512; ++i) {
    const float sign = (i / 64) % 2 ? -1.0f : 1.0f;
    EXPECT_EQ(t.window[i], sign * float(kSynthWindow[i <= 256 ? i : 512 - i] / 65536.0));
    const float mirrored = ((512 - i) / 64) % 2 ? -1.0f : 1.0f;
    if (i % 64) {
      EXPECT_EQ(t.window[i] * sign, t.window[512 - i] * mirrored) << i;
    }
  }
  // The prototype is smooth: third differences stay small.
  for (int i = 0; i + 3 <= 256; ++i) {
    // Third difference of the integer prototype, in units of 2^-16, over its first half.
    const int d3 = kSynthWindow[i + 3] - 3 * kSynthWindow[i + 2] + 3 * kSynthWindow[i + 1] - kSynthWindow[i];
    EXPECT_LE(std::abs(d3), 12) << i;
  }
}

TEST(MpaTables, ImdctWindowsAreSymmetricAndPowerComplementary) {
  const Derived& t = Tables();
  // The long window is symmetric and the stop window (3) is the start window (1) reversed.
  for (int i = 0; i < 36; ++i) {
    EXPECT_FLOAT_EQ(t.imdctWindow[0][i], t.imdctWindow[0][35 - i]);
    EXPECT_FLOAT_EQ(t.imdctWindow[3][i], t.imdctWindow[1][35 - i]);
  }
  // Samples i and i + 18 squared sum to 1, so the overlapped halves of two long windows add back
  // to unit power.
  for (int i = 0; i < 18; ++i) {
    const float w0 = t.imdctWindow[0][i], w1 = t.imdctWindow[0][i + 18];
    EXPECT_NEAR(w0 * w0 + w1 * w1, 1.0, 1e-6);
  }
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(t.imdctWindow[1][18 + i], 1.0f);
    EXPECT_FLOAT_EQ(t.imdctWindow[1][30 + i], 0.0f);
  }
  // Each antialias pair cs, ca is a rotation, so cs² + ca² = 1.
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(t.aliasCs[i] * t.aliasCs[i] + t.aliasCa[i] * t.aliasCa[i], 1.0, 1e-6);
}

TEST(MpaTables, RequantisationPowers) {
  const Derived& t = Tables();
  // Entries four apart differ by a factor of two: index 216 is 2^15 and 220 is 2^16.
  EXPECT_FLOAT_EQ(t.gainPow[210 + 6], 32768.0f);
  EXPECT_FLOAT_EQ(t.gainPow[214 + 6], 65536.0f);
  // pow43[v] is v to the power 4/3; 8206 is 15 plus the largest 13-bit linbits value.
  for (int v : {0, 1, 2, 31, 32, 33, 100, 8206}) EXPECT_FLOAT_EQ(t.pow43[v], float(v * std::cbrt(double(v))));
  EXPECT_FLOAT_EQ(t.sfPow[4 + 1][1], 0.25f);   // scale 1, pretab 1, factor 1: 2^-(1+1)
  EXPECT_FLOAT_EQ(t.isPair[0][7][0], 1.0f);
  EXPECT_FLOAT_EQ(t.isPair[0][7][1], 0.0f);
  EXPECT_FLOAT_EQ(t.isPair[1][7][1], 1.0f);
  EXPECT_NEAR(t.isPair[0][3][0], 0.5, 1e-6);   // tan(pi/4) = 1: even split
}

TEST(MpaTables, LayerTwoAllocationTables) {
  // The four group sizes of each allocation table must sum to its subband limit.
  const int sblimit[5] = {27, 30, 8, 12, 30};
  for (int i = 0; i < 5; ++i) {
    const AllocTable& t = kAllocTables[i];
    int sum = 0;
    for (int g = 0; g < 4; ++g) {
      sum += t.groupSize[g];
      if (!t.groupSize[g]) continue;
      EXPECT_EQ(t.classOf[g][0], 0);
      // Allocation codes in a group map to strictly increasing classes, from 0 up to at most 17.
      for (int c = 1; c < (1 << kAllocBits[g]); ++c) {
        EXPECT_GT(t.classOf[g][c], t.classOf[g][c - 1]);
        EXPECT_LE(t.classOf[g][c], 17);
      }
    }
    EXPECT_EQ(sum, sblimit[i]);
  }
  // Classes of 3, 5 or 9 levels pack three samples into one code of ceil(log2(levels³)) bits, e.g.
  // 5 levels gives 7 bits; the others take three codes, e.g. 7 levels gives 3 × 3 = 9 bits.
  for (int c = 1; c < 18; ++c) {
    const int levels = kClassLevels[c];
    const bool grouped = levels == 3 || levels == 5 || levels == 9;
    EXPECT_EQ(kClassBits3[c], grouped ? int(std::ceil(std::log2(std::pow(levels, 3)))) : 3 * int(std::ceil(std::log2(levels))));
  }
}

// The table choice written out from the rule on bitrate per channel.
TEST(MpaTables, LayerTwoTableSelectionFollowsThePerChannelBitrate) {
  // Index 0 is left out; the array lists the Layer II bitrates in kbps.
  const int kbps[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  for (int single = 0; single < 2; ++single)
    for (int rate = 0; rate < 3; ++rate)
      for (int index = 1; index < 15; ++index) {
        // Two channels split the bitrate evenly, e.g. index 8 gives 128 / 2 = 64 per channel.
        const int perChannel = single ? kbps[index] : kbps[index] / 2;
        // Disallowed combinations map to -1: one channel at 224 kbps or more, two channels at 32,
        // 48, 56 or 80.
        const bool forbidden = single ? kbps[index] >= 224
                                      : (kbps[index] == 32 || kbps[index] == 48 || kbps[index] == 56 || kbps[index] == 80);
        int expected;
        // For two channels at rate index 0: 112 kbps (56 each) gives table 0, 192 kbps (96 each)
        // table 1, 64 kbps (32 each) table 2; rate index 1 gives table 0 for any 56 or more per
        // channel.
        if (forbidden) expected = -1;
        else if (perChannel >= 56 && (perChannel <= 80 || rate == 1)) expected = 0;
        else if (perChannel >= 96) expected = 1;
        else expected = rate == 2 ? 3 : 2;
        EXPECT_EQ(kAllocSelect[single][rate][index], expected) << single << " " << rate << " " << index;
      }
}

}  // namespace
