// imgAlpha: an image with a per-pixel alpha channel, used for sprites and for the glyph atlases
// of fonts loaded from TGA files. It never keeps its pixels as a raster: it holds one stream of
// 16-bit run codes over the whole picture (alpha_runs.h), one alpha byte for each translucent
// pixel and one colour value for each visible pixel, the colours in one of four storage formats,
// plain or premultiplied.
//
// Drawing walks the runs (alpha_blit.h, alpha_draw.cpp); pixel access through the imgCTy interface
// decodes the runs into a 32-bit B, G, R, A buffer on Lock and encodes that buffer again on
// Unlock (except after a read-only lock). It presents itself as pel_FMT_A8R8G8B8 without palette.
// Registered in the class registry as "imgAlpha".
#pragma once

#include <cstdint>
#include <vector>

#include "engine/alpha/alpha_ready.h"
#include "engine/image/img.h"

// Where the run walk stands at a pixel of the picture: the code that covers it, the pixels of
// that code before it, and the indices into the alpha and colour streams.
struct alpha_RowStart {
  std::int32_t code;
  std::uint32_t offset;
  std::int32_t alpha;
  std::int32_t colour;
};

// Runs at least this long on average are drawn from the codes: there a segment costs little
// against its pixels, and ready pixels would only add memory.
inline constexpr int alpha_READY_RUN = 8;

// Pixels between two entries of a row in the start table (glyphs of a font atlas start anywhere
// in a row; a walk from the nearest entry passes over fewer than this many).
inline constexpr int alpha_START_STEP = 32;

class imgAlpha : public imgCTy {
 public:
  imgAlpha();
  imgAlpha(const imgAlpha&) = delete;
  imgAlpha& operator=(const imgAlpha&) = delete;
  ~imgAlpha() override;

  const char* ClassName() const override;  // "imgAlpha"
  // Always the whole image, whatever is asked.
  void GetLockRect(const rectCTy* rect, rectCTy* out, int mode) override;
  // Sets the key and, when the image has codes, re-encodes (pixels of the key's B, G, R become
  // transparent). Nothing when the same key is on already.
  void SetColorKey(const std::uint8_t colour[4]) override;
  // Decodes the whole picture into a zero-filled B, G, R, A buffer (data at rect's origin, pitch
  // width). Mode 3 (overwrite) skips the decoding; every other mode decodes. A lock on a locked
  // image does nothing.
  void Lock(const rectCTy* rect, int mode) override;
  // Re-encodes the buffer unless the lock was read-only, then frees it.
  void Unlock() override;
  // DrawEx with img_OP_BLEND.
  void Draw(imgCTy* dst, int x, int y, const rectCTy* srcRect) override;
  // The draw dispatcher (alpha_draw.cpp): clips, locks the target, picks one blitter member.
  void DrawEx(imgCTy* dst, int x, int y, const rectCTy* srcRect, const imgDrawPrmCTy* prm) override;
  // DrawEx with img_OP_BLEND_CONST and k = opacity x 256 truncated toward zero.
  void DrawAlpha(imgCTy* dst, int x, int y, const rectCTy* srcRect, float opacity) override;
  rectCTy* GetRect(rectCTy* out) override;  // the visible rectangle
  imgCTy* Clone() override;                  // null: an imgAlpha is not cloned
  // No codes, alphas or colours afterwards.
  void FreeData() override;
  // Stores the size (a negative or too large one is raised and gives 0 x 0); a format other than
  // R8G8B8 or A8R8G8B8 is reported and the size still set. The runs are not touched: the caller
  // encodes a picture of the new size next.
  void SetSize(int w, int h, const pelFmtCTy* format) override;
  // Reads a TGA file from a plain path (a failure to open throws tavol::io::Failure).
  void LoadTGA(const char* path) override;
  // Decodes a TGA picture from the stream and encodes it with the current key, storage and flags.
  void ReadTGA(tavol::io::IStream& in) override;
  void WriteData(rwBufCTy* buf) override;
  // The header must be an A8R8G8B8 one without palette.
  bool ReadHeader(rwBufCTy* buf) override;
  // Reads the stream record; a record whose counts, storage format, codes, streams or visible
  // rectangle do not fit is raised and leaves an empty image.
  bool ReadData(rwBufCTy* buf) override;

