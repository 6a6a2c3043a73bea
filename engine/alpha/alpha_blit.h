// The alpha blitter family: members that draw an imgAlpha straight from its runs into a locked
// true-colour target, one member per (target format, premultiplied or plain, scaled or not,
// operation, storage format), each an instantiation of one of two skeletons over the operators
// of alpha_ops.h. Member names: alpha_Blit<Op>_<Storage>_<Target>[_Pm][_Scaled].
//
//   unscaled  (src, target, rect, opaque operator, translucent operator)
//   scaled    (src, target, rect, scaleX, scaleY, opaque operator, translucent operator)
//
// The target is locked at the rectangle's place: data is its first pixel, pitch its row pitch in
// pixels. rect is in picture pixels (unscaled) or in pixels of the picture enlarged by the scales
// (scaled: target (i, j) of the rectangle shows picture pixel (((rect.x + i) * stepX) >> 16,
// ((rect.y + j) * stepY) >> 16), step = 65536 / scale truncated). Members check nothing: the
// dispatcher (alpha_draw.cpp) clips the rectangle and hands them only pictures whose codes cover
// the image.
//
// Each target has a block of 64 members, indexed [premultiplied][operation][storage]. The plain
// Copy from R5G6B5 storage into R5G6B5 and from X1R5G5B5 storage into X1R5G5B5 is one member, a
// copy of the stored 16-bit words, unscaled and scaled: so 6 x 64 = 384 keys have 382 members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/alpha/alpha_image.h"
#include "engine/alpha/alpha_ops.h"
#include "engine/alpha/alpha_ready.h"
#include "engine/alpha/alpha_runs.h"

using alpha_BlitFn = void (*)(const imgAlpha* src, imgCTy* dst, const rectCTy* rect, const alpha_PelArg& opaque,
                              const alpha_PelArg& translucent);
using alpha_BlitScaledFn = void (*)(const imgAlpha* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY,
                                    const alpha_PelArg& opaque, const alpha_PelArg& translucent);

// Operations and storage formats in the order of the member tables.
inline constexpr int alpha_OP_COPY = 0;
inline constexpr int alpha_OP_ADD = 1;
inline constexpr int alpha_OP_BLEND = 2;
inline constexpr int alpha_OP_BLEND_CONST = 3;
inline constexpr int alpha_OPS = 4;
inline constexpr const char* alpha_OpNames[alpha_OPS] = {"Copy", "Add", "Blend", "BlendConst"};

// Storage columns: X8R8G8B8 (2), R8G8B8 (1), R5G6B5 (4), X1R5G5B5 (5).
inline constexpr int alpha_STORAGES = 4;
inline constexpr int alpha_StorageIds[alpha_STORAGES] = {2, 1, 4, 5};
inline constexpr const char* alpha_FormatNames[7] = {"", "R8G8B8", "X8R8G8B8", "A8R8G8B8", "R5G6B5", "X1R5G5B5", "A1R5G5B5"};
// The column of a storage format, -1 for one that is not.
constexpr int alpha_StorageColumn(int storage) {
  switch (storage) {
    case 2: return 0;
    case 1: return 1;
    case 4: return 2;
    case 5: return 3;
    default: return -1;
  }
}

// The 64 members of one target.
struct alpha_Block {
  alpha_BlitFn plain[2][alpha_OPS][alpha_STORAGES];         // [premultiplied][op][storage column]
  alpha_BlitScaledFn scaled[2][alpha_OPS][alpha_STORAGES];
};

// One group of a block's table: sixteen of them list a block in its member order.
struct alpha_Group {
  int op;
  bool premultiplied;
  bool scaled;
};

extern const alpha_Block alpha_Block_R8G8B8;
extern const alpha_Block alpha_Block_X8R8G8B8;
extern const alpha_Block alpha_Block_A8R8G8B8;
extern const alpha_Block alpha_Block_R5G6B5;
extern const alpha_Block alpha_Block_X1R5G5B5;
extern const alpha_Block alpha_Block_A1R5G5B5;
// By target pel format id 1 to 6 (entry 0 null).
extern const alpha_Block* const alpha_Blocks[7];
// The group order of each target's block, as the tables list them.
extern const alpha_Group* const alpha_BlockOrders[7];

// The member a draw selects: by the target's pel format id (1 to 6), the picture's premultiplied
// flag, the path (scaled when the scaled flag is set or the op is 13), the op (unscaled: 0 Copy,
// 7 Add, 14 Blend, 15 BlendConst; scaled: 0, 7, 13 and 14 Blend, 15) and the storage format
// (1, 2, 4, 5). Both member pointers are null when the key selects nothing.
struct alpha_Choice {
  std::uint32_t target = 0;
  bool premultiplied = false;
  bool scaled = false;
  int op = -1;       // alpha_OP_*
  int storage = -1;  // storage column
  alpha_BlitFn plain = nullptr;
  alpha_BlitScaledFn scaledFn = nullptr;
  // Unscaled: the vector member of the key (alpha_ready.h), drawing the same pixels as plain
  // from the picture's ready pixels when it has them; null when there is none at this level.
  alpha_ReadyFn ready = nullptr;
  bool Draws() const { return plain || scaledFn; }
};
alpha_Choice alpha_Choose(const imgAlpha* src, const imgCTy* dst, const imgDrawPrmCTy* prm);

