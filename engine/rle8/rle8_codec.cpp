/*
 * Encodes a row of palette indices into the skip, literal and fill codes described in
 * rle8_codec.h, decodes and measures such rows, and finds the box of non-key pixels that bounds
 * what gets encoded. rle8_EncodeRow picks a code for each stretch of pixels: a skip for key
 * pixels, a fill for three or more equal indices, otherwise a literal. rle8_DecodeRow first
 * positions itself with rle8_SkipPixels and then expands codes up to the requested count.
 * rle8_RowLength walks the same codes to find a row's byte length and to check rows read from
 * outside.
 */
#include "engine/rle8/rle8_codec.h"

#include <cstring>
#include <vector>

#include "engine/image/img.h"
#include "support/memory.h"

namespace {

// Appends a literal run of m pixels in codes of at most 63.
void PutLiteral(std::vector<std::uint8_t>& out, const std::uint8_t* p, int m) {
  // Each chunk is one code byte followed by its indices, and m of 0 writes nothing. For m = 70 the
  // output is 0xBF and 63 indices, then 0x87 and 7 indices.
  while (m > 0) {
    const int r = m > 63 ? 63 : m;
    out.push_back(static_cast<std::uint8_t>(0x80 | r));
    out.insert(out.end(), p, p + r);
    p += r;
    m -= r;
  }
}

}  // namespace

std::uint8_t* rle8_EncodeRow(const std::uint8_t* pixels, int n, int key, int* length) {
  if (n <= 0) return nullptr;
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(n) * 3 + 3);  // no row needs more
  int literalStart = 0, literal = 0;
  bool any = false;
  int i = 0;
  while (i < n) {
    const int v = pixels[i];
    if (v == key) {
      PutLiteral(out, pixels + literalStart, literal);
      literal = 0;
      int m = 1;
      while (i + m < n && pixels[i + m] == v) ++m;
      // A skip holds at most 127 pixels, so a run of 200 key pixels becomes the codes 127 and 73.
      for (int left = m; left > 0; left -= 127) out.push_back(static_cast<std::uint8_t>(left > 127 ? 127 : left));
      i += m;
      continue;
    }
    any = true;
    // Two equal indices stay in the literal. Three or more become fills of at most 63 pixels each,
    // so 70 equal indices give 0xFF v, 0xC7 v.
    if (i + 2 < n && pixels[i + 1] == v && pixels[i + 2] == v) {
      PutLiteral(out, pixels + literalStart, literal);
      literal = 0;
      int m = 3;
      while (i + m < n && pixels[i + m] == v) ++m;
      for (int left = m; left > 0; left -= 63) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (left > 63 ? 63 : left)));
        out.push_back(static_cast<std::uint8_t>(v));
      }
      i += m;
      continue;
    }
    if (literal == 0) literalStart = i;
    ++literal;
    ++i;
  }
  PutLiteral(out, pixels + literalStart, literal);
  // Every non-key pixel sets any, so a row of only key pixels yields null and its skip codes are
  // dropped.
  if (!any) return nullptr;
  auto* codes = static_cast<std::uint8_t*>(sup_Malloc(out.size()));
  if (!codes) return nullptr;
  std::memcpy(codes, out.data(), out.size());
  *length = static_cast<int>(out.size());
  return codes;
}

const std::uint8_t* rle8_DecodeRow(const std::uint8_t* codes, int skip, int count, std::uint8_t* dst) {
  int code = 0;
  const std::uint8_t* p = rle8_SkipPixels(codes, skip, &code);
  // The pending code from rle8_SkipPixels may be the rest of a code that the skip entered, with p
  // already at that code's remaining indices.
  int x = skip > 0 ? skip : 0;
  const int end = x + count;
  while (x < end) {
    if (code == 0) code = *p++;
    int n = rle8_CodeCount(code);
    // The last code is cut at end. Skip codes only advance x and leave dst as it was.
    if (n > end - x) n = end - x;
    if (rle8_IsFill(code)) {
      std::memset(dst + x, *p++, static_cast<std::size_t>(n));
    } else if (rle8_IsRun(code)) {
      std::memcpy(dst + x, p, static_cast<std::size_t>(n));
      p += n;
    }
    x += n;
    code = 0;
  }
  return p;
}

void rle8_FindContentRect(const std::uint8_t* pixels, int pitch, int w, int h, std::uint8_t key, rectCTy* out) {
  *out = rectCTy{0, 0, 0, 0};
  auto row = [&](int y) { return pixels + static_cast<std::ptrdiff_t>(y) * pitch; };
  auto rowHolds = [&](int y) {
    const std::uint8_t* r = row(y);
    for (int x = 0; x < w; ++x) {
      if (r[x] != key) return true;
    }
    return false;
  };
  int top = 0;
  while (top < h && !rowHolds(top)) ++top;
  if (top == h || w <= 0) return;
  int bottom = h - 1;
  while (!rowHolds(bottom)) --bottom;
  int left = w, right = -1;
  for (int y = top; y <= bottom; ++y) {
    const std::uint8_t* r = row(y);
    // Each row is scanned only left of the best left so far and right of the best right. For
    // example, rows spanning 2 to 5 and then 1 to 3 give left 1 and right 5.
    for (int x = 0; x < left; ++x) {
      if (r[x] != key) {
        left = x;
        break;
      }
    }
    for (int x = w - 1; x > right; --x) {
      if (r[x] != key) {
        right = x;
        break;
      }
    }
  }
  *out = rectCTy{left, top, right - left + 1, bottom - top + 1};
}

int rle8_RowLength(const std::uint8_t* codes, int width, std::int64_t size) {
  std::int64_t at = 0;
  int covered = 0;
  while (covered < width) {
    if (size >= 0 && at >= size) return -1;
    const int code = codes[at++];
    const int n = rle8_CodeCount(code);
    // A count of 0 (bytes 0x00, 0x80, 0xC0) would never advance covered, so such a row is
    // rejected.
    if (n == 0) return -1;
    if (rle8_IsRun(code)) at += rle8_IsFill(code) ? 1 : n;
    if (size >= 0 && at > size) return -1;
    covered += n;
  }
  // The last code may reach past width, and all of its bytes are counted.
  return static_cast<int>(at);
}
