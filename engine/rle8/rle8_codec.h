// The run-length code of one row of 8-bit palette indices (rle8_RowCode) and its readers.
//
// A row is a sequence of code bytes, each maybe followed by indices:
//   0x01-0x7F   skip c transparent pixels (nothing follows)
//   0x80 | n    literal run of n pixels, n indices follow (n 1 to 63)
//   0xC0 | n    fill run of n pixels of the one index that follows (n 1 to 63)
// Rows have no end code: their codes cover the content width, and readers stop there. The
// codes 0x00, 0x80 and 0xC0 are never written and no valid row holds them.
//
// The readers share one cursor: a pointer p into the row and the pending code. A pending code of
// 0 means "none yet": the next code byte is at p and is read only when a pixel of it is needed,
// so a reader that stops exactly at the row's end reads no byte past it.
#pragma once

#include <cstdint>

struct rectCTy;

// The key argument of rle8_EncodeRow for an image without colour key: no index equals it.
inline constexpr int rle8_NO_KEY = 257;

// Pixels covered by a code byte (skip count, or run length).
constexpr int rle8_CodeCount(int code) { return code & 0x80 ? code & 0x3F : code; }
constexpr bool rle8_IsRun(int code) { return (code & 0x80) != 0; }
constexpr bool rle8_IsFill(int code) { return (code & 0xC0) == 0xC0; }

// The codes of n pixels (indices equal to key become skips) in a new sup_Malloc block of *length
// bytes owned by the caller; null when n is 0 or every pixel equals key (*length not written).
std::uint8_t* rle8_EncodeRow(const std::uint8_t* pixels, int n, int key, int* length);

// Writes the indices of the row's pixels skip to skip + count - 1 into dst[skip] onward; skipped
// (transparent) pixels leave their bytes. Returns the cursor just past the last code byte used.
const std::uint8_t* rle8_DecodeRow(const std::uint8_t* codes, int skip, int count, std::uint8_t* dst);

// Passes over n pixels from the cursor (p, *code; *code 0 = the next code byte is at p) and
// returns the new p with the pending code in *code: the rest of a code that the pass entered,
// or 0 when the pass ended at a code's end. n of 0 or less passes over nothing.
inline const std::uint8_t* rle8_SkipPixels(const std::uint8_t* p, int n, int* code) {
  int c = *code;
  while (n > 0) {
    if (c == 0) c = *p++;
    const int count = rle8_CodeCount(c);
    if (n < count) {
      if (!rle8_IsRun(c)) {
        c = count - n;
      } else {
        if (!rle8_IsFill(c)) p += n;
        c = (c & 0xC0) | (count - n);
      }
      *code = c;
      return p;
    }
    n -= count;
    if (rle8_IsRun(c)) p += rle8_IsFill(c) ? 1 : count;
    c = 0;
  }
  *code = c;
  return p;
}

// The bounding box of the bytes other than key in a w x h buffer of pitch bytes per row;
// {0, 0, 0, 0} when every byte is key.
void rle8_FindContentRect(const std::uint8_t* pixels, int pitch, int w, int h, std::uint8_t key, rectCTy* out);

// The byte length of a row that covers width pixels: the codes up to the one that reaches the
// width. -1 when a code of 0 pixels, or the end of the size bytes at codes, comes first (size
// below 0: no limit, for rows known to be valid).
int rle8_RowLength(const std::uint8_t* codes, int width, std::int64_t size = -1);

namespace rle8 {

// The runs of width pixels of a row from pixel skip on, one per code, cut at the width: skips,
// literal runs (p: their indices) and fills (p: their one index). Reads no code byte past the one
// that reaches the width. The one reader of rows for every walker (the row sinks and the vector
// kernels); a code's kind comes out as flags, so callers can work without branching on it.
struct RowRun {
  int x;                  // pixels from the walk's start
  int n;                  // pixels of the run, at most 127 (runs of indices at most 63)
  const std::uint8_t* p;  // a literal run's indices or a fill's index; for a skip, nothing to read
  bool literal;
  bool fill;
};
class RowRuns {
 public:
  [[gnu::always_inline]] RowRuns(const std::uint8_t* codes, int skip, int width) : width_(width) {
    p_ = rle8_SkipPixels(codes, skip, &code_);
  }
  [[gnu::always_inline]] bool Next(RowRun* run) {
    if (x_ >= width_) return false;
    int c = code_;
    if (c == 0) c = *p_++;
    code_ = 0;
    // Kept short: each code's position depends on the one before.
    const int kind = c >> 6;  // 0, 1 skip; 2 literal; 3 fill
    const int count = kind >= 2 ? c & 0x3F : c;
    const bool literal = kind == 2, fill = kind == 3;
    const int left = width_ - x_;
    *run = {x_, count < left ? count : left, p_, literal, fill};
    // Past the whole code: the walk ends once the width is reached, and reads nothing more.
    x_ += count;
    p_ += literal ? count : static_cast<int>(fill);
    return true;
  }

 private:
  const std::uint8_t* p_;
  int code_ = 0;
  int x_ = 0;
  int width_;
};

// Hands the runs of width pixels of a row from pixel skip on to sink: sink.Fill(x, index, n) and
// sink.Literal(x, indices, n), x counted from the walk's start; skips pass unseen.
template <class Sink>
inline void WalkRow(const std::uint8_t* codes, int skip, int width, Sink& sink) {
  RowRuns runs(codes, skip, width);
  RowRun run;
  while (runs.Next(&run)) {
    if (run.fill) {
      sink.Fill(run.x, *run.p, run.n);
    } else if (run.literal) {
      sink.Literal(run.x, run.p, run.n);
    }
  }
}

}  // namespace rle8
