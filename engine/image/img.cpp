/*
 * Implements the image operations that work on any image through the lock protocol. Pixel reads
 * and fills lock a rectangle with imgLockScope, then switch on fmt.id to load or store native pels
 * of 1, 2, 3 or 4 bytes. The base Lock only records the rectangle and mode and never sets data, so
 * on such an image PelAtXY returns all ones and Fill writes nothing. The colour key is kept both
 * as keyColor bytes and as the native keyPel, and each setter recomputes the other. ReadHeader
 * checks everything into locals and commits only when every check passes.
 */
#include "engine/image/img.h"

#include <cstring>
#include <exception>
#include <utility>

#include "engine/image/pel_pixel.h"
#include "engine/image/record.h"
#include "support/errors.h"
#include "support/rwobj.h"

namespace {

// Writes one pel value into every pixel of the locked view (w x h pixels, rows pitch pixels
// apart) through Put(pixel address, count of pixels in the row).
template <class RowWriter>
void FillRows(std::uint8_t* data, int pitch, int bpp, int w, int h, RowWriter put) {
  if (w <= 0 || h <= 0) return;
  // pitch counts pixels, so it is scaled to bytes here, e.g. pitch 640 at 2 bytes gives 1280;
  // ptrdiff_t keeps row * rowBytes from overflowing int.
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(pitch) * bpp;
  for (int row = 0; row < h; ++row) put(data + row * rowBytes, w);
}

void Report(const char* text) { sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, "%s", text)); }

}  // namespace

imgLockScope::imgLockScope(imgCTy* img, const rectCTy* rect, int mode)
    : img_(img), unwinding_(std::uncaught_exceptions()) {
  img_->Lock(rect, mode);
}

imgLockScope::~imgLockScope() noexcept(false) {
  // On a normal exit a raise from Unlock passes on, which noexcept(false) allows.
  if (std::uncaught_exceptions() == unwinding_) {
    img_->Unlock();
    return;
  }
  try {
    img_->Unlock();
  } catch (...) {  // a second exception while unwinding would end the process
  }
}

// data, pitch, lockRect, lockMode and inPlace are not copied, so the copy starts unlocked with no
// pixels.
imgCTy::imgCTy(const imgCTy& other)
    : rwObjCTy(other),
      kind(other.kind),
      fmt(other.fmt),
      width(other.width),
      height(other.height),
      keyOn(other.keyOn),
      keyPel(other.keyPel) {
  std::memcpy(keyColor, other.keyColor, sizeof keyColor);
}

imgCTy::~imgCTy() = default;

std::uint32_t imgCTy::KeyColorValue() const { return pel::Load32(keyColor); }

std::int64_t imgCTy::PixelBytes(int w, int h, std::uint32_t id) {
  // 64-bit product avoids overflow: 1000 x 1000 at 4 bytes gives 4000000, while 65535 x 65535 at 4
  // bytes exceeds kMaxPixelBytes and gives -1.
  if (id > pel_FMT_LAST || w < 0 || h < 0 || w > kMaxSide || h > kMaxSide) return -1;
  const std::int64_t bytes = std::int64_t{w} * h * pel_BytesPerPixel[id];
  return bytes > kMaxPixelBytes ? -1 : bytes;
}

bool imgCTy::RejectRecord(int code) {
  // The image is emptied before the raise, so it holds no pixels and no key even when the raise
  // returns or is caught.
  FreeData();
  width = height = 0;
  keyOn = 0;
  sup_BreakOnRetry(sup_Raise(code));
  return false;
}

// ---- rwObjCTy operations ----

void imgCTy::Serialize(rwBufCTy* buf) {
  WriteHeader(buf);
  WriteData(buf);
}

void imgCTy::Deserialize(rwBufCTy* buf) {
  if (ReadHeader(buf)) ReadData(buf);
}

// ---- Lock protocol ----

void imgCTy::GetLockRect(const rectCTy* rect, rectCTy* out, int) {
  *out = rect ? *rect : rectCTy{0, 0, width, height};
}

void imgCTy::Lock(const rectCTy* rect, int mode) {
  if (data) return;
  // A nested Lock keeps the first lockRect and lockMode; a second rectangle is ignored.
  GetLockRect(rect, &lockRect, mode);
  lockMode = mode;
}

void imgCTy::Unlock() { data = nullptr; }

// ---- Colour key ----

void imgCTy::SetColorKeyPel(std::uint32_t pel) {
  keyPel = pel;
  keyOn = 1;
  pel::Store32(keyColor, fmt.PelToColor(pel, pel_FMT_X8R8G8B8));
}

