// Layer III signal path: requantisation and short-block reordering, M/S and intensity stereo,
// alias reduction, the hybrid filter bank (IMDCT, windows, overlap-add, frequency inversion) and
// the channel routines that hand each channel to the synthesis.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/sound/mpa_internal.h"
#include "engine/sound/mpa_lanes.h"
#include "engine/sound/mpa_layer3.h"
#include "engine/sound/mpa_tables.h"

namespace mpa {
namespace {

// v |v|^(1/3), from the table of every magnitude a spectral value can have (at most 15 plus
// 13 bits of escape).
inline float Dequantize(int v, const Derived& t) { return t.pow43Signed[8206 + std::clamp(v, -8206, 8206)]; }

int BandStart(const mpaState* s, int band) { return band ? s->longEnd[band - 1] : 0; }
int ShortStart(const mpaState* s, int band) { return band ? s->shortEnd3[band - 1] / 3 : 0; }

// Requantises one granule channel; adjusts the line count and fills the band record.
void Requantize(mpaState* s, const int32_t* in, float* out, int32_t& count, const int32_t* sf,
                const mpaSideInfo& si, mpaBandRecord& rec) {
  const Derived& t = Tables();
  const float gain = t.gainPow[std::clamp(si.globalGain + 6, 0, 261)];
  const int scale = si.scalefacScale;
  const bool shortBlock = si.blockType == 2;
  const int longBands = shortBlock ? (si.mixed ? s->mixedLongBands : 0) : 22;
  rec.shortFlag = shortBlock;
  rec.longBands = longBands;
  rec.firstShort = shortBlock ? (si.mixed ? 3 : 0) : 12;
  int line = 0, lastLong = 0;
  for (int b = 0; b < longBands; ++b) {
    const int end = s->longEnd[b];
    const int p = si.preflag ? kPretab[b] : 0;
    const float factor = gain * t.sfPow[4 * scale + p][std::min(sf[b], 31)];
    int any = 0;
    for (; line < end; ++line) {
      const int v = in[line];
      out[line] = Dequantize(v, t) * factor;
      any |= v;
    }
    if (any) lastLong = b;
    if (end >= count && !shortBlock) break;
  }
  if (!shortBlock) {
    std::fill(out + line, out + 576, 0.0f);
    rec.lastBand = lastLong;
    rec.lastShort[0] = rec.lastShort[1] = rec.lastShort[2] = 12;
    return;
  }
  float windowFactor[3];
  for (int w = 0; w < 3; ++w) windowFactor[w] = gain * t.subblockPow[si.subblockGain[w] & 7];
  int last[3] = {rec.firstShort, rec.firstShort, rec.firstShort};
  const int first = 3 * ShortStart(s, rec.firstShort);
  int end = first;
  for (int b = rec.firstShort; b < 13; ++b) {
    const int start = ShortStart(s, b), width = s->shortWidth[b];
    for (int w = 0; w < 3; ++w) {
      const int32_t* src = in + 3 * start + w * width;
      const float factor = windowFactor[w] * t.sfPow[4 * scale][std::min(sf[23 + 13 * w + b], 31)];
      int any = 0;
      for (int i = 0; i < width; ++i) {
        const int v = src[i];
        s->reorder[3 * (start + i) + w] = Dequantize(v, t) * factor;
        any |= v;
      }
      if (any) last[w] = b;
    }
    end = 3 * (start + width);
    if (end >= count) break;
  }
  // The frequency limit, the same for every window: reordered line 3 f + w is line f of window w,
  // so the lines below the limit here are, in each window, those below a third of it.
  const int kept = std::min(end, s->shortLimit);
  if (kept > first) std::memcpy(out + first, s->reorder + first, size_t(kept - first) * sizeof(float));
  std::fill(out + kept, out + 576, 0.0f);
  count = kept;
  for (int w = 0; w < 3; ++w) rec.lastShort[w] = last[w];
  rec.lastBand = std::max({last[0], last[1], last[2]});
}

void MsStereo(float* l, float* r, int n) {
  for (int i = 0; i < n; ++i) {
    const float m = l[i], d = r[i];
    l[i] = m + d;
    r[i] = m - d;
  }
}

void IntensityStereo(const mpaState* s, float* l, float* r, const int32_t* sf1, const mpaBandRecord& rec1,
                     int count0, int set) {
  const auto& pairs = Tables().isPair[set];
  const int start = rec1.lastBand + 1;
  if (!rec1.shortFlag) {
    int line = BandStart(s, std::min(start, 21));
    int n = count0 - line;
    for (int b = start; b <= 20 && n > 0; ++b) {
      const float* p = pairs[std::min(sf1[b], 7)];
      for (; line < s->longEnd[b] && n > 0; ++line, --n) {
        r[line] = l[line] * p[1];
        l[line] *= p[0];
      }
    }
    return;
  }
  int n = count0 - 3 * ShortStart(s, std::min(start, 12));
  for (int b = start; b <= 11 && n > 0; ++b) {
    const int first = ShortStart(s, b);
    for (int i = 0; i < s->shortWidth[b] && n > 0; ++i, n -= 3) {
      for (int w = 0; w < 3; ++w) {
        const float* p = pairs[std::min(sf1[23 + 13 * w + b], 7)];
        const int k = 3 * (first + i) + w;
        r[k] = l[k] * p[1];
        l[k] *= p[0];
      }
    }
  }
}

void IntensityStereoLsf(const mpaState* s, float* l, float* r, const int32_t* sf1, const mpaBandRecord& rec0,
                        const mpaBandRecord& rec1, int count0, int set) {
  const mpaPartition& part = s->partition;
  const auto& pairs = Tables().isPairLsf[part.intensityScale][set];
  // The illegal position of a band: 2^L - 1 for the length L of its partition.
  auto illegal = [&](int index) {   // index counted in the partitions' own bands
    int p = 0, bound = part.count[0];
    while (p < 3 && index >= bound) {
      ++p;
      if (p < 3) bound += part.count[p];
    }
    return p < 3 ? (1 << part.length[p]) - 1 : 0;
  };
  if (!rec1.shortFlag) {
    const int start = rec1.lastBand + 1;
    int line = BandStart(s, std::min(start, 21));
    int n = count0 - line;
    for (int b = start; b <= 20 && n > 0; ++b) {
      const float* p = pairs[std::min(illegal(b) + sf1[b], 63)];
      for (; line < s->longEnd[b] && n > 0; ++line, --n) {
        r[line] = l[line] * p[1];
        l[line] *= p[0];
      }
    }
    return;
  }
  // Mixed blocks count their first partition in long bands; short band 3 follows it.
  const int offset = rec1.longBands ? part.count[0] - 3 : 0;
  for (int w = 0; w < 3; ++w) {
    for (int b = rec1.lastShort[w] + 1; b <= std::min(rec0.lastShort[w], 12); ++b) {
      const int index = b + (rec1.longBands && b >= 3 ? offset : 0);
      const float* p = pairs[std::min(illegal(b < 12 ? index : 1000) + sf1[23 + 13 * w + b], 63)];
      const int first = ShortStart(s, b);
      for (int i = 0; i < s->shortWidth[b]; ++i) {
        const int k = 3 * (first + i) + w;
        r[k] = l[k] * p[1];
        l[k] *= p[0];
      }
    }
  }
}

void AliasReduce(float* x, int boundaries) {
  const Derived& t = Tables();
  const Lanes cs0 = LoadLanes(t.aliasCs), cs1 = LoadLanes(t.aliasCs + 4);
  const Lanes ca0 = LoadLanes(t.aliasCa), ca1 = LoadLanes(t.aliasCa + 4);
  auto reverse = [](Lanes v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); };
  for (int sb = 0; sb < boundaries; ++sb) {
    // Butterfly i joins line 17 - i of this subband with line i of the next.
    float* a = x + 18 * sb + 10;
    float* b = x + 18 * (sb + 1);
    const Lanes u0 = reverse(LoadLanes(a + 4)), u1 = reverse(LoadLanes(a));
    const Lanes v0 = LoadLanes(b), v1 = LoadLanes(b + 4);
    const Lanes a0 = u0 * cs0 - v0 * ca0, a1 = u1 * cs1 - v1 * ca1;
    const Lanes b0 = v0 * cs0 + u0 * ca0, b1 = v1 * cs1 + u1 * ca1;
    const Lanes ra1 = reverse(a1), ra0 = reverse(a0);
    std::memcpy(a, &ra1, sizeof(Lanes));
    std::memcpy(a + 4, &ra0, sizeof(Lanes));
    std::memcpy(b, &b0, sizeof(Lanes));
    std::memcpy(b + 4, &b1, sizeof(Lanes));
  }
}

// 9-point DCT-II, X[q] = sum v[k] cos(pi/18 (2k + 1) q): inputs k and 8 - k pair up, their sums
// giving the even outputs and their differences the odd ones.
inline void Dct9(const Derived& t, const Lanes* v, Lanes* out) {
  Lanes p[4], m[4];
  for (int k = 0; k < 4; ++k) {
    p[k] = v[k] + v[8 - k];
    m[k] = v[k] - v[8 - k];
  }
  for (int q = 0; q < 9; q += 2) {
    const float(*c)[4] = t.dct9[q];
    const Lanes middle = (q / 2) % 2 ? -v[4] : v[4];   // cos(pi q / 2)
    out[q] = (p[0] * LoadLanes(c[0]) + p[1] * LoadLanes(c[1])) + (p[2] * LoadLanes(c[2]) + p[3] * LoadLanes(c[3])) + middle;
  }
  for (int q = 1; q < 9; q += 2) {
    const float(*c)[4] = t.dct9[q];
    out[q] = (m[0] * LoadLanes(c[0]) + m[1] * LoadLanes(c[1])) + (m[2] * LoadLanes(c[2]) + m[3] * LoadLanes(c[3]));
  }
}

// The 18 values c[n] = sum x[k] cos(pi/72 (2n + 1)(2k + 1)) from which the long IMDCT follows, for
// four subbands at once. With w[k] = x[k] / (2 cos(pi/72 (2k + 1))), c[n] = W[n] + W[n + 1] where W
// is the 18-point DCT-II of w (W[18] = 0); that one splits into two 9-point ones (Lee's step).
inline void ImdctCore(const Derived& t, const Lanes* x, Lanes* c) {
  Lanes a[9], b[9], ea[9], eb[9];
  for (int k = 0; k < 9; ++k) {
    const Lanes u = x[k] * LoadLanes(t.imdctPre[k]), v = x[17 - k] * LoadLanes(t.imdctPre[17 - k]);
    a[k] = u + v;
    b[k] = (u - v) * LoadLanes(t.imdctMid[k]);
  }
  Dct9(t, a, ea);
  Dct9(t, b, eb);
  Lanes w[19];
  for (int p = 0; p < 9; ++p) w[2 * p] = ea[p];
  for (int p = 0; p < 8; ++p) w[2 * p + 1] = eb[p] + eb[p + 1];
  w[17] = eb[8];
  w[18] = Lanes{};
  for (int n = 0; n < 18; ++n) c[n] = w[n] + w[n + 1];
}

// Frequency inversion: every odd time slot of every odd subband changes sign (exactly, as a
// product with -1), applied as the hybrid output is written.
alignas(16) constexpr float kInversion[2][18] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1}};

