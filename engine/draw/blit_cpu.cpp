// Readers that need more than the baseline instruction set, used when the processor has it.
#include "engine/draw/blit_loops.h"

#if BLIT_X86
#include <tmmintrin.h>
#endif

namespace blit {

#if BLIT_X86

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// Four pixels per 16-byte load and one byte shuffle; the load reaches 4 bytes past the four
// pixels, so the loop stops while at least six pixels are left.
__attribute__((target("ssse3"))) int ReadR8G8B8Ssse3(const u8* p, u32* out, int n) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int i = 0;
  for (; i + 6 <= n; i += 4, p += 12) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), spread));
  }
  return i;
}

#endif

}  // namespace blit
