// The headless surface service: blits against a model written from the rules, fills, flip chains,
// lost surfaces, windowed primaries and fault injection.
#include "platform/ddraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using namespace plat::dd;

// Each test starts from reset window and surface state with a fresh device; every surface it makes
// through Offscreen, WindowedPrimary or Keep is released in TearDown, before the device.
class SurfaceTest : public testing::Test {
 protected:
  void SetUp() override {
    // Both resets come before the device is made, so no window, surface or injected fault from an
    // earlier test can affect this one.
    plat::headless::ResetGui();
    headless::ResetSurfaces();
    ASSERT_EQ(CreateDevice(&device_), DD_OK);
  }
  void TearDown() override {
    // Surfaces outlive their device (detached) until their owners release them.
    for (Surface* s : made_) s->Release();
    device_->Release();
    plat::headless::ResetGui();
    headless::ResetSurfaces();
  }

  // A creation failure is only a non-fatal expectation here, so the caller can get null back; Keep
  // ignores null.
  Surface* Offscreen(int w, int h, std::uint32_t memory = DDSCAPS_SYSTEMMEMORY) {
    SurfaceDesc desc;
    desc.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.width = w;
    desc.height = h;
    desc.caps = DDSCAPS_OFFSCREENPLAIN | memory;
    Surface* s = nullptr;
    EXPECT_EQ(device_->CreateSurface(desc, &s), DD_OK);
    return Keep(s);
  }

  // Returns its argument so creation and recording fit in one expression.
  Surface* Keep(Surface* s) {
    if (s) made_.push_back(s);
    return s;
  }

  // The primary surface of a window of that style and outer rectangle, the device cooperating
  // with the window normally (not full screen); null when either is refused.
  Surface* WindowedPrimary(unsigned style, int x, int y, int w, int h, plat::WindowHandle* window = nullptr) {
    plat::RegisterWindowClass("SurfaceTest", &plat::DefWindowProc);
    plat::WindowHandle made = plat::CreateWindow(0, "SurfaceTest", "s", style, x, y, w, h);
    if (window) *window = made;
    // When the cooperative level is refused, no surface is made, yet the caller still gets the
    // window through the out parameter.
    if (device_->SetCooperativeLevel(made, DDSCL_NORMAL) != DD_OK) return nullptr;
    SurfaceDesc desc;
    desc.flags = DDSD_CAPS;
    desc.caps = DDSCAPS_PRIMARYSURFACE;
    Surface* primary = nullptr;
    EXPECT_EQ(device_->CreateSurface(desc, &primary), DD_OK);
    return Keep(primary);
  }

  // Rows are read one by one through the pitch, because the pitch may be larger than the row
  // width; pixel (x, y) sits at y * pitch + x * 2, so this helper assumes 16-bit pixels and
  // returns them row by row.
  static std::vector<std::uint16_t> Read(Surface* s) {
    std::uint8_t* p = nullptr;
    int pitch = 0;
    EXPECT_EQ(s->Lock(&p, &pitch), DD_OK);
    std::vector<std::uint16_t> out;
    for (int y = 0; y < s->Height(); ++y) {
      for (int x = 0; x < s->Width(); ++x) {
        std::uint16_t v;
        std::memcpy(&v, p + y * pitch + x * 2, 2);
        out.push_back(v);
      }
    }
    s->Unlock();
    return out;
  }

  // The inverse of Read: px must hold Width() * Height() values, row by row. If the lock fails,
  // ASSERT returns from this void helper without writing.
  static void Write(Surface* s, const std::vector<std::uint16_t>& px) {
    std::uint8_t* p = nullptr;
    int pitch = 0;
    ASSERT_EQ(s->Lock(&p, &pitch), DD_OK);
    for (int y = 0; y < s->Height(); ++y) std::memcpy(p + y * pitch, &px[static_cast<std::size_t>(y * s->Width())], static_cast<std::size_t>(s->Width()) * 2);
    s->Unlock();
  }

  Device* device_ = nullptr;
  std::vector<Surface*> made_;
};

