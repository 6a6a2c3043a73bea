/*
 * Implements the imgAlpha members around its run-coded streams: registration, freeing, the lazily
 * built drawing tables, sizing, pixel access, the colour key and storage conversion. FreeData and
 * DropStarts keep one rule: the row start table and ready pixels exist only for the current codes,
 * size and storage, and RowStarts or Ready rebuild them on first use after a drop. Pixel access is
 * Lock, which decodes into lockBuffer, then Unlock, which encodes it back. SetColorKey reuses that
 * pair to re-encode.
 */
#include "engine/alpha/alpha_image.h"

#include <cstring>
#include <new>

#include "engine/alpha/alpha_font.h"
#include "engine/alpha/alpha_runs.h"
#include "engine/image/pel_conv.h"
#include "engine/sprites/font.h"
#include "support/errors.h"
#include "support/memory.h"

// The class registry creates it by name; fonts make their TGA atlases with it.
const bool imgAlpha::kRegistered =
    rw_RegisterClass("imgAlpha", &imgAlpha::Create) && (fnt_SetTgaAtlasMaker(&alpha_NewFontAtlas), true);

bool imgAlpha::Register() { return kRegistered; }

imgAlpha::imgAlpha() {
  kind = img_KIND_ALPHA;
  fmt.id = pel_FMT_A8R8G8B8;
  keyColor[3] = 255;
}

// A lock still open here is discarded without being encoded.
imgAlpha::~imgAlpha() {
  imgAlpha::FreeData();
  sup_Free(lockBuffer);
}

const char* imgAlpha::ClassName() const { return "imgAlpha"; }

rwObjCTy* imgAlpha::Create() { return new (std::nothrow) imgAlpha; }

imgCTy* imgAlpha::Clone() { return nullptr; }

rectCTy* imgAlpha::GetRect(rectCTy* out) {
  *out = visibleRect;
  return out;
}

// Zeroing codedPixels_ makes Drawable false until PackStreams stores a new picture.
void imgAlpha::FreeData() {
  sup_Free(codes);
  sup_Free(alphas);
  sup_Free(colors);
  codes = nullptr;
  alphas = nullptr;
  colors = nullptr;
  codeCount = alphaCount = colorCount = 0;
  codedPixels_ = 0;
  DropStarts();
}

void imgAlpha::DropStarts() {
  rowTable_.clear();
  rowStarts = nullptr;
  // Clearing readyTried_ lets the next Ready call decide again.
  ready_.Forget();
  readyTried_ = false;
}

const alpha::ReadyPixels* imgAlpha::Ready() {
  if (!readyTried_) {
    readyTried_ = true;
    // The test means runs average fewer than alpha_READY_RUN pixels. For example, 1000 pixels in
    // 200 codes gives 1000 < 1600, so it builds; in 100 codes, 1000 < 800 fails. A build that
    // fails is not retried before the next drop.
    if (Drawable() && codedPixels_ < std::int64_t{codeCount} * alpha_READY_RUN) ready_.Build(*this);
  }
  return ready_.Built() ? &ready_ : nullptr;
}

