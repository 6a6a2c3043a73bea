/*
 * Builds the ready pixels of an imgAlpha. Build picks the layout from the storage format and
 * allocates zeroed planes of width*height words plus slack; Lay then walks the run codes once and
 * writes each pixel's p and q weights. A failed build keeps nothing. alpha_ReadyMember hands out a
 * vector member only for the plain Blend from a picture stored in the target's own layout.
 */
#include "engine/alpha/alpha_ready.h"

#include <new>

#include "engine/alpha/alpha_blit.h"
#include "engine/alpha/alpha_image.h"
#include "engine/alpha/alpha_runs.h"
#include "engine/draw/blit_cpu.h"

namespace alpha {

// Pixel index `at` advances through every pixel in code order; colour advances only for opaque and
// translucent pixels, alpha only for translucent ones.
template <class T>
void ReadyPixels::Lay(const imgAlpha& src) {
  using P = Pel<Op::kBlend, T, T, false>;
  using Word = typename T::Word;
  using Ps = Parts<T>;
  // Pieces of a part as one word: 16 bits each.
  auto pack = [](auto piece) {
    std::uint32_t w = 0;
    for (int j = 0; j < Ps::kPieces; ++j) w |= static_cast<std::uint32_t>(piece(j)) << (16 * j);
    return static_cast<Word>(w);
  };
  // Piece j of part k sits at kShift[k] + 16*j. In X8R8G8B8, part 0 holds blue (bits 0..7) and red
  // (16..23), and part 1 holds green and byte 3.
  auto channel = [](Word w, int k, int j) {
    return static_cast<int>((w >> (Ps::kShift[k] + 16 * j)) & ((1u << Ps::kBits[k]) - 1));
  };
  // The 16-bit colour parts share one q plane, written with the same value by each part.
  auto put = [&](std::size_t i, int k, Word p, Word q) {
    T::Store(planes_.data() + static_cast<std::size_t>(k) * planeBytes_ + i * T::kBytes, p);
    T::Store(planes_.data() + static_cast<std::size_t>(Ps::kCount + Ps::QOf(k)) * planeBytes_ + i * T::kBytes, q);
  };
  // q = 256 keeps t: (0 + t*256) >> 8 = t.
  const Word keep = pack([](int) { return 256; });
  const std::uint8_t* alpha = src.alphas;
  const std::uint8_t* colour = src.colors;
  std::size_t at = 0;
  for (int ci = 0; ci < src.codeCount; ++ci) {
    const int kind = alpha_RunKind(src.codes[ci]);
    const std::size_t len = alpha_RunLength(src.codes[ci]);
    for (std::size_t n = 0; n < len; ++n, ++at) {
      if (kind == alpha_RUN_OPAQUE) {
        std::uint8_t word[4] = {};
        P::Opaque(alpha_PelArg{}, word, colour);
        const Word w = T::Load(word);
        // q = 0 and p = channel << 8 give the channel back, the non-colour piece included.
        for (int k = 0; k < Ps::kCount; ++k) put(at, k, pack([&](int j) { return channel(w, k, j) << 8; }), 0);
      } else if (kind == alpha_RUN_TRANSLUCENT) {
        const Word c = T::Load(colour);
        const int a = *alpha++;
        for (int k = 0; k < Ps::kCount; ++k) {
          // Non-colour pieces keep p 0, q 256. For a colour piece with a = 128 and c = 200: p =
          // 25600, q = 127, so t = 100 becomes (25600 + 12700) >> 8 = 149.
          int p[2] = {0, 0}, q[2] = {256, 256};
          for (int j = 0; j < Ps::kPieces; ++j) {
            if (Ps::Colour(k, j)) BlendWeights(p[j], q[j], channel(c, k, j), a);
          }
          put(at, k, pack([&](int j) { return p[j]; }), pack([&](int j) { return q[j]; }));
        }
      } else {
        for (int k = 0; k < Ps::kCount; ++k) put(at, k, 0, keep);
      }
      if (kind == alpha_RUN_OPAQUE || kind == alpha_RUN_TRANSLUCENT) colour += T::kBytes;
    }
  }
}

// Forget comes first, so any false return leaves Built() false.
bool ReadyPixels::Build(const imgAlpha& src) {
  Forget();
  if (!src.Drawable()) return false;
  const std::size_t n = static_cast<std::size_t>(src.width) * static_cast<std::size_t>(src.height);
  auto make = [&](auto layout) {
    using T = decltype(layout);
    // The slack stays zero so that vector loads past the last pixel stay inside the plane.
    planeBytes_ = n * T::kBytes + kReadySlack;
    try {
      planes_.assign(Parts<T>::kPlanes * planeBytes_, 0);
    } catch (const std::bad_alloc&) {
      Forget();
      return false;
    }
    width_ = src.width;
    Lay<T>(src);
    return true;
  };
  switch (src.storage) {
    case pel_FMT_X8R8G8B8: return make(pel::X8R8G8B8{});
    case pel_FMT_R5G6B5: return make(pel::R5G6B5{});
    case pel_FMT_X1R5G5B5: return make(pel::X1R5G5B5{});
    default: return false;
  }
}

// Swapping with an empty vector releases the memory, which clear would keep.
void ReadyPixels::Forget() {
  width_ = 0;
  planeBytes_ = 0;
  std::vector<std::uint8_t>().swap(planes_);
}

}  // namespace alpha

alpha_ReadyFn alpha_ReadyMember(std::uint32_t target, bool premultiplied, int op, int storage) {
  // Null for premultiplied, for any op but Blend, and for a storage other than the target's own
  // column; the level's function may still return null for the target.
  if (premultiplied || op != alpha_OP_BLEND || storage != alpha_StorageColumn(static_cast<int>(target))) return nullptr;
  switch (blit::CpuLevel()) {
    case blit::Cpu::kAvx512: return alpha::ReadyBlendAvx512(target);
    case blit::Cpu::kAvx2: return alpha::ReadyBlendAvx2(target);
    default: return alpha::ReadyBlendSse2(target);
  }
}