// The rules of a copy: each destination pixel of the clipped target takes the source pixel at
// the same offset scaled by source size / target size (rounding down); keyed pixels are skipped.
void ModelBlt(std::vector<std::uint16_t>& dst, int dw, int dh, const std::vector<std::uint16_t>& src, int sw,
              const plat::Rect& to, const plat::Rect& from, bool keyed, std::uint16_t key) {
  // The loops cover only the part of the target inside the surface, but the source offset below is
  // measured from the unclipped to.left and to.top, so clipping never shifts the mapping.
  for (int y = std::max(0, to.top); y < std::min(dh, to.bottom); ++y) {
    for (int x = std::max(0, to.left); x < std::min(dw, to.right); ++x) {
      // For example, from.left 4, from width 10 and target width 20: target x = to.left + 5 gives
      // 4 + 5 * 10 / 20 = 6.
      const int sx = from.left + (x - to.left) * from.Width() / to.Width();
      const int sy = from.top + (y - to.top) * from.Height() / to.Height();
      const std::uint16_t v = src[static_cast<std::size_t>(sy * sw + sx)];
      // A keyed pixel leaves the destination pixel as it was.
      if (keyed && v == key) continue;
      dst[static_cast<std::size_t>(y * dw + x)] = v;
    }
  }
}

TEST_F(SurfaceTest, CopiesKeyedCopiesAndStretchesAgreeWithTheModel) {
  std::mt19937 random(7);
  Surface* src = Offscreen(40, 30);
  Surface* dst = Offscreen(64, 48);
  for (int round = 0; round < 60; ++round) {
    std::vector<std::uint16_t> s(40 * 30), d(64 * 48);
    // About a quarter of the source pixels take the key colour, so keyed rounds really skip some
    // pixels.
    for (auto& v : s) v = static_cast<std::uint16_t>(random() % 4 == 0 ? 0xF81F : random());
    for (auto& v : d) v = static_cast<std::uint16_t>(random());
    Write(src, s);
    Write(dst, d);
    const int fx = static_cast<int>(random() % 30), fy = static_cast<int>(random() % 20);
    // The source rectangle is at least 1 x 1 and lies inside 40 x 30: fx is below 30, and the
    // width is 1 to 40 - fx.
    const plat::Rect from{fx, fy, fx + 1 + static_cast<int>(random() % (40 - fx)), fy + 1 + static_cast<int>(random() % (30 - fy))};
    // Every third round stretches to a random size of up to 64 x 48; the other rounds copy at the
    // same size.
    const bool stretch = round % 3 == 0;
    const int tw = stretch ? 1 + static_cast<int>(random() % 64) : from.Width();
    const int th = stretch ? 1 + static_cast<int>(random() % 48) : from.Height();
    // The target is always placed wholly inside the 64 x 48 destination, so this test never
    // reaches the model's clipping.
    const int tx = static_cast<int>(random() % (64 - tw + 1)), ty = static_cast<int>(random() % (48 - th + 1));
    const plat::Rect to{tx, ty, tx + tw, ty + th};
    // Odd rounds are keyed, so rounds 3, 9, 15 and so on are both stretched and keyed.
    const bool keyed = round % 2 == 1;
    if (keyed) {
      // Low and high key are the same, so exactly one colour is transparent.
      ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, 0xF81F, 0xF81F), DD_OK);
    }
    ASSERT_EQ(dst->Blt(&to, src, &from, keyed ? DDBLT_KEYSRC : 0, 0), DD_OK) << round;
    ModelBlt(d, 64, 48, s, 40, to, from, keyed, 0xF81F);
    // The whole destination is compared, so pixels outside the target must come through unchanged.
    EXPECT_EQ(Read(dst), d) << "round " << round;
  }
}

