#include "engine/rle8/rle8_ready.h"

#include "engine/draw/blit_loops.h"

namespace rle8 {

void ReadyRows::Draw(int x, int y, int w, int h, std::uint8_t* dst, std::ptrdiff_t pitch) const {
#if BLIT_X86
  if (VectorCopiesOn()) {
    DrawSpansVector(spans_.data(), first_.data(), pixels_.data(), use_.bytes, x, y, w, h, dst, pitch);
    return;
  }
#endif
  const auto bytes = static_cast<std::size_t>(use_.bytes);
  const int end = x + w;
  for (int r = y; r < y + h; ++r, dst += pitch) {
    const Span* s = spans_.data() + first_[static_cast<std::size_t>(r)];
    const Span* const last = spans_.data() + first_[static_cast<std::size_t>(r) + 1];
    for (; s < last && s->x < end; ++s) {
      const int lo = s->x > x ? s->x : x, hi = s->x + s->n < end ? s->x + s->n : end;
      if (hi <= lo) continue;
      std::memcpy(dst + static_cast<std::size_t>(lo - x) * bytes, pixels_.data() + s->at + static_cast<std::size_t>(lo - s->x) * bytes,
                  static_cast<std::size_t>(hi - lo) * bytes);
    }
  }
}

}  // namespace rle8
