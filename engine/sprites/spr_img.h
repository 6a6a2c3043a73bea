// The image sprite: an engine image (not owned) drawn through its own drawing operations with a
// draw-parameter record, optionally scaled (op img_OP_BLEND_SCALED or the scaled flag) and
// mirrored left to right. A mirrored picture of width W shows its column c at column W - c.
#pragma once

#include "engine/image/img.h"
#include "engine/sprites/spr.h"

class sprImgCTy : public sprCTy {
 public:
  sprImgCTy() = default;

  void Draw() override;
  // Without an image: {0, 0, 0, 0}. Otherwise the image's content rectangle (mirrored, then
  // scaled and truncated) at the position.
  void GetBounds(rectCTy* out) override;
  // Invalidates the old and the new area; the picture it already has changes nothing.
  virtual void SetImage(imgCTy* img);

  imgCTy* image = nullptr;
  imgDrawPrmCTy prm;  // changing it directly invalidates nothing
  std::uint8_t mirror = 0;

 private:
  bool Scaled() const { return prm.op == img_OP_BLEND_SCALED || prm.scaled; }
  // The content rectangle, mirrored when `mirror` is set.
  rectCTy Content();
  rectCTy ScaledRect(const rectCTy& r) const;
};