TEST_F(SurfaceTest, FillsAndRectangleChecks) {
  Surface* s = Offscreen(10, 10);
  // Null rectangles fill the whole surface.
  ASSERT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, 0x1111), DD_OK);
  // Right and bottom are exclusive: this covers x 2 to 4 on row 3 only, as the check below
  // expects.
  const plat::Rect part{2, 3, 5, 4};
  ASSERT_EQ(s->Blt(&part, nullptr, nullptr, DDBLT_COLORFILL, 0xABCD), DD_OK);
  const auto px = Read(s);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      EXPECT_EQ(px[static_cast<std::size_t>(y * 10 + x)], (x >= 2 && x < 5 && y == 3) ? 0xABCD : 0x1111) << x << "," << y;
    }
  }
  const plat::Rect outside{5, 5, 11, 6};
  // An offscreen target that goes past the edge (right 11 on a width of 10) is refused, not
  // clipped.
  EXPECT_EQ(s->Blt(&outside, nullptr, nullptr, DDBLT_COLORFILL, 0), DDERR_INVALIDRECT);
  Surface* other = Offscreen(4, 4);
  const plat::Rect tooBig{0, 0, 5, 5};
  // The source rectangle goes past the 4 x 4 source.
  EXPECT_EQ(s->Blt(nullptr, other, &tooBig, 0, 0), DDERR_INVALIDRECT);
  // Neither a source nor the fill flag is given.
  EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, 0, 0), DDERR_INVALIDPARAMS);
  headless::SetStretchSupported(false);
  // A null source rectangle means the whole 4 x 4 source into the whole 10 x 10 surface, which is
  // a stretch, so it fails once stretching is switched off.
  EXPECT_EQ(s->Blt(nullptr, other, nullptr, 0, 0), DDERR_NOSTRETCHHW);
}

TEST_F(SurfaceTest, OverlappingCopyWithinOneSurface) {
  Surface* s = Offscreen(8, 1);
  Write(s, {1, 2, 3, 4, 5, 6, 7, 8});
  const plat::Rect from{0, 0, 6, 1}, to{2, 0, 8, 1};
  ASSERT_EQ(s->Blt(&to, s, &from, 0, 0), DD_OK);
  // The result matches a copy that reads the whole source before writing; copying forward pixel by
  // pixel would give 1, 2, 1, 2, 1, 2, 1, 2.
  EXPECT_EQ(Read(s), (std::vector<std::uint16_t>{1, 2, 1, 2, 3, 4, 5, 6}));
}

TEST_F(SurfaceTest, WindowedPrimaryIsAddressedInScreenCoordinatesAndClipped) {
  // An outer 86 x 69 at (100, 50) with a client area of 80 x 40 at (103, 76): 3 pixels of border
  // on each side, 26 above and 3 below.
  Surface* primary = WindowedPrimary(plat::WS_POPUP | plat::WS_VISIBLE | plat::WS_CAPTION, 100, 50, 86, 69);
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(primary->Width(), 80);  // the client area
  EXPECT_EQ(primary->Height(), 40);
  SurfaceDesc desc;
  desc.flags = DDSD_CAPS;
  desc.caps = DDSCAPS_PRIMARYSURFACE;
  Surface* second = nullptr;
  // Only one primary surface may exist at a time.
  EXPECT_EQ(device_->CreateSurface(desc, &second), DDERR_PRIMARYSURFACEALREADYEXISTS);
  Surface* src = Offscreen(20, 20);
  Write(src, std::vector<std::uint16_t>(400, 0x5555));
  // The client area starts at (103, 76); a copy hanging over its right edge is clipped.
  const plat::Rect to{103 + 70, 76 + 5, 103 + 90, 76 + 25};
  // A copy to the primary is expected to present exactly once.
  const int before = headless::PresentCount();
  ASSERT_EQ(primary->Blt(&to, src, nullptr, 0, 0), DD_OK);
  EXPECT_EQ(headless::PresentCount(), before + 1);
  const auto px = Read(primary);
  EXPECT_EQ(px[5 * 80 + 70], 0x5555);
  EXPECT_EQ(px[5 * 80 + 79], 0x5555);
  // Column 69 and row 4 lie just outside the copy and stay 0.
  EXPECT_EQ(px[5 * 80 + 69], 0);
  EXPECT_EQ(px[4 * 80 + 75], 0);
}

