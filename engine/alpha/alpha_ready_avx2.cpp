// The vector members of the alpha blitters (alpha_ready.h) on AVX2: the row loop of
// alpha_ready_rows.h on 256-bit vectors, eight 32-bit or sixteen 16-bit pixels a step.
// Everything below the includes is built for AVX2 and only called at that level.
#include <cstdint>

#include "engine/alpha/alpha_ready.h"
#include "engine/draw/blit_loops.h"

#if BLIT_X86

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "engine/alpha/alpha_ready_rows.h"

namespace alpha::ready {
namespace {

template <int kBytes>
struct Lanes;
template <>
struct Lanes<4> : WholeVectors<std::uint32_t __attribute__((vector_size(32))), 8> {};
template <>
struct Lanes<2> : WholeVectors<std::uint16_t __attribute__((vector_size(32))), 16> {};

}  // namespace
}  // namespace alpha::ready

alpha_ReadyFn alpha::ReadyBlendAvx2(std::uint32_t target) { return ready::BlendMember<ready::Lanes>(target); }

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

alpha_ReadyFn alpha::ReadyBlendAvx2(std::uint32_t) { return nullptr; }

#endif
