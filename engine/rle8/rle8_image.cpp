/*
 * Keeps a palette image as one run-length row for each line of its content rectangle, which is the
 * box of non-key pixels. It moves the image between that form, a decoded pixel buffer and the
 * stored record. Lock decodes every row into a width x height buffer prefilled with the key index,
 * and Unlock of a writing lock re-encodes that buffer, recomputing the content rectangle and
 * dropping the old rows through FreeData. Rows are either owned allocations or, with inPlace set,
 * pointers into a read buffer. The record holds the content rectangle and a table of h + 1
 * non-decreasing row offsets (after the rectangle in layout 1, at the start of the data in layout
 * 0), then the rows in order.
 */
#include "engine/rle8/rle8_image.h"

#include <cstring>
#include <new>

#include "engine/image/record.h"
#include "engine/rle8/rle8_codec.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/rwobj.h"

const bool imgRle8CTy::kRegistered = rw_RegisterClass("imgRle8CTy", &imgRle8CTy::Create);

bool imgRle8CTy::Register() { return kRegistered; }

namespace {

// A table of n null row entries, or null when memory runs out (raised).
const std::uint8_t** NewRowTable(int n) {
  // At least one entry is allocated, so an empty content still gets a non-null table.
  return static_cast<const std::uint8_t**>(sup_Calloc(sizeof(const std::uint8_t*) * static_cast<std::size_t>(n > 0 ? n : 1)));
}

}  // namespace

imgRle8CTy::imgRle8CTy() {
  kind = img_KIND_RLE8;
  fmt.id = pel_FMT_P8;
}

imgRle8CTy::imgRle8CTy(const imgRle8CTy& other) : imgCTy(other), streamLayout(other.streamLayout) {
  kind = img_KIND_RLE8;
  // Each row is copied using its measured length. Rows of length 0, or whose allocation fails,
  // stay null, and Lock leaves those lines as key pixels.
  if (!other.HasRows() || other.contentRect.h == 0) return;
  const int h = other.contentRect.h;
  rows = NewRowTable(h);
  if (!rows) return;
  rowCount = h;
  contentRect = other.contentRect;
  for (int i = 0; i < h; ++i) {
    const int len = other.GetRowLength(i);
    if (len <= 0) continue;
    auto* copy = static_cast<std::uint8_t*>(sup_Malloc(static_cast<std::size_t>(len)));
    if (!copy) continue;
    std::memcpy(copy, other.rows[i], static_cast<std::size_t>(len));
    rows[i] = copy;
  }
}

imgRle8CTy::~imgRle8CTy() { imgRle8CTy::FreeData(); }

const char* imgRle8CTy::ClassName() const { return "imgRle8CTy"; }

rwObjCTy* imgRle8CTy::Create() { return new (std::nothrow) imgRle8CTy; }

imgCTy* imgRle8CTy::Clone() { return new (std::nothrow) imgRle8CTy(*this); }

rectCTy* imgRle8CTy::GetRect(rectCTy* out) {
  *out = contentRect;
  return out;
}

// The value 257 matches no byte, so without a key rle8_EncodeRow writes no skips.
int imgRle8CTy::KeyIndex() const { return keyOn ? static_cast<int>(keyPel & 0xFF) : rle8_NO_KEY; }

int imgRle8CTy::GetRowLength(int i) const {
  if (contentRect.h == 0 || !rows || i < 0 || i >= rowCount || !rows[i]) return 0;
  // Row lengths are not stored: each call walks the row's codes up to the content width.
  return rle8_RowLength(rows[i], contentRect.w);
}

void imgRle8CTy::FreeData() {
  if (rows) {
    // In-place rows point into a read buffer and are not freed here; only the table is.
    if (!inPlace) {
      for (int i = 0; i < rowCount; ++i) sup_Free(const_cast<std::uint8_t*>(rows[i]));
    }
    sup_Free(rows);
  }
  rows = nullptr;
  rowCount = 0;
  inPlace = 0;
  contentRect = rectCTy{0, 0, 0, 0};
  offsets_.clear();
  ready_.Forget();
  // A lock into the old picture would be encoded at the new size: it ends here.
  sup_Free(decodeBuf);
  decodeBuf = nullptr;
  data = nullptr;
}

void imgRle8CTy::SetSize(int w, int h, const pelFmtCTy* format) {
  if (format && format->id != pel_FMT_P8) sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, "Unsupported pel's format"));
  FreeData();
  // A size that PixelBytes rejects leaves a 0 x 0 image with no row table.
  if (PixelBytes(w, h, pel_FMT_P8) < 0) {
    width = height = 0;
    sup_BreakOnRetry(sup_Raise(sup_ERR_BAD_ARGUMENT));
    return;
  }
  // The new rows are all null and the content rectangle stays empty until Unlock ends a writing
  // lock.
  rows = NewRowTable(h);
  rowCount = rows ? h : 0;
  if (format && format->palette) SetPalette(*format->palette);
  imgCTy::SetSize(w, h, format);
}

// ---- Lock ----

