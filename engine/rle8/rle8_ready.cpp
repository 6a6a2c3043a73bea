/*
 * Copies a ReadyRows object's ready pixels into a target. On x86 with the vector copies on, the
 * work goes to DrawSpansVector; otherwise a plain loop per pixel size runs, with EachPiece
 * clipping every span to the asked rectangle.
 */
#include "engine/rle8/rle8_ready.h"

#include "engine/draw/blit_loops.h"

namespace rle8 {
namespace {

// ReadyRows::Draw without vectors, for pixels of kBytes.
template <int kBytes>
void DrawSpans(const ReadyRows::Span* spans, const std::uint32_t* first, const std::uint8_t* pixels, int x, int y, int w, int h,
               std::uint8_t* dst, std::ptrdiff_t pitch, bool mirror) {
  EachPiece(spans, first, pixels, kBytes, x, y, w, h, dst, pitch, [mirror](std::uint8_t* row, int i, const std::uint8_t* from, int n) {
    if (!mirror) {
      std::memcpy(row + std::ptrdiff_t{i} * kBytes, from, static_cast<std::size_t>(n) * kBytes);
      return;
    }
    // Mirrored, pixels are copied one at a time, piece pixel j landing i + j pixels left of the
    // rightmost target pixel.
    for (int j = 0; j < n; ++j, from += kBytes) std::memcpy(row - std::ptrdiff_t{i + j} * kBytes, from, kBytes);
  });
}

}  // namespace

void ReadyRows::Draw(int x, int y, int w, int h, std::uint8_t* dst, std::ptrdiff_t pitch, bool mirror) const {
#if BLIT_X86
  // Mirrored 3-byte pixels stay on the plain loop, since DrawSpansVector draws nothing for them.
  if (VectorCopiesOn() && (!mirror || use_.bytes != 3)) {
    DrawSpansVector(spans_.data(), first_.data(), pixels_.data(), use_.bytes, x, y, w, h, dst, pitch, mirror);
    return;
  }
#endif
  switch (use_.bytes) {
    case 2: DrawSpans<2>(spans_.data(), first_.data(), pixels_.data(), x, y, w, h, dst, pitch, mirror); break;
    case 3: DrawSpans<3>(spans_.data(), first_.data(), pixels_.data(), x, y, w, h, dst, pitch, mirror); break;
    // Any pixel size other than 2 or 3 is copied as 4 bytes.
    default: DrawSpans<4>(spans_.data(), first_.data(), pixels_.data(), x, y, w, h, dst, pitch, mirror); break;
  }
}

}  // namespace rle8
