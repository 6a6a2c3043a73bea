// The display and its surface images over the headless surface service.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/display/display.h"
#include "engine/display/screen.h"
#include "engine/image/img_row.h"
#include "image/report_catcher.h"
#include "platform/clock.h"
#include "platform/ddraw.h"
#include "platform/gui.h"
#include "platform/msgbox.h"

namespace {

namespace dd = plat::dd;

// Each test gets a fresh headless GUI and surface service and one visible 640x480 popup window
// under its own class. TearDown shuts the display and frees the screen grid before resetting both
// services, so what gfx_Init left behind does not reach the next test.
class DisplayTest : public testing::Test {
 protected:
  // The resets come before the class and window are made, so these land in a clean headless state
  // and not beside a previous test's window.
  void SetUp() override {
    plat::headless::ResetGui();
    dd::headless::ResetSurfaces();
    plat::RegisterWindowClass("DisplayTest", &plat::DefWindowProc);
    window_ = plat::CreateWindow(plat::WS_EX_APPWINDOW, "DisplayTest", "display",
                                 plat::WS_POPUP | plat::WS_VISIBLE | plat::WS_CAPTION, 100, 50, 640, 480);
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test ever starts
    // with a null window.
    ASSERT_NE(window_, nullptr);
  }
  // This runs whether or not the test already shut the display down itself, as the mode and format
  // tests do between their starts.
  void TearDown() override {
    gfx_Shutdown();
    scr_FreeGrid();
    plat::headless::ResetGui();
    dd::headless::ResetSurfaces();
  }

  // Flags 0 means a window; the defaults are the fixture window's own size at 16 bits per pixel.
  void Start(std::uint32_t flags = 0, int w = 640, int h = 480, int bpp = 16) { gfx_Init(window_, flags, w, h, bpp); }

  // The surface is owned by owned_, so it is destroyed with the fixture after TearDown and not by
  // the test.
  gSurfDxdCTy* NewOffscreen(int w, int h) {
    auto* s = new gSurfDxdCTy;
    s->CreateOffscreen(w, h, 0);
    owned_.emplace_back(s);
    return s;
  }

