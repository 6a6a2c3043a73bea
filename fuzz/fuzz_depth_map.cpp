// Reads arbitrary bytes as a text depth map. A map that loads has every value set.
#include <stdio.h>

#include <cstddef>
#include <cstdint>

#include "engine/image/image.h"
#include "engine/image/img_files.h"
#include "support/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
  if (!file) return 0;
  imgRowCTy img;
  const int code = img_ReadDepthMap(img, file);
  fclose(file);
  if (code == 0 && img.pixels) {
    if (img.fmt.id != pel_FMT_D32) __builtin_trap();
    // Each value took at least two bytes of text.
    if (static_cast<std::uint64_t>(img.width) * static_cast<std::uint64_t>(img.height) * 2 > size) __builtin_trap();
    img.PelAtXY(img.width - 1, img.height - 1);
  }
  if (code != 0 && img.pixels) __builtin_trap();
  return 0;
}