void imgRle8CTy::GetLockRect(const rectCTy*, rectCTy* out, int) { *out = rectCTy{0, 0, width, height}; }

void imgRle8CTy::Lock(const rectCTy* rect, int mode) {
  // A second Lock while the decoded buffer is held changes nothing.
  if (data) return;
  imgCTy::Lock(rect, mode);
  // The whole image is decoded whatever rect asks for; data then points at rect's first pixel,
  // with a pitch of width.
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  auto* buf = static_cast<std::uint8_t*>(sup_Malloc(bytes));
  if (!buf) return;
  // Every pixel gets a defined value: the key where nothing is decoded, or 0 without key.
  std::memset(buf, keyOn ? static_cast<int>(keyPel & 0xFF) : 0, bytes);
  if (HasRows()) {
    for (int i = 0; i < contentRect.h; ++i) {
      if (!rows[i]) continue;
      // Row i lands at image row contentRect.y + i, starting at column contentRect.x.
      std::uint8_t* at = buf + static_cast<std::ptrdiff_t>(contentRect.y + i) * width + contentRect.x;
      rle8_DecodeRow(rows[i], 0, contentRect.w, at);
    }
  }
  decodeBuf = buf;
  pitch = width;
  data = rect ? buf + static_cast<std::ptrdiff_t>(rect->y) * width + rect->x : buf;
}

void imgRle8CTy::Unlock() {
  imgCTy::Unlock();
  std::uint8_t* buf = decodeBuf;
  if (!buf) return;
  // This is cleared before FreeData, which would otherwise free this buffer, so the pixels stay
  // readable for re-encoding.
  decodeBuf = nullptr;
  if (lockMode != img_LOCK_READ) {
    FreeData();  // the image owns every row from here on
    rectCTy content{0, 0, 0, 0};
    if (width > 0 && height > 0) {
      if (keyOn) {
        // For a 10 x 4 image with key 0 whose only other bytes are at (3, 1) and (6, 2), content
        // becomes {3, 1, 4, 2}.
        rle8_FindContentRect(buf, width, width, height, static_cast<std::uint8_t>(keyPel & 0xFF), &content);
      } else {
        content = rectCTy{0, 0, width, height};
      }
    }
    rows = NewRowTable(content.h);
    if (rows) {
      rowCount = content.h;
      contentRect = content;
      const int key = KeyIndex();
      for (int i = 0; i < content.h; ++i) {
        int len = 0;
        // A line of only key pixels gets a null entry.
        rows[i] = rle8_EncodeRow(buf + static_cast<std::ptrdiff_t>(content.y + i) * width + content.x, content.w, key, &len);
      }
    }
  }
  // A reading lock only drops the buffer and keeps the rows.
  sup_Free(buf);
}

// ---- Stored form ----

void imgRle8CTy::WriteHeader(rwBufCTy* buf) {
  buf->WriteInt(1);
  imgCTy::WriteHeader(buf);
  const rectCTy c = HasRows() ? contentRect : rectCTy{0, 0, 0, 0};
  buf->WriteInt(c.x);
  buf->WriteInt(c.y);
  buf->WriteInt(c.w);
  buf->WriteInt(c.h);
  if (c.h <= 0) return;
  // The first entry is the table's own position, and each later entry adds one row's length. At
  // position 100 with rows of 5, 0 and 7 bytes, the table is 100, 105, 105, 112. Readers of layout
  // 1 use only the differences.
  std::int32_t at = buf->pos;
  buf->WriteInt(at);
  for (int i = 0; i < c.h; ++i) {
    at += GetRowLength(i);
    buf->WriteInt(at);
  }
}

void imgRle8CTy::WriteData(rwBufCTy* buf) {
  if (!HasRows()) return;
  for (int i = 0; i < contentRect.h; ++i) {
    const int len = GetRowLength(i);
    // Null rows write nothing, which matches their zero-length gap in the table.
    if (len > 0) buf->Write(rows[i], len);
  }
}

bool imgRle8CTy::ReadHeader(rwBufCTy* buf) {
  FreeData();
  if (img_BytesLeft(*buf) < 4) return RejectRecord(sup_ERR_UNEXPECTED_END);
  const std::int32_t layout = buf->ReadInt();
  // Layout 0 keeps the offset table at the start of the data; layout 1 keeps it right after the
  // content rectangle.
  if (layout != 0 && layout != 1) return RejectRecord(sup_ERR_DATA);
  if (!imgCTy::ReadHeader(buf)) return false;
  if (fmt.id != pel_FMT_P8) return RejectRecord(sup_ERR_DATA);
  if (img_BytesLeft(*buf) < 16) return RejectRecord(sup_ERR_UNEXPECTED_END);
  rectCTy c;
  c.x = buf->ReadInt();
  c.y = buf->ReadInt();
  c.w = buf->ReadInt();
  c.h = buf->ReadInt();
  // The content lies inside the image, and is empty in both directions or in neither.
  const bool inside = c.x >= 0 && c.y >= 0 && c.w >= 0 && c.h >= 0 && std::int64_t{c.x} + c.w <= width &&
                      std::int64_t{c.y} + c.h <= height && (c.w == 0) == (c.h == 0);
  // The sums are taken in 64 bits so that a large x plus w cannot wrap. With width 10, x 4 and w 7
  // give 11, so the record is rejected.
  if (!inside) return RejectRecord(sup_ERR_DATA);
  contentRect = c;
  streamLayout = layout;
  if (layout == 1 && c.h > 0) return ReadOffsets(buf);
  return true;
}

