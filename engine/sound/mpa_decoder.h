// MPEG audio decoder (MPEG-1, MPEG-2 low sampling frequencies and MPEG-2.5; Layers I, II and III),
// computing in single-precision float and writing 16-bit signed or 8-bit unsigned PCM, one whole
// frame per call. The state is a plain record owned by the caller; it owns only the equaliser.
#pragma once

#include <cstddef>
#include <cstdint>

// The parsed 4-byte frame header, field by field.
struct mpaHeader {
  int32_t sync;           // 0 none, 1 sync 0xFFF (MPEG-1/2), 2 sync 0xFFE (MPEG-2.5)
  int32_t id;             // 1 MPEG-1, 0 MPEG-2 or MPEG-2.5
  int32_t layer;          // 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved
  int32_t protection;     // 0: a 16-bit CRC follows the header
  int32_t bitrateIndex;   // 0 free format, 15 invalid
  int32_t rateIndex;      // 3 reserved
  int32_t padding;
  int32_t privateBit;
  int32_t mode;           // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  int32_t modeExtension;
  int32_t copyright;
  int32_t original;
  int32_t emphasis;
};

// What mpa_Init prepared: the PCM the decoder writes per frame.
struct mpaInfo {
  int32_t channels;          // 1 or 2
  int32_t samplesPerFrame;   // over all channels
  int32_t rate;              // Hz
  int32_t bits;              // 8 or 16
  int32_t frameBytes;        // frame length given to mpa_Init
  int32_t reserved;          // always 0
};

// Optional per-subband gains and Layer III global-gain step; created disabled.
struct mpaEqualizer {
  int32_t enabled;
  float gain[32];
  float step;
};

// Result of one frame: input bytes consumed and PCM bytes written; {0, 0} when refused.
struct mpaResult {
  int32_t consumed;
  int32_t produced;
};

struct mpaState;
using mpaFrameFn = mpaResult (*)(mpaState*, const uint8_t* frame, size_t length, uint8_t* pcm);
// Layers I/II: count is the number of time slots; Layer III: count is the channel index.
using mpaSynthFn = void (*)(mpaState*, const float* subbands, uint8_t* pcm, int count);
using mpaL3OutFn = void (*)(mpaState*, uint8_t* pcm, int slot);

// Per granule and channel side information of Layer III.
struct mpaSideInfo {
  int32_t part23Length;
  int32_t bigValues;
  int32_t globalGain;
  int32_t scalefacCompress;
  int32_t windowSwitching;
  int32_t blockType;
  int32_t mixed;
  int32_t tableSelect[3];
  int32_t subblockGain[3];
  int32_t region0Count;
  int32_t region1Count;
  int32_t preflag;
  int32_t scalefacScale;
  int32_t count1Table;
};

// Extent of the non-zero data of one granule and channel, carried between the Layer III steps.
struct mpaBandRecord {
  int32_t shortFlag;
  int32_t lastBand;        // last band with a non-zero value (long, or the largest short of the windows)
  int32_t firstShort;      // 12 when none, 0 for pure short blocks, 3 for mixed blocks
  int32_t longBands;       // 22, 0 for pure short, 8 (MPEG-1) or 6 (MPEG-2) for mixed
  int32_t lastShort[3];
};

// MPEG-2 intensity partitions of channel 1: band counts, scale factor lengths and the scale.
struct mpaPartition {
  int32_t count[3];
  int32_t length[3];
  int32_t intensityScale;
};

constexpr int mpa_RESERVOIR_BYTES = 8192;
constexpr int mpa_RESERVOIR_PAD = 16;   // zero bytes after the fill so the bit reader may look ahead

struct mpaState {
  // Layers I/II: class multipliers and bit reader over the frame.
  float classMult[18];
  const uint8_t* bitPtr;
  const uint8_t* bitEnd;
  uint32_t bitAcc;
  int32_t bitCount;

  // Frame parameters.
  int32_t outBytesPerFrame;
  int32_t frameBytes;
  int32_t outSamplesPerFrame;
  int32_t padBytes;
  int32_t jsBound;
  mpaInfo info;

