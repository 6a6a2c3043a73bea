// The processor level of the blitters, and readers that need more than the baseline instructions.
#include "engine/draw/blit_cpu.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/draw/blit_loops.h"

#if BLIT_X86
#include <tmmintrin.h>
#endif

namespace blit {

namespace {

Cpu Detect() {
#if BLIT_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512vbmi")) {
    return Cpu::kAvx512;
  }
  if (__builtin_cpu_supports("avx2")) return Cpu::kAvx2;
  if (__builtin_cpu_supports("ssse3")) return Cpu::kSsse3;
#endif
  return Cpu::kSse2;
}

// The machine's level lowered to the one ENGINE_BLIT_CPU names, if it names one.
Cpu Initial() {
  Cpu level = MachineCpuLevel();
  if (const char* want = std::getenv("ENGINE_BLIT_CPU")) {
    for (Cpu c : {Cpu::kSse2, Cpu::kSsse3, Cpu::kAvx2, Cpu::kAvx512}) {
      if (std::strcmp(want, CpuName(c)) == 0 && c < level) level = c;
    }
  }
  return level;
}

std::atomic<int>& InForce() {
  static std::atomic<int> level{static_cast<int>(Initial())};
  return level;
}

}  // namespace

Cpu MachineCpuLevel() {
  static const Cpu machine = Detect();
  return machine;
}

Cpu CpuLevel() { return static_cast<Cpu>(InForce().load(std::memory_order_relaxed)); }

Cpu ForceCpuLevel(Cpu level) {
  if (level > MachineCpuLevel()) level = MachineCpuLevel();
  InForce().store(static_cast<int>(level), std::memory_order_relaxed);
  return level;
}

const char* CpuName(Cpu level) {
  switch (level) {
    case Cpu::kSse2: return "sse2";
    case Cpu::kSsse3: return "ssse3";
    case Cpu::kAvx2: return "avx2";
    default: return "avx512";
  }
}

#if BLIT_X86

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
