// The vector members of the alpha blitters (alpha_ready.h) on SSE2, the level below AVX2 (SSSE3
// included): the row loop of alpha_ready_rows.h on 128-bit vectors, four 32-bit or eight 16-bit
// pixels a step.
#include <cstdint>

#include "engine/alpha/alpha_ready.h"
#include "engine/draw/blit_loops.h"

#if BLIT_X86

#include "engine/alpha/alpha_ready_rows.h"

namespace alpha::ready {
namespace {

template <int kBytes>
struct Lanes;
template <>
struct Lanes<4> : WholeVectors<std::uint32_t __attribute__((vector_size(16))), 4> {};
template <>
struct Lanes<2> : WholeVectors<std::uint16_t __attribute__((vector_size(16))), 8> {};

}  // namespace
}  // namespace alpha::ready

alpha_ReadyFn alpha::ReadyBlendSse2(std::uint32_t target) { return ready::BlendMember<ready::Lanes>(target); }

#else

alpha_ReadyFn alpha::ReadyBlendSse2(std::uint32_t) { return nullptr; }

#endif
