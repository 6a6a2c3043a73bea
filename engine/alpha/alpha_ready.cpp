#include "engine/alpha/alpha_ready.h"

#include <cstring>
#include <new>

#include "engine/alpha/alpha_image.h"
#include "engine/alpha/alpha_runs.h"

namespace alpha {

bool ReadyPixels::Build(const imgAlpha& src) {
  Forget();
  const int bytes = alpha_StorageBytes(src.storage);
  if (!src.Drawable() || bytes == 0) return false;
  const std::size_t n = static_cast<std::size_t>(src.width) * static_cast<std::size_t>(src.height);
  try {
    kinds_.assign(n, 0);
    alphas_.assign(n, 0);
    colours_.assign(n * static_cast<std::size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    Forget();
    return false;
  }
  width_ = src.width;
  const std::uint8_t* alpha = src.alphas;
  const std::uint8_t* colour = src.colors;
  std::size_t at = 0;
  for (int i = 0; i < src.codeCount; ++i) {
    const int kind = alpha_RunKind(src.codes[i]);
    const std::size_t len = alpha_RunLength(src.codes[i]);
    if (kind == alpha_RUN_TRANSLUCENT || kind == alpha_RUN_OPAQUE) {
      std::memset(kinds_.data() + at, kind, len);
      std::memcpy(colours_.data() + at * static_cast<std::size_t>(bytes), colour, len * static_cast<std::size_t>(bytes));
      colour += len * static_cast<std::size_t>(bytes);
    }
    if (kind == alpha_RUN_TRANSLUCENT) {
      std::memcpy(alphas_.data() + at, alpha, len);
      alpha += len;
    }
    at += len;
  }
  return true;
}

void ReadyPixels::Forget() {
  width_ = 0;
  std::vector<std::uint8_t>().swap(kinds_);
  std::vector<std::uint8_t>().swap(alphas_);
  std::vector<std::uint8_t>().swap(colours_);
}

}  // namespace alpha
