/*
 * Holds an engine image in one gapless pixel buffer that it either allocates or borrows from a
 * serialisation buffer. SetSize, ReadData and the copy constructor allocate an owned buffer.
 * ReadDataInPlace points pixels into the buffer's bytes and sets inPlace, so FreeData and the
 * destructor never free them. The stored form is read in the order it is written, header first,
 * because the data size comes from the width, height and format that the header sets.
 */
#include "engine/image/img_row.h"

#include <cstring>
#include <new>

#include "engine/image/record.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/rwobj.h"

// Registering at static initialisation lets the registry build images of this class by name
// through Create.
const bool imgRowCTy::kRegistered = rw_RegisterClass("imgRowCTy", &imgRowCTy::Create);

imgRowCTy::imgRowCTy() { kind = img_KIND_ROW; }

// The content rectangle is not copied: the clone's is the whole image, as SetSize gives.
imgRowCTy::imgRowCTy(const imgRowCTy& other) : imgCTy(other), rect{0, 0, other.width, other.height} {
  kind = img_KIND_ROW;
  // A source without a buffer, a size PixelBytes rejects, or a failed allocation each leave the
  // clone with pixels null, rowPitch 0 and ownsPixels 0, the member defaults.
  if (!other.pixels) return;
  const std::int64_t bytes = PixelBytes(other.width, other.height, other.fmt.id);
  if (bytes < 0) return;
  auto* copy = static_cast<std::uint8_t*>(sup_Malloc(static_cast<std::size_t>(bytes)));
  if (!copy) return;
  std::memcpy(copy, other.pixels, static_cast<std::size_t>(bytes));
  pixels = copy;
  rowPitch = width;
  ownsPixels = 1;
}

imgRowCTy::~imgRowCTy() {
  if (!inPlace && ownsPixels) sup_Free(pixels);
}

const char* imgRowCTy::ClassName() const { return "imgRowCTy"; }

rwObjCTy* imgRowCTy::Create() { return new (std::nothrow) imgRowCTy; }

void imgRowCTy::Lock(const rectCTy* r, int mode) {
  imgCTy::Lock(r, mode);
  if (!pixels) {
    data = nullptr;  // no buffer: the image stays unlocked and pixel operations do nothing
    return;
  }
  // This is the byte offset of the lock's top-left pixel: with rowPitch 10, 4-byte pixels and
  // lockRect at x 3, y 2, it is (2 * 10 + 3) * 4 = 92.
  const std::ptrdiff_t offset = (static_cast<std::ptrdiff_t>(lockRect.y) * rowPitch + lockRect.x) * pel_BytesOf(fmt.id);
  data = pixels + offset;
  pitch = rowPitch;
}

void imgRowCTy::Unlock() { data = nullptr; }

imgCTy* imgRowCTy::Clone() { return new (std::nothrow) imgRowCTy(*this); }

void imgRowCTy::FreeData() {
  if (!inPlace && ownsPixels) sup_Free(pixels);
  pixels = nullptr;
  ownsPixels = 0;
  inPlace = 0;    // nothing borrowed any more
  data = nullptr;  // a lock into the old buffer would dangle
}

void imgRowCTy::SetSize(int w, int h, const pelFmtCTy* format) {
  imgCTy::SetSize(w, h, format);
  if (format) {
    fmt.Assign(*format);
    // After the format changes, the current key colour is handed back through SetColorKey from a
    // local copy of keyColor.
    if (keyOn) {
      std::uint8_t colour[4];
      std::memcpy(colour, keyColor, sizeof colour);
      SetColorKey(colour);
    }
  }
  // The old buffer is released before the size is checked, so a rejected size or a failed
  // allocation also leaves the image without pixels.
  FreeData();
  const std::int64_t bytes = PixelBytes(w, h, fmt.id);
  if (bytes < 0) {
    width = height = 0;
    rect = rectCTy{0, 0, 0, 0};
    rowPitch = 0;
    sup_BreakOnRetry(sup_Raise(sup_ERR_BAD_ARGUMENT));
    return;
  }
  pixels = static_cast<std::uint8_t*>(sup_Malloc(static_cast<std::size_t>(bytes)));
  if (!pixels) {
    width = height = 0;
    rect = rectCTy{0, 0, 0, 0};
    rowPitch = 0;
    return;
  }
  rowPitch = w;
  rect = rectCTy{0, 0, w, h};
  ownsPixels = 1;
  inPlace = 0;
}

