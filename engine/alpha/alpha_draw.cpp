// The draw dispatcher of imgAlpha: places and clips the rectangle as the drawing entry of plain
// images does, locks the target, refuses palettised targets, and calls the one member of the
// blitter family that the target's format, the picture's form and storage, the path and the op
// select. The target is unlocked on every path, a raise included.
#include <algorithm>

#include "engine/alpha/alpha_blit.h"
#include "engine/draw/draw_clip.h"
#include "support/errors.h"

namespace {

// The draw constant as the operators take it: values outside 0 to 256 are the caller's, kept
// within a range where no product of the operators overflows.
constexpr std::int32_t kMaxK = 1 << 22;

}  // namespace

alpha_Choice alpha_Choose(const imgAlpha* src, const imgCTy* dst, const imgDrawPrmCTy* prm) {
  alpha_Choice c;
  c.target = dst->fmt.id;
  c.premultiplied = src->premultiplied != 0;
  c.scaled = prm->scaled != 0 || prm->op == img_OP_BLEND_SCALED;
  c.op = alpha_OpOf(prm->op, c.scaled);
  c.storage = alpha_StorageColumn(src->storage);
  if (c.target < 1 || c.target > 6 || c.op < 0 || c.storage < 0) return c;
  const alpha_Block& b = *alpha_Blocks[c.target];
  if (c.scaled) {
    c.scaledFn = b.scaled[c.premultiplied][c.op][c.storage];
  } else {
    c.plain = b.plain[c.premultiplied][c.op][c.storage];
    c.ready = alpha_ReadyMember(c.target, c.premultiplied, c.op, c.storage);
  }
  return c;
}

void imgAlpha::DrawEx(imgCTy* dst, int x, int y, const rectCTy* srcRect, const imgDrawPrmCTy* prm) {
  if (!dst || !prm) return;
  rectCTy visible;
  if (!srcRect) srcRect = GetRect(&visible);
  const alpha_Choice choice = alpha_Choose(this, dst, prm);
  img_BlitChoice clip;
  clip.scaled = choice.scaled;
  img_DrawPlan plan;
  const bool inside = Drawable() && img_ClipDraw(this, dst, x, y, *srcRect, prm, clip, &plan);

  if (dst->data) dst->Unlock();
  const imgLockScope lock(dst, &plan.target, img_LOCK_READ_WRITE);
  if (dst->fmt.HasPalette()) {
    sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, "imgCTy::Draw: This is not impelmetned yet"));
    return;
  }
  if (!inside || !choice.Draws() || !dst->data) return;
  alpha_PelArg arg;
  if (choice.op == alpha_OP_BLEND_CONST) arg.k = std::clamp(prm->value, -kMaxK, kMaxK);
  if (choice.ready) {
    if (const alpha::ReadyPixels* ready = Ready()) {
      // Room: the rest of the target's row from the rectangle's place on (its rows hold its width).
      choice.ready(*ready, dst, &plan.rect, dst->width - plan.target.x, arg);
      return;
    }
  }
  RowStarts();
  if (choice.scaled) {
    choice.scaledFn(this, dst, &plan.rect, prm->scaleX, prm->scaleY, arg, arg);
  } else {
    choice.plain(this, dst, &plan.rect, arg, arg);
  }
}
