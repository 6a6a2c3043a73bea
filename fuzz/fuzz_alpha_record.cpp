// Reads the stored form of an alpha image (header and stream record) from arbitrary bytes, plain
// and under a handler frame; a picture that reads back must draw, decode, encode and write a
// record that reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_alpha_common.h"
#include "support/memory.h"

namespace {

void Fill(rwBufCTy& buf, const std::uint8_t* data, std::size_t size) {
  buf.data = static_cast<std::uint8_t*>(sup_Malloc(size));
  if (size) std::memcpy(buf.data, data, size);
  buf.size = buf.capacity = static_cast<std::int32_t>(size);
  buf.pos = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_QuietErrors();
  if (size > (1u << 22)) return 0;
  const std::uint8_t seed = size ? data[size - 1] : 0;
  {
    rwBufCTy buf;
    Fill(buf, data, size);
    imgAlpha img;
    img.Deserialize(&buf);
    alpha_fuzz::Exercise(img, seed);
  }
  {
    rwBufCTy buf;
    Fill(buf, data, size);
    imgAlpha img;
    sup_Catch([&] { img.Deserialize(&buf); });
    sup_ClearError();
    alpha_fuzz::Exercise(img, seed);
  }
  return 0;
}