TEST_F(SurfaceTest, FlipChainRotatesAndOnlyTheNextBufferIsAttached) {
  plat::RegisterWindowClass("SurfaceTest", &plat::DefWindowProc);
  plat::WindowHandle w = plat::CreateWindow(0, "SurfaceTest", "s", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 16, 16);
  ASSERT_EQ(device_->SetCooperativeLevel(w, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
  SurfaceDesc desc;
  desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  desc.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  desc.backBufferCount = 2;
  Surface* primary = nullptr;
  // The mode is set only after this refusal, so the refusal shows that flipping needs a display
  // mode set first.
  EXPECT_EQ(device_->CreateSurface(desc, &primary), DDERR_NOEXCLUSIVEMODE) << "flipping needs a display mode";
  ASSERT_EQ(device_->SetDisplayMode(16, 16, 16), DD_OK);
  ASSERT_EQ(device_->CreateSurface(desc, &primary), DD_OK);
  Keep(primary);
  std::vector<Surface*> attached;
  primary->EnumAttachedSurfaces([&](Surface* s) {
    attached.push_back(s);
    return true;
  });
  // There are two back buffers, yet only one surface is attached to the primary.
  ASSERT_EQ(attached.size(), 1u);
  Surface* back = attached[0];
  for (std::uint16_t frame = 1; frame <= 3; ++frame) {
    // The back buffer is filled with the frame number and flipped, so the primary must then show
    // that number.
    ASSERT_EQ(back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, frame), DD_OK);
    ASSERT_EQ(primary->Flip(), DD_OK);
    EXPECT_EQ(Read(primary)[0], frame);
  }
  // After three flips of a chain of three the back buffer holds again what it was first given.
  EXPECT_EQ(Read(back)[0], 1);
  // An offscreen plain surface cannot flip.
  EXPECT_EQ(Offscreen(4, 4)->Flip(), DDERR_NOTFLIPPABLE);
  // Losing the chain: the back buffer is restored through its primary only.
  headless::LoseAllSurfaces();
  // The back buffer was created implicitly with the chain, so it cannot restore itself; restoring
  // the primary also brings it back, as the next two checks show.
  EXPECT_EQ(back->Restore(), DDERR_IMPLICITLYCREATED);
  EXPECT_EQ(primary->Restore(), DD_OK);
  EXPECT_EQ(back->IsLost(), DD_OK);
}

// What a window shows follows its primary surface, yet only changed pixels are handed on: a copy,
// fill or lock that changes nothing hands on nothing, changes in separate rows go on as separate
// parts, and a flip goes on whole whether it changes anything or not.
TEST_F(SurfaceTest, WindowIsHandedOnlyWhatChangedAndAlwaysShowsThePrimary) {
  constexpr int kW = 64, kH = 48;
  plat::WindowHandle w = nullptr;
  // With no caption the client area equals the outer 64 x 48, as the assert below checks.
  Surface* primary = WindowedPrimary(plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, kW, kH, &w);
  ASSERT_NE(primary, nullptr);
  ASSERT_EQ(primary->Width(), kW);
  std::mt19937 rng(31);
  std::vector<std::uint16_t> px(kW * kH);
  for (auto& v : px) v = static_cast<std::uint16_t>(rng());
  Surface* src = Offscreen(kW, kH);
  Write(src, px);
  // Gives all zeros when the shown picture has another size or format, so a mismatch fails the
  // comparison and nothing is read out of bounds.
  auto shown = [&] {
    const plat::ClientPicture p = plat::headless::ShownPictureOf(w);
    std::vector<std::uint16_t> out(static_cast<std::size_t>(kW) * kH);
    if (p.width == kW && p.height == kH && p.bytesPerPixel == 2) std::memcpy(out.data(), p.pixels, out.size() * 2);
    return out;
  };
  // Counts the parts handed to the window while op runs.
  auto handedOn = [](const std::function<void()>& op) {
    const int before = plat::headless::ShownParts();
    op();
    return plat::headless::ShownParts() - before;
  };

  // A fresh primary differs from the random picture, so the first copy must hand on at least one
  // part.
  EXPECT_GE(handedOn([&] { ASSERT_EQ(primary->Blt(nullptr, src, nullptr, 0, 0), DD_OK); }), 1);
  EXPECT_EQ(shown(), px);
  EXPECT_EQ(handedOn([&] { ASSERT_EQ(primary->Blt(nullptr, src, nullptr, 0, 0), DD_OK); }), 0) << "the same pixels";
  // Read locks and unlocks without writing anything.
  EXPECT_EQ(handedOn([&] { Read(primary); }), 0) << "a lock that writes nothing";
  // The colour already at (7, 20), so the one-pixel fill below changes nothing.
  const std::uint16_t kept = px[20 * kW + 7];
  EXPECT_EQ(handedOn([&] {
              const plat::Rect one{7, 20, 8, 21};
              ASSERT_EQ(primary->Blt(&one, nullptr, nullptr, DDBLT_COLORFILL, kept), DD_OK);
            }),
            0)
      << "a fill with the colour already there";
  // Changes on rows 5, 6 and 30: rows 5 and 6 are neighbours and go on as one part, row 30 as a
  // second, hence 2.
  px[5 * kW + 60] ^= 1;
  px[6 * kW + 2] ^= 0x8000;  // the next row: the same part
  px[30 * kW + 33] ^= 0x0400;
  Write(src, px);
  EXPECT_EQ(handedOn([&] { ASSERT_EQ(primary->Blt(nullptr, src, nullptr, 0, 0), DD_OK); }), 2);
  EXPECT_EQ(shown(), px);

  // Random copies (often of what is there already), fills and writes through a lock.
  for (int step = 0; step < 300; ++step) {
    // A random rectangle of at least 1 x 1 lying wholly inside the surface.
    const int x0 = static_cast<int>(rng() % kW), y0 = static_cast<int>(rng() % kH);
    const plat::Rect r{x0, y0, x0 + 1 + static_cast<int>(rng() % (kW - x0)), y0 + 1 + static_cast<int>(rng() % (kH - y0))};
    switch (rng() % 4) {
      // Copying the same rectangle of unchanged pixels often changes nothing.
      case 0: ASSERT_EQ(primary->Blt(&r, src, &r, 0, 0), DD_OK); break;
      case 1:
        px[rng() % px.size()] = static_cast<std::uint16_t>(rng());
        Write(src, px);
        ASSERT_EQ(primary->Blt(&r, src, &r, 0, 0), DD_OK);
        break;
      // Only colours 0 to 2 are used, so many fills repeat what is already there.
      case 2: ASSERT_EQ(primary->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, rng() % 3), DD_OK); break;
      default: {
        // A write through a lock: the whole surface is read, one pixel is set to 0 to 2, and
        // everything is written back.
        std::vector<std::uint16_t> now = Read(primary);
        now[rng() % now.size()] = static_cast<std::uint16_t>(rng() % 3);
        Write(primary, now);
      }
    }
    // After every operation the window must show exactly what the primary holds.
    ASSERT_EQ(shown(), Read(primary)) << "step " << step;
  }
}

