// imgCTy: the abstract base of every engine image (row images, run-length images, alpha images,
// display surfaces). It owns the format record, size, lock state and colour key, fixes the 39
// virtual operations every image class fills, and implements those that work on any image
// through the lock protocol: pixel reading, filling, the drawing wrappers, colour keys and the
// header of the stored form.
//
// Locking: an image is locked exactly while `data` is not null; `data` then points at the first
// pixel of `lockRect` and `pitch` counts pixels from one row to the next. Lock on a locked image
// does nothing. Nothing is clipped: rectangles must lie inside the image.
#pragma once

#include <cstdint>

#include "engine/image/pel_fmt.h"
#include "support/rwobj.h"

namespace tavol::io {
class IStream;
}

// Origin and size.
struct rectCTy {
  int x, y, w, h;
};

inline bool operator==(const rectCTy& a, const rectCTy& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Draw ops of imgCTy::DrawEx; 16 and above draw nothing.
inline constexpr int img_OP_COPY = 0;
inline constexpr int img_OP_ALPHA_CONST = 1;
inline constexpr int img_OP_NONE = 2;
inline constexpr int img_OP_ALPHA_MASK = 3;
inline constexpr int img_OP_MODULATE = 4;
inline constexpr int img_OP_MODULATE2X = 5;
inline constexpr int img_OP_MODULATE4X = 6;
inline constexpr int img_OP_ADD = 7;
inline constexpr int img_OP_ADD_SIGNED = 8;
inline constexpr int img_OP_ADD_SIGNED2X = 9;
inline constexpr int img_OP_SUBTRACT = 10;
inline constexpr int img_OP_ADD_SMOOTH = 11;
inline constexpr int img_OP_FADE_ADD = 12;
inline constexpr int img_OP_BLEND_SCALED = 13;
inline constexpr int img_OP_BLEND = 14;
inline constexpr int img_OP_BLEND_CONST = 15;

// Lock modes recorded in imgCTy::lockMode. Plain images record them; run-length images use them
// to skip decoding (write-only) or re-encoding (read).
inline constexpr int img_LOCK_READ_WRITE = 0;
inline constexpr int img_LOCK_READ = 1;
inline constexpr int img_LOCK_LINES = 2;

// Class kinds in imgCTy::kind.
inline constexpr int img_KIND_ROW = 1;
inline constexpr int img_KIND_RLE8 = 2;
inline constexpr int img_KIND_ALPHA = 3;
inline constexpr int img_KIND_SURFACE = 5;

class imgCTy;

// Locks an image for the life of a scope and unlocks it at the end, also when a raise unwinds
// through the scope (a raise from Unlock itself then goes nowhere; otherwise it passes on).
class imgLockScope {
 public:
  imgLockScope(imgCTy* img, const rectCTy* rect, int mode);
  ~imgLockScope() noexcept(false);
  imgLockScope(const imgLockScope&) = delete;
  imgLockScope& operator=(const imgLockScope&) = delete;

 private:
  imgCTy* img_;
  int unwinding_;
};

// Parameters of imgCTy::DrawEx.
struct imgDrawPrmCTy {
  int op = img_OP_COPY;
  int scaled = 0;  // nonzero selects scaled drawing
  int value = 0;   // constant alpha 0-256 for ops 1 and 15, weight for op 12
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  imgCTy* mask = nullptr;      // 8-bit alpha plane for op 3, source coordinates
  imgCTy* srcDepth = nullptr;  // pel_FMT_D32 depth of the source pixels, source coordinates
  imgCTy* dstDepth = nullptr;  // pel_FMT_D32 depth buffer, also in source coordinates
};

class imgCTy : public rwObjCTy {
 public:
  imgCTy() = default;
  // Copies kind, format (deep copy of a palette), size and colour key; not the lock state.
  imgCTy(const imgCTy& other);
  imgCTy& operator=(const imgCTy&) = delete;

  // The virtual operations, in their fixed order. ClassName is rwObjCTy's ("rwObjCTy").
  ~imgCTy() override = 0;
  void Serialize(rwBufCTy* buf) override;    // WriteHeader, WriteData
  void Deserialize(rwBufCTy* buf) override;  // ReadHeader, then ReadData when the header was good
  virtual void GetLockRect(const rectCTy* rect, rectCTy* out, int mode);
  virtual void SetColorKeyPel(std::uint32_t pel);
  virtual void SetColorKey(const std::uint8_t colour[4]);
  virtual void Lock(const rectCTy* rect, int mode);
  virtual void Unlock();
  virtual std::uint32_t PelAtXY(int x, int y);
  virtual std::uint32_t* ColorAtXY(std::uint32_t* out, int x, int y);
  virtual void DrawHLine(std::uint32_t pel, int x, int y, int len, std::uint32_t pattern);  // engine/draw
  virtual void DrawVLine(std::uint32_t pel, int x, int y, int len, std::uint32_t pattern);  // engine/draw
  virtual void DrawLine(std::uint32_t pel, int x0, int y0, int x1, int y1, int unused);     // engine/draw
  virtual void Fill(std::uint32_t pel, const rectCTy* rect);
  virtual void LockGroup(imgCTy* a, imgCTy* b, imgCTy* c, imgCTy* d, imgCTy* e, imgCTy* f);
  virtual void Draw(imgCTy* dst, int x, int y, const rectCTy* srcRect);
  virtual void DrawMirrorH(imgCTy* dst, int x, int y, const rectCTy* srcRect);
  virtual void DrawExMirrorH(imgCTy* dst, int x, int y, const rectCTy* srcRect, const imgDrawPrmCTy* prm);
  virtual void DrawEx(imgCTy* dst, int x, int y, const rectCTy* srcRect, const imgDrawPrmCTy* prm);  // engine/draw
  virtual void DrawMasked(imgCTy* dst, int x, int y, const rectCTy* srcRect, imgCTy* mask);
  virtual void DrawAlpha(imgCTy* dst, int x, int y, const rectCTy* srcRect, float alpha);
  virtual rectCTy* GetRect(rectCTy* out);
  virtual imgCTy* Clone() = 0;
  virtual void FreeData() = 0;
  virtual void SetSize(int w, int h, const pelFmtCTy* format);
  virtual void LoadBMP(const char* path);
  virtual void ReadBMP(tavol::io::IStream& in);
  virtual void LoadDepthMap(const char* path);
  virtual void LoadTGA(const char* path);
  virtual void ReadTGA(tavol::io::IStream& in);
  virtual void LoadJPG(const char* path);
  virtual void SaveBMP(const char* path);
  // The read hooks return false when the record was short or damaged; the error has then been
  // raised and the image holds no pixels.
  virtual bool ReadInPlace(rwBufCTy* buf);
  virtual void WriteHeader(rwBufCTy* buf);
  virtual void WriteData(rwBufCTy* buf);
  virtual bool ReadHeader(rwBufCTy* buf);
  virtual bool ReadData(rwBufCTy* buf);
  virtual bool ReadDataInPlace(rwBufCTy* buf);

  // Non-virtual helpers.
  std::uint32_t ColorToPel(const std::uint32_t* colour) const { return fmt.ColorToPel(*colour, pel_FMT_X8R8G8B8); }
  std::uint8_t* BuildPalTbl(std::uint32_t toFmt) { return fmt.BuildTbl(toFmt); }
  pelFmtCTy* GetFormat() { return &fmt; }
  // Copies the palette into the format record and recomputes keyPel while the key is on.
  void SetPalette(const palCTy& source);
  void FillColor(const std::uint32_t* colour, const rectCTy* rect) { Fill(ColorToPel(colour), rect); }
  void DrawHLineColor(const std::uint32_t* colour, int x, int y, int len, std::uint32_t pattern);  // engine/draw
  void DrawVLineColor(const std::uint32_t* colour, int x, int y, int len, std::uint32_t pattern);  // engine/draw
  // The dispatchers behind DrawEx (engine/draw), called on the source with the images locked and
  // the rectangle clipped: DrawExFromPal for a source with a palette into a destination without
  // one, DrawExDirect for the other drawable pairs. Each calls at most one blitter.
  void DrawExDirect(imgCTy* dst, const rectCTy* rect, const imgDrawPrmCTy* prm);
  void DrawExFromPal(imgCTy* dst, const rectCTy* rect, const imgDrawPrmCTy* prm);
  // The colour key as one 32-bit value (blue, green, red, alpha bytes).
  std::uint32_t KeyColorValue() const;

  // Limits of the stored form: each side, and the bytes of the pixel data.
  static constexpr int kMaxSide = 65535;
  static constexpr std::int64_t kMaxPixelBytes = 0x7FFFFFFF;
  // The bytes of w x h pixels of format id, or -1 when the size is negative, beyond the limits
  // or the id is not a pel format.
  static std::int64_t PixelBytes(int w, int h, std::uint32_t id);

  int kind = 0;
  pelFmtCTy fmt;
  int width = 0;
  int height = 0;
  std::uint8_t* data = nullptr;  // first pixel of lockRect while locked, else null
  int pitch = 0;                 // pixels between rows of the locked view
  rectCTy lockRect{0, 0, 0, 0};
  int lockMode = 0;
  int keyOn = 0;
  std::uint8_t keyColor[4] = {0, 0, 0, 0};  // blue, green, red, alpha
  std::uint32_t keyPel = 0;                 // the key as a native value of fmt
  int inPlace = 0;  // the pixel data lies inside a serialisation buffer and is not owned

 protected:
  // Raises code and makes the image empty after a short or damaged record; returns false.
  bool RejectRecord(int code);
};
