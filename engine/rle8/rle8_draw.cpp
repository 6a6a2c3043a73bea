// The drawing entry points of imgRle8CTy: the rectangles of a draw (source, target, content
// coordinates), clipped to the content and the destination; the locks; the refusals; and the
// choice of one member of the run-length family.
#include <algorithm>
#include <climits>
#include <optional>

#include "engine/draw/draw_clip.h"
#include "engine/rle8/rle8_blit.h"
#include "engine/rle8/rle8_image.h"
#include "support/errors.h"

constinit const rle8_ColumnMembers* const rle8_Columns[rle8_COLUMNS] = {&rle8_Members_R8G8B8, &rle8_Members_X8R8G8B8,
                                                                         &rle8_Members_R5G6B5, &rle8_Members_X1R5G5B5};

namespace {

using i64 = std::int64_t;

void Report(const char* name, const char* text) {
  sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, "%s: %s", name, text));
}

// A coordinate computed in floating point, truncated toward zero and kept far from overflow.
i64 Trunc(double v) {
  if (!(v > -4e18)) return v != v ? 0 : static_cast<i64>(-4e18);
  if (!(v < 4e18)) return static_cast<i64>(4e18);
  return static_cast<i64>(v);
}

// The magnified positions that sample inside a side of n pixels: j with (j * step) >> 16 < n,
// as long as j * step fits 32 bits unsigned.
i64 ScaledSide(int n, std::int32_t step) {
  if (n <= 0) return 0;
  if (step == 0) return INT_MAX;  // every position samples pixel 0
  return std::min((i64{n} * 65536 + step - 1) / step, i64{0xFFFFFFFF} / step + 1);
}

// One axis of a draw: position k (0 <= k < n) reads source position s + k and lands at target
// t + k, or mirrored at t + n - 1 - k.
struct Axis {
  i64 s, n, t;
  bool mirror;
  // Keeps the positions whose source lies in [sLo, sHi) and whose target lies in [tLo, tHi).
  void Keep(i64 sLo, i64 sHi, i64 tLo, i64 tHi) {
    i64 lo = std::max<i64>(0, sLo - s), hi = std::min(n, sHi - s);
    if (mirror) {
      lo = std::max(lo, t + n - tHi);
      hi = std::min(hi, t + n - tLo);
    } else {
      lo = std::max(lo, tLo - t);
      hi = std::min(hi, tHi - t);
    }
    if (hi <= lo) {
      n = 0;
      return;
    }
    t += mirror ? n - hi : lo;
    s += lo;
    n = hi - lo;
  }
};

// The key argument of each column: the key colour in the table's form, and with the weight.
struct KeyArgs {
  pel_KeyArg24 k24;
  pel_KeyArg32 k32;
  pel_KeyArg16 k16;
  pel_AlphaKeyArg24 a24;
  pel_AlphaKeyArg32 a32;
  pel_AlphaKeyArg16 a16;

  KeyArgs(const imgCTy* src, int col, int a) {
    std::uint8_t word[2] = {0, 0};
    if (col == rle8_COL_R5G6B5) pel_Conv_R8G8B8_R5G6B5(word, src->keyColor);
    if (col == rle8_COL_X1R5G5B5) pel_Conv_R8G8B8_X1R5G5B5(word, src->keyColor);
    k24 = pel_KeyArg24(src->keyColor);
    k32 = pel_KeyArg32(src->keyColor);
    k16 = pel_KeyArg16(word);
    a24 = pel_AlphaKeyArg24(a, src->keyColor);
    a32 = pel_AlphaKeyArg32(a, src->keyColor);
    a16 = pel_AlphaKeyArg16(a, word);
  }
  const void* For(int col, bool alpha) const {
    switch (col) {
      case rle8_COL_R8G8B8: return alpha ? static_cast<const void*>(&a24) : &k24;
      case rle8_COL_X8R8G8B8: return alpha ? static_cast<const void*>(&a32) : &k32;
      default: return alpha ? static_cast<const void*>(&a16) : &k16;
    }
  }
};

bool HasFourBytePixels(const imgCTy* img) { return pel_BytesOf(img->fmt.id) == 4; }

}  // namespace

