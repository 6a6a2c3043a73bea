// A small MPEG audio stream writer for the cases the outside encoders do not make: Layer I, and
// Layer III granules with chosen side information (mixed blocks, intensity stereo, every Huffman
// table). The content is random but valid; libmpg123 decoding the same bytes is the reference.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/sound/mpa_tables.h"

namespace mpatest {

class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (count_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (count_ % 8));
      ++count_;
    }
  }
  size_t Bits() const { return count_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }
  // Pads with zero bits to `bytes` bytes.
  void PadTo(size_t bytes) {
    bytes_.resize(bytes, 0);
    count_ = bytes * 8;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
};

inline void PutHeader(BitWriter& w, int sync, int id, int layer, int bitrate, int rate, int padding, int mode,
                      int extension, bool crc) {
  w.Put(sync == 2 ? 0xFFE : 0xFFF, 12);
  w.Put(uint32_t(id), 1);
  w.Put(uint32_t(layer), 2);
  w.Put(crc ? 0 : 1, 1);
  w.Put(uint32_t(bitrate), 4);
  w.Put(uint32_t(rate), 2);
  w.Put(uint32_t(padding), 1);
  w.Put(0, 1);
  w.Put(uint32_t(mode), 2);
  w.Put(uint32_t(extension), 2);
  w.Put(0, 4);
  if (crc) w.Put(0xBEEF, 16);   // not checked by either decoder
}

// A Layer I stream of random frames at 448 kbit/s 44.1 kHz. Subband 31 stays empty and scale
// factors stay small enough that the sum never clips.
inline std::vector<uint8_t> Layer1Stream(int frames, int mode, uint32_t seed) {
  std::mt19937 rng(seed);
  const int channels = mode == 3 ? 1 : 2;
  std::vector<uint8_t> out;
  for (int f = 0; f < frames; ++f) {
    const int extension = int(rng() % 4);
    const int bound = mode == 1 ? 4 * (extension + 1) : 32;
    const int padding = int(rng() % 2);
    const bool crc = f % 3 == 1;
    const int length = (448 * 240 / 882) * 4 + 4 * padding;
    BitWriter w;
    PutHeader(w, 1, 1, 3, 14, 0, padding, mode, extension, crc);
    int alloc[32][2] = {};
    // Allocations within the frame's bits: 12 samples of a + 1 bits and a 6-bit scale factor each
    // (twice for a shared subband of two channels).
    int budget = length * 8 - 32 - (crc ? 16 : 0) - 4 * (bound * channels + (32 - bound));
    for (int sb = 0; sb < 32; ++sb)
      for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
        int a = sb == 31 ? 0 : int(rng() % 15);
        const int cost = a ? 12 * (a + 1) + 6 * (sb < bound ? 1 : channels) : 0;
        if (cost > budget) a = 0;
        else budget -= cost;
        alloc[sb][ch] = a;
        w.Put(uint32_t(a), 4);
      }
    if (channels == 2)
      for (int sb = bound; sb < 32; ++sb) alloc[sb][1] = alloc[sb][0];
    for (int sb = 0; sb < 32; ++sb)
      for (int ch = 0; ch < channels; ++ch)
        if (alloc[sb][ch]) w.Put(24 + rng() % 40, 6);
    for (int s = 0; s < 12; ++s)
      for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
          const int a = alloc[sb][ch];
          if (!a) continue;
          // All-ones is forbidden as a sample code.
          w.Put(uint32_t(rng() % ((1u << (a + 1)) - 1)), a + 1);
        }
    w.PadTo(size_t(length));
    out.insert(out.end(), w.Bytes().begin(), w.Bytes().end());
  }
  return out;
}

}  // namespace mpatest

