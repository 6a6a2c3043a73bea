// Per-pixel blend operators: the draw ops 4 to 12 and the weighted blend of ops 1, 3 and 15.
//
// Each operation is a small functor with the formula for one channel; three templates apply a
// functor to a pixel pair (pel_pixel.h policies), and the pel_<Op>_<Src>_<Dst> names the drawing
// code uses are instantiations of them. Every operator reads one source pixel and one destination
// pixel and writes the destination pixel; it leaves byte 3 of a 4-byte destination and bit 15 of
// a 1-5-5-5 destination as they were.
//
//   ApplyOp<Op, Src, Dst>(d, s)             ops 4-11: both pixels widened to 8-bit channels,
//                                           Op::Apply(s, d) per channel, narrowed to Dst
//   ApplyWeightedOp<Op, Src, Dst>(d, s, a)  the same with a weight (op 12)
//   ApplyFieldOp<Op, Src, Dst>(d, s, a)     the source brought to Dst's field widths, then
//                                           Op::Apply(s, d, a) per field, kept to the field width;
//                                           for an R8G8B8-class destination that is 8 bits
//
// Functors are structs with `static constexpr int Apply(int s, int d[, int a])`; a blitter family
// with arithmetic of its own passes its own functor to the same templates. Weights run 0-256
// (constant alpha, op 12) or 0-255 (mask byte). Results of the formulas below lie in 0-255 for
// those weights; fields are masked to their width when packed, so a weight outside that range can
// never reach the non-colour bits.
#pragma once

#include <algorithm>

#include "engine/image/pel_pixel.h"

namespace pel {
namespace op {

struct Modulate {  // op 4
  static constexpr int Apply(int s, int d) { return (s * d) >> 8; }
};
struct Modulate2x {  // op 5
  static constexpr int Apply(int s, int d) { return std::min(255, (s * d) >> 7); }
};
struct Modulate4x {  // op 6
  static constexpr int Apply(int s, int d) { return std::min(255, (s * d) >> 6); }
};
struct Add {  // op 7
  static constexpr int Apply(int s, int d) { return std::min(255, d + s); }
};
struct AddSigned {  // op 8
  static constexpr int Apply(int s, int d) { return std::clamp(d + s - 128, 0, 255); }
};
struct AddSigned2x {  // op 9
  static constexpr int Apply(int s, int d) { return std::clamp(2 * (d + s) - 256, 0, 255); }
};
struct Subtract {  // op 10
  static constexpr int Apply(int s, int d) { return d > s ? d - s : 0; }
};
struct AddSmooth {  // op 11
  static constexpr int Apply(int s, int d) { return std::min(255, d + (((256 - d) * s) >> 8)); }
};
struct FadeAdd {  // op 12: fade the destination by a, add the source
  static constexpr int Apply(int s, int d, int a) { return std::min(255, ((d * (256 - a)) >> 8) + s); }
};
struct Alpha {  // ops 1, 3, 15: each product shifted before the sum
  static constexpr int Apply(int s, int d, int a) { return ((d * (256 - a)) >> 8) + ((s * a) >> 8); }
};

}  // namespace op

template <class Op, class Src, class Dst>
inline void ApplyOp(u8* d, const u8* s) {
  const Fields sc = Widen<Src>(Get<Src>(s));
  const typename Dst::Word dw = Dst::Load(d);
  const Fields dc = Widen<Dst>(Dst::Unpack(dw));
  const Fields r{Op::Apply(sc.r, dc.r), Op::Apply(sc.g, dc.g), Op::Apply(sc.b, dc.b)};
  Dst::Store(d, Dst::Pack(dw, Narrow<Dst>(r)));
}

template <class Op, class Src, class Dst>
inline void ApplyWeightedOp(u8* d, const u8* s, int a) {
  const Fields sc = Widen<Src>(Get<Src>(s));
  const typename Dst::Word dw = Dst::Load(d);
  const Fields dc = Widen<Dst>(Dst::Unpack(dw));
  const Fields r{Op::Apply(sc.r, dc.r, a), Op::Apply(sc.g, dc.g, a), Op::Apply(sc.b, dc.b, a)};
  Dst::Store(d, Dst::Pack(dw, Narrow<Dst>(r)));
}

template <class Op, class Src, class Dst>
inline void ApplyFieldOp(u8* d, const u8* s, int a) {
  const Fields sf = ResizeFields<Src, Dst>(Get<Src>(s));
  const typename Dst::Word dw = Dst::Load(d);
  const Fields df = Dst::Unpack(dw);
  const Fields r{Op::Apply(sf.r, df.r, a) & FieldMask<Dst::kRBits>(), Op::Apply(sf.g, df.g, a) & FieldMask<Dst::kGBits>(),
                 Op::Apply(sf.b, df.b, a) & FieldMask<Dst::kBBits>()};
  Dst::Store(d, Dst::Pack(dw, r));
}

// The weighted blend: at the destination's field widths (8-bit channels for the R8G8B8 class).
template <class Src, class Dst>
inline void Blend(u8* d, const u8* s, int a) {
  ApplyFieldOp<op::Alpha, Src, Dst>(d, s, a);
}

}  // namespace pel