  // Layer I/II list set-up (counted in list entries: subbands, interleaved for two channels).
  int32_t entries;
  int32_t decodeLimit;
  int32_t tablesPending;
  int32_t skipBits;
  int32_t lists;            // the lists in use (see mpa::Layer12Lists), -1 none
  int32_t groupSize[4];
  int32_t classMap[4][16];
  int32_t allocClass[65];
  int32_t code[65];
  float mult[65];
  int32_t scfsi[65];
  float scaleTable[64];
  float factor[3][64];
  int8_t group3[32][3];
  int8_t group5[128][3];
  int16_t group9[1024][3];
  float l1Mult[16];
  int32_t layer1;
  int32_t stereoStream;
  int32_t channelsInStream;

  // Routines chosen by mpa_Init; the synthesis driver (Layers I/II) and the channel routine
  // (Layer III) follow the channel count of the frame.
  mpaFrameFn frame;
  mpaSynthFn synth;
  mpaL3OutFn l3Out;
  mpaSynthFn synthFor[2];   // Layers I/II: the driver for frames of one and of two channels
  mpaHeader header;         // the header given to mpa_Init
  int32_t arrangement;      // flags bits 0-1 given to mpa_Init

  // Layer III band tables for the stream's rate.
  int32_t longWidth[22];
  int32_t shortWidth[13];
  int32_t longEnd[22];
  int32_t shortEnd3[13];

  // Layer III frame parameters.
  int32_t mpeg25;
  int32_t bigLimit;
  int32_t longLimit;
  int32_t shortLimit;
  int32_t synthSubbands;
  int32_t limitSubbands;
  int32_t frameId;
  int32_t mixedLongBands;
  int32_t gainOffset;
  int32_t rateIndex;
  int32_t outBytesPerGranule;
  int32_t frameLength;
  int32_t frameLengthPadded;
  int32_t crcBytes;
  int32_t padding;
  int32_t msStereo;
  int32_t intensity;
  int32_t mode;
  int32_t modeExtension;
  int32_t mainDataBegin;
  int32_t scfsiBits[2];
  uint8_t silence;
  int32_t reduction;
  int32_t sampleRate;   // stream rate in Hz

  mpaBandRecord bands[2][2];   // [slot][channel]
  mpaPartition partition;

  // Main-data reservoir.
  uint8_t reservoir[mpa_RESERVOIR_BYTES + mpa_RESERVOIR_PAD];
  int32_t fill;
  int32_t mainStart;
  int32_t bitPosition;
  int32_t mainEnd;   // where the main data of the frame decoded last ends (bytes), 0 when unknown
  int32_t warmUp;    // granules still decoded to silence while the filter memories fill again

  mpaSideInfo side[2][2];        // [granule slot][channel]
  int32_t scalefac[2][2][62];    // long 0..20; short band b of window w at 23 + 13 w + b
  int32_t lineCount[2][2];
  int32_t overlapExtent[2];      // lines of the overlap held per channel
  int32_t granuleSlot;
  alignas(32) float hybridOut[32 * 24];   // by subband, 18 time slots each and 6 of padding
  alignas(16) float spectrum[2][2][576];   // also the Layer I/II sample buffer (36 slots x 64)
  alignas(16) float overlap[2][576];
  alignas(16) float reorder[576];

  // Synthesis: per channel a ring of 16 matrixing vectors of 64 floats and a position; each vector
  // is stored twice, at its position and 16 places on, so that the 16 newest lie side by side.
  int32_t ringPos[2];
  alignas(32) float ring[2][32 * 64];

  mpaEqualizer* equalizer;
};

