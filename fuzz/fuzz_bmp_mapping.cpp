// Maps arbitrary bytes as a BMP file and copies a rectangle of it into a new DIB; a DIB that
// comes back is copied again with conversion into 16- and 24-bit DIBs where the depths allow.
// The first four bytes choose the rectangle; the rest is the file.
#include <cstddef>
#include <cstdint>

#include "fuzz_quiet.h"
#include "support/dib.h"
#include "support/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_QuietErrors();
  if (size < 4) return 0;
  const int x = static_cast<std::int8_t>(data[0]), y = static_cast<std::int8_t>(data[1]);
  const int w = data[2] * 4, h = data[3] * 4;
  sup_DibHeader* dib = nullptr;
  sup_Catch([&] { dib = sup_LoadBmpMemory(data + 4, size - 4, x, y, w, h); });
  sup_ClearError();
  if (!dib) return 0;
  const int bits = dib->biBitCount;
  for (int to : {16, 24}) {
    if (!((bits == 8) || (bits == 24 && to == 16))) break;
    sup_DibHeader* out = sup_DibCreate(dib->biWidth + 3, -(dib->biHeight + 1), to, 0, 1);
    if (out) {
      sup_DibCopy(out, nullptr, 2, 1, dib, nullptr, -1, 0, dib->biWidth, dib->biHeight);
      sup_Free(out);
    }
  }
  sup_Free(dib);
  return 0;
}
