// The processor level the blitters' vector kernels use, chosen once at start: the highest the
// machine has, lowered by the environment variable ENGINE_BLIT_CPU ("sse2", "ssse3", "avx2",
// "avx512") or by ForceCpuLevel (tests run every level the machine has). Every level draws the same
// pixels. The AVX-512 level needs the F, BW, VL and VBMI subsets.
#pragma once

namespace blit {

enum class Cpu : int { kSse2 = 0, kSsse3 = 1, kAvx2 = 2, kAvx512 = 3 };

// The highest level the machine has (SSE2 off x86).
Cpu MachineCpuLevel();
// The level in force.
Cpu CpuLevel();
// Puts level in force, at most the machine's; returns the level now in force.
Cpu ForceCpuLevel(Cpu level);
// "sse2", "ssse3", "avx2", "avx512".
const char* CpuName(Cpu level);

}  // namespace blit