// One subband's 36 windowed samples: the first half plus the overlap is the output (the
// subband's time slots), the second half the new overlap; with Add both accumulate.
template <bool Add>
inline void OverlapAdd(const float* __restrict y, float* __restrict overlap, float* __restrict column, int sb) {
  const float* sign = kInversion[sb & 1];
  for (int i = 0; i < 18; ++i) {
    if constexpr (Add) {
      column[i] += y[i] * sign[i];
      overlap[i] += y[18 + i];
    } else {
      column[i] = (y[i] + overlap[i]) * sign[i];
      overlap[i] = y[18 + i];
    }
  }
}

// A subband without new data: its output is the overlap alone, which is cleared.
inline void FlushOverlap(float* __restrict overlap, float* __restrict column, int sb) {
  const float* sign = kInversion[sb & 1];
  for (int i = 0; i < 18; ++i) column[i] = overlap[i] * sign[i];
  std::memset(overlap, 0, 18 * sizeof(float));
}

// The 18 spectral values of subbands sb..sb+3 as vectors over the four (zero past subband 31).
inline void LoadSubbands(const float* spectrum, int sb, Lanes* in) {
  const float* x = spectrum + 18 * sb;
  if (sb + 4 <= 32) {
    for (int k = 0; k < 16; k += 4) LoadColumns(x + k, 18, in + k);
    for (int k = 16; k < 18; ++k) in[k] = Lanes{x[k], x[18 + k], x[36 + k], x[54 + k]};
  } else {
    for (int k = 0; k < 18; ++k) {
      in[k] = Lanes{};
      for (int l = 0; l < 32 - sb; ++l) in[k][l] = x[18 * l + k];
    }
  }
}

