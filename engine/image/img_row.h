// imgRowCTy: the plain engine image, one buffer of rows without gaps (rowPitch equals width) in
// any pel format. Its stored form is the imgCTy header, the content rectangle and the pixel
// bytes; it can also be read "in place", borrowing the pixel bytes from the serialisation buffer.
// Registered in the class registry as "imgRowCTy".
#pragma once

#include <cstdint>

#include "engine/image/img.h"

class imgRowCTy : public imgCTy {
 public:
  imgRowCTy();
  // Copies the format (deep-copied palette), size, colour key and pixels; the content rectangle
  // is not copied but set to (0, 0, width, height).
  imgRowCTy(const imgRowCTy& other);
  imgRowCTy& operator=(const imgRowCTy&) = delete;
  ~imgRowCTy() override;

  const char* ClassName() const override;  // "imgRowCTy"
  void Lock(const rectCTy* rect, int mode) override;
  void Unlock() override;
  imgCTy* Clone() override;
  // Releases an owned buffer (a borrowed one is left alone); the image then has no pixels.
  void FreeData() override;
  // Size, optionally a new format, and a new buffer (contents undefined). A negative or too
  // large size is raised (sup_ERR_BAD_ARGUMENT) and leaves an empty image.
  void SetSize(int w, int h, const pelFmtCTy* format) override;
  bool ReadInPlace(rwBufCTy* buf) override;
  void WriteHeader(rwBufCTy* buf) override;
  void WriteData(rwBufCTy* buf) override;
  bool ReadHeader(rwBufCTy* buf) override;
  bool ReadData(rwBufCTy* buf) override;
  bool ReadDataInPlace(rwBufCTy* buf) override;

  // The creation function of the class registry: a new empty image, null when memory runs out.
  static rwObjCTy* Create();

  rectCTy rect{0, 0, 0, 0};         // content rectangle, stored with the image
  std::uint8_t* pixels = nullptr;   // height rows of rowPitch pixels
  int rowPitch = 0;                 // pixels per buffer row, equal to width
  std::uint8_t ownsPixels = 0;      // nonzero when a buffer is present (allocated or borrowed)

 private:
  static const bool kRegistered;
};
