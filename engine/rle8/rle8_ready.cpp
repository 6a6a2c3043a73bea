#include "engine/rle8/rle8_ready.h"

#include "engine/draw/blit_loops.h"

namespace rle8 {
namespace {

// ReadyRows::Draw without vectors, for pixels of kBytes.
template <int kBytes>
void DrawSpans(const ReadyRows::Span* spans, const std::uint32_t* first, const std::uint8_t* pixels, int x, int y, int w, int h,
               std::uint8_t* dst, std::ptrdiff_t pitch, bool mirror) {
  const int end = x + w;
  for (int r = y; r < y + h; ++r, dst += pitch) {
    const ReadyRows::Span* s = spans + first[r];
    const ReadyRows::Span* const last = spans + first[r + 1];
    for (; s < last && s->x < end; ++s) {
      const int lo = s->x > x ? s->x : x, hi = s->x + s->n < end ? s->x + s->n : end;
      if (hi <= lo) continue;
      const std::uint8_t* from = pixels + s->at + std::ptrdiff_t{lo - s->x} * kBytes;
      if (!mirror) {
        std::memcpy(dst + std::ptrdiff_t{lo - x} * kBytes, from, static_cast<std::size_t>(hi - lo) * kBytes);
        continue;
      }
      for (int i = lo; i < hi; ++i, from += kBytes) std::memcpy(dst - std::ptrdiff_t{i - x} * kBytes, from, kBytes);
    }
  }
}

}  // namespace

void ReadyRows::Draw(int x, int y, int w, int h, std::uint8_t* dst, std::ptrdiff_t pitch, bool mirror) const {
#if BLIT_X86
  if (VectorCopiesOn() && (!mirror || use_.bytes != 3)) {
    DrawSpansVector(spans_.data(), first_.data(), pixels_.data(), use_.bytes, x, y, w, h, dst, pitch, mirror);
    return;
  }
#endif
  switch (use_.bytes) {
    case 2: DrawSpans<2>(spans_.data(), first_.data(), pixels_.data(), x, y, w, h, dst, pitch, mirror); break;
    case 3: DrawSpans<3>(spans_.data(), first_.data(), pixels_.data(), x, y, w, h, dst, pitch, mirror); break;
    default: DrawSpans<4>(spans_.data(), first_.data(), pixels_.data(), x, y, w, h, dst, pitch, mirror); break;
  }
}

}  // namespace rle8