// Long IMDCT of four subbands, windowed: the 36 outputs follow from the 18 values c[n] by the
// transform's symmetries: y[i] = c[i + 9] (i < 9), -c[26 - i] (9 <= i < 27), -c[i - 27] (27 <= i).
// win: the window with those signs folded in (imdctSigned).
inline void LongBlock(const Derived& t, const Lanes* in, const float (*win)[4], Lanes* y) {
  Lanes c[18];
  ImdctCore(t, in, c);
  for (int i = 0; i < 9; ++i) y[i] = c[i + 9] * LoadLanes(win[i]);
  for (int i = 9; i < 27; ++i) y[i] = c[26 - i] * LoadLanes(win[i]);
  for (int i = 27; i < 36; ++i) y[i] = c[i - 27] * LoadLanes(win[i]);
}

// Three windowed 12-point IMDCTs of four subbands (window w from input 3k + w), overlapped at 6,
// 12 and 18 of the 36 outputs.
inline void ShortBlocks(const Derived& t, const Lanes* in, Lanes* y) {
  for (int i = 0; i < 36; ++i) y[i] = Lanes{};
  for (int w = 0; w < 3; ++w) {
    Lanes* yw = y + 6 + 6 * w;
    for (int k = 0; k < 6; ++k) {
      const Lanes v = in[3 * k + w];
      for (int i = 0; i < 12; ++i) yw[i] += v * LoadLanes(t.imdctShort4[k][i]);
    }
  }
}