namespace mpatest {

// One granule of one channel of a Layer III frame: side information, scale factors (stored as the
// decoder stores them) and the spectral values in bitstream order.
struct L3Granule {
  int blockType = 0;
  bool mixed = false;
  int globalGain = 170;
  int scalefacCompress = 0;
  int scalefacScale = 0;
  int preflag = 0;
  int subblockGain[3] = {};
  int table[3] = {};
  int region0 = 0, region1 = 0;
  int count1Table = 0;
  int bigValues = 0;      // pairs
  int count1End = 0;      // end of the count1 quadruples, in lines
  int sf[62] = {};
  int32_t values[576] = {};
};

struct L3Frame {
  bool lsf = false;
  int sync = 1;   // 2: MPEG-2.5 (with lsf)
  int rateIndex = 0;
  int bitrateIndex = 14;
  int mode = 1;
  int extension = 0;
  int channels = 2;
  int scfsi[2] = {};
  L3Granule granule[2][2];   // [granule][channel]; LSF frames use granule 0
};

// The row of the band tables for a Layer III stream: MPEG-1, MPEG-2 (lsf) or MPEG-2.5 (lsf, sync 2).
inline int L3BandRow(bool lsf, int sync, int rateIndex) { return (!lsf ? 3 : sync == 2 ? 6 : 0) + rateIndex; }

// Largest value a pair table can code.
inline int TableMax(int table) {
  static const int size[16] = {1, 2, 3, 3, 1, 4, 4, 6, 6, 6, 8, 8, 8, 16, 1, 16};
  if (table < 16) return size[table] - 1;
  return 15 + (1 << mpa::HuffTables()[table].linbits) - 1;
}

inline const mpa::HuffCodebook& Codebook(int table) {
  const int source = table >= 24 ? 24 : table >= 16 ? 16 : table;
  for (const mpa::HuffCodebook& b : mpa::kHuffCodebooks)
    if (b.number == source) return b;
  return mpa::kHuffCodebooks[0];
}

inline void PutPair(BitWriter& w, int table, int x, int y) {
  if (table == 0 || table == 4 || table == 14) return;
  const mpa::HuffCodebook& book = Codebook(table);
  const int linbits = table >= 16 ? mpa::HuffTables()[table].linbits : 0;
  const int ax = std::abs(x), ay = std::abs(y);
  const int cx = linbits && ax >= 15 ? 15 : ax, cy = linbits && ay >= 15 ? 15 : ay;
  const int i = cx * book.size + cy;
  w.Put(book.code[i], book.length[i]);
  if (linbits && cx == 15) w.Put(uint32_t(ax - 15), linbits);
  if (ax) w.Put(x < 0, 1);
  if (linbits && cy == 15) w.Put(uint32_t(ay - 15), linbits);
  if (ay) w.Put(y < 0, 1);
}

// Scale factor lengths of MPEG-2 scalefac_compress (without intensity on the channel).
inline void LsfLengths(int sfc, bool intensity, int* slen, int* row) {
  slen[0] = slen[1] = slen[2] = slen[3] = 0;
  if (!intensity) {
    if (sfc < 400) slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3, *row = 0;
    else if (sfc < 500) slen[0] = ((sfc - 400) >> 2) / 5, slen[1] = ((sfc - 400) >> 2) % 5, slen[2] = (sfc - 400) & 3, *row = 1;
    else slen[0] = (sfc - 500) / 3, slen[1] = (sfc - 500) % 3, *row = 2;
  } else {
    const int v = sfc >> 1;
    if (v < 180) slen[0] = v / 36, slen[1] = (v % 36) / 6, slen[2] = (v % 36) % 6, *row = 3;
    else if (v < 244) slen[0] = ((v - 180) & 63) >> 4, slen[1] = ((v - 180) & 15) >> 2, slen[2] = (v - 180) & 3, *row = 4;
    else slen[0] = (v - 244) / 3, slen[1] = (v - 244) % 3, *row = 5;
  }
}

// Main data of one granule and channel: scale factors then Huffman codes.
inline void PutMainData(BitWriter& w, const L3Frame& f, const L3Granule& g, int gr, int ch, const int16_t* longBounds) {
  if (!f.lsf) {
    const int slen1 = mpa::kSlen[0][g.scalefacCompress], slen2 = mpa::kSlen[1][g.scalefacCompress];
    if (g.blockType == 2) {
      if (g.mixed)
        for (int b = 0; b < 8; ++b) w.Put(uint32_t(g.sf[b]), slen1);
      for (int b = g.mixed ? 3 : 0; b < 12; ++b)
        for (int win = 0; win < 3; ++win) w.Put(uint32_t(g.sf[23 + 13 * win + b]), b < 6 ? slen1 : slen2);
    } else {
      const int start[5] = {0, 6, 11, 16, 21};
      for (int k = 0; k < 4; ++k) {
        if (gr == 1 && (f.scfsi[ch] >> (3 - k)) & 1) continue;
        for (int b = start[k]; b < start[k + 1]; ++b) w.Put(uint32_t(g.sf[b]), k < 2 ? slen1 : slen2);
      }
    }
  } else {
    int slen[4], row;
    const bool intensity = ch == 1 && (f.extension & 1);
    LsfLengths(g.scalefacCompress, intensity, slen, &row);
    const int kind = g.blockType == 2 ? (g.mixed ? 2 : 1) : 0;
    if (row == 2 && kind == 2) slen[2] = slen[1], slen[1] = slen[0];
    const uint8_t* counts = mpa::kLsfPartitions[row][kind];
    if (kind == 0) {
      int b = 0;
      for (int p = 0; p < 4; ++p)
        for (int i = 0; i < counts[p]; ++i) w.Put(uint32_t(g.sf[b++]), slen[p]);
    } else {
      int b = 0, p = 0;
      if (kind == 2) {
        for (; b < 6; ++b) w.Put(uint32_t(g.sf[b]), slen[0]);
        b = 3, p = 1;
      }
      for (; p < 4; ++p)
        for (int i = 0; i < counts[p]; ++i, ++b)
          for (int win = 0; win < 3; ++win) w.Put(uint32_t(g.sf[23 + 13 * win + b]), slen[p]);
    }
  }
  const int big = 2 * g.bigValues;
  int r1, r2;
  if (g.blockType != 0) {
    r1 = f.lsf && g.blockType != 2 ? longBounds[8] : (f.lsf ? longBounds[6] : longBounds[8]);
    r2 = 576;
  } else {
    r1 = longBounds[g.region0 + 1];
    r2 = longBounds[std::min(g.region0 + g.region1 + 2, 22)];
  }
  for (int i = 0; i < big; i += 2) {
    const int region = i < r1 ? 0 : i < r2 ? 1 : 2;
    PutPair(w, g.table[region], g.values[i], g.values[i + 1]);
  }
  for (int i = big; i < g.count1End; i += 4) {
    const int32_t* q = g.values + i;
    const int index = (q[0] != 0) << 3 | (q[1] != 0) << 2 | (q[2] != 0) << 1 | (q[3] != 0);
    if (g.count1Table == 0) w.Put(mpa::kQuadCode[index], mpa::kQuadLength[index]);
    else w.Put(uint32_t(15 - index), 4);
    for (int k = 0; k < 4; ++k)
      if (q[k]) w.Put(q[k] < 0, 1);
  }
}

// Writes the frame: main data first (to know the part lengths), then header and side information.
inline std::vector<uint8_t> WriteL3Frame(const L3Frame& f) {
  const int bandRow = L3BandRow(f.lsf, f.sync, f.rateIndex);
  const int16_t* bounds = mpa::kBands[bandRow].longBounds;
  const int granules = f.lsf ? 1 : 2;
  BitWriter main;
  int part23[2][2] = {};
  for (int gr = 0; gr < granules; ++gr)
    for (int ch = 0; ch < f.channels; ++ch) {
      const size_t before = main.Bits();
      PutMainData(main, f, f.granule[gr][ch], gr, ch, bounds);
      part23[gr][ch] = int(main.Bits() - before);
    }
  BitWriter w;
  PutHeader(w, f.sync, f.lsf ? 0 : 1, 1, f.bitrateIndex, f.rateIndex, 0, f.mode, f.extension, false);
  w.Put(0, f.lsf ? 8 : 9);   // main_data_begin: no reservoir
  w.Put(0, f.lsf ? (f.channels == 1 ? 1 : 2) : (f.channels == 1 ? 5 : 3));
  if (!f.lsf)
    for (int ch = 0; ch < f.channels; ++ch) w.Put(uint32_t(f.scfsi[ch]), 4);
  for (int gr = 0; gr < granules; ++gr)
    for (int ch = 0; ch < f.channels; ++ch) {
      const L3Granule& g = f.granule[gr][ch];
      w.Put(uint32_t(part23[gr][ch]), 12);
      w.Put(uint32_t(g.bigValues), 9);
      w.Put(uint32_t(g.globalGain), 8);
      w.Put(uint32_t(g.scalefacCompress), f.lsf ? 9 : 4);
      w.Put(g.blockType != 0, 1);
      if (g.blockType != 0) {
        w.Put(uint32_t(g.blockType), 2);
        w.Put(g.mixed, 1);
        w.Put(uint32_t(g.table[0]), 5);
        w.Put(uint32_t(g.table[1]), 5);
        for (int k = 0; k < 3; ++k) w.Put(uint32_t(g.subblockGain[k]), 3);
      } else {
        for (int k = 0; k < 3; ++k) w.Put(uint32_t(g.table[k]), 5);
        w.Put(uint32_t(g.region0), 4);
        w.Put(uint32_t(g.region1), 3);
      }
      if (!f.lsf) w.Put(uint32_t(g.preflag), 1);
      w.Put(uint32_t(g.scalefacScale), 1);
      w.Put(uint32_t(g.count1Table), 1);
    }
  std::vector<uint8_t> out = w.Bytes();
  out.insert(out.end(), main.Bytes().begin(), main.Bytes().end());
  const int t = mpa::kRateUnits[f.lsf ? 0 : 1][f.rateIndex];
  const int length = mpa::kBitrate[f.lsf ? 0 : 1][2][f.bitrateIndex] * (f.lsf && f.sync == 1 ? 1440 : 2880) / t;
  if (int(out.size()) > length) return {};
  out.resize(size_t(length), 0);
  return out;
}

// Random content for one granule: values within the tables' ranges up to `extent` lines (lines
// beyond stay 0), scale factors within their lengths.
inline void FillGranule(std::mt19937& rng, L3Granule& g, bool lsf, bool intensityChannel, int extent,
                        const int16_t* longBounds) {
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  static const int tables[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19,
                               20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
  for (int& t : g.table) t = tables[pick(30)];
  g.count1Table = pick(2);
  g.scalefacScale = pick(2);
  g.globalGain = 150 + pick(20);
  if (g.blockType == 0) {
    g.region0 = pick(10);
    g.region1 = pick(6);
    g.preflag = lsf ? 0 : pick(2);
  }
  for (int& s : g.subblockGain) s = pick(8);
  int slen[4] = {};
  if (!lsf) {
    g.scalefacCompress = intensityChannel ? pick(14) : pick(16);   // intensity positions stay below 8
    slen[0] = mpa::kSlen[0][g.scalefacCompress], slen[1] = mpa::kSlen[1][g.scalefacCompress];
    for (int b = 0; b < 21; ++b) g.sf[b] = pick(1 << (b < 11 ? slen[0] : slen[1]));
    for (int w = 0; w < 3; ++w)
      for (int b = 0; b < 12; ++b) g.sf[23 + 13 * w + b] = pick(1 << (b < 6 ? slen[0] : slen[1]));
  } else {
    // Rows 0 and 1 (or the intensity rows): lengths from the side's own arithmetic; the writer
    // reads the values back through the same partition walk.
    int row;
    g.scalefacCompress = pick(500);
    if (intensityChannel) {
      // Every partition with a length, so that no position is the illegal one of its length (and
      // none is 7, which libmpg123 takes as illegal whatever the length).
      do g.scalefacCompress = pick(360);
      while ((g.scalefacCompress >> 1) / 36 == 0 || (g.scalefacCompress >> 1) % 36 / 6 == 0 ||
             (g.scalefacCompress >> 1) % 6 == 0);
    }
    LsfLengths(g.scalefacCompress, intensityChannel, slen, &row);
    auto value = [&](int length) {
      if (!intensityChannel) return pick(1 << length);
      const int v = pick((1 << length) - 1);
      return v == 7 ? 6 : v;
    };
    const int kind = g.blockType == 2 ? (g.mixed ? 2 : 1) : 0;
    const uint8_t* counts = mpa::kLsfPartitions[row][kind];
    int s[4] = {slen[0], slen[1], slen[2], slen[3]};
    if (row == 2 && kind == 2) s[2] = s[1], s[1] = s[0];
    if (kind == 0) {
      int b = 0;
      for (int p = 0; p < 4; ++p)
        for (int i = 0; i < counts[p]; ++i) g.sf[b++] = value(s[p]);
    } else {
      int b = 0, p = 0;
      if (kind == 2) {
        for (; b < 6; ++b) g.sf[b] = value(s[0]);
        b = 3, p = 1;
      }
      for (; p < 4; ++p)
        for (int i = 0; i < counts[p]; ++i, ++b)
          for (int w = 0; w < 3; ++w) g.sf[23 + 13 * w + b] = value(s[p]);
    }
  }
  // Spectral values: big values over most of the extent, quadruples after them.
  const int big = std::min(extent, 2 * (extent / 2 - pick(extent / 8 + 1)));
  g.bigValues = big / 2;
  int r1, r2;
  if (g.blockType != 0) {
    r1 = lsf && g.blockType != 2 ? longBounds[8] : (lsf ? longBounds[6] : longBounds[8]);
    r2 = 576;
  } else {
    r1 = longBounds[g.region0 + 1];
    r2 = longBounds[std::min(g.region0 + g.region1 + 2, 22)];
  }
  for (int i = 0; i < big; ++i) {
    const int t = g.table[i < r1 ? 0 : i < r2 ? 1 : 2];
    const int top = std::min(TableMax(t), 15 + pick(40));
    int v = pick(3) ? pick(std::min(top, 4) + 1) : pick(top + 1);
    if (pick(2)) v = -v;
    g.values[i] = v;
  }
  g.count1End = big + 4 * ((extent - big) / 4);
  for (int i = big; i < g.count1End; ++i) g.values[i] = pick(3) - 1;
}

}  // namespace mpatest
