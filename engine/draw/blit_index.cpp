/*
 * Blits P8 images into P8 destinations, unscaled or scaled, through the shared loop forms with the
 * Raw work, no key and no weight.
 */
#include "engine/draw/blit_table.h"

void img_BlitIndex_P8_P8(imgCTy* src, imgCTy* dst, const rectCTy* rect) {
  using W = blit::Raw<pel::P8, pel::P8>;
  blit::Unscaled<blit::DirectReader<pel::P8>, pel::P8, W, blit::NoKey, blit::Weight::kNone, false>(
      blit::FrameOf(src, dst, rect), {}, {}, 0);
}

void img_BlitIndexScaled_P8_P8(imgCTy* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY) {
  using W = blit::Raw<pel::P8, pel::P8>;
  blit::Scaled<blit::DirectReader<pel::P8>, pel::P8, W, blit::NoKey>(src, dst, rect, scaleX, scaleY, {}, {}, 0);
}
