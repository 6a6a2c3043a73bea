// The works that have vector kernels, and the kernels' entry (Kernel of blit_loops.h): one list.
// The kernels run from the AVX2 level on and live in blit_kernels_avx2.cpp and
// blit_kernels_avx512.cpp, each built for its level alone (target attributes; the rest of the
// engine keeps the baseline). Each draws exactly what the work's Compute and the key test draw.
//
//   copies into 16-bit destinations              from 3-byte, 4-byte and 16-bit colours on 16-bit
//                                                lanes (blit_word_lanes.h): byte shuffles, then
//                                                one shift and mask a field; keyed ones by compare
//                                                and blend, at AVX-512 by masked stores
//   copies into 4-byte destinations              on 32-bit lanes; raw 4-byte copies at AVX-512 by
//                                                masked stores
//   fast constant- and mask-alpha blends,        256-bit forms of blit_vector.h's passes
//   4-byte add
//
// The AVX-512 level (512-bit vectors) serves the copies into 16-bit destinations and the raw
// 4-byte copies (kAvx512Kernel); the other works keep their AVX2 kernels there.
#pragma once

#include <type_traits>

#include "engine/draw/blit_fast.h"
#include "engine/draw/blit_loops.h"
#include "engine/draw/blit_vector.h"
#include "engine/image/pel_ops.h"
#include "engine/image/pel_pixel.h"

