// gSurfDxdCTy: a display surface as an engine image (kind 5). Software drawing reaches its pixels
// through Lock and Unlock like any image; drawing from one surface into another is the surface
// service's own blit. Every surface call retries while the service is busy and restores the
// surface when it is lost; a retry loop ends after a bounded number of identical failures or as
// soon as a reported failure has been answered, so no loop can run for ever.
#pragma once

#include <cstdint>

#include "engine/image/img.h"
#include "platform/ddraw.h"

// Restore source kinds: what a restored surface is refilled from.
inline constexpr int gfx_SRC_NONE = 0;
inline constexpr int gfx_SRC_BMPFILE = 1;   // srcPath, srcPrm x, y, width, height
inline constexpr int gfx_SRC_PAKFRAME = 2;  // srcPath, srcPrm frame index
inline constexpr int gfx_SRC_IMAGE = 3;     // srcImage, srcPrm rect x, y, w, h, rect given, dest x, y
inline constexpr int gfx_SRC_SCALED = 4;    // srcImage, srcScale x, y, srcPrm[0] mirror flag

// How many identical failures in a row a surface call sits through before it gives up.
inline constexpr int gfx_MAX_RETRIES = 64;

class gSurfDxdCTy;

// Refill of the file-based restore sources, supplied by the sprite-pack and bitmap code; a
// null handler leaves the restored surface as it is.
using gfx_RefillFn = void (*)(gSurfDxdCTy* surface);
void gfx_SetRefillHandlers(gfx_RefillFn bmpFile, gfx_RefillFn pakFrame);

class gSurfDxdCTy : public imgCTy {
 public:
  gSurfDxdCTy();
  gSurfDxdCTy(const gSurfDxdCTy&) = delete;
  gSurfDxdCTy& operator=(const gSurfDxdCTy&) = delete;
  ~gSurfDxdCTy() override;

  void SetColorKeyPel(std::uint32_t pel) override;
  void SetColorKey(const std::uint8_t colour[4]) override;
  void Lock(const rectCTy* rect, int mode) override;
  void Unlock() override;
  void Fill(std::uint32_t pel, const rectCTy* rect) override;
  void Draw(imgCTy* dst, int x, int y, const rectCTy* srcRect) override;
  void DrawMirrorH(imgCTy* dst, int x, int y, const rectCTy* srcRect) override;
  void DrawEx(imgCTy* dst, int x, int y, const rectCTy* srcRect, const imgDrawPrmCTy* prm) override;
  rectCTy* GetRect(rectCTy* out) override;
  imgCTy* Clone() override;  // not supported: reported, null
  void FreeData() override;
  // An off-screen surface in video memory; the format comes from the surface, whatever is given.
  void SetSize(int w, int h, const pelFmtCTy* format) override;

  // The primary surface, with backBuffers back buffers in a flip chain (0: none).
  void CreatePrimary(int w, int h, int backBuffers);
  void CreateOffscreen(int w, int h, int inVideoMemory);
  // A new image over the flip chain's back buffer; it does not own that surface.
  gSurfDxdCTy* GetBackBuffer();
  // 1 when the surface is usable, 0 when restoring failed.
  int Restore();
  int Recreate();
  void RedrawScaled();
  void Flip();
  plat::dd::DeviceContext* GetDC();
  void ReleaseDC(plat::dd::DeviceContext* dc);
  void FillAll(std::uint32_t pel) { Fill(pel, nullptr); }
  void BltTo(imgCTy* dst, int x, int y, const rectCTy* srcRect);
  void BltEx(imgCTy* dst, int x, int y, const rectCTy* srcRect, const imgDrawPrmCTy* prm);

  // Restore sources (none is set by the display itself).
  void SetSourceImage(imgCTy* image, const rectCTy* rect, int dstX, int dstY);
  void SetSourceScaled(imgCTy* image, float scaleX, float scaleY, int mirror);

  plat::dd::Surface* surface = nullptr;
  int srcKind = gfx_SRC_NONE;
  char* srcPath = nullptr;     // kinds 1 and 2, owned
  imgCTy* srcImage = nullptr;  // kinds 3 and 4, not owned
  std::int32_t srcPrm[7] = {0, 0, 0, 0, 0, 0, 0};
  float srcScale[2] = {1.0f, 1.0f};
  int ownsSurface = 1;
  int isPrimary = 0;

 private:
  void ReleaseSurface();
  void ReadFormat();
  void CreateWith(plat::dd::SurfaceDesc desc);
};

// Bytes per pixel of a surface by pel format id (0 counts as 4).
int gfx_SurfaceBytesPerPel(std::uint32_t id);