TEST_F(SurfaceTest, AFlipHandsTheWindowTheWholePicture) {
  plat::RegisterWindowClass("SurfaceTest", &plat::DefWindowProc);
  plat::WindowHandle w = plat::CreateWindow(0, "SurfaceTest", "s", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 16, 16);
  ASSERT_EQ(device_->SetCooperativeLevel(w, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
  ASSERT_EQ(device_->SetDisplayMode(16, 16, 16), DD_OK);
  SurfaceDesc desc;
  desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  desc.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  desc.backBufferCount = 1;
  Surface* primary = nullptr;
  ASSERT_EQ(device_->CreateSurface(desc, &primary), DD_OK);
  Keep(primary);
  for (int flip = 0; flip < 3; ++flip) {  // both buffers hold the same pixels
    const int before = plat::headless::ShownParts();
    ASSERT_EQ(primary->Flip(), DD_OK);
    // Each flip hands on exactly one part, even though both buffers hold the same pixels.
    EXPECT_EQ(plat::headless::ShownParts() - before, 1) << "flip " << flip;
  }
}

TEST_F(SurfaceTest, LostSurfacesRefuseWorkUntilRestoredAndModesMatter) {
  Surface* s = Offscreen(8, 8);
  // Every surface is marked lost; Lock, Blt and GetDC are refused until Restore.
  headless::LoseAllSurfaces();
  std::uint8_t* p = nullptr;
  int pitch = 0;
  EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(s->Lock(&p, &pitch), DDERR_SURFACELOST);
  EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, 1), DDERR_SURFACELOST);
  DeviceContext* dc = nullptr;
  EXPECT_EQ(s->GetDC(&dc), DDERR_SURFACELOST);
  EXPECT_EQ(s->Restore(), DD_OK);
  EXPECT_EQ(s->Lock(&p, &pitch), DD_OK);
  s->Unlock();
  // A change of display mode loses every surface; one of the old format cannot come back.
  ASSERT_EQ(device_->SetDisplayMode(64, 64, 32), DD_OK);
  EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(s->Restore(), DDERR_WRONGMODE);
  // A surface made now takes the new 32-bit format.
  Surface* fresh = Offscreen(8, 8);
  PixelFormat f;
  fresh->GetPixelFormat(&f);
  EXPECT_EQ(f.bitCount, 32u);
  ASSERT_EQ(device_->RestoreDisplayMode(), DD_OK);
  EXPECT_EQ(s->Restore(), DD_OK) << "back in the format it was made in";
}