void imgRle8CTy::Dispatch(imgCTy* dst, const rectCTy& rel, const imgDrawPrmCTy& prm, bool mirror, bool keyed) {
  const std::uint8_t* table = BuildPalTbl(dst->fmt.id);
  const int col = img_PaletteColumn(dst->fmt.id);
  if (!table || col < 0 || !dst->data || rel.w <= 0 || rel.h <= 0) return;
  const rle8_ColumnMembers& m = *rle8_Columns[col];
  if (prm.op == img_OP_BLEND_SCALED) {
    (mirror ? m.scaledMirrorH : m.scaled)(this, dst, &rel, prm.scaleX, prm.scaleY);
    return;
  }
  const int i = rle8_OpIndex(prm.op);
  if (i < 0) return;
  const bool key = keyed && keyOn;
  const KeyArgs args(this, col, prm.value);
  const void* arg = args.For(col, i == 1);
  if (mirror) {
    const rle8_Member& member = key ? m.mirrored[i].key : m.mirrored[i].plain;
    member.blit(this, dst, &rel, arg);
    return;
  }
  if (prm.srcDepth && i != 1) {
    if (!prm.dstDepth || !prm.srcDepth->data || !prm.dstDepth->data) return;
    const rle8_DepthMember& member = key ? m.ops[i].keyDepth : m.ops[i].depth;
    member.blit(this, dst, prm.srcDepth, prm.dstDepth, &rel, arg);
    return;
  }
  const rle8_Member& member = key ? m.ops[i].key : m.ops[i].plain;
  member.blit(this, dst, &rel, arg);
}

void imgRle8CTy::DrawExDispatch(imgCTy* dst, int, int, const rectCTy* rel, const imgDrawPrmCTy* prm) {
  if (dst && rel && prm) Dispatch(dst, *rel, *prm, false, true);
}

void imgRle8CTy::DrawExMirrorHDispatch(imgCTy* dst, int, int, const rectCTy* rel, const imgDrawPrmCTy* prm) {
  if (dst && rel && prm) Dispatch(dst, *rel, *prm, true, true);
}

void imgRle8CTy::DrawWith(imgCTy* dst, int x, int y, const rectCTy* srcRect, const imgDrawPrmCTy& prm, const DrawKind& how) {
  if (!dst) return;
  const bool scaled = prm.op == img_OP_BLEND_SCALED;
  const rectCTy c = HasRows() ? contentRect : rectCTy{0, 0, 0, 0};
  const double sx = prm.scaleX, sy = prm.scaleY;
  std::int32_t stepX = 0, stepY = 0;
  const bool steps = blit::StepOf(prm.scaleX, &stepX) && blit::StepOf(prm.scaleY, &stepY);
  const i64 scaledW = steps ? ScaledSide(c.w, stepX) : 0, scaledH = steps ? ScaledSide(c.h, stepY) : 0;

  // The source rectangle: in image pixels, or in the magnified picture for op 13; mirrored
  // pictures show image column W - m at column m. Without one, the whole content.
  rectCTy r{};
  if (srcRect) {
    r = *srcRect;
  } else if (!scaled) {
    r = c;
    if (how.mirror) r.x = width - c.w - c.x + 1;
  } else {
    r = rectCTy{static_cast<int>(std::clamp<i64>(Trunc(c.x * sx), INT_MIN, INT_MAX)),
                static_cast<int>(std::clamp<i64>(Trunc(c.y * sy), INT_MIN, INT_MAX)), static_cast<int>(scaledW),
                static_cast<int>(scaledH)};
    if (how.mirror) r.x = static_cast<int>(std::clamp<i64>(Trunc(width * sx - c.x * sx) - scaledW + 1, INT_MIN, INT_MAX));
  }

  // Content coordinates of the first source position of each axis.
  Axis ax{0, r.w, i64{r.x} + x, how.mirror}, ay{0, r.h, i64{r.y} + y, false};
  if (!scaled) {
    ax.s = (how.mirror ? i64{width} - r.w - r.x + 1 : i64{r.x}) - c.x;
    ay.s = i64{r.y} - c.y;
  } else {
    const double first = how.mirror ? static_cast<double>(Trunc(width * sx - (i64{r.w} + r.x - 1))) : static_cast<double>(r.x);
    ax.s = Trunc(first - c.x * sx);
    ay.s = Trunc(r.y - c.y * sy);
  }
  const i64 sideX = scaled ? scaledW : c.w, sideY = scaled ? scaledH : c.h;
  ax.Keep(0, sideX, 0, dst->width);
  ay.Keep(0, sideY, 0, dst->height);
  const int index = rle8_OpIndex(prm.op);
  const bool depth = how.aux && prm.srcDepth && !scaled && !how.mirror && index >= 0 && index != 1;
  if (depth) {
    // Depth images are addressed in image coordinates.
    for (const imgCTy* z : {prm.srcDepth, prm.dstDepth}) {
      if (!z) continue;
      ax.Keep(-i64{c.x}, i64{z->width} - c.x, INT_MIN, INT_MAX);
      ay.Keep(-i64{c.y}, i64{z->height} - c.y, INT_MIN, INT_MAX);
    }
  }
  const bool empty = ax.n <= 0 || ay.n <= 0 || (scaled && !steps);
  rectCTy rel{0, 0, 0, 0}, target{0, 0, 0, 0};
  if (!empty) {
    rel = rectCTy{static_cast<int>(ax.s), static_cast<int>(ay.s), static_cast<int>(ax.n), static_cast<int>(ay.n)};
    target = rectCTy{static_cast<int>(ax.t), static_cast<int>(ay.t), rel.w, rel.h};
  }
  // Where the source rectangle lies in the image, for the auxiliary images.
  const rectCTy inImage = depth ? rectCTy{rel.x + c.x, rel.y + c.y, rel.w, rel.h} : r;

  // Locks, each ended (also by a raise) when the draw ends: the source depth image and the mask
  // (read) at the source rectangle, the destination at the target area, the destination depth
  // image at the source rectangle. They end in the order destination, mask, source depth,
  // destination depth (the array's elements end from the last).
  std::optional<imgLockScope> locks[4];
  auto lockAt = [&](std::optional<imgLockScope>& scope, imgCTy* img, int mode) {
    if (!how.aux || !img) return;
    const rectCTy at = img_WithinImage(inImage, img);
    scope.emplace(img, &at, mode);
  };
  lockAt(locks[1], prm.srcDepth, img_LOCK_READ);
  lockAt(locks[2], prm.mask, img_LOCK_READ);
  if (dst->data) dst->Unlock();
  locks[3].emplace(dst, &target, img_LOCK_READ_WRITE);
  lockAt(locks[0], prm.dstDepth, img_LOCK_READ_WRITE);

  if (dst->fmt.HasPalette() || dst->fmt.id == pel_FMT_P8) {
    Report(how.name, "This is not impelmetned yet");
    return;
  }
  if (!fmt.HasStoredPalette()) {
    Report(how.name, "the image has no palette to draw with");
    return;
  }
  if (depth && (!prm.dstDepth || !HasFourBytePixels(prm.srcDepth) || !HasFourBytePixels(prm.dstDepth))) {
    Report(how.name, "a source depth image needs a destination depth image of 4-byte pixels");
    return;
  }
  imgDrawPrmCTy use = prm;
  if (!depth) use.srcDepth = use.dstDepth = nullptr;
  Dispatch(dst, rel, use, how.mirror, how.keyed);
}

