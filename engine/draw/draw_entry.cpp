// The drawing entry of plain images: places and clips the rectangle, locks the source, the
// destination and the auxiliary images, hands the draw to one dispatcher and unlocks everything.
#include <exception>

#include "engine/draw/blit_table.h"
#include "engine/draw/draw_clip.h"
#include "engine/image/img.h"
#include "support/errors.h"

namespace {

void Report(const char* text) { sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, text)); }

// A draw the entry refuses before touching any pixel, or null.
const char* Refusal(const imgCTy* src, const imgCTy* dst, const imgDrawPrmCTy* prm, const img_BlitChoice& c) {
  if (src == dst) return "imgCTy::DrawEx: an image cannot be drawn into itself";
  if (c.readsMask && !prm->mask) return "imgCTy::DrawEx: mask alpha needs a mask image";
  if (c.readsDepth) {
    if (!prm->dstDepth) return "imgCTy::DrawEx: a source depth image needs a destination depth image";
    if (pel_BytesOf(prm->srcDepth->fmt.id) != 4 || pel_BytesOf(prm->dstDepth->fmt.id) != 4) {
      return "imgCTy::DrawEx: depth images need 4-byte pixels";
    }
  }
  return nullptr;
}

// Images that were locked before the call are unlocked by it, whatever it then does.
void UnlockEarlier(imgCTy* src, imgCTy* dst) {
  if (src->data) src->Unlock();
  if (dst->data) dst->Unlock();
}

// Unlocks, when it ends (also by a raise), the destination, the source, the mask, the source
// depth image and the destination depth image, in that order.
class DrawLocks {
 public:
  DrawLocks(imgCTy* src, imgCTy* dst, const imgDrawPrmCTy* prm)
      : images_{dst, src, prm->mask, prm->srcDepth, prm->dstDepth}, unwinding_(std::uncaught_exceptions()) {}
  ~DrawLocks() noexcept(false) {
    if (std::uncaught_exceptions() == unwinding_) {
      UnlockAll();
      return;
    }
    try {
      UnlockAll();
    } catch (...) {  // a second exception while unwinding would end the process
    }
  }
  DrawLocks(const DrawLocks&) = delete;
  DrawLocks& operator=(const DrawLocks&) = delete;

 private:
  void UnlockAll() {
    for (imgCTy* img : images_) {
      if (img) img->Unlock();
    }
  }
  imgCTy* images_[5];
  int unwinding_;
};

}  // namespace

void imgCTy::DrawEx(imgCTy* dst, int x, int y, const rectCTy* srcRect, const imgDrawPrmCTy* prm) {
  if (!dst || !prm) return;
  rectCTy whole;
  if (!srcRect) srcRect = GetRect(&whole);
  const img_BlitChoice choice = img_ChooseBlit(this, dst, prm);
  if (const char* why = Refusal(this, dst, prm, choice)) {
    UnlockEarlier(this, dst);
    Report(why);
    return;
  }
  if (choice.path == img_PATH_NO_PALETTE) {
    UnlockEarlier(this, dst);
    Report("imgCTy::Draw: This is not impelmetned yet");
    return;
  }
  // The palettised dispatcher runs for every draw (it prepares the palette table); the direct
  // one only when a member draws.
  if (choice.path != img_PATH_FROM_PAL && !choice.member) {
    UnlockEarlier(this, dst);
    return;
  }
  img_DrawPlan plan;
  img_ClipDraw(this, dst, x, y, *srcRect, prm, choice, &plan);

  UnlockEarlier(this, dst);
  const DrawLocks locks(this, dst, prm);
  Lock(choice.scaled ? nullptr : &plan.rect, img_LOCK_READ);
  if (prm->srcDepth) {
    const rectCTy r = img_WithinImage(plan.rect, prm->srcDepth);
    prm->srcDepth->Lock(&r, img_LOCK_READ);
  }
  if (prm->mask) {
    const rectCTy r = img_WithinImage(plan.rect, prm->mask);
    prm->mask->Lock(&r, img_LOCK_READ);
  }
  if (dst->data) dst->Unlock();
  dst->Lock(&plan.target, img_LOCK_READ_WRITE);
  if (prm->dstDepth) {
    const rectCTy r = img_WithinImage(plan.rect, prm->dstDepth);
    prm->dstDepth->Lock(&r, img_LOCK_READ_WRITE);
  }
  if (choice.path == img_PATH_FROM_PAL) {
    DrawExFromPal(dst, &plan.rect, prm);
  } else {
    DrawExDirect(dst, &plan.rect, prm);
  }
}