const alpha_RowStart* imgAlpha::RowStarts() {
  if (rowStarts || !Drawable()) return rowStarts;
  // There are ceil(width / 32) entries a row. A width of 70 gives entries at x = 0, 32 and 64.
  rowTable_.resize(static_cast<std::size_t>(height) * static_cast<std::size_t>(StartsPerRow()));
  std::int64_t at = 0;  // the first pixel of code ci
  std::int32_t ci = 0, alpha = 0, colour = 0;
  alpha_RowStart* entry = rowTable_.data();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += alpha_START_STEP) {
      const std::int64_t first = std::int64_t{y} * width + x;
      // Skips every code that ends at or before the pixel, adding its length to the alpha or
      // colour index when that stream holds its pixels. Drawable's check that the codes cover
      // width x height keeps ci below codeCount.
      while (at + alpha_RunLength(codes[ci]) <= first) {
        const std::int32_t len = static_cast<std::int32_t>(alpha_RunLength(codes[ci]));
        const int run = alpha_RunKind(codes[ci]);
        if (run == alpha_RUN_TRANSLUCENT) alpha += len;
        if (run == alpha_RUN_TRANSLUCENT || run == alpha_RUN_OPAQUE) colour += len;
        at += len;
        ++ci;
      }
      // An example: codes of transparent 10 then opaque 40, with the entry at x = 32 of row 0. The
      // first code is skipped (at = 10), so offset = 22 and colour = 0 + 22.
      const auto offset = static_cast<std::int32_t>(first - at);
      const int run = alpha_RunKind(codes[ci]);
      *entry++ = alpha_RowStart{ci, static_cast<std::uint32_t>(offset), alpha + (run == alpha_RUN_TRANSLUCENT ? offset : 0),
                                colour + (run == alpha_RUN_TRANSLUCENT || run == alpha_RUN_OPAQUE ? offset : 0)};
    }
  }
  rowStarts = rowTable_.data();
  return rowStarts;
}

bool imgAlpha::Drawable() const {
  return codes && codeCount > 0 && codedPixels_ == std::int64_t{width} * height && width > 0 && height > 0;
}

void imgAlpha::SetSize(int w, int h, const pelFmtCTy* format) {
  // The start table's shape depends on the size, so it goes before the size changes.
  DropStarts();
  if (PixelBytes(w, h, pel_FMT_A8R8G8B8) < 0) {
    imgCTy::SetSize(0, 0, nullptr);
    sup_BreakOnRetry(sup_Raise(sup_ERR_BAD_ARGUMENT));
    return;
  }
  imgCTy::SetSize(w, h, format);
  if (format && format->id != pel_FMT_R8G8B8 && format->id != pel_FMT_A8R8G8B8) {
    sup_BreakOnRetry(
        sup_RaiseMessage(sup_SEV_ERROR, "imgAlpha::SetSize: Only pel_FMT_R8G8B8, pel_FMT_A8R8G8B8 available"));
  }
}

// ---- Lock ----

void imgAlpha::GetLockRect(const rectCTy*, rectCTy* out, int) { *out = rectCTy{0, 0, width, height}; }

void imgAlpha::Lock(const rectCTy* rect, int mode) {
  // A second lock, or a lock left open, does nothing.
  if (data || lockBuffer) return;
  imgCTy::Lock(rect, mode);
  pitch = width;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  auto* buf = static_cast<std::uint8_t*>(sup_Calloc(bytes));
  // Without a buffer no lock buffer is recorded, so Unlock encodes nothing.
  if (!buf) return;
  lockBuffer = buf;
  // Line drawing reads nothing but must keep the picture, so only an overwrite skips decoding.
  if (mode != 3) Decode(buf);
  // The rectangle is not clipped here. Rect (2, 1) in a 10-wide picture starts 4 * (1 * 10 + 2) =
  // 48 bytes in.
  data = rect ? buf + 4 * (static_cast<std::ptrdiff_t>(rect->y) * width + rect->x) : buf;
}

void imgAlpha::Unlock() {
  imgCTy::Unlock();
  std::uint8_t* buf = lockBuffer;
  if (!buf) return;
  lockBuffer = nullptr;
  // Encode replaces codes, alphas, colours and the visible rectangle; a read-only lock only frees
  // the buffer.
  if (lockMode != img_LOCK_READ) Encode(buf);
  sup_Free(buf);
}

// ---- Colour key ----

void imgAlpha::SetColorKey(const std::uint8_t colour[4]) {
  if (keyOn && std::memcmp(keyColor, colour, sizeof keyColor) == 0) return;
  keyOn = 1;
  std::memcpy(keyColor, colour, sizeof keyColor);
  if (codes) {
    // Transparent pixels decode with alpha 0, so pixels keyed out by an earlier key stay
    // transparent under the new one.
    Lock(nullptr, img_LOCK_READ_WRITE);
    Unlock();
  }
}

