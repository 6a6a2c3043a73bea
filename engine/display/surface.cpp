/*
 * Wraps a display-service surface as an engine image and keeps it usable across lost surfaces. The
 * creation methods fill a surface description and go through CreateWith, which also reads the real
 * pixel format into fmt. Every service call runs inside RetryLoop, with a handler deciding whether
 * to retry, restore or stop. A lost surface goes to Restore, which may recreate it and then
 * refills it from the source recorded by SetSourceImage or SetSourceScaled, or through the file
 * handlers set by gfx_SetRefillHandlers. Lock publishes data and pitch for software drawing, and
 * the calls that use the service directly unlock first.
 */
#include "engine/display/surface.h"

#include <cstring>

#include "engine/display/display.h"
#include "support/errors.h"
#include "support/helpers.h"
#include "support/memory.h"

using plat::dd::Result;
namespace dd = plat::dd;

namespace {

// Both stay null until gfx_SetRefillHandlers is called; Restore skips the refill for a kind whose
// handler is null.
gfx_RefillFn g_refillBmp = nullptr;
gfx_RefillFn g_refillPak = nullptr;

int Report(Result r) { return sup_BreakOnRetry(sup_Raise(r)); }

enum class Step { Again, Stop };

// Calls call until it succeeds or handle says stop; the same failure more than gfx_MAX_RETRIES
// times in a row is reported once and ends the loop. Returns the last result.
template <class Call, class Handle>
Result RetryLoop(Call&& call, Handle&& handle) {
  Result last = dd::DD_OK;
  int same = 0;
  // A trace with gfx_MAX_RETRIES at 64: the first failure gives same = 1, because last starts at
  // DD_OK. The 65th identical failure in a row is reported, and the loop ends without asking
  // handle. Any different failure resets the count to 1.
  for (;;) {
    const Result r = call();
    if (r == dd::DD_OK) return r;
    same = r == last ? same + 1 : 1;
    last = r;
    if (same > gfx_MAX_RETRIES) {
      Report(r);
      return r;
    }
    if (handle(r) == Step::Stop) return r;
  }
}

// Converts x, y, width, height to left, top, right, bottom; {2, 3, 10, 5} becomes {2, 3, 12, 8}.
plat::Rect ToDD(const rectCTy& r) { return {r.x, r.y, r.x + r.w, r.y + r.h}; }

gSurfDxdCTy* AsSurface(imgCTy* img) {
  // Yields null for a null image or any non-surface image, so callers fall back to the software
  // drawing path.
  return img && img->kind == img_KIND_SURFACE ? static_cast<gSurfDxdCTy*>(img) : nullptr;
}

// The rule of Lock, Fill and Flip: wait while busy, restore when lost, report anything else;
// the answer to a report (Ignore, or Retry after the debugger) ends the loop.
Step StandardRule(gSurfDxdCTy* s, Result r) {
  if (r == dd::DDERR_WASSTILLDRAWING) return Step::Again;
  if (r == dd::DDERR_SURFACELOST) return s->Restore() ? Step::Again : Step::Stop;
  Report(r);
  return Step::Stop;
}

}  // namespace

void gfx_SetRefillHandlers(gfx_RefillFn bmpFile, gfx_RefillFn pakFrame) {
  g_refillBmp = bmpFile;
  g_refillPak = pakFrame;
}

// An id above pel_FMT_LAST counts as 4 bytes instead of indexing past the table.
int gfx_SurfaceBytesPerPel(std::uint32_t id) { return id <= pel_FMT_LAST ? pel_BytesPerPixel[id] : 4; }

gSurfDxdCTy::gSurfDxdCTy() { kind = img_KIND_SURFACE; }

gSurfDxdCTy::~gSurfDxdCTy() { FreeData(); }

// The pointer is cleared even when the surface is not owned, as with a back buffer, so the surface
// is never released twice.
void gSurfDxdCTy::ReleaseSurface() {
  if (data) Unlock();
  if (surface && ownsSurface) surface->Release();
  surface = nullptr;
}

void gSurfDxdCTy::ReadFormat() {
  dd::PixelFormat pf;
  if (Result r = surface->GetPixelFormat(&pf)) {
    Report(r);
    return;
  }
  fmt.id = gfx_PelFmtFromDDPF(pf);
}

