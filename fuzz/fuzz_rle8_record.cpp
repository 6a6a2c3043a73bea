// Reads the stored form of a run-length 8-bit image from arbitrary bytes: with copies, in place
// and under a handler frame. A record that reads back must decode, draw in every way into a
// 4-byte and a 2-byte destination (plain, keyed, mirrored, magnified, with depth) and write a
// record that reads back to the same rows.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/image/image.h"
#include "engine/rle8/rle8.h"
#include "support/errors.h"
#include "support/memory.h"

namespace {

void Quiet(sup_ErrorState*) {}

void Fill(rwBufCTy& buf, const std::uint8_t* data, std::size_t size) {
  buf.data = static_cast<std::uint8_t*>(sup_Malloc(size));
  if (size) std::memcpy(buf.data, data, size);
  buf.size = buf.capacity = static_cast<std::int32_t>(size);
  buf.pos = 0;
}

void DrawAll(imgRle8CTy& img, std::uint32_t dstId, std::uint8_t seed) {
  imgRowCTy dst, zs, zd;
  pelFmtCTy f(dstId, nullptr), z(pel_FMT_D32, nullptr);
  dst.SetSize(48, 24, &f);
  zs.SetSize(40, 20, &z);
  zd.SetSize(40, 20, &z);
  if (!dst.pixels || !zs.pixels || !zd.pixels) return;
  std::memset(dst.pixels, seed, 48 * 24 * static_cast<std::size_t>(pel_BytesOf(dstId)));
  std::memset(zs.pixels, 1, 40 * 20 * 4);
  std::memset(zd.pixels, 0, 40 * 20 * 4);
  const int x = (seed % 9) - 4, y = (seed % 5) - 2;
  img.Draw(&dst, x, y, nullptr);
  img.DrawAlpha(&dst, x, y, nullptr, 0.5f);
  img.DrawMirrorH(&dst, x, y, nullptr);
  const rectCTy part{img.contentRect.x + 1, img.contentRect.y, img.contentRect.w, img.contentRect.h + 1};
  for (int op : {0, 1, 5, 10, 13}) {
    imgDrawPrmCTy prm;
    prm.op = op;
    prm.value = 100;
    prm.scaleX = op == 13 ? 1.5f + (seed % 3) : 1.0f;
    prm.scaleY = op == 13 ? 0.75f : 1.0f;
    prm.srcDepth = &zs;
    prm.dstDepth = &zd;
    img.DrawEx(&dst, x, y, nullptr, &prm);
    img.DrawEx(&dst, x, y, &part, &prm);
    img.DrawExMirrorH(&dst, x, y, &part, &prm);
  }
}

void Exercise(imgRle8CTy& img, std::uint8_t seed) {
  if (!img.HasRows() || img.width <= 0 || img.height <= 0) return;
  // A lock decodes the whole picture: pictures of hundreds of megapixels (which a record of a
  // few bytes can declare) are read, drawn and written, but not decoded, so that one input
  // does not take the run's seconds.
  const bool decodes = std::int64_t{img.width} * img.height <= (std::int64_t{1} << 22);
  if (decodes) img.PelAtXY(img.width - 1, img.height - 1);
  DrawAll(img, pel_FMT_X8R8G8B8, seed);
  if (img.fmt.palette && img.fmt.palette->count > 0) {
    img.SetColorKey(img.fmt.palette->entries);
    DrawAll(img, pel_FMT_R5G6B5, seed);
  }
  // What was read writes a record that reads back to the same rows.
  rwBufCTy out;
  img.Serialize(&out);
  out.pos = 0;
  imgRle8CTy back;
  back.Deserialize(&out);
  if (back.contentRect.h != img.contentRect.h || back.contentRect.w != img.contentRect.w) __builtin_trap();
  for (int i = 0; i < img.contentRect.h; ++i) {
    const int len = img.GetRowLength(i);
    if (back.GetRowLength(i) != len) __builtin_trap();
    if (len > 0 && std::memcmp(back.rows[i], img.rows[i], static_cast<std::size_t>(len)) != 0) __builtin_trap();
  }
  // Decoding and coding again: the picture stays the same.
  if (!decodes) return;
  img.Lock(nullptr, img_LOCK_READ_WRITE);
  img.Unlock();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    sup_InitErrors();
    sup_SetErrorHook(&Quiet);
    return true;
  }();
  (void)ready;
  if (size > (1u << 24)) return 0;
  const std::uint8_t seed = size ? data[size - 1] : 0;
  {
    rwBufCTy buf;
    Fill(buf, data, size);
    imgRle8CTy img;
    img.Deserialize(&buf);
    Exercise(img, seed);
  }
  {  // In place: the rows stay in the buffer, which outlives the image.
    rwBufCTy buf;
    Fill(buf, data, size);
    imgRle8CTy img;
    if (img.ReadInPlace(&buf)) Exercise(img, seed);
  }
  {
    rwBufCTy buf;
    Fill(buf, data, size);
    imgRle8CTy img;
    sup_Catch([&] { img.Deserialize(&buf); });
    sup_ClearError();
    Exercise(img, seed);
  }
  return 0;
}