  // Converts the colour values into another storage format (1, 2, 4 or 5; any other id is
  // refused with a report and changes nothing). The codes and alphas are not touched.
  void SetStorageFormat(const int* format);
  // Builds codes, alphas and colours from width x height pixels of B, G, R, A bytes.
  void Encode(const std::uint8_t* pixels);
  // Moves the encoder's scratch into the packed arrays.
  void PackStreams();
  // The bounding box of the pixels that are not transparent; (0, 0, 1, 1) when there is none.
  void FindVisibleRect();
  // Decodes the codes into out (width x height pixels of B, G, R, A bytes, zero-filled by the
  // caller); stops at the end of the codes when they cover fewer pixels.
  void Decode(std::uint8_t* out) const;
  // True when the codes describe exactly the current width x height, so drawing may walk them.
  bool Drawable() const;
  // The walk's position at every alpha_START_STEP-th pixel of every row (StartsPerRow() entries
  // a row, the first at the row's start), built on first use after the codes changed: drawing
  // starts each row of a rectangle from the entry at or left of its first pixel instead of
  // walking from the first code. Null when the picture is not drawable.
  const alpha_RowStart* RowStarts();
  int StartsPerRow() const { return (width + alpha_START_STEP - 1) / alpha_START_STEP; }
  // The table as it stands: null until RowStarts built it (a new size drops it).
  const alpha_RowStart* rowStarts = nullptr;
  // The ready pixels (alpha_ready.h), made on first use when the picture is drawable and its runs
  // are shorter than alpha_READY_RUN pixels on average; null otherwise, and when memory runs out.
  // Forgotten with the start table and when the storage format changes.
  const alpha::ReadyPixels* Ready();
  bool HasReady() const { return ready_.Built(); }

  // The creation function of the class registry: a new empty image, null when memory runs out.
  static rwObjCTy* Create();
  // True once the class (and the TGA font atlas maker) is registered, which its static
  // initialiser does; a program whose code names nothing of this file calls it so that the
  // linker keeps that initialiser.
  static bool Register();

  int dematte = 0;  // de-matte translucent colours against the first transparent pixel's colour
  int storage = pel_FMT_R8G8B8;  // storage format of the colour values: 1, 2, 4 or 5
  int codeCount = 0;
  std::uint16_t* codes = nullptr;
  int alphaCount = 0;
  std::uint8_t* alphas = nullptr;
  int colorCount = 0;
  std::uint8_t* colors = nullptr;
  rectCTy visibleRect{0, 0, 0, 0};
  std::uint8_t* lockBuffer = nullptr;
  int premultiplied = 0;  // translucent colours stored as c * a >> 8, their alpha bytes as 255 - a

 private:
  // Encoder scratch: kept between encodings so that they keep their capacity.
  std::vector<std::uint16_t> encCodes_;
  std::vector<std::uint8_t> encAlphas_;
  std::vector<std::uint8_t> encColors_;  // values of the current storage format, packed
  std::int64_t codedPixels_ = 0;         // the pixels the codes cover
  std::vector<alpha_RowStart> rowTable_;
  alpha::ReadyPixels ready_;
  bool readyTried_ = false;  // Ready has decided since the last drop
  // Forgets the start table and the ready pixels (the codes or the size change).
  void DropStarts();

  static const bool kRegistered;
};

// Bytes of one colour value of a storage format; 0 for a format that is not one.
constexpr int alpha_StorageBytes(int storage) {
  switch (storage) {
    case 1: return 3;
    case 2: return 4;
    case 4:
    case 5: return 2;
    default: return 0;
  }
}
