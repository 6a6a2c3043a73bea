/*
 * Draws an engine image as a sprite. Content gives the image's content rectangle, mirrored when
 * asked; GetBounds places it at the position, scaled when Scaled holds; and Draw picks one of the
 * image's three drawing calls.
 */
#include "engine/sprites/spr_img.h"

#include "engine/sprites/spr_rect.h"

rectCTy sprImgCTy::Content() {
  rectCTy r;
  image->GetRect(&r);
  // Mirrors the rectangle within the image: width 100, x 10 and w 30 give x 61.
  if (mirror) r.x = image->width - r.w - r.x + 1;
  return r;
}

rectCTy sprImgCTy::ScaledRect(const rectCTy& r) const {
  return rectCTy{spr_Trunc(static_cast<float>(r.x) * prm.scaleX), spr_Trunc(static_cast<float>(r.y) * prm.scaleY),
                 spr_Trunc(static_cast<float>(r.w) * prm.scaleX), spr_Trunc(static_cast<float>(r.h) * prm.scaleY)};
}

void sprImgCTy::GetBounds(rectCTy* out) {
  if (!image) {
    *out = rectCTy{0, 0, 0, 0};
    return;
  }
  const rectCTy r = Content();
  // Scaled bounds add the position before truncating, so the scaled offset and the position are
  // cut once, together.
  if (Scaled()) {
    *out = rectCTy{spr_Trunc(static_cast<float>(r.x) * prm.scaleX + static_cast<float>(x)),
                   spr_Trunc(static_cast<float>(r.y) * prm.scaleY + static_cast<float>(y)),
                   spr_Trunc(static_cast<float>(r.w) * prm.scaleX), spr_Trunc(static_cast<float>(r.h) * prm.scaleY)};
  } else {
    *out = rectCTy{x + r.x, y + r.y, r.w, r.h};
  }
}

void sprImgCTy::SetImage(imgCTy* img) {
  if (img == image) return;
  Invalidate();
  image = img;
  Invalidate();
}

void sprImgCTy::Draw() {
  if (!image || !target) return;
  // Plain: the content rectangle. Mirrored copy: mirrored, unscaled. Mirrored with another op:
  // mirrored and scaled like the plain case.
  rectCTy r = Content();
  const bool mirroredCopy = mirror && prm.op == img_OP_COPY;
  // A mirrored copy skips scaling, because DrawMirrorH takes no draw parameters.
  if (!mirroredCopy && Scaled()) r = ScaledRect(r);
  rectCTy c;
  if (!spr_Intersect(r, drawClip, &c)) return;
  if (!mirror) {
    image->DrawEx(target, targetX, targetY, &c, &prm);
  } else if (mirroredCopy) {
    image->DrawMirrorH(target, targetX, targetY, &c);
  } else {
    image->DrawExMirrorH(target, targetX, targetY, &c, &prm);
  }
}