// The named operators. Signatures: (u8* destination, const u8* source) for ops 4-11,
// (u8* destination, const u8* source, int a) for FadeAdd and Alpha. The R8G8B8 class serves
// 3- and 4-byte pixels alike (bytes 0-2 only).
#define PEL_OP_(Op, Tmpl, S, D) inline constexpr auto& pel_##Op##_##S##_##D = pel::Tmpl<pel::op::Op, pel::S, pel::D>;

// The four destinations of the 16 pairs, for one source.
#define PEL_OPS_FROM_(Op, Tmpl, S)  \
  PEL_OP_(Op, Tmpl, S, R8G8B8)      \
  PEL_OP_(Op, Tmpl, S, R5G6B5)      \
  PEL_OP_(Op, Tmpl, S, X1R5G5B5)    \
  PEL_OP_(Op, Tmpl, S, A1R5G5B5)
#define PEL_OPS_ALL_PAIRS_(Op, Tmpl)     \
  PEL_OPS_FROM_(Op, Tmpl, R8G8B8)        \
  PEL_OPS_FROM_(Op, Tmpl, R5G6B5)        \
  PEL_OPS_FROM_(Op, Tmpl, X1R5G5B5)      \
  PEL_OPS_FROM_(Op, Tmpl, A1R5G5B5)
// Every pair but those into the R8G8B8 class.
#define PEL_OPS_TO_16_(Op, Tmpl, S) \
  PEL_OP_(Op, Tmpl, S, R5G6B5)      \
  PEL_OP_(Op, Tmpl, S, X1R5G5B5)    \
  PEL_OP_(Op, Tmpl, S, A1R5G5B5)

// Modulate: the 12 pairs into 16-bit destinations (8-bit destinations modulate inline).
PEL_OPS_TO_16_(Modulate, ApplyOp, R8G8B8)
PEL_OPS_TO_16_(Modulate, ApplyOp, R5G6B5)
PEL_OPS_TO_16_(Modulate, ApplyOp, X1R5G5B5)
PEL_OPS_TO_16_(Modulate, ApplyOp, A1R5G5B5)

// All 16 pairs.
PEL_OPS_ALL_PAIRS_(Modulate2x, ApplyOp)
PEL_OPS_ALL_PAIRS_(Modulate4x, ApplyOp)
PEL_OPS_ALL_PAIRS_(Add, ApplyOp)
PEL_OPS_ALL_PAIRS_(AddSigned, ApplyOp)
PEL_OPS_ALL_PAIRS_(AddSigned2x, ApplyOp)
PEL_OPS_ALL_PAIRS_(AddSmooth, ApplyOp)
PEL_OPS_ALL_PAIRS_(FadeAdd, ApplyWeightedOp)

// Subtract: every pair but R8G8B8 -> R8G8B8 (subtracted inline).
PEL_OPS_TO_16_(Subtract, ApplyOp, R8G8B8)
PEL_OPS_FROM_(Subtract, ApplyOp, R5G6B5)
PEL_OPS_FROM_(Subtract, ApplyOp, X1R5G5B5)
PEL_OPS_FROM_(Subtract, ApplyOp, A1R5G5B5)

// The weighted blend, 13 pairs. pel_Alpha_X1R5G5B5_X1R5G5B5 also serves A1R5G5B5 -> A1R5G5B5 and
// pel_Alpha_X1R5G5B5_R5G6B5 also A1R5G5B5 -> R5G6B5.
PEL_OPS_TO_16_(Alpha, ApplyFieldOp, R8G8B8)
PEL_OP_(Alpha, ApplyFieldOp, A8R8G8B8, A1R5G5B5)
PEL_OP_(Alpha, ApplyFieldOp, R5G6B5, R8G8B8)
PEL_OP_(Alpha, ApplyFieldOp, R5G6B5, X1R5G5B5)
PEL_OP_(Alpha, ApplyFieldOp, R5G6B5, A1R5G5B5)
PEL_OP_(Alpha, ApplyFieldOp, A1R5G5B5, R8G8B8)
PEL_OP_(Alpha, ApplyFieldOp, A1R5G5B5, X1R5G5B5)
PEL_OPS_FROM_(Alpha, ApplyFieldOp, X1R5G5B5)

#undef PEL_OPS_TO_16_
#undef PEL_OPS_ALL_PAIRS_
#undef PEL_OPS_FROM_
#undef PEL_OP_