// ---- Storage format ----

namespace {

// Converts n colour values from one storage format to another (1, 2, 4, 5).
void ConvertColours(std::uint8_t* to, int toFmt, const std::uint8_t* from, int fromFmt, int n) {
  const int tb = alpha_StorageBytes(toFmt), fb = alpha_StorageBytes(fromFmt);
  for (int i = 0; i < n; ++i, to += tb, from += fb) {
    // Storages 1 and 2 both begin with the B, G, R bytes, so the R8G8B8 converters serve storage 2
    // too, the pointers stepping by its 4 bytes.
    if (fromFmt <= 2 && toFmt <= 2) {
      std::memcpy(to, from, 3);  // the fourth byte of storage 2 is not written
    } else if (fromFmt <= 2) {
      if (toFmt == pel_FMT_R5G6B5) {
        pel_Conv_R8G8B8_R5G6B5(to, from);
      } else {
        pel_Conv_R8G8B8_X1R5G5B5(to, from);
      }
    } else if (fromFmt == pel_FMT_R5G6B5) {
      if (toFmt == pel_FMT_X1R5G5B5) {
        pel_Conv_R5G6B5_X1R5G5B5(to, from);
      } else {
        pel_Conv_R5G6B5_R8G8B8(to, from);
      }
    } else {
      if (toFmt == pel_FMT_R5G6B5) {
        pel_Conv_X1R5G5B5_R5G6B5(to, from);
      } else {
        pel_Conv_X1R5G5B5_R8G8B8(to, from);
      }
    }
  }
}

}  // namespace

void imgAlpha::SetStorageFormat(const int* format) {
  if (!format) return;
  const int to = *format;
  if (alpha_StorageBytes(to) == 0) {
    sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, "imgAlpha::SetStorageFormat: no storage format %d", to));
    return;
  }
  // With no colours yet only the id changes, and the next Encode writes that format.
  if (to == storage || !colors) {
    if (to != storage) DropStarts();
    storage = to;
    return;
  }
  // Zero-filled, so the bytes no conversion writes (the fourth byte, bit 15) are defined.
  auto* converted = static_cast<std::uint8_t*>(
      sup_Calloc(static_cast<std::size_t>(colorCount) * static_cast<std::size_t>(alpha_StorageBytes(to))));
  // When memory runs out, the storage format and the colours are left as they were.
  if (!converted) return;
  ConvertColours(converted, to, colors, storage, colorCount);
  sup_Free(colors);
  colors = converted;
  storage = to;
  DropStarts();  // the ready pixels hold the old colour values
}

// ---- Drawing entry points that forward to DrawEx ----

void imgAlpha::Draw(imgCTy* dst, int x, int y, const rectCTy* srcRect) {
  // All other draw parameters keep their defaults.
  imgDrawPrmCTy prm;
  prm.op = img_OP_BLEND;
  DrawEx(dst, x, y, srcRect, &prm);
}

void imgAlpha::DrawAlpha(imgCTy* dst, int x, int y, const rectCTy* srcRect, float opacity) {
  imgDrawPrmCTy prm;
  prm.op = img_OP_BLEND_CONST;
  // opacity x 256 truncated toward zero; not clamped to 0-256 (values outside are the caller's),
  // only kept to an int (NaN gives 0).
  const double k = static_cast<double>(opacity) * 256.0;
  // For example, 0.5 gives 128, 1.0 gives 256 and -0.3 gives -76. k != k catches NaN.
  prm.value = k != k ? 0 : k >= 2147483647.0 ? 2147483647 : k <= -2147483648.0 ? -2147483647 - 1 : static_cast<int>(k);
  DrawEx(dst, x, y, srcRect, &prm);
}