void imgRle8CTy::Draw(imgCTy* dst, int x, int y, const rectCTy* srcRect) {
  imgDrawPrmCTy prm;
  prm.op = img_OP_COPY;
  DrawWith(dst, x, y, srcRect, prm, {"imgRle8CTy::Draw", false, false, false});
}

void imgRle8CTy::DrawAlpha(imgCTy* dst, int x, int y, const rectCTy* srcRect, float alpha) {
  imgDrawPrmCTy prm;
  prm.op = img_OP_ALPHA_CONST;
  // alpha x 256 truncated toward zero, kept to the weights the blends accept (NaN gives 0).
  const double weight = static_cast<double>(alpha) * 256.0;
  prm.value = weight >= 256.0 ? 256 : weight > 0.0 ? static_cast<int>(weight) : 0;
  DrawWith(dst, x, y, srcRect, prm, {"imgRle8CTy::Draw", false, false, false});
}

void imgRle8CTy::DrawEx(imgCTy* dst, int x, int y, const rectCTy* srcRect, const imgDrawPrmCTy* prm) {
  if (!prm) return;
  DrawWith(dst, x, y, srcRect, *prm, {"imgRle8CTy::DrawEx", false, true, true});
}

void imgRle8CTy::DrawMirrorH(imgCTy* dst, int x, int y, const rectCTy* srcRect) {
  imgDrawPrmCTy prm;
  prm.op = img_OP_COPY;
  DrawWith(dst, x, y, srcRect, prm, {"imgRle8CTy::DrawMirrorH", true, false, false});
}

void imgRle8CTy::DrawExMirrorH(imgCTy* dst, int x, int y, const rectCTy* srcRect, const imgDrawPrmCTy* prm) {
  if (!prm) return;
  DrawWith(dst, x, y, srcRect, *prm, {"imgRle8CTy::DrawExMirrorH", true, true, false});
}