// On any failure the error is raised and surface keeps its previous value, which is null after
// ReleaseSurface. fmt.id is only updated after a surface was really made.
void gSurfDxdCTy::CreateWith(dd::SurfaceDesc desc) {
  if (!gfx_DirectDraw) {
    Report(dd::DDERR_CURRENTLYNOTAVAIL);
    return;
  }
  dd::Surface* made = nullptr;
  if (Result r = gfx_DirectDraw->CreateSurface(desc, &made)) {
    Report(r);
    return;
  }
  if (!made) {
    Report(dd::DDERR_CURRENTLYNOTAVAIL);
    return;
  }
  surface = made;
  ReadFormat();
}

void gSurfDxdCTy::CreatePrimary(int w, int h, int backBuffers) {
  ReleaseSurface();
  imgCTy::SetSize(w, h, nullptr);
  isPrimary = 1;
  dd::SurfaceDesc desc;
  desc.flags = dd::DDSD_CAPS;
  desc.caps = dd::DDSCAPS_PRIMARYSURFACE;
  if (backBuffers > 0) {
    desc.flags |= dd::DDSD_BACKBUFFERCOUNT;
    desc.backBufferCount = backBuffers;
    desc.caps |= dd::DDSCAPS_FLIP | dd::DDSCAPS_COMPLEX;
  }
  // Video memory first; an error there is caught and the surface made in system memory, whose
  // own failure goes on to the caller's handler.
  const int code = sup_Catch([&] {
    dd::SurfaceDesc video = desc;
    video.caps |= dd::DDSCAPS_VIDEOMEMORY;
    CreateWith(video);
  });
  if (code != 0) {
    sup_ClearError();
    desc.caps |= dd::DDSCAPS_SYSTEMMEMORY;
    CreateWith(desc);
  }
}

void gSurfDxdCTy::CreateOffscreen(int w, int h, int inVideoMemory) {
  ReleaseSurface();
  imgCTy::SetSize(w, h, nullptr);
  dd::SurfaceDesc desc;
  desc.flags = dd::DDSD_CAPS | dd::DDSD_HEIGHT | dd::DDSD_WIDTH;
  desc.width = w;
  desc.height = h;
  desc.caps = dd::DDSCAPS_OFFSCREENPLAIN | (inVideoMemory ? dd::DDSCAPS_VIDEOMEMORY : dd::DDSCAPS_SYSTEMMEMORY);
  CreateWith(desc);
}

void gSurfDxdCTy::SetSize(int w, int h, const pelFmtCTy* format) {
  ReleaseSurface();
  imgCTy::SetSize(w, h, format);
  if (format) fmt.Assign(*format);
  dd::SurfaceDesc desc;
  desc.flags = dd::DDSD_CAPS | dd::DDSD_HEIGHT | dd::DDSD_WIDTH;
  desc.width = w;
  desc.height = h;
  desc.caps = dd::DDSCAPS_OFFSCREENPLAIN | dd::DDSCAPS_VIDEOMEMORY;
  CreateWith(desc);
}

// The caller owns the returned object. When nothing is attached, or the primary has no surface,
// its surface stays null and its calls return early. ownsSurface = 0 keeps FreeData and
// ReleaseSurface from releasing the chain's buffer.
gSurfDxdCTy* gSurfDxdCTy::GetBackBuffer() {
  auto* back = new gSurfDxdCTy;
  back->ownsSurface = 0;
  back->isPrimary = 0;
  if (surface) {
    RetryLoop(
        [&] {
          return surface->EnumAttachedSurfaces([back](dd::Surface* s) {
            back->surface = s;
            return true;
          });
        },
        [this](Result r) {
          if (r == dd::DDERR_SURFACELOST) return Restore() ? Step::Again : Step::Stop;
          Report(r);
          return Step::Stop;
        });
  }
  back->fmt.Assign(fmt);
  back->width = width;
  back->height = height;
  return back;
}

// ---- Lock protocol ----

void gSurfDxdCTy::Lock(const rectCTy* rect, int mode) {
  // data doubles as the lock flag, so a second Lock with another rectangle keeps the first lock.
  if (data) return;
  imgCTy::Lock(rect, mode);
  if (!surface) return;
  std::uint8_t* pixels = nullptr;
  int pitchBytes = 0;
  if (RetryLoop([&] { return surface->Lock(&pixels, &pitchBytes); }, [this](Result r) { return StandardRule(this, r); }) != dd::DD_OK) return;
  const int bpp = gfx_SurfaceBytesPerPel(fmt.id);
  // The service locks the whole surface, so data is moved to the top-left of lockRect. Example: a
  // 1280-byte pitch at 2 bytes per pel with lockRect at (10, 4) gives an offset of 4*1280 + 10*2 =
  // 5140, and pitch becomes 640 pixels.
  data = pixels + static_cast<std::ptrdiff_t>(lockRect.y) * pitchBytes + static_cast<std::ptrdiff_t>(lockRect.x) * bpp;
  pitch = pitchBytes / bpp;
}

