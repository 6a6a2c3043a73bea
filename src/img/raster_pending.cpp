// Stand-ins for the raster operations and the scaler, which are built on this model separately:
// until then every call that needs a conversion or a scaling refuses clearly. The file goes away
// when they land.
#include "img/image.h"
#include "tavol/exception.h"

namespace tavol::g {

void Image::assign(int, int, const Image*, const Rect*) {
  throw_exception("tavol::g::Image::assign: format conversion is not available yet");
}

ImageContext& Image::context() {
  throw_exception("tavol::g::Image::context: raster operations are not available yet");
}

void ImageRow::resize(int w, int h, int) {
  if (w == width && h == height) return;
  throw_exception("tavol::g::ImageRow::resize: scaling is not available yet");
}

}  // namespace tavol::g