// Parses the header at bytes; returns the frame length without padding, 0 when there is no valid
// header (negative for the reserved rate). length bounds the free-format search.
int mpa_ParseHeader(const uint8_t* bytes, size_t length, mpaHeader* header);
// As mpa_ParseHeader, also giving the bitrate in bits per second (0 when the result is 0).
int mpa_ParseHeaderEx(const uint8_t* bytes, size_t length, mpaHeader* header, int* bitrate);
// Finds the first header candidate among length bytes; stores its offset and returns
// mpa_ParseHeaderEx of it, or 0 with the offset untouched when there is none.
int mpa_FindHeader(const uint8_t* bytes, size_t length, mpaHeader* header, int* bitrate, int* offset);
// Whether the frame at frame (its header parsed into header; length: its bytes that may be read,
// at most its frame length) is the tag frame an encoder writes first, which carries no audio: a
// Layer III frame with "Xing" or "Info" where the side information would begin for its version
// and mode, or "VBRI" 32 bytes after the header.
bool mpa_IsTagFrame(const uint8_t* frame, size_t length, const mpaHeader* header);
// Free-format search: the distance between the first header and the next one that the rest of the
// examined bytes confirm, or 0.
int mpa_FindSync(const uint8_t* bytes, size_t length);
// Whether two headers are of one stream: the same version (sync kind and id), layer and rate. A
// stream's frames may differ in bitrate, padding and mode.
bool mpa_SameStream(const mpaHeader* a, const mpaHeader* b);
// Finds the first confirmed frame header among the candidates that start in the first window of
// the length bytes: a valid header whose frame, taken at its length with its padding, is followed
// by a header of the same stream or ends exactly where the audio ends: at the end of the bytes, or
// where the last 128 bytes begin when they are an ID3v1 tag (they begin with "TAG"). The bytes are
// the whole file up to its end, so that the tag is seen. A free-format header of
// `stream` (may be null) has the length freeLength when that is not 0; the other free-format
// headers are measured by the free-format search when stream is null and passed over otherwise.
// Stores the header and its offset and returns its frame length without padding, or 0 when there
// is none.
int mpa_FindFrame(const uint8_t* bytes, size_t length, size_t window, const mpaHeader* stream, int freeLength,
                  mpaHeader* header, size_t* offset);
// Where the next frame of the stream the state was set up for begins among the length bytes, from
// pos on: at pos itself when `continuing` (pos is where the frame decoded last ended) and a header
// of the stream is there; otherwise at the first confirmed header from pos (mpa_FindFrame, free-
// format frames having the stream's length). -1 when the stream ends: no confirmed header is left,
// or the first one is of another version, layer or rate.
int64_t mpa_NextFrame(const mpaState* state, const uint8_t* bytes, size_t length, size_t pos, bool continuing);
// The end of the frame of the stream at pos among the length bytes when the stream goes on there (a
// header of the stream follows, or the audio ends, as mpa_FindFrame confirms); 0 otherwise. Free-format frames have the
// stream's length.
size_t mpa_FrameEnd(const mpaState* state, const uint8_t* bytes, size_t length, size_t pos);

// Zeroes the state; with withEqualizer non-zero allocates the equaliser block (disabled).
void mpa_InitState(mpaState* state, int withEqualizer);
// Prepares the state for the stream the header describes; 1, or 0 when it cannot be decoded.
// flags bits 0-1: 0 stereo, 1 mix to mono, 2 left, 3 right; bit 3: 8-bit unsigned output.
int mpa_Init(mpaState* state, const mpaHeader* header, int frameBytes, int reduction, int reserved,
             int flags, int limitHz);
void mpa_GetInfo(const mpaState* state, mpaInfo* info);
// Decodes the frame at frame (header included); length is how many bytes may be read from there.
// A Layer III frame whose main data is not all in the reservoir, or would begin among the main
// data of the frame decoded last (a frame between them is missing), decodes to silence of its full
// length; so do the next two granules, which fill the filter memories again, and the granules heard
// after them are the whole stream's.
mpaResult mpa_DecodeFrame(mpaState* state, const uint8_t* frame, size_t length, uint8_t* pcm);
// For a frame that does not continue the one decoded last (bytes between them were passed over: a
// damaged frame, bytes that are no frame): the synthesis filter bank starts empty, so nothing of
// the frames before the gap rings into it, and the Layer III reservoir starts empty
// (mpa_EmptyReservoir). The Layer III overlap is kept.
void mpa_ResetSynthesis(mpaState* state);
// For a frame that does not follow the one decoded last (a frame between them was passed over, or
// the stream starts again): the Layer III reservoir starts empty, since the bytes it holds are not
// the main data the next frames refer to; a frame whose main data begins before the bytes of the
// frames given after this call is silent (see mpa_DecodeFrame). The filter memories are kept.
void mpa_EmptyReservoir(mpaState* state);
void mpa_FreeEqualizer(mpaState* state);