void gSurfDxdCTy::Unlock() {
  if (!data) return;
  imgCTy::Unlock();
  if (!surface) return;
  const Result r = surface->Unlock();
  // A lost surface is tolerated on unlock, since its memory is already gone.
  if (r != dd::DD_OK && r != dd::DDERR_SURFACELOST) Report(r);
}

// ---- Colour key ----

void gSurfDxdCTy::SetColorKeyPel(std::uint32_t pel) {
  // A lost surface stops the loop without a report; Restore applies the key again after refilling.
  imgCTy::SetColorKeyPel(pel);
  if (!surface) return;
  RetryLoop([&] { return surface->SetColorKey(dd::DDCKEY_SRCBLT, keyPel, keyPel); },
            [](Result r) {
              if (r == dd::DDERR_SURFACELOST) return Step::Stop;
              Report(r);
              return Step::Stop;
            });
}

void gSurfDxdCTy::SetColorKey(const std::uint8_t colour[4]) {
  // The base turns the colour into keyPel, which is then pushed to the service.
  imgCTy::SetColorKey(colour);
  SetColorKeyPel(keyPel);
}

// ---- Filling and drawing ----

void gSurfDxdCTy::Fill(std::uint32_t pel, const rectCTy* rect) {
  // The colour-fill blit runs on an unlocked surface; a null rect fills the whole surface.
  Unlock();
  if (!surface) return;
  plat::Rect area{};
  if (rect) area = ToDD(*rect);
  RetryLoop([&] { return surface->Blt(rect ? &area : nullptr, nullptr, nullptr, dd::DDBLT_COLORFILL, pel); },
            [this](Result r) { return StandardRule(this, r); });
}

// Only a surface-to-surface draw uses the service blit; any other target goes through the base
// software drawing.
void gSurfDxdCTy::Draw(imgCTy* dst, int x, int y, const rectCTy* srcRect) {
  if (AsSurface(dst)) {
    BltTo(dst, x, y, srcRect);
  } else {
    imgCTy::Draw(dst, x, y, srcRect);
  }
}

// A mirrored draw from a surface source draws nothing.
void gSurfDxdCTy::DrawMirrorH(imgCTy*, int, int, const rectCTy*) {}

void gSurfDxdCTy::BltTo(imgCTy* dst, int x, int y, const rectCTy* srcRect) {
  gSurfDxdCTy* target = AsSurface(dst);
  Unlock();
  if (target) target->Unlock();
  if (!target || !surface || !target->surface) return;
  // The source rectangle keeps its offset at the destination: srcRect {5, 5, 10, 10} drawn at
  // (100, 0) covers (105, 5) to (115, 15).
  const rectCTy r = srcRect ? *srcRect : rectCTy{0, 0, width, height};
  const plat::Rect to{x + r.x, y + r.y, x + r.x + r.w, y + r.y + r.h};
  const plat::Rect from = ToDD(r);
  const std::uint32_t flags = keyOn ? dd::DDBLT_KEYSRC : 0;
  RetryLoop([&] { return target->surface->Blt(&to, surface, &from, flags, 0); },
            [&](Result r2) {
              if (r2 == dd::DDERR_WASSTILLDRAWING) return Step::Again;
              // Both surfaces are restored before retrying; if the source fails to restore, the
              // target is not tried.
              if (r2 == dd::DDERR_SURFACELOST) return Restore() && target->Restore() ? Step::Again : Step::Stop;
              Report(r2);
              return Step::Stop;
            });
}

