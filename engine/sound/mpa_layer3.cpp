// Layer III bitstream: frame routines, side information, the main-data reservoir, scale factors
// (MPEG-1 and low sampling frequency forms) and the Huffman decoding of the spectral values.
#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/sound/mpa_internal.h"
#include "engine/sound/mpa_layer3.h"
#include "engine/sound/mpa_tables.h"

namespace mpa {
namespace {

constexpr int kCompactAt = 6692;

// Bit reader over the reservoir: reads stay inside the reservoir and its zeroed pad.
struct ReservoirBits {
  const uint8_t* buf;
  int32_t limit;   // readable bytes
  int32_t pos;     // bit position

  // The next bits from the top down: at least 57 of them are the reservoir's (or zero past it).
  uint64_t Window() const {
    const int b = pos >> 3;
    uint64_t w = 0;
    if (b >= 0 && b + 8 <= limit) {
      std::memcpy(&w, buf + b, 8);
      if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    } else {
      for (int i = 0; i < 8; ++i)
        if (b + i >= 0 && b + i < limit) w |= uint64_t(buf[b + i]) << (56 - 8 * i);
    }
    return w << (pos & 7);
  }
  uint32_t Peek(int n) const { return uint32_t(Window() >> (64 - n)); }   // n from 1 to 24
  uint32_t Get(int n) {
    if (n == 0) return 0;
    const uint32_t v = Peek(n);
    pos += n;
    return v;
  }
};

// Side information after the 12-bit sync; the header size in bytes (4 + side info), or -1.
int ReadSideInfo(mpaState* s, FrameBits& r, bool lsf, int slot, mpaHeader& h) {
  h.id = int(r.Get(1));
  h.layer = int(r.Get(2));
  h.protection = int(r.Get(1));
  h.bitrateIndex = int(r.Get(4));
  h.rateIndex = int(r.Get(2));
  h.padding = int(r.Get(1));
  h.privateBit = int(r.Get(1));
  h.mode = int(r.Get(2));
  h.modeExtension = int(r.Get(2));
  r.Get(4);
  if (h.mode != 1) h.modeExtension = 0;
  // The band tables and the frame routine are the stream's: a frame of another version, layer or
  // rate is refused.
  if (!mpa_SameStream(&h, &s->header)) return -1;
  s->frameId = h.id;
  s->padding = h.padding;
  s->mode = h.mode;
  s->modeExtension = h.modeExtension;
  s->msStereo = (h.modeExtension >> 1) & 1;
  s->intensity = h.modeExtension & 1;
  s->crcBytes = h.protection ? 0 : 2;
  if (!h.protection) r.Get(16);
  UseChannels(s, h.mode == 3 ? 1 : 2);
  const int channels = s->channelsInStream;
  if (lsf) {
    s->mainDataBegin = int(r.Get(8));
    r.Get(channels == 1 ? 1 : 2);
  } else {
    s->mainDataBegin = int(r.Get(9));
    r.Get(channels == 1 ? 5 : 3);
    for (int ch = 0; ch < channels; ++ch) s->scfsiBits[ch] = int(r.Get(4));
  }
  const int granules = lsf ? 1 : 2;
  for (int g = 0; g < granules; ++g) {
    const int gr = lsf ? slot : g;
    for (int ch = 0; ch < channels; ++ch) {
      mpaSideInfo& si = s->side[gr][ch];
      si.part23Length = int(r.Get(12));
      si.bigValues = int(r.Get(9));
      if (si.bigValues > 288) return -1;
      si.globalGain = int(r.Get(8)) + s->gainOffset - (s->msStereo ? 2 : 0);
      si.scalefacCompress = int(r.Get(lsf ? 9 : 4));
      si.windowSwitching = int(r.Get(1));
      if (si.windowSwitching) {
        si.blockType = int(r.Get(2));
        si.mixed = int(r.Get(1));
        si.tableSelect[0] = int(r.Get(5));
        si.tableSelect[1] = int(r.Get(5));
        si.tableSelect[2] = 0;
        for (int& g3 : si.subblockGain) g3 = int(r.Get(3));
        if (si.blockType != 2) si.mixed = 0;
        if (lsf && si.blockType == 2) {
          si.region0Count = 5;
          si.region1Count = 15;
        } else {
          si.region0Count = 7;
          si.region1Count = 13;
        }
      } else {
        si.blockType = 0;
        si.mixed = 0;
        for (int& t : si.tableSelect) t = int(r.Get(5));
        for (int& g3 : si.subblockGain) g3 = 0;
        si.region0Count = int(r.Get(4));
        si.region1Count = int(r.Get(3));
      }
      si.preflag = lsf ? 0 : int(r.Get(1));
      si.scalefacScale = int(r.Get(1));
      si.count1Table = int(r.Get(1));
    }
  }
  const int side = lsf ? (channels == 1 ? 9 : 17) : (channels == 1 ? 17 : 32);
  return 4 + side;
}

// MPEG-1 scale factors of one granule and channel.
void ScaleFactors(ReservoirBits& r, int32_t* sf, const mpaSideInfo& si, int scfsi, int gr,
                  const int32_t* previous) {
  const int slen1 = kSlen[0][si.scalefacCompress], slen2 = kSlen[1][si.scalefacCompress];
  if (si.blockType == 2) {
    int firstShort = 0;
    if (si.mixed) {
      for (int b = 0; b < 8; ++b) sf[b] = int32_t(r.Get(slen1));
      firstShort = 3;
    }
    for (int b = firstShort; b < 12; ++b)
      for (int w = 0; w < 3; ++w) sf[23 + 13 * w + b] = int32_t(r.Get(b < 6 ? slen1 : slen2));
    return;
  }
  static const int groupStart[5] = {0, 6, 11, 16, 21};
  for (int g = 0; g < 4; ++g) {
    const bool copy = gr == 1 && (scfsi >> (3 - g)) & 1;
    for (int b = groupStart[g]; b < groupStart[g + 1]; ++b)
      sf[b] = copy ? previous[b] : int32_t(r.Get(g < 2 ? slen1 : slen2));
  }
}

// MPEG-2 scale factors; for channel 1 with intensity stereo also the partition record.
void ScaleFactorsLsf(ReservoirBits& r, int32_t* sf, mpaSideInfo& si, bool intensityChannel,
                     mpaPartition* part) {
  int slen[4] = {0, 0, 0, 0};
  int row;
  const int sfc = si.scalefacCompress;
  if (!intensityChannel) {
    if (sfc < 400) {
      slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
      row = 0;
    } else if (sfc < 500) {
      const int v = sfc - 400;
      slen[0] = (v >> 2) / 5, slen[1] = (v >> 2) % 5, slen[2] = v & 3;
      row = 1;
    } else {
      const int v = sfc - 500;
      slen[0] = v / 3, slen[1] = v % 3;
      row = 2;
      si.preflag = 1;
    }
  } else {
    const int v = sfc >> 1;
    part->intensityScale = sfc & 1;
    if (v < 180) {
      slen[0] = v / 36, slen[1] = (v % 36) / 6, slen[2] = (v % 36) % 6;
      row = 3;
    } else if (v < 244) {
      const int u = v - 180;
      slen[0] = (u & 63) >> 4, slen[1] = (u & 15) >> 2, slen[2] = u & 3;
      row = 4;
    } else {
      const int u = v - 244;
      slen[0] = u / 3, slen[1] = u % 3;
      row = 5;
    }
  }
  const int kind = si.blockType == 2 ? (si.mixed ? 2 : 1) : 0;
  if (row == 2 && kind == 2) slen[2] = slen[1], slen[1] = slen[0];
  const uint8_t* counts = kLsfPartitions[row][kind];
  if (intensityChannel) {
    for (int p = 0; p < 3; ++p) {
      part->count[p] = counts[p];
      part->length[p] = slen[p];
    }
  }
  std::memset(sf, 0, 62 * sizeof(int32_t));
  if (kind == 0) {
    int b = 0;
    for (int p = 0; p < 4; ++p)
      for (int i = 0; i < counts[p] && b < 21; ++i) sf[b++] = int32_t(r.Get(slen[p]));
    return;
  }
  int b = 0, p = 0;
  if (kind == 2) {
    for (; b < 6; ++b) sf[b] = int32_t(r.Get(slen[0]));
    b = 3;
    p = 1;
  }
  for (; p < 4; ++p)
    for (int i = 0; i < counts[p] && b < 12; ++i, ++b)
      for (int w = 0; w < 3; ++w) sf[23 + 13 * w + b] = int32_t(r.Get(slen[p]));
}

// Big-value pairs of lines [from, to) with one table; false when the data ran past its part.
bool HuffBigValues(ReservoirBits& r, int32_t* out, int from, int to, int table, int32_t overrunAt) {
  const HuffLookup& h = HuffTables()[table];
  if (h.kind == 0) {
    for (int i = from; i < to; ++i) out[i] = 0;
    return true;
  }
  // One window per pair: the longest pair (a 19-bit code, two signs and two 13-bit escapes)
  // takes 47 of its at least 57 bits.
  const int linbits = h.kind == 3 ? h.linbits : 0;
  for (int i = from; i < to; i += 2) {
    uint64_t bits = r.Window();
    int used = 0;
    const uint8_t* t = h.data;
    const uint8_t* e;
    for (;;) {
      const int width = t[0];
      e = t + 4 + 4 * size_t(bits >> (64 - width));
      if (e[3]) {
        used += e[3];
        bits <<= e[3];
        break;
      }
      used += width;
      bits <<= width;
      t += 4 * size_t(e[0] | e[1] << 8 | e[2] << 16);
    }
    // A value's escape bits (at 15 with linbits) and its sign (when not zero) follow in turn.
    auto finish = [&](int v) {
      if (linbits && v == 15) {
        v += int(bits >> (64 - linbits));
        bits <<= linbits;
        used += linbits;
      }
      if (v) {
        if (bits >> 63) v = -v;
        bits <<= 1;
        ++used;
      }
      return v;
    };
    const int x = finish(e[1]);
    const int y = finish(e[2]);
    r.pos += used;
    out[i] = x;
    out[i + 1] = y;
    if (r.pos > overrunAt) return false;
  }
  return true;
}

// Count1 quadruples from line `from` while bits of the part remain; returns the lines up to the
// last non-zero one, counted from `from`.
int HuffCount1(ReservoirBits& r, int32_t* out, int from, int lines, int32_t partEnd, int table,
               int32_t overrunAt) {
  const uint16_t* quad = QuadLookup();
  const int quads = lines / 4;
  int result = 0, previous = 0;
  for (int q = 0; q < quads; ++q) {
    const int32_t budget = partEnd - r.pos;
    if (table == 0 ? budget <= 0 : budget < 4) break;
    // One window per quadruple: a code of at most 6 bits and four signs.
    uint64_t window = r.Window();
    int bits, used;
    if (table == 0) {
      const uint16_t e = quad[window >> 58];
      used = e >> 8;
      bits = e & 15;
    } else {
      used = 4;
      bits = int(window >> 60) ^ 15;
    }
    window <<= used;
    int32_t* o = out + from + 4 * q;
    for (int k = 0; k < 4; ++k) {
      int v = (bits >> (3 - k)) & 1;
      if (v) {
        if (window >> 63) v = -1;
        window <<= 1;
        ++used;
      }
      o[k] = v;
    }
    r.pos += used;
    previous = result;
    if (o[2] || o[3]) result = 4 * q + 4;
    else if (o[0] || o[1]) result = 4 * q + 2;
    if (r.pos > partEnd) {   // the last quadruple ran past the part: it is not part of the data
      o[0] = o[1] = o[2] = o[3] = 0;
      result = previous;
      break;
    }
    if (r.pos > overrunAt) break;
  }
  return result;
}

// Reads one granule's scale factors and spectral values of every channel into ints; the line
// counts go to the state.
void ReadGranule(mpaState* s, int slot, int32_t (*ints)[576]) {
  const bool lsf = s->frameId == 0;
  ReservoirBits r{s->reservoir, s->fill + mpa_RESERVOIR_PAD, 0};
  for (int ch = 0; ch < s->channelsInStream; ++ch) {
    mpaSideInfo& si = s->side[slot][ch];
    int32_t* out = ints[ch];
    r.pos = s->bitPosition;
    const int32_t partEnd = s->bitPosition + si.part23Length;
    s->bitPosition = partEnd;
    const int32_t overrunAt = partEnd + 32;
    int32_t* sf = s->scalefac[slot][ch];
    if (lsf) {
      ScaleFactorsLsf(r, sf, si, ch == 1 && s->intensity, &s->partition);
    } else {
      ScaleFactors(r, sf, si, s->scfsiBits[ch], slot, s->scalefac[0][ch]);
    }
    if (s->equalizer && s->equalizer->enabled) si.globalGain += int(s->equalizer->step);

    // Short blocks arrive window after window: all their lines are read, and the frequency limit
    // applies to every window alike once they are reordered.
    const bool shortBlock = si.blockType == 2;
    const int readLimit = shortBlock ? 576 : s->bigLimit;
    const int big = std::min(2 * si.bigValues, readLimit);
    const int r1 = std::min<int>(s->longEnd[std::min(si.region0Count, 21)], big);
    const int r2 = std::min<int>(s->longEnd[std::min(si.region0Count + si.region1Count + 1, 21)], big);
    bool ok = HuffBigValues(r, out, 0, r1, si.tableSelect[0], overrunAt) &&
              HuffBigValues(r, out, r1, std::max(r1, r2), si.tableSelect[1], overrunAt) &&
              HuffBigValues(r, out, std::max(r1, r2), big, si.tableSelect[2], overrunAt);
    int count = big;
    if (ok) {
      const int lines = std::max(0, std::min(576, readLimit) - big);
      count += HuffCount1(r, out, big, lines, partEnd, si.count1Table, overrunAt);
      ok = r.pos <= overrunAt;
    }
    if (!ok) count = 0;
    count = std::min(count, shortBlock ? 576 : s->longLimit);
    std::fill(out + count, out + 576, 0);
    s->lineCount[slot][ch] = count;
  }
}

// Appends the frame's main data to the reservoir; returns the start of this frame's main data in
// the reservoir, negative when the bytes it refers to are not there: before what the reservoir
// holds, or among the main data of the frame decoded last (a frame between them was lost).
int Append(mpaState* s, const uint8_t* main, int bytes) {
  int start = s->fill - s->mainDataBegin;
  if (start >= 0 && start < s->mainEnd) {
    // The bytes before this frame's own are not the ones it refers to, nor the ones the frames
    // after it refer to.
    s->fill = 0;
    start = -1;
  }
  if (s->fill > kCompactAt) {
    const int keep = std::min(s->mainDataBegin, s->fill);
    std::memmove(s->reservoir, s->reservoir + s->fill - keep, size_t(keep));
    s->fill = keep;
    start = s->fill - s->mainDataBegin;
  }
  if (s->fill + bytes > mpa_RESERVOIR_BYTES) {
    // No room: keep the newest bytes and give this frame silence.
    const int drop = s->fill + bytes - mpa_RESERVOIR_BYTES;
    if (drop >= s->fill) {
      s->fill = 0;
      main += bytes - mpa_RESERVOIR_BYTES;
      bytes = mpa_RESERVOIR_BYTES;
    } else {
      std::memmove(s->reservoir, s->reservoir + drop, size_t(s->fill - drop));
      s->fill -= drop;
    }
    start = -1;
  }
  std::memcpy(s->reservoir + s->fill, main, size_t(bytes));
  s->fill += bytes;
  std::memset(s->reservoir + s->fill, 0, mpa_RESERVOIR_PAD);
  return start;
}

mpaResult Frame(mpaState* s, const uint8_t* frame, size_t length, uint8_t* pcm, bool lsf) {
  FrameBits r;
  r.Start(frame, length);
  const uint32_t sync = r.Get(12);
  const bool mpeg25 = lsf && sync == 0xFFE;
  if (sync != 0xFFF && !mpeg25) return {0, 0};
  mpaHeader h{};
  h.sync = mpeg25 ? 2 : 1;
  const int slot = lsf ? s->granuleSlot : 0;
  // The side information goes to a copy until the frame is accepted.
  const mpaSideInfo savedSide[2][2] = {{s->side[0][0], s->side[0][1]}, {s->side[1][0], s->side[1][1]}};
  const int size = ReadSideInfo(s, r, lsf, slot, h);
  auto refuse = [&]() -> mpaResult {
    std::memcpy(s->side, savedSide, sizeof(savedSide));
    return {0, 0};
  };
  if (size < 0) return refuse();
  int frameLength = s->frameBytes;
  if (h.bitrateIndex != 0) frameLength = FrameLength(h);
  if (h.bitrateIndex == 15) return refuse();
  s->mpeg25 = mpeg25;
  s->frameLength = frameLength;
  s->frameLengthPadded = frameLength + h.padding;
  const int mainBytes = s->frameLengthPadded - s->crcBytes - size;
  if (mainBytes < 0 || mainBytes > mpa_RESERVOIR_BYTES) return refuse();
  if (size_t(s->frameLengthPadded) > length) return refuse();   // the frame must be all there
  const int start = Append(s, frame + size + s->crcBytes, mainBytes);
  if (start < 0) {
    // Silence. The filter memories start empty, so that nothing of the frames before this one
    // rings into the next; the next two granules fill them again and are heard as silence too,
    // since they would be heard without the memories of this frame. The first granule heard is
    // then the one the whole stream gives.
    std::memset(pcm, s->silence, size_t(s->outBytesPerFrame));
    std::memset(s->overlap, 0, sizeof(s->overlap));
    s->overlapExtent[0] = s->overlapExtent[1] = 0;
    ResetSynth(s);
    s->mainEnd = 0;
    s->warmUp = 2;
  } else {
    s->bitPosition = start * 8;
    int32_t ints[2][576];
    const int granules = lsf ? 1 : 2;
    for (int g = 0; g < granules; ++g) {
      const int gr = lsf ? slot : g;
      ReadGranule(s, gr, ints);
      ProcessGranule(s, gr, ints, pcm + g * s->outBytesPerGranule);
    }
    s->mainEnd = (s->bitPosition + 7) >> 3;
    if (s->warmUp > 0) {
      std::memset(pcm, s->silence, size_t(s->outBytesPerFrame));
      s->warmUp -= granules;
    }
    if (lsf) s->granuleSlot ^= 1;
  }
  return {s->frameLengthPadded, s->outBytesPerFrame};
}

}  // namespace

mpaResult DecodeLayer3(mpaState* s, const uint8_t* frame, size_t length, uint8_t* pcm) {
  return Frame(s, frame, length, pcm, false);
}

mpaResult DecodeLayer3Lsf(mpaState* s, const uint8_t* frame, size_t length, uint8_t* pcm) {
  return Frame(s, frame, length, pcm, true);
}

void EmptyReservoir(mpaState* s) {
  s->fill = 0;
  s->bitPosition = 0;
  s->mainEnd = 0;
  std::memset(s->reservoir, 0, mpa_RESERVOIR_PAD);
}

void InitLayer3(mpaState* s, const mpaHeader& h) {
  const int version = h.sync == 2 ? 2 : h.id ? 0 : 1;
  static const int rowOf[3] = {3, 0, 6};
  const BandRow& row = kBands[rowOf[version] + h.rateIndex];
  for (int b = 0; b < 22; ++b) {
    s->longEnd[b] = row.longBounds[b + 1];
    s->longWidth[b] = row.longBounds[b + 1] - row.longBounds[b];
  }
  for (int b = 0; b < 13; ++b) {
    s->shortEnd3[b] = 3 * row.shortBounds[b + 1];
    s->shortWidth[b] = row.shortBounds[b + 1] - row.shortBounds[b];
  }
  s->bigLimit = std::min(576 + 8, s->limitSubbands * 18);
  s->longLimit = s->shortLimit = std::min(576, s->bigLimit);
  s->synthSubbands = (s->bigLimit + 17) / 18;
  s->mixedLongBands = h.id ? 8 : 6;
  s->rateIndex = h.rateIndex;
  s->frameId = h.id;
  s->outBytesPerGranule = h.id ? s->outBytesPerFrame / 2 : s->outBytesPerFrame;
  s->fill = 0;
  s->mainStart = 0;
  s->bitPosition = 0;
  s->mainEnd = 0;
  s->warmUp = 0;
  s->granuleSlot = 0;
  std::memset(s->reservoir, 0, sizeof(s->reservoir));
  std::memset(s->hybridOut, 0, sizeof(s->hybridOut));
  std::memset(s->spectrum, 0, sizeof(s->spectrum));
  std::memset(s->overlap, 0, sizeof(s->overlap));
  std::memset(s->scalefac, 0, sizeof(s->scalefac));
  std::memset(s->side, 0, sizeof(s->side));
  s->overlapExtent[0] = s->overlapExtent[1] = 0;
}

}  // namespace mpa