namespace blit {

// The source and destination policies of a work that has a kernel.
template <class W>
struct WorkPixels;
template <class S, class D, class Top>
struct WorkPixels<Copy<S, D, Top>> {
  using Src = S;
  using Dst = D;
  using TopRule = Top;
};
template <class S, class D>
struct WorkPixels<Raw<S, D>> {
  using Src = S;
  using Dst = D;
};
// The whole-run forms of blit_vector.h: Run<Base, S, D>.
template <template <class, class, class> class Run, class B, class S, class D>
  requires std::is_same_v<Run<B, S, D>, ByteBlendRun<B, S, D>> || std::is_same_v<Run<B, S, D>, FieldBlend565Run<B, S, D>> ||
           std::is_same_v<Run<B, S, D>, SaturatingAddRun<B, S, D>>
struct WorkPixels<Run<B, S, D>> {
  using Src = S;
  using Dst = D;
};

// The AVX2 kernel of work W (blit_kernels_avx2.cpp; Kernel's Draw), and the AVX-512 one of the
// works that have one (blit_kernels_avx512.cpp).
template <class W, bool kKeyed>
int DrawAvx2(u8* d, const u8* s, int n, u32 key, int a, const u8* m);
template <class W, bool kKeyed>
int DrawAvx512(u8* d, const u8* s, int n, u32 key, int a, const u8* m);

// Whether W has an AVX-512 kernel: copies into 16-bit destinations, raw 4-byte copies.
template <class W>
inline constexpr bool kAvx512Kernel = false;
template <class S, class D, class Top>
inline constexpr bool kAvx512Kernel<Copy<S, D, Top>> = D::kBytes == 2;
template <class S, class D>
inline constexpr bool kAvx512Kernel<Raw<S, D>> = true;

namespace kernel {
using FastBlend = cell::FastBlend<pel::X8R8G8B8, pel::X8R8G8B8>;
using FastFieldBlend = cell::FastFieldBlend<pel::R5G6B5, pel::R5G6B5>;
using Add4 = SaturatingAddRun<ChannelOp<pel::op::Add, pel::X8R8G8B8, pel::X8R8G8B8>, pel::X8R8G8B8, pel::X8R8G8B8>;
}  // namespace kernel

// Every work with a kernel: the copies of the families' copy rows into 16-bit and 4-byte
// destinations, the raw copies of the 16-bit pairs and of palette entries, the fast blends and
// the 4-byte add.
#define BLIT_KERNEL_WORKS(X)                                   \
  X(Copy<pel::R8G8B8, pel::X8R8G8B8, pel::TopOpaque>)        \
  X(Copy<pel::R8G8B8, pel::R5G6B5, pel::TopOpaque>)          \
  X(Copy<pel::R8G8B8, pel::X1R5G5B5, pel::TopKeep>)          \
  X(Copy<pel::R8G8B8, pel::A1R5G5B5, pel::TopOpaque>)        \
  X(Copy<pel::X8R8G8B8, pel::X8R8G8B8, pel::TopFromSource>)  \
  X(Copy<pel::X8R8G8B8, pel::R5G6B5, pel::TopOpaque>)        \
  X(Copy<pel::X8R8G8B8, pel::X1R5G5B5, pel::TopKeep>)        \
  X(Copy<pel::X8R8G8B8, pel::A1R5G5B5, pel::TopFromSource>)  \
  X(Copy<pel::R5G6B5, pel::X8R8G8B8, pel::TopOpaque>)        \
  X(Copy<pel::R5G6B5, pel::X1R5G5B5, pel::TopKeep>)          \
  X(Copy<pel::R5G6B5, pel::A1R5G5B5, pel::TopOpaque>)        \
  X(Copy<pel::X1R5G5B5, pel::X8R8G8B8, pel::TopOpaque>)      \
  X(Copy<pel::X1R5G5B5, pel::R5G6B5, pel::TopOpaque>)        \
  X(Copy<pel::X1R5G5B5, pel::A1R5G5B5, pel::TopOpaque>)      \
  X(Copy<pel::A1R5G5B5, pel::X8R8G8B8, pel::TopFromSource>)  \
  X(Copy<pel::A1R5G5B5, pel::R5G6B5, pel::TopOpaque>)        \
  X(Copy<pel::A1R5G5B5, pel::X1R5G5B5, pel::TopKeep>)        \
  X(Raw<pel::R5G6B5, pel::R5G6B5>)                           \
  X(Raw<pel::X1R5G5B5, pel::X1R5G5B5>)                       \
  X(Raw<pel::A1R5G5B5, pel::A1R5G5B5>)                       \
  X(Raw<pel::X8R8G8B8, pel::X8R8G8B8>)                       \
  X(kernel::FastBlend)                                       \
  X(kernel::FastFieldBlend)                                  \
  X(kernel::Add4)

#define BLIT_KERNEL_OF_(...)                                                                    \
  template <>                                                                                   \
  struct Kernel<__VA_ARGS__> {                                                                  \
    static constexpr bool kOn = true;                                                           \
    static constexpr Cpu kLevel = Cpu::kAvx2;                                                   \
    static constexpr int kSourceBytes = WorkPixels<__VA_ARGS__>::Src::kBytes;                   \
    template <bool kKeyed>                                                                      \
    static int Draw(u8* d, const u8* s, int n, u32 key, int a, const u8* m) {                   \
      if constexpr (kAvx512Kernel<__VA_ARGS__>) {                                               \
        if (CpuLevel() >= Cpu::kAvx512) return DrawAvx512<__VA_ARGS__, kKeyed>(d, s, n, key, a, m); \
      }                                                                                         \
      return DrawAvx2<__VA_ARGS__, kKeyed>(d, s, n, key, a, m);                                 \
    }                                                                                           \
  };

#if BLIT_X86
BLIT_KERNEL_WORKS(BLIT_KERNEL_OF_)
#endif

// The explicit instantiations of a kernel source's entry BLIT_KERNEL_ENTRY (DrawAvx2, DrawAvx512)
// for a work of the list: BLIT_KERNEL_WORKS(BLIT_KERNEL_INSTANCES_).
#define BLIT_KERNEL_INSTANCES_(...)                                                                        \
  template int BLIT_KERNEL_ENTRY<__VA_ARGS__, false>(u8 * d, const u8* s, int n, u32 key, int a, const u8* m); \
  template int BLIT_KERNEL_ENTRY<__VA_ARGS__, true>(u8 * d, const u8* s, int n, u32 key, int a, const u8* m);

}  // namespace blit
