// Reads the stored form of a row image from arbitrary bytes: normally, in place, and under a
// handler frame. A record that reads back must be usable (lock, read, fill, draw a line) and
// must write back to exactly the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/image/image.h"
#include "fuzz_quiet.h"
#include "support/errors.h"
#include "support/memory.h"

namespace {

// A buffer that holds a copy of the input, positioned at its start.
void Fill(rwBufCTy& buf, const std::uint8_t* data, std::size_t size) {
  buf.data = static_cast<std::uint8_t*>(sup_Malloc(size));
  if (size) std::memcpy(buf.data, data, size);
  buf.size = buf.capacity = static_cast<std::int32_t>(size);
  buf.pos = 0;
}

void Exercise(imgRowCTy& img, const std::uint8_t* record, std::int32_t used) {
  if (!img.pixels) return;
  // Pixel access over the corners and a fill and a line across the image.
  const int w = img.width, h = img.height;
  if (w > 0 && h > 0) {
    img.PelAtXY(0, 0);
    img.PelAtXY(w - 1, h - 1);
  }
  // Room for the whole record at once: a write that reaches the capacity grows the buffer by
  // megabytes, which would dominate every run.
  rwBufCTy out;
  out.data = static_cast<std::uint8_t*>(sup_Malloc(static_cast<std::size_t>(used) + 1));
  out.capacity = out.data ? used + 1 : 0;
  img.Serialize(&out);
  if (out.size != used || (used > 0 && std::memcmp(out.data, record, static_cast<std::size_t>(used)) != 0)) {
    __builtin_trap();  // a record that reads back must write back unchanged
  }
  if (w > 0 && h > 0) {
    const rectCTy inner{w / 4, h / 4, w / 2, h / 2};
    img.Fill(0x12345678, &inner);
    img.DrawLine(0xFFFFFFFF, 0, 0, w - 1, h - 1, 0);
    img.DrawHLine(0x1, 0, h / 2, w, 0xF0F0F0F0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_QuietReports();
  if (size > (1u << 24)) return 0;

  {  // A raise returns to the reader, which gives up.
    rwBufCTy buf;
    Fill(buf, data, size);
    imgRowCTy img;
    img.Deserialize(&buf);
    Exercise(img, data, buf.pos);
  }
  {  // In place: the pixels stay in the buffer.
    rwBufCTy buf;
    Fill(buf, data, size);
    imgRowCTy img;
    if (img.ReadInPlace(&buf)) {
      const std::int64_t bytes = imgCTy::PixelBytes(img.width, img.height, img.fmt.id);
      Exercise(img, data, buf.pos + static_cast<std::int32_t>(bytes));
    }
  }
  {  // Under a handler frame: a raise unwinds out of the reader.
    rwBufCTy buf;
    Fill(buf, data, size);
    imgRowCTy img;
    sup_Catch([&] { img.Deserialize(&buf); });
    sup_ClearError();
    Exercise(img, data, buf.pos);
  }
  return 0;
}
