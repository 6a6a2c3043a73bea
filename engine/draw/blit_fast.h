// Arithmetic of the fast blitters: the second set of blitters that four format pairs use for
// constant alpha (ops 1 and 15, scaled or not), mask alpha (op 3), subtract (op 10) and, into
// 4-byte destinations, modulate x2 (op 5). They run the ordinary loop forms (blit_loops.h) with
// the works below in place of the family works; the blends round differently from the family
// rule (pel::op::Alpha), so one draw can differ by one step between a fast pair and another pair.
//
//   4-byte colour into 4-byte destination (palette entry or X8R8G8B8 pixel into X8R8G8B8):
//     cell::FastBlend        bytes 0-2: (s*a + d*(256-a)) >> 8, one sum, one shift; byte 3 kept
//     cell::FastModulate2x   bytes 0-2: min(255, (s*d) >> 7); byte 3 kept
//     cell::FastSubtract     bytes 0-2: d - s when d > s, else 0; byte 3 kept
//   5-6-5 colour into R5G6B5:
//     cell::FastFieldBlend   each field: fd + (((fs - fd) * a) >> 8), signed, arithmetic shift
//     cell::FastSubtract565  the pel_Subtract_R5G6B5_R5G6B5 operator
//
// Cells are templates over (source colour policy, destination policy) like those of blit::cell,
// so a fast block is a family block with these works in the fast slots. Weights: 0-256 for
// constant alpha, the mask byte 0-255 for mask alpha.
#pragma once

#include "engine/draw/blit_loops.h"
#include "engine/draw/blit_vector.h"
#include "engine/image/pel_ops.h"
#include "engine/image/pel_pixel.h"

namespace blit {
namespace fast {

// Channel and field rules, one place each.
struct ByteBlend {  // one sum, one shift: a = 128 of 1 over 1 gives 1 (the family rule gives 0)
  static constexpr int Apply(int s, int d, int a) { return (s * a + d * (256 - a)) >> 8; }
};
struct FieldBlend {  // stays between fd and fs for 0 <= a <= 256
  static constexpr int Apply(int fs, int fd, int a) { return fd + (((fs - fd) * a) >> 8); }
};
// Modulate x2 and subtract on bytes 0-2 have the same formulas as the per-pixel operators.
using Modulate2x = pel::op::Modulate2x;
using Subtract = pel::op::Subtract;

}  // namespace fast

// A weighted per-field rule on words (the loop forms' work interface): the source brought to
// the destination's field widths, Op::Apply(fs, fd, a) per field kept to the field's width; the
// destination's non-colour bits stay. pel::ApplyFieldOp on words.
template <class Op, class S, class D>
struct WeightedFieldWork {
  static constexpr bool kReadsDestination = true;
  static constexpr bool kIdentity = false;
  static typename D::Word Compute(typename D::Word d, typename S::Word s, int a) {
    const pel::Fields sf = pel::ResizeFields<S, D>(S::Unpack(s));
    const pel::Fields df = D::Unpack(d);
    const pel::Fields r{Op::Apply(sf.r, df.r, a) & pel::FieldMask<D::kRBits>(),
                        Op::Apply(sf.g, df.g, a) & pel::FieldMask<D::kGBits>(),
                        Op::Apply(sf.b, df.b, a) & pel::FieldMask<D::kBBits>()};
    return D::Pack(d, r);
  }
};

// The blends also run whole unkeyed runs of a constant weight on vectors (blit_vector.h).
namespace cell {
template <class S, class D>
using FastBlend = ByteBlendRun<WeightedFieldWork<fast::ByteBlend, S, D>, S, D>;
template <class S, class D>
using FastModulate2x = ChannelOp<fast::Modulate2x, S, D>;
template <class S, class D>
using FastSubtract = ChannelOp<fast::Subtract, S, D>;
template <class S, class D>
using FastFieldBlend = FieldBlend565Run<WeightedFieldWork<fast::FieldBlend, S, D>, S, D>;
template <class S, class D>
using FastSubtract565 = ChannelOp<pel::op::Subtract, S, D>;
}  // namespace cell

}  // namespace blit
