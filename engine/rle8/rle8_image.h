// imgRle8CTy: an 8-bit palettised image (pel_FMT_P8) with transparency, kept as one run-length
// coded row (rle8_codec.h) per row of its content rectangle, the smallest rectangle that holds
// every pixel other than the colour key; rows of key pixels only are null.
//
// Drawing reads the codes straight (rle8_draw.cpp), except that copies drawn again and again
// move ready pixels the image keeps for them (rle8_ready.h); pixel access goes through Lock,
// which decodes the picture into a buffer, and Unlock, which finds the content again and
// re-encodes it (except after a read-only lock). Its stored form keeps the codes with a table of row offsets, and can be
// read "in place", the rows then staying in the serialisation buffer. Registered in the class
// registry as "imgRle8CTy".
#pragma once

#include <cstdint>
#include <vector>

#include "engine/image/img.h"
#include "engine/rle8/rle8_ready.h"

class imgRle8CTy : public imgCTy {
 public:
  imgRle8CTy();
  // Copies format, size, key, content rectangle and layout; the copy owns rows of exactly
  // GetRowLength bytes, also when the source's rows lie in a buffer.
  imgRle8CTy(const imgRle8CTy& other);
  imgRle8CTy& operator=(const imgRle8CTy&) = delete;
  ~imgRle8CTy() override;

  const char* ClassName() const override;  // "imgRle8CTy"
  // Always the whole image, whatever is asked.
  void GetLockRect(const rectCTy* rect, rectCTy* out, int mode) override;
  // Decodes into a width x height buffer (filled first with the key index, or 0 without key);
  // data points at the asked rectangle's origin, pitch is width.
  void Lock(const rectCTy* rect, int mode) override;
  // Re-encodes the buffer unless the lock was read-only, then frees it.
  void Unlock() override;
  void Draw(imgCTy* dst, int x, int y, const rectCTy* srcRect) override;
  void DrawMirrorH(imgCTy* dst, int x, int y, const rectCTy* srcRect) override;
  void DrawExMirrorH(imgCTy* dst, int x, int y, const rectCTy* srcRect, const imgDrawPrmCTy* prm) override;
  void DrawEx(imgCTy* dst, int x, int y, const rectCTy* srcRect, const imgDrawPrmCTy* prm) override;
  void DrawAlpha(imgCTy* dst, int x, int y, const rectCTy* srcRect, float alpha) override;
  rectCTy* GetRect(rectCTy* out) override;  // the content rectangle
  imgCTy* Clone() override;
  // Releases the rows (those lying in a buffer are left alone) and the row table.
  void FreeData() override;
  // A new size with no pixels (h null rows, empty content); a format other than P8 is reported
  // ("Unsupported pel's format") and the size still set; a palette that comes with it is copied.
  void SetSize(int w, int h, const pelFmtCTy* format) override;
  bool ReadInPlace(rwBufCTy* buf) override;
  void WriteHeader(rwBufCTy* buf) override;
  void WriteData(rwBufCTy* buf) override;
  bool ReadHeader(rwBufCTy* buf) override;
  bool ReadData(rwBufCTy* buf) override;
  bool ReadDataInPlace(rwBufCTy* buf) override;

  // The selection steps of DrawEx and DrawExMirrorH, with the images locked and rel (content
  // coordinates, or magnified content for op 13) clipped: the palette table in the destination's
  // format, then at most one member. x and y are not read.
  void DrawExDispatch(imgCTy* dst, int x, int y, const rectCTy* rel, const imgDrawPrmCTy* prm);
  void DrawExMirrorHDispatch(imgCTy* dst, int x, int y, const rectCTy* rel, const imgDrawPrmCTy* prm);

  // Byte length of content row i: 0 for a null row or an empty content.
  int GetRowLength(int i) const;
  // The pixels drawing may read: a row table with an entry for every content row.
  bool HasRows() const { return contentRect.h == 0 || (rows && rowCount >= contentRect.h); }
  // The content as ready pixels of one destination format, for the copies (rle8_ready.h);
  // forgotten with the rows.
  rle8::ReadyRows& Ready() const { return ready_; }

  // The creation function of the class registry: a new empty image, null when memory runs out.
  static rwObjCTy* Create();
  // True once the class is registered, which its static initialiser does; a program
  // whose code names nothing of this file calls it so that the linker keeps that initialiser.
  static bool Register();

  int streamLayout = 1;                  // layout of the stored form read or to be written (0 or 1)
  const std::uint8_t** rows = nullptr;   // rowCount entries: a row's codes, or null
  int rowCount = 0;
  rectCTy contentRect{0, 0, 0, 0};
  std::uint8_t* decodeBuf = nullptr;     // the decoded picture while locked
  int endOffset = 0;                     // last entry of a layout-1 offset table

 private:
  // The index that means transparent: the key's index, or rle8_NO_KEY without key.
  int KeyIndex() const;
  // How an entry point draws: its name in messages, mirrored or not, whether the key and the
  // auxiliary images (depth, mask) count.
  struct DrawKind {
    const char* name;
    bool mirror;
    bool keyed;
    bool aux;
  };
  void DrawWith(imgCTy* dst, int x, int y, const rectCTy* srcRect, const imgDrawPrmCTy& prm, const DrawKind& how);
  void Dispatch(imgCTy* dst, const rectCTy& rel, const imgDrawPrmCTy& prm, bool mirror, bool keyed);

  // Reads the h + 1 entries of the offset table into offsets_ and checks them.
  bool ReadOffsets(rwBufCTy* buf);
  // Makes the row table from offsets_, the rows at base + offsets_[i] - offsets_[0]; copies them
  // when copy is set. Every row is checked to cover the content width.
  bool TakeRows(const std::uint8_t* base, bool copy);

  std::vector<std::int64_t> offsets_;  // the offset table between header and data
  mutable rle8::ReadyRows ready_;
  static const bool kRegistered;
};