TEST_F(SurfaceTest, InjectedFailuresAndVideoMemory) {
  // The next single CreateSurface fails with the given error, and the one after it succeeds.
  headless::FailNext(headless::Op::CreateSurface, DDERR_OUTOFMEMORY, 1);
  SurfaceDesc desc;
  desc.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.width = desc.height = 8;
  desc.caps = DDSCAPS_OFFSCREENPLAIN;
  Surface* s = nullptr;
  EXPECT_EQ(device_->CreateSurface(desc, &s), DDERR_OUTOFMEMORY);
  // A failed creation leaves the out pointer null.
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(device_->CreateSurface(desc, &s), DD_OK);
  Keep(s);
  // A count of 2 makes two fills fail, and the third one succeeds.
  headless::FailNext(headless::Op::Blt, DDERR_WASSTILLDRAWING, 2);
  EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, 0), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, 0), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, 0), DD_OK);

  headless::SetVideoMemory(1000);
  Caps caps;
  device_->GetCaps(&caps);
  EXPECT_EQ(caps.vidMemTotal, 1000u);
  desc.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
  // 30 * 30 pixels at 2 bytes each is 1800 bytes, more than the 1000 bytes of video memory.
  desc.width = desc.height = 30;  // 1800 bytes
  EXPECT_EQ(device_->CreateSurface(desc, &s), DDERR_OUTOFVIDEOMEMORY);
  desc.caps = DDSCAPS_OFFSCREENPLAIN;  // no memory asked for: system memory when video is full
  ASSERT_EQ(device_->CreateSurface(desc, &s), DD_OK);
  Keep(s);
  SurfaceDesc got;
  s->GetSurfaceDesc(&got);
  EXPECT_TRUE(got.caps & DDSCAPS_SYSTEMMEMORY);
}

TEST_F(SurfaceTest, DeviceContextWritesGlyphsInTheSurfaceFormat) {
  // Set before the surface is made, so the surface takes 32-bit pixels, which the four-byte reads
  // below depend on.
  SetDesktopBits(32);
  Surface* s = Offscreen(40, 20);
  s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, 0x00112233);
  DeviceContext* dc = nullptr;
  ASSERT_EQ(s->GetDC(&dc), DD_OK);
  DeviceContext* second = nullptr;
  // Only one device context may be out at a time.
  EXPECT_EQ(s->GetDC(&second), DDERR_DCALREADYCREATED);
  // A COLORREF keeps red in its low byte, while X8R8G8B8 keeps red in bits 16 to 23; so this red
  // shows as 0x00FF0000 below, and the blue background as 0x000000FF.
  dc->SetTextColor(0x000000FF);  // red as a COLORREF
  dc->SetBkColor(0x00FF0000);    // blue
  EXPECT_TRUE(dc->TextOut(0, 0, "I", 1));
  ASSERT_EQ(s->ReleaseDC(dc), DD_OK);
  std::uint8_t* p = nullptr;
  int pitch = 0;
  ASSERT_EQ(s->Lock(&p, &pitch), DD_OK);
  // Reads one 4-byte pixel through the pitch.
  auto at = [&](int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, p + y * pitch + x * 4, 4);
    return v;
  };
  // The capital I: its stem is glyph column 2, doubled at x 5 and 6, from y 2 to 15.
  EXPECT_EQ(at(5, 6), 0x00FF0000u) << "ink in X8R8G8B8";
  EXPECT_EQ(at(1, 6), 0x000000FFu) << "paper";
  EXPECT_EQ(at(12, 6), 0x00112233u) << "outside the one character cell";
  s->Unlock();
}

}  // namespace
