// Constant tables of MPEG audio (ISO/IEC 11172-3 and 13818-3), kept as data, and the tables derived
// from them once per process (built before first use, read-only afterwards, shared by all states).
#pragma once

#include <cstdint>

namespace mpa {

// Bitrates in kbit/s: [id][layer index 0 = Layer I, 1 = II, 2 = III][bitrate index].
extern const int16_t kBitrate[2][3][16];
// Frame-length units: the sample rate in units of 50 Hz, [id][rate index], -999 for the reserved rate.
extern const int16_t kRateUnits[2][4];
// Sample rates in Hz: [0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5][rate index].
extern const int32_t kSampleRate[3][3];

// Scale factor bands: rows MPEG-2 22.05, 24, 16; MPEG-1 44.1, 48, 32; MPEG-2.5 11.025, 12, 8 kHz.
struct BandRow {
  int16_t longBounds[23];
  int16_t shortBounds[14];
};
extern const BandRow kBands[9];

// MPEG-1 scalefac_compress to (slen1, slen2).
extern const uint8_t kSlen[2][16];
// MPEG-2 scale factor partitions: [row][block kind 0 long, 1 short, 2 mixed][partition] band counts.
extern const uint8_t kLsfPartitions[6][3][4];
// Pre-emphasis added to long-band scale factors when preflag is set.
extern const uint8_t kPretab[22];
// Alias reduction coefficients c_i.
extern const double kAliasCoef[8];

// Layer II allocation tables: group sizes in subbands and per group the map of allocation codes to
// quantisation classes. 0..3: MPEG-1 tables for the four per-channel bitrate ranges; 4: MPEG-2.
struct AllocTable {
  int8_t groupSize[4];
  int8_t classOf[4][16];
};
extern const AllocTable kAllocTables[5];
constexpr int kAllocBits[4] = {4, 4, 3, 2};
// Table to use for MPEG-1 Layer II: [single channel ? 1 : 0][rate index][bitrate index], -1 forbidden.
extern const int8_t kAllocSelect[2][3][16];
// Quantisation classes 0..17: levels and bits per three samples.
extern const int32_t kClassLevels[18];
extern const uint8_t kClassBits3[18];

// The synthesis window prototype for i = 0..256, times 65536: D[i] is this value (mirrored,
// 512 - i, beyond 256) with the sign of every odd 64-value block inverted.
extern const int32_t kSynthWindow[257];

// Huffman codebooks of Layer III: codes and lengths of each pair table, row x, column y.
struct HuffCodebook {
  int number;          // table number
  int size;            // values per dimension (2, 3, 4, 6, 8 or 16)
  const uint16_t* code;
  const uint8_t* length;
};
extern const HuffCodebook kHuffCodebooks[15];
// Quadruple table A (count1 select 0), indexed by v*8 + w*4 + x*2 + y.
extern const uint8_t kQuadCode[16];
extern const uint8_t kQuadLength[16];

// Lookup structure of one pair table: 4-byte entries, a header whose first byte is the root width,
// then 2^width entries. Leaf (byte 3 non-zero): non-zero count, x, y, bits consumed. Link (byte 3
// zero): little-endian distance in entries from the table start to a subtable of width given by
// that subtable's header.
struct HuffLookup {
  const uint8_t* data;   // null for the tables that decode zeros
  int linbits;
  int kind;              // 0 zeros, 1 single lookup, 2 tree, 3 tree with escapes
};
// Descriptors for table numbers 0..31, built on first use.
const HuffLookup* HuffTables();
// Count1 table A: [6-bit index] = (length << 8) | (v w x y bits).
const uint16_t* QuadLookup();

// Derived tables, built once (thread-safe) and never written afterwards.
struct Derived {
  float gainPow[262];          // 2^((i - 156) / 4): gain g at g + 6, in 16-bit PCM units
  float sfPow[8][32];          // row 4*scalefac_scale + p, column s: 2^(-0.5 (1+scale)(s+p))
  float pow43[8207];           // v^(4/3) for every magnitude a spectral value can have
  float pow43Signed[2 * 8206 + 1];   // v |v|^(1/3) for v from -8206 to 8206, at v + 8206
  float subblockPow[8];        // 2^(-2j)
  float aliasCs[8], aliasCa[8];
  float isPair[2][8][2];       // MPEG-1 intensity: set (M/S), position, (left, right)
  float isPairLsf[2][2][64][2];   // MPEG-2: intensity scale, set, index, (left, right)
  // The 18-point DCT-IV of the long IMDCT in its fast form (see the hybrid filter bank), each
  // value repeated in four lanes:
  alignas(16) float imdctPre[18][4];       // 1 / (2 cos(pi/72 (2k+1)))
  alignas(16) float imdctMid[9][4];        // 1 / (2 cos(pi/36 (2k+1)))
  alignas(16) float dct9[9][4][4];         // cos(pi/18 (2k+1) q): [q][k]
  alignas(16) float imdctSigned[4][36][4]; // the windows with the sign of outputs 9..35 folded in
  alignas(16) float imdctShort4[6][12][4]; // imdctShort in four lanes
  alignas(16) float imdctWindow[4][36];     // windows of block types 0..3 (2: that of the long part)
  alignas(16) float imdctShort[6][12];      // windowed 12-point IMDCT: [k][i]
  alignas(16) float window[512];            // D[i]
};
const Derived& Tables();

}  // namespace mpa
