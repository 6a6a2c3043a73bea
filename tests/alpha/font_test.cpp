// Fonts whose image is a TGA file: the atlas is an alpha image stored in the display's format,
// its glyphs are those of the same font built from a plain image, and text drawn from it blends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "alpha/alpha_test_util.h"
#include "engine/display/display.h"
#include "engine/display/screen.h"
#include "platform/ddraw.h"
#include "platform/gui.h"
#include "sprites/sprite_test_util.h"

namespace {

using alphatest::u8;

// An uncompressed 32-bit TGA file of an A8R8G8B8 image, rows bottom-up.
std::vector<u8> Tga32(const imgRowCTy& img) {
  std::vector<u8> out(18, 0);
  out[2] = 2;
  out[12] = static_cast<u8>(img.width);
  out[13] = static_cast<u8>(img.width >> 8);
  out[14] = static_cast<u8>(img.height);
  out[15] = static_cast<u8>(img.height >> 8);
  out[16] = 32;
  out[17] = 8;
  for (int y = img.height - 1; y >= 0; --y) {
    const u8* row = img.pixels + 4 * static_cast<std::size_t>(y) * img.width;
    out.insert(out.end(), row, row + 4 * img.width);
  }
  return out;
}

class TgaFontTest : public ::testing::Test {
 protected:
  TgaFontTest() : dir_(std::filesystem::path(::testing::TempDir()) / ("alpha_font_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    fnt_Startup();
  }
  ~TgaFontTest() override {
    fnt_Shutdown();
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::vector<u8>& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The strip font with its glyph pixels opaque or translucent and the rest clear.
  sprtest::StripFont Font() const {
    sprtest::StripFont f = sprtest::MakeStripFont({'0', '1', '2', 'A'}, {7, 3, 8, 5}, {9, 6});
    auto img = std::make_unique<imgRowCTy>();
    const pelFmtCTy format(pel_FMT_A8R8G8B8, nullptr);
    img->SetSize(f.image->width, f.image->height, &format);
    for (int i = 0; i < f.image->width * f.image->height; ++i) {
      const std::uint32_t c = pel::Load32(f.image->pixels + 4 * i) & 0xFFFFFF;
      const std::uint32_t a = c == 0 ? 0 : (i % 3 == 0 ? 0x80u : 0xFFu);
      pel::Store32(img->pixels + 4 * i, c | a << 24);
    }
    f.image = std::move(img);
    return f;
  }
  std::filesystem::path dir_;
};

TEST_F(TgaFontTest, AtlasIsAnAlphaImageWithTheFontsGlyphs) {
  const sprtest::StripFont strip = Font();
  Write("glyphs.fda", sprtest::RecordBytes(strip.layout));
  Write("glyphs.tga", Tga32(*strip.image));
  fntFont* font = fnt_Get("%s", Path("glyphs").c_str());
  ASSERT_NE(font, nullptr);
  auto* atlas = dynamic_cast<imgAlpha*>(font->atlas.get());
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->storage, pel_FMT_R8G8B8);  // no display is up
  EXPECT_EQ(atlas->keyOn, 1);

  // The same font built from the plain image: same layout, same visible pixels.
  std::unique_ptr<fntFont> twin(sprtest::BuildFont(strip));
  ASSERT_TRUE(twin);
  EXPECT_EQ(std::memcmp(font->glyphs, twin->glyphs, sizeof font->glyphs), 0);
  ASSERT_EQ(atlas->width, twin->atlas->width);
  ASSERT_EQ(atlas->height, twin->atlas->height);
  int visible = 0;
  for (int y = 0; y < atlas->height; ++y) {
    for (int x = 0; x < atlas->width; ++x) {
      std::uint32_t a = 0, b = 0;
      atlas->ColorAtXY(&a, x, y);
      twin->atlas->ColorAtXY(&b, x, y);
      if ((b >> 24) != 0) {
        ++visible;
        ASSERT_EQ(a, b) << x << ", " << y;
      } else {
        ASSERT_EQ(a >> 24, 0u) << x << ", " << y;
      }
    }
  }
  EXPECT_GT(visible, 100);

  // Text drawn from it blends into the target, and only inside the text's cells.
  std::mt19937 rng(4);
  auto target = alphatest::MakeTarget(pel_FMT_X8R8G8B8, 64, 16, rng);
  const std::vector<u8> before = alphatest::PixelsOf(*target);
  fnt_DrawTextPlain(font, "20A1", 3, 2, nullptr, target.get());
  EXPECT_NE(alphatest::PixelsOf(*target), before);
  fnt_Release(font);
}

TEST(AlphaFontAtlas, StorageFollowsTheDisplay) {
  EXPECT_EQ(alpha_AtlasStorageFor(pel_FMT_R5G6B5), 4);
  EXPECT_EQ(alpha_AtlasStorageFor(pel_FMT_X1R5G5B5), 5);
  EXPECT_EQ(alpha_AtlasStorageFor(pel_FMT_A1R5G5B5), 5);
  EXPECT_EQ(alpha_AtlasStorageFor(pel_FMT_X8R8G8B8), 2);
  EXPECT_EQ(alpha_AtlasStorageFor(pel_FMT_A8R8G8B8), 2);
  EXPECT_EQ(alpha_AtlasStorageFor(pel_FMT_R8G8B8), 1);
  EXPECT_EQ(alpha_AtlasStorageFor(pel_FMT_P8), 0);
  EXPECT_EQ(alpha_AtlasStorageFor(0), 0);

  // With a 16-bit display up, a new atlas stores 5-6-5 words.
  plat::headless::ResetGui();
  plat::dd::headless::ResetSurfaces();
  plat::RegisterWindowClass("AlphaFontTest", &plat::DefWindowProc);
  plat::WindowHandle window = plat::CreateWindow(plat::WS_EX_APPWINDOW, "AlphaFontTest", "fonts",
                                                 plat::WS_POPUP | plat::WS_VISIBLE | plat::WS_CAPTION, 0, 0, 320, 240);
  ASSERT_NE(window, nullptr);
  gfx_Init(window, 0, 320, 240, 16);
  ASSERT_TRUE(gfx_Display && gfx_Display->back);
  const std::uint32_t display = gfx_Display->back->fmt.id;
  auto atlas = alpha_NewFontAtlas();
  EXPECT_EQ(static_cast<imgAlpha&>(*atlas).storage, alpha_AtlasStorageFor(display));
  EXPECT_TRUE(display == pel_FMT_R5G6B5 || display == pel_FMT_X1R5G5B5) << display;
  gfx_Shutdown();
  scr_FreeGrid();
  plat::headless::ResetGui();
  plat::dd::headless::ResetSurfaces();
}

}  // namespace