// Hybrid filter bank of one channel into out (32 subbands of 18 slots, kHybridStride apart),
// frequency inversion included. Without Add: the output is the new samples plus the previous
// overlap, which is replaced; subbands beyond the data are the previous overlap alone, then zero.
// With Add: the output and the overlap accumulate. Returns the extent in lines of what was written.
template <bool Add>
int Hybrid(const float* spectrum, float* overlap, float* out, int blockType, int longLines, int shortLines,
           int previousExtent, int synthSubbands) {
  const Derived& t = Tables();
  const int nLong = (longLines + 17) / 18;
  const int nShort = blockType == 2 ? std::max(nLong, (shortLines + 17) / 18) : nLong;
  const float(*win)[4] = t.imdctSigned[blockType == 2 ? 0 : blockType];
  // Four subbands at a time, long ones then short ones (a group's outputs past its kind's last
  // subband are dropped).
  for (int sb = 0; sb < nShort;) {
    const bool longs = sb < nLong;
    const int n = std::min(4, (longs ? nLong : nShort) - sb);
    Lanes in[18], y[36];
    LoadSubbands(spectrum, sb, in);
    if (longs) LongBlock(t, in, win, y);
    else ShortBlocks(t, in, y);
    alignas(16) float rows[4][36];
    for (int m = 0; m < 36; m += 4) StoreRows(y + m, rows, m);
    for (int l = 0; l < n; ++l)
      OverlapAdd<Add>(rows[l], overlap + 18 * (sb + l), out + kHybridStride * (sb + l), sb + l);
    sb += n;
  }
  int sb = nShort;
  if constexpr (!Add) {
    const int nPrevious = std::min((previousExtent + 17) / 18, 32);
    for (; sb < nPrevious; ++sb) FlushOverlap(overlap + 18 * sb, out + kHybridStride * sb, sb);
    const int extent = 18 * sb;
    for (; sb < synthSubbands; ++sb)
      for (int i = 0; i < 18; ++i) out[kHybridStride * sb + i] = 0.0f;
    return extent;
  }
  return 18 * sb;
}

// Long and short line extents of a channel for the hybrid filter bank.
void Lines(const mpaState* s, int slot, int ch, bool bound, int& longLines, int& shortLines) {
  const mpaSideInfo& si = s->side[slot][ch];
  const int count = s->lineCount[slot][ch];
  if (si.blockType == 2) longLines = si.mixed ? s->longEnd[s->mixedLongBands - 1] : 0;
  else longLines = count;
  shortLines = count;
  if (bound) {
    longLines = std::min(longLines, s->bigLimit);
    shortLines = std::min(shortLines, s->bigLimit);
  }
}

void OutChannel(mpaState* s, uint8_t* pcm, int slot, int ch, int synthChannel) {
  int longLines, shortLines;
  Lines(s, slot, ch, true, longLines, shortLines);
  const int extent = Hybrid<false>(s->spectrum[slot][ch], s->overlap[ch], s->hybridOut,
                                   s->side[slot][ch].blockType, longLines, shortLines,
                                   s->overlapExtent[ch], s->synthSubbands);
  s->overlapExtent[ch] = extent;
  s->synth(s, s->hybridOut, pcm, synthChannel);
}