// prm must not be null; DrawEx supplies the defaults. When scaled, the whole source surface is
// stretched into r's area at the destination. Only op and scaled are read here, and no blending is
// done by this blit.
void gSurfDxdCTy::BltEx(imgCTy* dst, int x, int y, const rectCTy* srcRect, const imgDrawPrmCTy* prm) {
  gSurfDxdCTy* target = AsSurface(dst);
  Unlock();
  if (target) target->Unlock();
  if (!target || !surface || !target->surface) return;
  const rectCTy r = srcRect ? *srcRect : rectCTy{0, 0, width, height};
  const bool scaled = prm->op == img_OP_BLEND_SCALED || prm->scaled;
  const plat::Rect to{x + r.x, y + r.y, x + r.x + r.w, y + r.y + r.h};
  const plat::Rect from = scaled ? plat::Rect{0, 0, width, height} : ToDD(r);
  const std::uint32_t flags = keyOn ? dd::DDBLT_KEYSRC : 0;
  bool software = false;
  RetryLoop([&] { return target->surface->Blt(&to, surface, &from, flags, 0); },
            [&](Result r2) {
              if (r2 == dd::DDERR_WASSTILLDRAWING) return Step::Again;
              if (r2 == dd::DDERR_SURFACELOST) return Restore() && target->Restore() ? Step::Again : Step::Stop;
              if (r2 == dd::DDERR_UNSUPPORTED || r2 == dd::DDERR_NOSTRETCHHW) {
                software = true;  // no hardware for it: the software blitters draw it, unreported
                return Step::Stop;
              }
              Report(r2);
              return Step::Stop;
            });
  // The software path gets the caller's original srcRect and prm.
  if (software) imgCTy::DrawEx(dst, x, y, srcRect, prm);
}

void gSurfDxdCTy::DrawEx(imgCTy* dst, int x, int y, const rectCTy* srcRect, const imgDrawPrmCTy* prm) {
  imgDrawPrmCTy defaults;
  if (!prm) prm = &defaults;
  if (AsSurface(dst)) {
    // s is the size the scaled image would have. For a 100x50 surface at scale 2 x 2, s = {0, 0,
    // 200, 100}.
    const bool scaled = prm->op == img_OP_BLEND_SCALED || prm->scaled;
    rectCTy s{0, 0, width, height};
    if (scaled) {
      s = {0, 0, static_cast<int>(static_cast<float>(width) * prm->scaleX),
           static_cast<int>(static_cast<float>(height) * prm->scaleY)};
    }
    const rectCTy r = srcRect ? *srcRect : rectCTy{0, 0, width, height};
    const bool copyOrBlend = prm->op == img_OP_COPY || prm->op == img_OP_BLEND;
    // An unscaled copy or blend always takes the hardware blit, whether or not a key is set.
    if (copyOrBlend && !prm->scaled) {
      BltEx(dst, x, y, srcRect, prm);
      return;
    }
    // A scaled draw takes the hardware blit only without a colour key and when the effective
    // source rect equals s exactly. Anything else goes to the base software path.
    if ((prm->op == img_OP_BLEND_SCALED || (copyOrBlend && prm->scaled)) && !keyOn && r == s) {
      BltEx(dst, x, y, srcRect, prm);
      return;
    }
  }
  imgCTy::DrawEx(dst, x, y, srcRect, prm);
}

rectCTy* gSurfDxdCTy::GetRect(rectCTy* out) {
  *out = {0, 0, width, height};
  return out;
}

imgCTy* gSurfDxdCTy::Clone() {
  Report(dd::DDERR_CURRENTLYNOTAVAIL);
  return nullptr;
}

// srcPath is owned only for the two file kinds; srcImage is not owned and is left as it is.
void gSurfDxdCTy::FreeData() {
  Unlock();
  if (surface && ownsSurface) surface->Release();
  surface = nullptr;
  if (srcKind == gfx_SRC_BMPFILE || srcKind == gfx_SRC_PAKFRAME) {
    sup_Free(srcPath);
    srcPath = nullptr;
  }
  srcKind = gfx_SRC_NONE;
}

void gSurfDxdCTy::Flip() {
  if (!surface) return;
  RetryLoop([&] { return surface->Flip(); }, [this](Result r) { return StandardRule(this, r); });
}

// A failure to create a device context is treated like a lost surface: restore and try again. The
// viewport origin is reset to 0, 0 before the context is returned.
dd::DeviceContext* gSurfDxdCTy::GetDC() {
  Unlock();
  if (!surface) return nullptr;
  dd::DeviceContext* dc = nullptr;
  const Result r = RetryLoop([&] { return surface->GetDC(&dc); },
                             [this](Result r2) {
                               if (r2 == dd::DDERR_SURFACELOST || r2 == dd::DDERR_CANTCREATEDC) {
                                 return Restore() ? Step::Again : Step::Stop;
                               }
                               Report(r2);
                               return Step::Stop;
                             });
  if (r != dd::DD_OK || !dc) return nullptr;
  dc->SetViewportOrg(0, 0);
  return dc;
}