  plat::WindowHandle window_ = nullptr;
  std::vector<std::unique_ptr<gSurfDxdCTy>> owned_;
};

// Gives the raw pixel value in the image's own format, for example 0xF800 for full red in 5-6-5.
std::uint32_t Pel(imgCTy* img, int x, int y) { return img->PelAtXY(x, y); }

// Every palette-indexed flag maps to P8 whatever its bit count. DDPF_RGB is needed for any RGB id,
// and 4-4-4 masks or 8-bit RGB give 0. The bit count streamed with each check tells which row
// failed.
TEST(DisplayFormatTest, PixelFormatRecordsToPelFormats) {
  struct Case {
    dd::PixelFormat format;
    std::uint32_t id;
  };
  const Case cases[] = {
      {{dd::DDPF_RGB | dd::DDPF_PALETTEINDEXED8, 8, 0, 0, 0}, pel_FMT_P8},
      {{dd::DDPF_PALETTEINDEXED4, 4, 0, 0, 0}, pel_FMT_P8},
      {{dd::DDPF_PALETTEINDEXED1, 1, 0, 0, 0}, pel_FMT_P8},
      {{dd::DDPF_PALETTEINDEXEDTO8, 8, 0, 0, 0}, pel_FMT_P8},
      {{0, 32, 0xFF0000, 0xFF00, 0xFF}, 0},
      {{dd::DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF}, pel_FMT_X8R8G8B8},
      {{dd::DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF}, pel_FMT_R8G8B8},
      {{dd::DDPF_RGB, 16, 0xF800, 0x07E0, 0x1F}, pel_FMT_R5G6B5},
      {{dd::DDPF_RGB, 16, 0x7C00, 0x03E0, 0x1F}, pel_FMT_X1R5G5B5},
      {{dd::DDPF_RGB, 16, 0x0F00, 0x00F0, 0x0F}, 0},
      {{dd::DDPF_RGB, 8, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(gfx_PelFmtFromDDPF(c.format), c.id) << c.format.bitCount;
}

// Setting 24 bits changes gfx_Bpp and gfx_BytesPerPel but keeps the 5-6-5 layout. The input's
// lowest byte is red: 0xFF keeps its top 5 bits, 0x1F, shifted by 11 to 0xF800. Green 0xFF keeps 6
// bits, 0x3F << 5 = 0x07E0, and blue lands on 0x001F.
TEST(DisplayFormatTest, ColoursInTheNative565Layout) {
  gfx_InitPixelFormat(24);  // leaves the 5-6-5 layout
  EXPECT_EQ(gfx_RgbToNative(0x000000FF), 0xF800);
  EXPECT_EQ(gfx_RgbToNative(0x00FF0000), 0x001F);
  EXPECT_EQ(gfx_RgbToNative(0x00FFFFFF), 0xFFFF);
  EXPECT_EQ(gfx_RgbToNative(0x0000FF00), 0x07E0);
  EXPECT_EQ(gfx_Bpp, 24);
  EXPECT_EQ(gfx_BytesPerPel, 3);
}

// The table is pushed onto the chain that sup_LookupMessage searches, after sup_InitErrors. A
// failed lookup gives null, turned into an empty string so the mismatch prints. The texts are
// compared exactly, so any change in the table's wording must be copied here.
TEST(DisplayFormatTest, MessageTableWordsDirectDrawResults) {
  EXPECT_EQ(gfx_DDErrCount(), 119u);
  sup_InitErrors();
  sup_PushFile(&gfx_DDErrTable);
  auto words = [](dd::Result code) {
    char text[512];
    const char* got = sup_LookupMessage(text, sizeof text, sup_TableChain(), code, 0, nullptr);
    return std::string(got ? got : "");
  };
  EXPECT_EQ(words(dd::DDERR_CURRENTLYNOTAVAIL), "Support is currently not available.");
  EXPECT_EQ(words(dd::DDERR_UNSUPPORTED), "Action not supported.");
  EXPECT_EQ(words(dd::DDERR_OUTOFVIDEOMEMORY), "DirectDraw does not have enough memory to perform the operation.");
  EXPECT_EQ(words(dd::DDERR_OUTOFMEMORY), words(dd::DDERR_OUTOFVIDEOMEMORY));
  EXPECT_EQ(words(dd::Code(0x88760180)), "Can only have ony color key active at one time for overlays");
  EXPECT_EQ(words(dd::DDERR_SURFACELOST),
            "Access to this surface is being refused because the surface is gone. The DIRECTDRAWSURFACE object "
            "representing this surface should have Restore called on it.");
  EXPECT_EQ(words(dd::DDERR_WASSTILLDRAWING),
            "Informs DirectDraw that the previous Blt which is transfering information to or from this Surface is "
            "incomplete.");
}

// A 15-bit desktop gives the 5-5-5 layout: red 0x7C00 at shift 10, green 0x03E0 at shift 5, and a
// loss of 8 - 5 = 3 bits per channel. The display still runs 16 bits per pixel in 2 bytes. A
// 32-bit desktop gives 4 bytes and an X8R8G8B8 back buffer while the green mask reads 0x07E0.
TEST_F(DisplayTest, DesktopFormatsDecideTheNativeLayout) {
  dd::SetDesktopBits(15);
  Start();
  EXPECT_EQ(gfx_Layout.mask[0], 0x7C00);
  EXPECT_EQ(gfx_Layout.mask[1], 0x03E0);
  EXPECT_EQ(gfx_Layout.mask[2], 0x001F);
  EXPECT_EQ(gfx_Layout.shift[0], 10);
  EXPECT_EQ(gfx_Layout.shift[1], 5);
  EXPECT_EQ(gfx_Layout.shift[2], 0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(gfx_Layout.loss[c], 3);
  EXPECT_EQ(gfx_Bpp, 16);
  EXPECT_EQ(gfx_BytesPerPel, 2);
  EXPECT_EQ(gfx_Display->back->fmt.id, pel_FMT_X1R5G5B5);
  // The display is shut down here so the second Start initialises from nothing; TearDown shuts
  // down the second one.
  gfx_Shutdown();

  dd::SetDesktopBits(32);
  Start();
  EXPECT_EQ(gfx_Bpp, 32);
  EXPECT_EQ(gfx_BytesPerPel, 4);
  EXPECT_EQ(gfx_Layout.mask[1], 0x07E0);
  EXPECT_EQ(gfx_Display->back->fmt.id, pel_FMT_X8R8G8B8);
}

// The requested 24 bits are taken as they are, giving a 3-byte R8G8B8 back buffer and a
// full-screen window.
TEST_F(DisplayTest, FullScreenRequestFor24BitsTakesItWithoutReadingTheSurface) {
  Start(gfx_FLAG_FULLSCREEN, 640, 480, 24);
  EXPECT_EQ(gfx_Bpp, 24);
  EXPECT_EQ(gfx_BytesPerPel, 3);
  EXPECT_EQ(gfx_Display->back->fmt.id, pel_FMT_R8G8B8);
  EXPECT_TRUE(plat::IsWindowFullScreen(window_));
}

// The window keeps its top-left corner and grows by its frame, so the client area is exactly
// 800x600. The text colour starts white after init.
TEST_F(DisplayTest, WindowModeKeepsTheCornerAndMakesTheClientAreaExact) {
  plat::Rect before;
  plat::GetWindowRect(window_, &before);
  Start(0, 800, 600);
  plat::Rect after, client;
  plat::GetWindowRect(window_, &after);
  plat::GetClientRect(window_, &client);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(client.Width(), 800);
  EXPECT_EQ(client.Height(), 600);
  EXPECT_EQ(gfx_ScreenW, 800);
  EXPECT_EQ(gfx_Display->primary->width, 800);
  EXPECT_EQ(gfx_TextColor, 0x00FFFFFFu);
}

// A size the display cannot address is refused as an unknown mode, in a window as in full screen,
// before the window's rectangle is formed from it.
TEST_F(DisplayTest, ModesBeyondWhatTheDisplayAddressesAreReported) {
  // Flags 0 is a window and the second pass is full screen. Only the window's rectangle is
  // compared, and only in window mode. An ASSERT failure in one pass ends the whole test.
  for (std::uint32_t flags : {0u, static_cast<std::uint32_t>(gfx_FLAG_FULLSCREEN)}) {
    SCOPED_TRACE(flags);
    plat::Rect before;
    plat::GetWindowRect(window_, &before);
    ReportCatcher catcher;
    gfx_Init(window_, flags, 100000, 100000, 16);
    ASSERT_FALSE(catcher.Codes().empty());
    EXPECT_EQ(catcher.Codes()[0], dd::DDERR_INVALIDMODE);
    plat::Rect after;
    plat::GetWindowRect(window_, &after);
    if (!flags) {
      EXPECT_EQ(after, before);
    }
    gfx_Shutdown();
  }
}

// Flip without the full-screen flag gets full screen added and changes the desktop to 320 wide.
// While flipping, the back buffer does not own its surface. Going back to a window with
// gfx_SetMode restores the desktop and gives ownership back.
TEST_F(DisplayTest, FlipAloneMeansFullScreenAndLeavingRestoresTheDesktop) {
  const plat::Rect desktop = plat::DesktopRect();
  Start(gfx_FLAG_FLIP, 320, 240);
  EXPECT_EQ(gfx_Display->flags, gfx_FLAG_FLIP | gfx_FLAG_FULLSCREEN);
  EXPECT_EQ(plat::DesktopRect().Width(), 320) << "the display mode changed";
  EXPECT_EQ(gfx_Display->back->ownsSurface, 0);
  // What is drawn into the back buffer is shown after a flip.
  gfx_Display->back->FillAll(0x1234);
  gfx_Present();
  EXPECT_EQ(Pel(gfx_Display->primary, 5, 5), 0x1234u);
  gfx_SetMode(0, 320, 240, 16);
  EXPECT_EQ(plat::DesktopRect(), desktop);
  EXPECT_FALSE(plat::IsWindowFullScreen(window_));
  EXPECT_NE(gfx_Display->back->ownsSurface, 0);
}

// The pitch is in pixels, so the byte offset of (10, 20) at 2 bytes per pixel is 20 rows * pitch *
// 2 + 10 * 2. With a pitch of 640 that is 25620. A nested Lock changes nothing, and a single
// Unlock leaves data null.
TEST_F(DisplayTest, LockGivesTheRectanglesOriginAndPitchInPixels) {
  Start();
  gSurfDxdCTy* back = gfx_Display->back;
  back->Lock(nullptr, img_LOCK_READ_WRITE);
  std::uint8_t* base = back->data;
  const int pitchPixels = back->pitch;
  back->Unlock();
  const rectCTy r{10, 20, 30, 40};
  back->Lock(&r, img_LOCK_READ);
  ASSERT_NE(back->data, nullptr);
  EXPECT_EQ(back->data - base, 20 * pitchPixels * 2 + 20);
  EXPECT_EQ(back->pitch, pitchPixels);
  const rectCTy other{0, 0, 5, 5};
  back->Lock(&other, img_LOCK_READ_WRITE);
  EXPECT_EQ(back->lockRect, r) << "a second lock keeps the first one's rectangle and mode";
  EXPECT_EQ(back->lockMode, img_LOCK_READ);
  back->Unlock();
  EXPECT_EQ(back->data, nullptr);
}

// Each case injects one Blt failure. The blit path reports exactly one code and the software path
// none. A scaled copy blits only when the source rectangle equals the scaled size (32 = 16 * 2):
// the whole does, the 8x8 part does not. Keyed scaled blends and adds are drawn in software.
TEST_F(DisplayTest, SurfaceToSurfaceDrawingPicksTheBlitOrTheSoftwarePath) {
  Start();
  struct Case {
    const char* what;
    int op;
    int scaled;
    float scale;
    bool keyed;
    bool wholeScaled;  // the source rectangle equals the scaled size
    bool blit;
  };
  const Case cases[] = {
      {"copy", img_OP_COPY, 0, 1.0f, false, false, true},
      {"keyed blend", img_OP_BLEND, 0, 1.0f, true, false, true},
      {"scaled blend with key", img_OP_BLEND_SCALED, 1, 2.0f, true, true, false},
      {"scaled copy of the whole", img_OP_COPY, 1, 2.0f, false, true, true},
      {"scaled copy of a part", img_OP_COPY, 1, 2.0f, false, false, false},
      {"add", img_OP_ADD, 0, 1.0f, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gSurfDxdCTy* src = NewOffscreen(16, 16);
    gSurfDxdCTy* dst = NewOffscreen(64, 64);
    if (c.keyed) src->SetColorKeyPel(0);
    imgDrawPrmCTy prm;
    prm.op = c.op;
    prm.scaled = c.scaled;
    prm.scaleX = prm.scaleY = c.scale;
    const rectCTy whole{0, 0, 32, 32};
    const rectCTy part{0, 0, 8, 8};
    // A blit meets the injected failure and reports it; the software path never sees it.
    dd::headless::FailNext(dd::headless::Op::Blt, dd::DDERR_GENERIC, 1);
    ReportCatcher catcher;
    src->DrawEx(dst, 0, 0, c.wholeScaled ? &whole : &part, &prm);
    EXPECT_EQ(catcher.Codes().size(), c.blit ? 1u : 0u);
    // A count of 0 clears an injected failure the software path left unused, so it cannot reach
    // the next case.
    dd::headless::FailNext(dd::headless::Op::Blt, dd::DDERR_GENERIC, 0);
  }
}

// The source's second pixel holds the key colour, so the destination's 0x7777 shows through there.
// Its neighbours take the source's 0x0001.
TEST_F(DisplayTest, KeyedBlitSkipsKeyPixels) {
  Start();
  gSurfDxdCTy* src = NewOffscreen(4, 1);
  gSurfDxdCTy* dst = NewOffscreen(4, 1);
  dst->FillAll(0x7777);
  src->FillAll(0x0001);
  const rectCTy second{1, 0, 1, 1};
  src->Fill(0xF81F, &second);
  src->SetColorKeyPel(0xF81F);
  imgDrawPrmCTy prm;
  prm.op = img_OP_BLEND;
  src->DrawEx(dst, 0, 0, nullptr, &prm);
  EXPECT_EQ(Pel(dst, 0, 0), 0x0001u);
  EXPECT_EQ(Pel(dst, 1, 0), 0x7777u);
  EXPECT_EQ(Pel(dst, 2, 0), 0x0001u);
}

// The 8x8 source scaled by 2 covers 16x16 pixels, which the source rectangle matches. So (15, 15)
// is drawn green, (20, 20) keeps 0, and the missing stretch support causes no report.
TEST_F(DisplayTest, StretchWithoutHardwareFallsBackToSoftwareWithoutAReport) {
  Start();
  dd::headless::SetStretchSupported(false);
  gSurfDxdCTy* src = NewOffscreen(8, 8);
  gSurfDxdCTy* dst = NewOffscreen(32, 32);
  src->FillAll(0x07E0);
  dst->FillAll(0);
  imgDrawPrmCTy prm;
  prm.op = img_OP_BLEND_SCALED;
  prm.scaled = 1;
  prm.scaleX = prm.scaleY = 2.0f;
  const rectCTy whole{0, 0, 16, 16};
  ReportCatcher catcher;
  src->DrawEx(dst, 0, 0, &whole, &prm);
  EXPECT_TRUE(catcher.Codes().empty());
  EXPECT_EQ(Pel(dst, 15, 15), 0x07E0u) << "drawn, scaled, by the software blitters";
  EXPECT_EQ(Pel(dst, 20, 20), 0u);
}

// Restoring a surface that is not lost returns 1 and keeps its data pointer. After a loss, the
// lock is taken again with the same rectangle and mode.
TEST_F(DisplayTest, RestoreKeepsOrRetakesTheLock) {
  Start();
  gSurfDxdCTy* s = NewOffscreen(32, 32);
  const rectCTy r{4, 4, 8, 8};
  s->Lock(&r, img_LOCK_READ);
  std::uint8_t* held = s->data;
  EXPECT_EQ(s->Restore(), 1);
  EXPECT_EQ(s->data, held) << "a surface that is not lost keeps its lock";
  dd::headless::LoseAllSurfaces();
  EXPECT_EQ(s->Restore(), 1);
  ASSERT_NE(s->data, nullptr) << "the lock is taken again";
  EXPECT_EQ(s->lockRect, r);
  EXPECT_EQ(s->lockMode, img_LOCK_READ);
  s->Unlock();
}

// A restore failing for lack of video memory gives 0 and keeps the same surface object, without a
// report.
TEST_F(DisplayTest, LostPrimaryWithoutVideoMemoryIsNotRecreated) {
  Start();
  gSurfDxdCTy* primary = gfx_Display->primary;
  dd::Surface* before = primary->surface;
  dd::headless::LoseAllSurfaces();
  dd::headless::FailNext(dd::headless::Op::Restore, dd::DDERR_OUTOFVIDEOMEMORY, 1);
  ReportCatcher catcher;
  EXPECT_EQ(primary->Restore(), 0);
  EXPECT_EQ(primary->surface, before);
  EXPECT_TRUE(catcher.Codes().empty());
}

// A mode change to 32 bits remakes the offscreen surface in X8R8G8B8, so a 24-bit colour reads
// back whole.
TEST_F(DisplayTest, SurfaceOfAnotherModeIsRecreated) {
  Start();
  gSurfDxdCTy* s = NewOffscreen(16, 16);
  gfx_SetMode(gfx_FLAG_FULLSCREEN, 640, 480, 32);  // surfaces of the 16-bit mode are lost
  EXPECT_EQ(s->Restore(), 1);
  EXPECT_EQ(s->fmt.id, pel_FMT_X8R8G8B8) << "made again in the new mode's format";
  s->FillAll(0x00123456);
  EXPECT_EQ(Pel(s, 3, 3), 0x00123456u);
}

// Clone gives null and exactly one report, DDERR_CURRENTLYNOTAVAIL.
TEST_F(DisplayTest, CloneIsNotSupported) {
  Start();
  ReportCatcher catcher;
  EXPECT_EQ(gfx_Display->back->Clone(), nullptr);
  EXPECT_EQ(catcher.Codes(), std::vector<int>{dd::DDERR_CURRENTLYNOTAVAIL});
}

// A count of 100000 stands for a failure that never ends. Five busy answers or one loss are
// retried until the lock succeeds without a report. Endless ones leave the surface unlocked with
// exactly one report of the injected code. Each case clears its injection with a count of 0.
TEST_F(DisplayTest, RetryLoopsEndAndReport) {
  Start();
  gSurfDxdCTy* back = gfx_Display->back;
  struct Case {
    const char* what;
    dd::Result code;
    int count;
    bool locked;
    std::size_t reports;
  };
  const Case cases[] = {
      {"busy for ever", dd::DDERR_WASSTILLDRAWING, 100000, false, 1},
      {"busy a while", dd::DDERR_WASSTILLDRAWING, 5, true, 0},
      {"lost once", dd::DDERR_SURFACELOST, 1, true, 0},
      {"lost for ever", dd::DDERR_SURFACELOST, 100000, false, 1},
      {"failing", dd::DDERR_GENERIC, 100000, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportCatcher catcher;
    dd::headless::FailNext(dd::headless::Op::Lock, c.code, c.count);
    back->Lock(nullptr, img_LOCK_READ);
    EXPECT_EQ(back->data != nullptr, c.locked);
    EXPECT_EQ(catcher.Codes().size(), c.reports);
    if (c.reports) {
      EXPECT_EQ(catcher.Codes()[0], c.code);
    }
    back->Unlock();
    dd::headless::FailNext(dd::headless::Op::Lock, c.code, 0);
  }
}

// The scripted IGNORE answer to the first box ends the retrying, so 1000 injected Flip failures
// show one box. Clearing the boxes at the end leaves none for later tests.
TEST_F(DisplayTest, AnsweredReportEndsTheLoop) {
  Start();
  sup_InitErrors();
  plat::headless::ClearBoxes();
  plat::headless::ScriptBoxAnswer(plat::IDIGNORE);
  dd::headless::FailNext(dd::headless::Op::Flip, dd::DDERR_GENERIC, 1000);
  gfx_Display->primary->Flip();  // not flippable in a window, and failing: one box, then it stops
  EXPECT_EQ(plat::headless::Boxes().size(), 1u);
  plat::headless::ClearBoxes();
}

// A 127-character line is drawn out to x = 625. At 128 characters not even the first glyph
// appears, so (5, 108) keeps the fill.
TEST_F(DisplayTest, TextIsDrawnUpTo127Characters) {
  Start();
  gSurfDxdCTy* back = gfx_Display->back;
  back->FillAll(0x1111);
  gfx_TextOut(0, 0, "-");
  // The minus glyph: its bar is the fourth glyph row, doubled, two pixels into the cell.
  EXPECT_EQ(Pel(back, 5, 8), 0xFFFFu);
  EXPECT_EQ(Pel(back, 5, 2), 0u) << "opaque black background";
  EXPECT_EQ(Pel(back, 5, 30), 0x1111u);

  back->FillAll(0x1111);
  const std::string fits(127, '-');
  gfx_TextOut(0, 100, "%s", fits.c_str());
  EXPECT_EQ(Pel(back, 1 + 12 * 52, 108), 0xFFFFu);
  back->FillAll(0x1111);
  const std::string tooLong(128, '-');
  gfx_TextOut(0, 100, "%s", tooLong.c_str());
  EXPECT_EQ(Pel(back, 5, 108), 0x1111u) << "a text that does not fit draws nothing";
}

// The text stays empty for the first eleven calls; each step of 20000 advances the clock 20 ms.
// The twelfth call gives 11 frames over 220 ms, 11 / 0.22 = 50.0, plus the video memory in use as
// the caps report it.
TEST_F(DisplayTest, FrameRateFiguresEveryElevenFrames) {
  Start();
  for (int frame = 0; frame < 11; ++frame) {
    gfx_DrawFps(10, 10);
    EXPECT_STREQ(gfx_FpsText(), "") << frame;
    plat::headless::AdvanceClock(20000);
  }
  gfx_DrawFps(10, 10);  // eleven frames took 220 ms
  dd::Caps caps;
  gfx_DirectDraw->GetCaps(&caps);
  const std::string expected = "  22    50.0  V_M = " + std::to_string(caps.vidMemTotal - caps.vidMemFree);
  EXPECT_EQ(gfx_FpsText(), expected);
  EXPECT_GT(caps.vidMemTotal - caps.vidMemFree, 0u);
}

// The video memory holds the 640 * 480 * 2 = 614400-byte primary plus 100 bytes. So the back
// surface is made in system memory, without a report.
TEST_F(DisplayTest, BackSurfaceFallsBackToSystemMemoryWithoutAWord) {
  dd::headless::SetVideoMemory(640 * 480 * 2 + 100);  // room for the primary only
  ReportCatcher catcher;
  Start(gfx_FLAG_VIDMEM);
  ASSERT_NE(gfx_Display->back->surface, nullptr);
  dd::SurfaceDesc desc;
  gfx_Display->back->surface->GetSurfaceDesc(&desc);
  EXPECT_TRUE(desc.caps & dd::DDSCAPS_SYSTEMMEMORY);
  EXPECT_TRUE(catcher.Codes().empty());
}

// The corner fill covers (600, 440) through (639, 479), so the primary's last pixel shows that the
// whole back surface was copied.
TEST_F(DisplayTest, PresentCopiesTheBackSurfaceToTheClientArea) {
  Start();
  gfx_Display->back->FillAll(0x4321);
  const rectCTy corner{600, 440, 40, 40};
  gfx_Display->back->Fill(0x00FF, &corner);
  gfx_Present();
  EXPECT_EQ(Pel(gfx_Display->primary, 0, 0), 0x4321u);
  EXPECT_EQ(Pel(gfx_Display->primary, 639, 479), 0x00FFu);
}

// The 24-bit source stores blue, green, red bytes. Drawing it at (7, 9) converts full red to
// 0xF800 and full blue to 0x001F in the back buffer's 5-6-5 layout.
TEST_F(DisplayTest, SoftwareDrawingReachesTheBackSurface) {
  Start();
  imgRowCTy img;
  pelFmtCTy format(pel_FMT_R8G8B8, nullptr);
  img.SetSize(2, 1, &format);
  img.Lock(nullptr, img_LOCK_READ_WRITE);
  const std::uint8_t pixels[6] = {0, 0, 255, 255, 0, 0};  // red, blue (bytes blue, green, red)
  std::memcpy(img.data, pixels, sizeof pixels);
  img.Unlock();
  img.Draw(gfx_Display->back, 7, 9, nullptr);
  EXPECT_EQ(Pel(gfx_Display->back, 7, 9), 0xF800u);
  EXPECT_EQ(Pel(gfx_Display->back, 8, 9), 0x001Fu);
}

}  // namespace