void imgCTy::SetColorKey(const std::uint8_t colour[4]) {
  std::memcpy(keyColor, colour, sizeof keyColor);
  keyOn = 1;
  // keyPel is derived from the new colour bytes through the format, so the two forms stay in step.
  keyPel = fmt.ColorToPel(KeyColorValue(), pel_FMT_X8R8G8B8);
}

void imgCTy::SetPalette(const palCTy& source) {
  fmt.SetPalette(source);
  // A new palette can change which index matches the key colour, so only keyPel is recomputed
  // while keyColor stays.
  if (keyOn) keyPel = fmt.ColorToPel(KeyColorValue(), pel_FMT_X8R8G8B8);
}

// ---- Pixel access ----

std::uint32_t imgCTy::PelAtXY(int x, int y) {
  const rectCTy r{x, y, 1, 1};
  const imgLockScope lock(this, &r, img_LOCK_READ);
  // All ones stays the result when the image is not locked or the format has no case here.
  std::uint32_t v = 0xFFFFFFFFu;
  switch (fmt.id) {
    case pel_FMT_R8G8B8:
      if (data) v = pel::R8G8B8::Load(data);
      break;
    case pel_FMT_X8R8G8B8:
    case pel_FMT_A8R8G8B8:
    case pel_FMT_D32:
      if (data) v = pel::Load32(data);
      break;
    case pel_FMT_R5G6B5:
    case pel_FMT_X1R5G5B5:
    case pel_FMT_A1R5G5B5:
      if (data) v = pel::Load16(data);
      break;
    case pel_FMT_P8:
      if (data) v = *data;
      break;
    default:
      Report("imgCTy::PelAtXY : this is not implemented yet");
      break;
  }
  return v;
}

std::uint32_t* imgCTy::ColorAtXY(std::uint32_t* out, int x, int y) {
  *out = fmt.PelToColor(PelAtXY(x, y), pel_FMT_X8R8G8B8);
  return out;
}

void imgCTy::Fill(std::uint32_t pel, const rectCTy* rect) {
  const rectCTy whole{0, 0, width, height};
  if (!rect) rect = &whole;
  const imgLockScope lock(this, rect, img_LOCK_READ_WRITE);
  const int w = rect->w, h = rect->h;
  switch (fmt.id) {
    case pel_FMT_R8G8B8:
      if (data) {
        FillRows(data, pitch, 3, w, h, [pel](std::uint8_t* p, int n) {
          for (int i = 0; i < n; ++i, p += 3) pel::R8G8B8::Store(p, pel);
        });
      }
      break;
    case pel_FMT_X8R8G8B8:
    case pel_FMT_A8R8G8B8:
    case pel_FMT_D32:
      if (data) {
        FillRows(data, pitch, 4, w, h, [pel](std::uint8_t* p, int n) {
          for (int i = 0; i < n; ++i, p += 4) pel::Store32(p, pel);
        });
      }
      break;
    case pel_FMT_R5G6B5:
    case pel_FMT_X1R5G5B5:
    case pel_FMT_A1R5G5B5:
      if (data) {
        // Two pixels per 32-bit store; the value is cut to 16 bits first so it cannot spill
        // into the neighbouring pixel.
        const std::uint32_t pair = (pel & 0xFFFF) * 0x10001u;
        FillRows(data, pitch, 2, w, h, [pair](std::uint8_t* p, int n) {
          int i = 0;
          // Example: pel 0x12345 becomes pair 0x23452345; with n = 5, two 32-bit stores cover four
          // pixels and one 16-bit store covers the fifth.
          for (; i + 1 < n; i += 2, p += 4) pel::Store32(p, pair);
          if (i < n) pel::Store16(p, static_cast<std::uint16_t>(pair));
        });
      }
      break;
    case pel_FMT_P8:
      if (data) {
        FillRows(data, pitch, 1, w, h,
                 [pel](std::uint8_t* p, int n) { std::memset(p, static_cast<std::uint8_t>(pel), static_cast<std::size_t>(n)); });
      }
      break;
    default:
      Report("imgCTy::Fill: This is not impelmetned yet");
      break;
  }
}

void imgCTy::LockGroup(imgCTy* a, imgCTy*, imgCTy*, imgCTy*, imgCTy* e, imgCTy* f) {
  // Locks whole in mode 0: this, f, a, e; then asks again in the order e, a, f, this (a no-op
  // on images that are locked already). The caller unlocks.
  imgCTy* const order[] = {this, f, a, e, e, a, f, this};
  // Null entries are skipped; b, c and d are never locked.
  for (imgCTy* img : order) {
    if (img) img->Lock(nullptr, img_LOCK_READ_WRITE);
  }
}