// ---- Stored form ----

void imgRowCTy::WriteHeader(rwBufCTy* buf) {
  imgCTy::WriteHeader(buf);
  buf->WriteInt(rect.x);
  buf->WriteInt(rect.y);
  buf->WriteInt(rect.w);
  buf->WriteInt(rect.h);
}

void imgRowCTy::WriteData(rwBufCTy* buf) {
  const std::int64_t bytes = PixelBytes(width, height, fmt.id);
  if (bytes <= 0) return;
  if (pixels) {
    buf->Write(pixels, static_cast<std::int32_t>(bytes));
    return;
  }
  // An image without a buffer still writes a complete record.
  static const std::uint8_t kZeros[4096] = {};
  // The record is zero-filled in chunks of at most 4096 bytes: 10000 bytes are written as 4096,
  // 4096 and 1808.
  for (std::int64_t left = bytes; left > 0; left -= static_cast<std::int64_t>(sizeof kZeros)) {
    buf->Write(kZeros, static_cast<std::int32_t>(left < static_cast<std::int64_t>(sizeof kZeros) ? left : sizeof kZeros));
  }
}

bool imgRowCTy::ReadHeader(rwBufCTy* buf) {
  if (!imgCTy::ReadHeader(buf)) return false;
  // Four 4-byte integers follow the base header: the rectangle's x, y, w and h.
  if (img_BytesLeft(*buf) < 16) return RejectRecord(sup_ERR_UNEXPECTED_END);
  rect.x = buf->ReadInt();
  rect.y = buf->ReadInt();
  rect.w = buf->ReadInt();
  rect.h = buf->ReadInt();
  rowPitch = width;
  return true;
}

bool imgRowCTy::ReadData(rwBufCTy* buf) {
  const std::int64_t bytes = PixelBytes(width, height, fmt.id);
  if (bytes < 0) return RejectRecord(sup_ERR_DATA);
  // Both checks come before FreeData, so a rejected record keeps the previous pixels.
  if (img_BytesLeft(*buf) < bytes) return RejectRecord(sup_ERR_UNEXPECTED_END);
  FreeData();
  auto* block = static_cast<std::uint8_t*>(sup_Malloc(static_cast<std::size_t>(bytes)));
  // On allocation failure the image is left with no buffer and a zero size.
  if (!block) {
    width = height = 0;
    return false;
  }
  buf->Read(block, static_cast<std::int32_t>(bytes));
  pixels = block;
  ownsPixels = 1;
  inPlace = 0;
  rowPitch = width;
  return true;
}

bool imgRowCTy::ReadDataInPlace(rwBufCTy* buf) {
  const std::int64_t bytes = PixelBytes(width, height, fmt.id);
  if (bytes < 0) return RejectRecord(sup_ERR_DATA);
  if (img_BytesLeft(*buf) < bytes) return RejectRecord(sup_ERR_UNEXPECTED_END);
  FreeData();
  // The pixels stay in the buffer; the read position does not move past them.
  pixels = buf->data ? buf->data + buf->pos : nullptr;
  inPlace = 1;
  ownsPixels = 1;
  rowPitch = width;
  return true;
}

// The data is not touched when the header is rejected.
bool imgRowCTy::ReadInPlace(rwBufCTy* buf) { return imgRowCTy::ReadHeader(buf) && ReadDataInPlace(buf); }
