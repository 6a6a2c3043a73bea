// The stored form of an imgAlpha after the image header, and TGA loading.
//
// Stream record (32-bit integers little-endian, no gaps): dematte, premultiplied, storage,
// codeCount n, n 16-bit codes, alphaCount m, m bytes, colorCount c, c values of the storage
// format's size, and the visible rectangle x, y, w, h.
#include <cstring>
#include <memory>

#include "engine/alpha/alpha_image.h"
#include "engine/alpha/alpha_runs.h"
#include "engine/image/record.h"
#include "img/tga_decoder.h"
#include "support/errors.h"
#include "support/memory.h"
#include "tavol/istream.h"

void imgAlpha::WriteData(rwBufCTy* buf) {
  buf->WriteInt(dematte);
  buf->WriteInt(premultiplied);
  buf->WriteInt(storage);
  buf->WriteInt(codeCount);
  if (codeCount > 0) buf->Write(codes, 2 * codeCount);
  buf->WriteInt(alphaCount);
  if (alphaCount > 0) buf->Write(alphas, alphaCount);
  buf->WriteInt(colorCount);
  if (colorCount > 0) buf->Write(colors, colorCount * alpha_StorageBytes(storage));
  buf->WriteInt(visibleRect.x);
  buf->WriteInt(visibleRect.y);
  buf->WriteInt(visibleRect.w);
  buf->WriteInt(visibleRect.h);
}

bool imgAlpha::ReadHeader(rwBufCTy* buf) {
  if (!imgCTy::ReadHeader(buf)) return false;
  if (fmt.id != pel_FMT_A8R8G8B8 || fmt.HasPalette()) {
    fmt = pelFmtCTy(pel_FMT_A8R8G8B8, nullptr);
    return RejectRecord(sup_ERR_DATA);
  }
  return true;
}

namespace {

// A count of elements of size bytes read from the record: not negative, and its bytes present.
bool CountFits(std::int32_t n, std::int64_t size, const rwBufCTy& buf) { return n >= 0 && n * size <= img_BytesLeft(buf); }

// Reads a block of n bytes from the record into *out (null for none); false when memory runs out.
template <class T>
bool ReadBlock(rwBufCTy& buf, std::int64_t n, T** out) {
  *out = nullptr;
  if (n == 0) return true;
  auto* block = static_cast<std::uint8_t*>(sup_Malloc(static_cast<std::size_t>(n)));
  if (!block) return false;
  buf.Read(block, static_cast<std::int32_t>(n));
  *out = reinterpret_cast<T*>(block);
  return true;
}

}  // namespace

bool imgAlpha::ReadData(rwBufCTy* buf) {
  FreeData();
  if (img_BytesLeft(*buf) < 16) return RejectRecord(sup_ERR_UNEXPECTED_END);
  const std::int32_t dm = buf->ReadInt();
  const std::int32_t pm = buf->ReadInt();
  const std::int32_t st = buf->ReadInt();
  const std::int32_t n = buf->ReadInt();
  const int bytes = alpha_StorageBytes(st);
  if (bytes == 0) return RejectRecord(sup_ERR_DATA);
  if (!CountFits(n, 2, *buf)) return RejectRecord(sup_ERR_UNEXPECTED_END);
  if (!ReadBlock(*buf, 2 * std::int64_t{n}, &codes)) return RejectRecord(sup_ERR_NO_MEMORY);
  codeCount = n;
  // The codes cover the image exactly (or there are none), and say how much data they need.
  std::int64_t covered = 0, translucent = 0, visible = 0;
  for (int i = 0; i < n; ++i) {
    const std::int64_t len = alpha_RunLength(codes[i]);
    covered += len;
    if (alpha_RunKind(codes[i]) == alpha_RUN_TRANSLUCENT) translucent += len;
    if (alpha_RunKind(codes[i]) == alpha_RUN_TRANSLUCENT || alpha_RunKind(codes[i]) == alpha_RUN_OPAQUE) visible += len;
  }
  if (n > 0 && covered != std::int64_t{width} * height) return RejectRecord(sup_ERR_DATA);

  if (img_BytesLeft(*buf) < 4) return RejectRecord(sup_ERR_UNEXPECTED_END);
  const std::int32_t m = buf->ReadInt();
  if (!CountFits(m, 1, *buf)) return RejectRecord(sup_ERR_UNEXPECTED_END);
  if (m < translucent) return RejectRecord(sup_ERR_DATA);
  if (!ReadBlock(*buf, m, &alphas)) return RejectRecord(sup_ERR_NO_MEMORY);
  alphaCount = m;

  if (img_BytesLeft(*buf) < 4) return RejectRecord(sup_ERR_UNEXPECTED_END);
  const std::int32_t c = buf->ReadInt();
  if (!CountFits(c, bytes, *buf)) return RejectRecord(sup_ERR_UNEXPECTED_END);
  if (c < visible) return RejectRecord(sup_ERR_DATA);
  if (!ReadBlock(*buf, std::int64_t{c} * bytes, &colors)) return RejectRecord(sup_ERR_NO_MEMORY);
  colorCount = c;

  if (img_BytesLeft(*buf) < 16) return RejectRecord(sup_ERR_UNEXPECTED_END);
  rectCTy r;
  r.x = buf->ReadInt();
  r.y = buf->ReadInt();
  r.w = buf->ReadInt();
  r.h = buf->ReadInt();
  // Inside the image, or the mark of a picture without visible pixels.
  const bool inside = r.x >= 0 && r.y >= 0 && r.w >= 0 && r.h >= 0 && std::int64_t{r.x} + r.w <= width &&
                      std::int64_t{r.y} + r.h <= height;
  if (!inside && !(r == rectCTy{0, 0, 1, 1})) return RejectRecord(sup_ERR_DATA);
  dematte = dm;
  premultiplied = pm;
  storage = st;
  visibleRect = r;
  codedPixels_ = covered;
  return true;
}

// ---- TGA ----

void imgAlpha::LoadTGA(const char* path) {
  tavol::io::IFStream in(path, 8, 5);
  ReadTGA(in);
}

void imgAlpha::ReadTGA(tavol::io::IStream& in) {
  tavol::g::TgaDecoder decoder;
  decoder.open(in);
  tavol::g::ImageDecoderI::Info info;
  decoder.get_info(info);
  SetSize(info.width, info.height, nullptr);
  if (width != info.width || height != info.height) return;  // a size an image cannot take: raised
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  // The engine's guarded allocation: no memory is reported ("No memory") as the image's own is.
  const std::unique_ptr<void, void (*)(void*)> pixels(sup_Malloc(bytes > 0 ? bytes : 1), &sup_Free);
  if (!pixels) {
    SetSize(0, 0, nullptr);
    return;
  }
  tavol::g::ImageRow row(width, height, tavol::g::PelFmt(tavol::g::kFmtRgba8888), pixels.get(), width * 4);
  // The decoder converts its pixels into the row's B, G, R, A (the house model's assign).
  decoder.read(row, 1);
  decoder.close();
  const tavol::g::Image::Lock lock(row, nullptr, tavol::g::Image::Lock::kRead);
  Encode(lock.pixels);
}