// ---- Drawing wrappers (DrawEx is the drawing entry of engine/draw) ----

void imgCTy::Draw(imgCTy* dst, int x, int y, const rectCTy* srcRect) {
  imgDrawPrmCTy prm;
  prm.op = img_OP_COPY;
  DrawEx(dst, x, y, srcRect, &prm);
}

void imgCTy::DrawMirrorH(imgCTy*, int, int, const rectCTy*) {}

void imgCTy::DrawExMirrorH(imgCTy*, int, int, const rectCTy*, const imgDrawPrmCTy*) {}

void imgCTy::DrawMasked(imgCTy* dst, int x, int y, const rectCTy* srcRect, imgCTy* mask) {
  imgDrawPrmCTy prm;
  prm.op = img_OP_ALPHA_MASK;
  prm.mask = mask;
  DrawEx(dst, x, y, srcRect, &prm);
}

void imgCTy::DrawAlpha(imgCTy* dst, int x, int y, const rectCTy* srcRect, float alpha) {
  imgDrawPrmCTy prm;
  prm.op = img_OP_ALPHA_CONST;
  // alpha x 256 truncated toward zero, kept to the weights the blends accept (NaN gives 0).
  const double weight = static_cast<double>(alpha) * 256.0;
  prm.value = weight >= 256.0 ? 256 : weight > 0.0 ? static_cast<int>(weight) : 0;
  // Example: 0.5 gives 128, 1.5 gives 256, -0.1 gives 0.
  DrawEx(dst, x, y, srcRect, &prm);
}

// ---- Size ----

rectCTy* imgCTy::GetRect(rectCTy* out) {
  *out = rectCTy{0, 0, width, height};
  return out;
}

// The base class keeps fmt unchanged and allocates nothing.
void imgCTy::SetSize(int w, int h, const pelFmtCTy*) {
  width = w;
  height = h;
}

// ---- Stored form: the header every image class shares ----

void imgCTy::WriteHeader(rwBufCTy* buf) {
  buf->WriteInt(width);
  buf->WriteInt(height);
  buf->WriteInt(keyOn);
  // Key colour and pel are written only when the key is on; ReadHeader reads them under the same
  // condition.
  if (keyOn) {
    buf->Write(keyColor, 4);
    buf->WriteInt(static_cast<std::int32_t>(keyPel));
  }
  fmt.Write(*buf);
}

bool imgCTy::ReadHeader(rwBufCTy* buf) {
  // Whatever the image held goes first, so a damaged record cannot leave a buffer of another size.
  FreeData();
  // Three ints: width, height and the key flag.
  if (img_BytesLeft(*buf) < 12) return RejectRecord(sup_ERR_UNEXPECTED_END);
  const std::int32_t w = buf->ReadInt();
  const std::int32_t h = buf->ReadInt();
  const std::int32_t key = buf->ReadInt();
  std::uint8_t colour[4] = {0, 0, 0, 0};
  std::uint32_t pel = 0;
  if (key) {
    // Four colour bytes plus the native pel as an int.
    if (img_BytesLeft(*buf) < 8) return RejectRecord(sup_ERR_UNEXPECTED_END);
    buf->Read(colour, 4);
    pel = static_cast<std::uint32_t>(buf->ReadInt());
  }
  pelFmtCTy format;
  if (!format.Read(*buf)) {
    // Here no code is raised; the pixels were freed above and only size and key are cleared.
    width = height = 0;
    keyOn = 0;
    return false;
  }
  if (PixelBytes(w, h, format.id) < 0) return RejectRecord(sup_ERR_DATA);
  // The native key must fit the pixel.
  const int bytes = pel_BytesPerPixel[format.id];
  // Example: at 2 bytes, pel 0x10000 shifted by 16 leaves 1 and is refused, while 0xFFFF passes;
  // 4-byte formats skip the test.
  if (key && bytes < 4 && (pel >> (8 * bytes)) != 0) return RejectRecord(sup_ERR_DATA);
  // Fields change only after every check, so a refused record never leaves a mix of old and new
  // header values.
  width = w;
  height = h;
  keyOn = key;
  std::memcpy(keyColor, colour, sizeof keyColor);
  keyPel = pel;
  fmt = std::move(format);
  return true;
}

void imgCTy::WriteData(rwBufCTy*) {}

// The base class has no pixel data to read and reports success, so Deserialize succeeds on the
// header alone.
bool imgCTy::ReadData(rwBufCTy*) { return true; }

bool imgCTy::ReadDataInPlace(rwBufCTy*) { return true; }

bool imgCTy::ReadInPlace(rwBufCTy*) { return true; }