void OutLeft(mpaState* s, uint8_t* pcm, int slot) { OutChannel(s, pcm, slot, 0, 0); }
void OutRight(mpaState* s, uint8_t* pcm, int slot) { OutChannel(s, pcm, slot, 1, 0); }
void OutStereo(mpaState* s, uint8_t* pcm, int slot) {
  OutChannel(s, pcm, slot, 0, 0);
  OutChannel(s, pcm, slot, 1, 1);
}

// A one-channel frame in two-channel output goes to both sides (both rings start empty when the
// frames turn to one channel, so both give the same samples).
void OutBoth(mpaState* s, uint8_t* pcm, int slot) {
  OutChannel(s, pcm, slot, 0, 0);
  s->synth(s, s->hybridOut, pcm, 1);
}

// Both channels (each already at half gain) summed into one; the overlap of the sum lives in
// channel 0's overlap.
void OutMix(mpaState* s, uint8_t* pcm, int slot) {
  const mpaSideInfo& s0 = s->side[slot][0];
  const mpaSideInfo& s1 = s->side[slot][1];
  int extent;
  if (s0.blockType == s1.blockType && !s0.mixed && !s1.mixed) {
    const int n = std::min(std::max(s->lineCount[slot][0], s->lineCount[slot][1]), s->bigLimit);
    float* a = s->spectrum[slot][0];
    const float* b = s->spectrum[slot][1];
    for (int i = 0; i < n; ++i) a[i] += b[i];
    const int longLines = s0.blockType == 2 ? 0 : n;
    extent = Hybrid<false>(a, s->overlap[0], s->hybridOut, s0.blockType, longLines, n, s->overlapExtent[0],
                           s->synthSubbands);
  } else {
    int l0, sh0, l1, sh1;
    Lines(s, slot, 0, false, l0, sh0);
    Lines(s, slot, 1, false, l1, sh1);
    extent = Hybrid<false>(s->spectrum[slot][0], s->overlap[0], s->hybridOut, s0.blockType, l0, sh0,
                           s->overlapExtent[0], s->synthSubbands);
    extent = std::max(extent, Hybrid<true>(s->spectrum[slot][1], s->overlap[0], s->hybridOut, s1.blockType,
                                           l1, sh1, 0, s->synthSubbands));
  }
  s->overlapExtent[0] = extent;
  s->synth(s, s->hybridOut, pcm, 0);
}

}  // namespace

void ProcessGranule(mpaState* s, int slot, int32_t (*ints)[576], uint8_t* pcm) {
  const int channels = s->channelsInStream;
  for (int ch = 0; ch < channels; ++ch)
    Requantize(s, ints[ch], s->spectrum[slot][ch], s->lineCount[slot][ch], s->scalefac[slot][ch],
               s->side[slot][ch], s->bands[slot][ch]);
  if (channels == 2) {
    float* l = s->spectrum[slot][0];
    float* r = s->spectrum[slot][1];
    int32_t* count = s->lineCount[slot];
    const mpaBandRecord& rec0 = s->bands[slot][0];
    const mpaBandRecord& rec1 = s->bands[slot][1];
    if (s->msStereo) {
      int n;
      if (s->intensity) n = rec1.shortFlag ? s->shortEnd3[rec1.lastBand] : s->longEnd[rec1.lastBand];
      else n = std::max(count[0], count[1]);
      MsStereo(l, r, std::min(n, 576));
    }
    if (s->intensity) {
      if (s->frameId) IntensityStereo(s, l, r, s->scalefac[slot][1], rec1, count[0], s->msStereo);
      else IntensityStereoLsf(s, l, r, s->scalefac[slot][1], rec0, rec1, count[0], s->msStereo);
    }
    if (s->modeExtension) count[0] = count[1] = std::max(count[0], count[1]);
  }
  for (int ch = 0; ch < channels; ++ch) {
    const mpaBandRecord& rec = s->bands[slot][ch];
    if (rec.longBands == 0) continue;
    int32_t& count = s->lineCount[slot][ch];
    const int boundaries = rec.shortFlag ? 1 : std::min((count + 7) / 18, 31);
    AliasReduce(s->spectrum[slot][ch], boundaries);
    count = std::max(count, 18 * boundaries + 8);
  }
  s->l3Out(s, pcm, slot);
}

mpaL3OutFn SelectL3Out(int arrangement) {
  static constexpr mpaL3OutFn kRoutines[6] = {OutLeft, OutStereo, OutMix, OutLeft, OutRight, OutBoth};
  static_assert(kOneToBoth == 5);
  return kRoutines[arrangement];
}

}  // namespace mpa