bool imgRle8CTy::ReadOffsets(rwBufCTy* buf) {
  const int h = contentRect.h;
  if (img_BytesLeft(*buf) < 4 * (std::int64_t{h} + 1)) return RejectRecord(sup_ERR_UNEXPECTED_END);
  offsets_.resize(static_cast<std::size_t>(h) + 1);
  for (auto& off : offsets_) off = buf->ReadInt();
  for (int i = 0; i < h; ++i) {
    // Offsets may repeat, for null rows, but never go down, so every row length is at least 0.
    if (offsets_[static_cast<std::size_t>(i) + 1] < offsets_[static_cast<std::size_t>(i)]) return RejectRecord(sup_ERR_DATA);
  }
  endOffset = static_cast<int>(offsets_.back());
  return true;
}

bool imgRle8CTy::TakeRows(const std::uint8_t* base, bool copy) {
  const int h = contentRect.h;
  const std::int64_t first = offsets_.front();
  rows = NewRowTable(h);
  if (!rows) return RejectRecord(sup_ERR_NO_MEMORY);
  rowCount = h;
  // This is set before any row is taken, so a FreeData after a rejection partway through frees
  // only rows this image allocated.
  inPlace = copy ? 0 : 1;
  for (int i = 0; i < h; ++i) {
    // Offsets are relative to the first entry, whose row starts at base.
    const std::int64_t at = offsets_[static_cast<std::size_t>(i)] - first;
    const std::int64_t len = offsets_[static_cast<std::size_t>(i) + 1] - first - at;
    if (len == 0) continue;
    const std::uint8_t* codes = base + at;
    // A row must reach the content width using exactly its table length. A shorter or longer row,
    // or one with a 0-count code, is rejected.
    if (rle8_RowLength(codes, contentRect.w, len) != len) return RejectRecord(sup_ERR_DATA);
    if (!copy) {
      rows[i] = codes;
      continue;
    }
    auto* own = static_cast<std::uint8_t*>(sup_Malloc(static_cast<std::size_t>(len)));
    if (!own) return RejectRecord(sup_ERR_NO_MEMORY);
    std::memcpy(own, codes, static_cast<std::size_t>(len));
    rows[i] = own;
  }
  offsets_.clear();
  return true;
}

bool imgRle8CTy::ReadData(rwBufCTy* buf) {
  if (contentRect.h == 0) return true;
  if (streamLayout == 0 && !ReadOffsets(buf)) return false;
  if (offsets_.empty()) return RejectRecord(sup_ERR_DATA);  // no header was read before
  const std::int64_t total = offsets_.back() - offsets_.front();
  if (total > img_BytesLeft(*buf)) return RejectRecord(sup_ERR_UNEXPECTED_END);
  const std::uint8_t* base = buf->data ? buf->data + buf->pos : nullptr;
  if (!TakeRows(base, true)) return false;
  // The rows were copied, so the buffer position moves past them.
  buf->pos += static_cast<std::int32_t>(total);
  return true;
}

bool imgRle8CTy::ReadDataInPlace(rwBufCTy* buf) {
  if (contentRect.h == 0) {
    // With no content there is nothing to point at, but the image still counts as in place.
    inPlace = 1;
    return true;
  }
  if (streamLayout == 0 && !ReadOffsets(buf)) return false;
  if (offsets_.empty()) return RejectRecord(sup_ERR_DATA);
  const std::int64_t total = offsets_.back() - offsets_.front();
  const std::uint8_t* base = nullptr;
  if (streamLayout == 1) {
    // Rows follow the table: at the position now, which stays there.
    if (total > img_BytesLeft(*buf)) return RejectRecord(sup_ERR_UNEXPECTED_END);
    base = buf->data ? buf->data + buf->pos : nullptr;
  } else {
    // Entries are positions in the buffer.
    if (offsets_.front() < 0 || offsets_.back() > buf->size) return RejectRecord(sup_ERR_DATA);
    // The rows start at the first entry's position, checked against the whole buffer rather than
    // against the bytes left.
    base = buf->data ? buf->data + offsets_.front() : nullptr;
  }
  if (total > 0 && !base) return RejectRecord(sup_ERR_DATA);
  // The rows keep pointing into buf's bytes, which must outlive them, and buf->pos is not
  // advanced.
  return TakeRows(base, false);
}

// Stops at the first step that fails, so no data is read after a rejected header.
bool imgRle8CTy::ReadInPlace(rwBufCTy* buf) { return imgRle8CTy::ReadHeader(buf) && ReadDataInPlace(buf); }