// The operation of a draw op on a path, -1 for none.
constexpr int alpha_OpOf(int op, bool scaled) {
  switch (static_cast<unsigned>(op)) {
    case img_OP_COPY: return alpha_OP_COPY;
    case img_OP_ADD: return alpha_OP_ADD;
    case img_OP_BLEND: return alpha_OP_BLEND;
    case img_OP_BLEND_CONST: return alpha_OP_BLEND_CONST;
    case img_OP_BLEND_SCALED: return scaled ? alpha_OP_BLEND : -1;
    default: return -1;
  }
}

namespace alpha {

// ---- Skeletons ----

// The walk at picture pixel (x, y), from the entry of the picture's start table at or left of it.
template <int kColourBytes>
Cursor<kColourBytes> CursorAt(const imgAlpha* src, int x, int y) {
  const alpha_RowStart& r = src->rowStarts[static_cast<std::ptrdiff_t>(y) * src->StartsPerRow() + x / alpha_START_STEP];
  Cursor<kColourBytes> c(src->codes + r.code, src->alphas ? src->alphas + r.alpha : nullptr,
                         src->colors ? src->colors + static_cast<std::ptrdiff_t>(r.colour) * kColourBytes : nullptr);
  c.offset = r.offset;
  c.Advance(x % alpha_START_STEP);
  return c;
}

// Unscaled: rect.h rows of rect.w pixels from picture pixel (rect.x, rect.y), a run segment at a
// time; transparent segments only move on. Each row starts from the start table when the picture
// has one, else the walk goes on over the pixels between the rows.
template <class S, class T, class P>
void Plain(const imgAlpha* src, imgCTy* dst, const rectCTy* rect, const alpha_PelArg& opaque, const alpha_PelArg& translucent) {
  if (rect->w <= 0 || rect->h <= 0) return;
  const alpha_RowStart* rows = src->rowStarts;
  Cursor<S::kBytes> cur(src->codes, src->alphas, src->colors);
  if (rows) {
    cur = CursorAt<S::kBytes>(src, rect->x, rect->y);
  } else {
    cur.Advance(std::int64_t{rect->y} * src->width + rect->x);
  }
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(dst->pitch) * T::kBytes;
  u8* row = dst->data;
  for (int y = 0;;) {
    u8* t = row;
    unsigned left = static_cast<unsigned>(rect->w);
    while (left > 0) {
      cur.Settle();
      const alpha_RunCode code = *cur.code;
      const unsigned n = std::min(left, alpha_RunLength(code) - cur.offset);
      switch (alpha_RunKind(code)) {
        case alpha_RUN_TRANSLUCENT:
          P::TranslucentRun(translucent, t, cur.colour, cur.alpha, static_cast<int>(n));
          cur.alpha += n;
          cur.colour += static_cast<std::ptrdiff_t>(n) * S::kBytes;
          break;
        case alpha_RUN_OPAQUE:
          P::OpaqueRun(opaque, t, cur.colour, static_cast<int>(n));
          cur.colour += static_cast<std::ptrdiff_t>(n) * S::kBytes;
          break;
        default: break;
      }
      t += static_cast<std::ptrdiff_t>(n) * T::kBytes;
      cur.offset += n;
      left -= n;
    }
    if (++y == rect->h) break;
    if (rows) {
      cur = CursorAt<S::kBytes>(src, rect->x, rect->y + y);
    } else {
      cur.Advance(src->width - rect->w);
    }
    row += rowBytes;
  }
}

// The 16.16 step of a scale: 65536 / scale truncated toward zero; false for a scale that is not
// a finite positive number or whose step does not fit 32 bits signed (nothing is drawn).
inline bool ScaleStep(float scale, std::int32_t* step) {
  if (!(scale > 0.0f) || scale > 3.4e38f) return false;
  const double v = 65536.0 / static_cast<double>(scale);
  if (!(v < 2147483648.0)) return false;
  *step = static_cast<std::int32_t>(v);
  return true;
}

// Scaled: target (i, j) of the rectangle shows picture pixel (((rect.x + i) * stepX) >> 16,
// ((rect.y + j) * stepY) >> 16), products kept to 32 bits unsigned. Each target row starts its
// walk at its picture row's start (from the row table, or by walking on, restarting from the
// first code for an earlier row) and moves forward along the row.
template <class S, class T, class P>
void Scaled(const imgAlpha* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY, const alpha_PelArg& opaque,
            const alpha_PelArg& translucent) {
  std::int32_t stepX = 0, stepY = 0;
  if (!ScaleStep(scaleX, &stepX) || !ScaleStep(scaleY, &stepY)) return;
  if (rect->w <= 0 || rect->h <= 0) return;
  const Cursor<S::kBytes> first(src->codes, src->alphas, src->colors);
  Cursor<S::kBytes> cur = first, rowStart = first;
  std::int64_t pos = 0, rowStartPos = -1;
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(dst->pitch) * T::kBytes;
  u8* row = dst->data;
  u32 fy = static_cast<u32>(rect->y) * static_cast<u32>(stepY);
  for (int j = 0; j < rect->h; ++j, fy += static_cast<u32>(stepY), row += rowBytes) {
    const std::int64_t p = std::int64_t{fy >> 16} * src->width;
    if (p == rowStartPos) {
      cur = rowStart;
    } else if (src->rowStarts) {
      cur = CursorAt<S::kBytes>(src, 0, static_cast<int>(fy >> 16));
      rowStart = cur;
      rowStartPos = p;
    } else {
      if (p < pos) {
        cur = first;
        pos = 0;
      }
      cur.Advance(p - pos);
      rowStart = cur;
      rowStartPos = p;
    }
    pos = p;
    u8* t = row;
    u32 fx = static_cast<u32>(rect->x) * static_cast<u32>(stepX);
    u32 prev = 0;
    for (int i = 0; i < rect->w; ++i, fx += static_cast<u32>(stepX), t += T::kBytes) {
      const u32 col = fx >> 16;
      cur.Advance(col - prev);
      pos += col - prev;
      prev = col;
      cur.Settle();
      switch (cur.Kind()) {
        case alpha_RUN_TRANSLUCENT:
          P::Translucent(translucent, t, cur.colour, *cur.alpha);
          break;
        case alpha_RUN_OPAQUE: P::Opaque(opaque, t, cur.colour); break;
        default: break;
      }
    }
  }
}

// ---- Members ----

template <class S, class T, Op kOp, bool kPm>
void PlainMember(const imgAlpha* src, imgCTy* dst, const rectCTy* rect, const alpha_PelArg& opaque,
                 const alpha_PelArg& translucent) {
  Plain<S, T, Pel<kOp, S, T, kPm>>(src, dst, rect, opaque, translucent);
}

template <class S, class T, Op kOp, bool kPm>
void ScaledMember(const imgAlpha* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY,
                  const alpha_PelArg& opaque, const alpha_PelArg& translucent) {
  Scaled<S, T, Pel<kOp, S, T, kPm>>(src, dst, rect, scaleX, scaleY, opaque, translucent);
}

// Fills the eight members of one storage column and form of target T's block.
template <class T, int kCol, bool kPm>
constexpr void FillColumn(alpha_Block& b) {
  using S = typename StorageOf<alpha_StorageIds[kCol]>::type;
  b.plain[kPm][alpha_OP_COPY][kCol] = &PlainMember<S, T, Op::kCopy, kPm>;
  b.plain[kPm][alpha_OP_ADD][kCol] = &PlainMember<S, T, Op::kAdd, kPm>;
  b.plain[kPm][alpha_OP_BLEND][kCol] = &PlainMember<S, T, Op::kBlend, kPm>;
  b.plain[kPm][alpha_OP_BLEND_CONST][kCol] = &PlainMember<S, T, Op::kBlendConst, kPm>;
  b.scaled[kPm][alpha_OP_COPY][kCol] = &ScaledMember<S, T, Op::kCopy, kPm>;
  b.scaled[kPm][alpha_OP_ADD][kCol] = &ScaledMember<S, T, Op::kAdd, kPm>;
  b.scaled[kPm][alpha_OP_BLEND][kCol] = &ScaledMember<S, T, Op::kBlend, kPm>;
  b.scaled[kPm][alpha_OP_BLEND_CONST][kCol] = &ScaledMember<S, T, Op::kBlendConst, kPm>;
}

template <class T, int... kCol>
constexpr void FillColumns(alpha_Block& b, std::integer_sequence<int, kCol...>) {
  (FillColumn<T, kCol, false>(b), ...);
  (FillColumn<T, kCol, true>(b), ...);
}

// The block of target T: every member its own, except that a 16-bit target of storage 4 or 5's
// layout takes the plain Copy of its own storage from the R5G6B5 word copy.
template <class T>
constexpr alpha_Block MakeBlock() {
  alpha_Block b{};
  FillColumns<T>(b, std::make_integer_sequence<int, alpha_STORAGES>{});
  if constexpr (std::is_same_v<T, pel::X1R5G5B5> || std::is_same_v<T, pel::R5G6B5>) {
    constexpr int kOwn = std::is_same_v<T, pel::R5G6B5> ? 2 : 3;
    b.plain[0][alpha_OP_COPY][kOwn] = &PlainMember<pel::R5G6B5, pel::R5G6B5, Op::kCopy, false>;
    b.scaled[0][alpha_OP_COPY][kOwn] = &ScaledMember<pel::R5G6B5, pel::R5G6B5, Op::kCopy, false>;
  }
  return b;
}

}  // namespace alpha