void gSurfDxdCTy::ReleaseDC(dd::DeviceContext* dc) {
  Unlock();
  if (!dc || !surface) return;
  RetryLoop([&] { return surface->ReleaseDC(dc); },
            [this](Result r) {
              if (r == dd::DDERR_SURFACELOST) return Restore() ? Step::Again : Step::Stop;
              Report(r);
              return Step::Stop;
            });
}

// ---- Lost surfaces ----

int gSurfDxdCTy::Restore() {
  // With no surface the result is 0. A surface that is not lost returns 1 without any refill.
  if (!surface) return 0;
  if (surface->IsLost() == dd::DD_OK) return 1;
  int outcome = -1;  // -1: restored, go on refilling
  // The handler always stops, so surface->Restore is attempted once; success leaves outcome at -1.
  RetryLoop([&] { return surface->Restore(); },
            [&](Result r) {
              // For a surface created implicitly with the primary, the primary is restored
              // instead, and the result depends on whether this surface is still lost afterwards.
              if (r == dd::DDERR_IMPLICITLYCREATED) {
                if (gfx_Display && gfx_Display->primary && gfx_Display->primary != this) gfx_Display->primary->Restore();
                outcome = surface->IsLost() == dd::DD_OK ? 1 : 0;
              } else if (r == dd::DDERR_OUTOFVIDEOMEMORY || r == dd::DDERR_WRONGMODE) {
                // A primary surface is never recreated. An off-screen surface that is recreated
                // goes on to be refilled.
                outcome = isPrimary || !Recreate() ? 0 : -1;
              } else {
                Report(r);
                outcome = 0;
              }
              return Step::Stop;
            });
  if (outcome >= 0) return outcome;
  if (surface->IsLost() != dd::DD_OK) return 0;

  // The lock state is saved and data cleared, so FillAll's Unlock does not unlock dead memory and
  // the Lock at the end does not return early.
  const bool wasLocked = data != nullptr;
  const rectCTy heldRect = lockRect;
  const int heldMode = lockMode;
  data = nullptr;  // the old lock died with the surface's memory
  ReadFormat();
  // A keyed surface is first filled with its key pel so that anything the refill leaves uncovered
  // stays transparent. The key is then set again on the new surface.
  if (keyOn) {
    FillAll(keyPel);
    SetColorKeyPel(keyPel);
  }
  switch (srcKind) {
    case gfx_SRC_BMPFILE:
      if (g_refillBmp) g_refillBmp(this);
      break;
    case gfx_SRC_PAKFRAME:
      if (g_refillPak) g_refillPak(this);
      break;
    case gfx_SRC_IMAGE:
      if (srcImage) {
        // The key colour is copied from the source and the surface filled with it before the
        // source is drawn. srcPrm[4] says whether a source rect was recorded.
        if (srcImage->keyOn) {
          SetColorKey(srcImage->keyColor);
          const std::uint32_t colour = srcImage->KeyColorValue();
          imgCTy::FillColor(&colour, nullptr);
        }
        const rectCTy rect{srcPrm[0], srcPrm[1], srcPrm[2], srcPrm[3]};
        imgDrawPrmCTy prm;
        srcImage->DrawEx(this, srcPrm[5], srcPrm[6], srcPrm[4] ? &rect : nullptr, &prm);
      }
      break;
    case gfx_SRC_SCALED:
      RedrawScaled();
      break;
    default:
      break;
  }
  // The surface is relocked with the held rectangle and mode; data now points into the new memory.
  if (wasLocked) Lock(&heldRect, heldMode);
  return 1;
}

// surface must not be null, because it is dereferenced at once. On failure the object is left
// without a surface, so later calls return early.
int gSurfDxdCTy::Recreate() {
  dd::SurfaceDesc old;
  if (Result r = surface->GetSurfaceDesc(&old)) {
    Report(r);
    return 0;
  }
  if (ownsSurface) surface->Release();
  surface = nullptr;
  dd::SurfaceDesc desc;
  desc.flags = dd::DDSD_CAPS | dd::DDSD_HEIGHT | dd::DDSD_WIDTH;
  desc.width = old.width;
  desc.height = old.height;
  desc.caps = old.caps;
  dd::Surface* made = nullptr;
  Result r = gfx_DirectDraw ? gfx_DirectDraw->CreateSurface(desc, &made) : dd::DDERR_CURRENTLYNOTAVAIL;
  // Moves down through memory kinds while video memory runs out. Example: VIDEOMEMORY|LOCALVIDMEM
  // first becomes VIDEOMEMORY|NONLOCALVIDMEM, then SYSTEMMEMORY. The loop ends on system memory or
  // on any other result. It is only entered after a real CreateSurface call.
  while (r == dd::DDERR_OUTOFVIDEOMEMORY && !(desc.caps & dd::DDSCAPS_SYSTEMMEMORY)) {
    if (desc.caps & dd::DDSCAPS_LOCALVIDMEM) {
      desc.caps = (desc.caps & ~dd::DDSCAPS_LOCALVIDMEM) | dd::DDSCAPS_NONLOCALVIDMEM;
    } else {
      desc.caps = (desc.caps & ~(dd::DDSCAPS_NONLOCALVIDMEM | dd::DDSCAPS_VIDEOMEMORY)) | dd::DDSCAPS_SYSTEMMEMORY;
    }
    r = gfx_DirectDraw->CreateSurface(desc, &made);
  }
  if (r != dd::DD_OK) {
    Report(r);
    return 0;
  }
  if (!made) {
    Report(dd::DDERR_CURRENTLYNOTAVAIL);
    return 0;
  }
  surface = made;
  // Every recreated surface is owned, including one that was a back buffer.
  ownsSurface = 1;
  return 1;
}

void gSurfDxdCTy::RedrawScaled() {
  imgCTy* s = srcImage;
  if (!s) return;
  if (s->keyOn) {
    const std::uint32_t colour = s->KeyColorValue();
    imgCTy::FillColor(&colour, nullptr);
    SetColorKey(s->keyColor);
  }
  rectCTy sr;
  s->GetRect(&sr);
  // For an empty source, only the key fill is done.
  if (sr.w == 0 || sr.h == 0) return;
  const rectCTy r{0, 0, width, height};
  const bool mirror = srcPrm[0] != 0;
  // The scale values are compared exactly as stored by SetSourceScaled. A scale of 1 x 1 draws the
  // region {0, 0, width, height} unscaled.
  if (srcScale[0] == 1.0f && srcScale[1] == 1.0f) {
    if (mirror) {
      s->DrawMirrorH(this, 0, 0, &r);
    } else {
      s->Draw(this, 0, 0, &r);
    }
    return;
  }
  imgDrawPrmCTy prm;
  prm.op = img_OP_BLEND_SCALED;
  prm.scaled = 1;
  prm.scaleX = srcScale[0];
  prm.scaleY = srcScale[1];
  if (mirror) {
    s->DrawExMirrorH(this, 0, 0, &r, &prm);
  } else {
    s->DrawEx(this, 0, 0, &r, &prm);
  }
}

void gSurfDxdCTy::SetSourceImage(imgCTy* image, const rectCTy* rect, int dstX, int dstY) {
  // The old path is freed only when the previous kind owned one.
  if (srcKind == gfx_SRC_BMPFILE || srcKind == gfx_SRC_PAKFRAME) sup_Free(srcPath);
  srcPath = nullptr;
  srcKind = image ? gfx_SRC_IMAGE : gfx_SRC_NONE;
  srcImage = image;
  const rectCTy r = rect ? *rect : rectCTy{0, 0, 0, 0};
  // Layout: rect x, y, w, h, then 1 if a rect was given, then dest x, y. All seven int32 values
  // fill srcPrm.
  const std::int32_t values[7] = {r.x, r.y, r.w, r.h, rect ? 1 : 0, dstX, dstY};
  std::memcpy(srcPrm, values, sizeof srcPrm);
}

void gSurfDxdCTy::SetSourceScaled(imgCTy* image, float scaleX, float scaleY, int mirror) {
  if (srcKind == gfx_SRC_BMPFILE || srcKind == gfx_SRC_PAKFRAME) sup_Free(srcPath);
  srcPath = nullptr;
  srcKind = image ? gfx_SRC_SCALED : gfx_SRC_NONE;
  srcImage = image;
  srcScale[0] = scaleX;
  srcScale[1] = scaleY;
  // Only srcPrm[0], the mirror flag, has a meaning for the scaled kind.
  std::memset(srcPrm, 0, sizeof srcPrm);
  srcPrm[0] = mirror;
}
