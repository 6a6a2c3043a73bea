// Fonts from files: the loader's reports for files that are missing or wrong, a fixture font
// written by the test (its ".fda" glyph table and its image as a BMP file), the order in which the
// image files are looked for, and the cache's reference counts by name without regard to case.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/special_files.h"
#include "sprites/sprite_test_util.h"

namespace {

using namespace sprtest;

// A 24-bit BMP file of an X8R8G8B8 image: rows bottom-up, each padded to 4 bytes.
std::vector<std::uint8_t> Bmp24(const imgRowCTy& img) {
  const int w = img.width, h = img.height, row = (w * 3 + 3) & ~3;
  std::vector<std::uint8_t> out(54 + static_cast<std::size_t>(row) * h, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<std::uint32_t>(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  out[26] = 1;
  out[28] = 24;
  put32(34, static_cast<std::uint32_t>(row * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = Pixel32(img, x, y);
      std::uint8_t* p = &out[54 + static_cast<std::size_t>(h - 1 - y) * row + 3 * static_cast<std::size_t>(x)];
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v >> 16);
    }
  }
  return out;
}

class FontFileFixture : public ::testing::Test {
 protected:
  FontFileFixture()
      : dir_(std::filesystem::path(::testing::TempDir()) / ("font_files_" + std::to_string(::getpid()))),
        strip_(MakeStripFont({'0', '1', '2'}, {7, 3, 8})) {
    std::filesystem::create_directories(dir_);
    fnt_Startup();
  }
  ~FontFileFixture() override {
    fnt_Shutdown();
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The fixture font as "<name>.fda" and "<name><imageExt>".
  void WriteFont(const std::string& name, const std::string& imageExt) const {
    Write(name + ".fda", RecordBytes(strip_.layout));
    Write(name + imageExt, Bmp24(*strip_.image));
  }
  // Skips the test while images cannot be read from BMP files yet.
  void SkipWithoutBmp() {
    WriteFont("probe", ".bmp");
    ReportCatcher catcher;
    plat::headless::ScriptBoxAnswer(plat::IDIGNORE);
    fntFont* font = fnt_Get("%s", Path("probe").c_str());
    plat::headless::ClearBoxes();
    if (!font && !catcher.reports.empty() && catcher.reports[0].code == sup_ERR_NOT_IMPLEMENTED) {
      GTEST_SKIP() << "BMP files cannot be read yet";
    }
    ASSERT_NE(font, nullptr);
    fnt_Release(font);
  }

  std::filesystem::path dir_;
  StripFont strip_;
};

TEST_F(FontFileFixture, FixtureFontLoadsLikeTheSameFontBuiltInMemory) {
  SkipWithoutBmp();
  if (IsSkipped()) return;
  WriteFont("digits", ".bmp");
  fntFont* font = fnt_Get("%s/%s", dir_.string().c_str(), "digits");
  ASSERT_NE(font, nullptr);
  std::unique_ptr<fntFont> twin(BuildFont(strip_));
  ASSERT_TRUE(twin);
  EXPECT_EQ(std::memcmp(font->record, twin->record, fnt_RECORD_BYTES), 0);
  EXPECT_EQ(std::memcmp(font->glyphs, twin->glyphs, sizeof font->glyphs), 0);
  EXPECT_EQ(font->atlas->width, twin->atlas->width);
  EXPECT_EQ(font->atlas->height, twin->atlas->height);
  // The BMP image is 24-bit: its colours are the fixture's.
  for (int y = 0; y < font->atlas->height; ++y) {
    for (int x = 0; x < font->atlas->width; ++x) {
      std::uint32_t a = 0, b = 0;
      font->atlas->ColorAtXY(&a, x, y);
      twin->atlas->ColorAtXY(&b, x, y);
      ASSERT_EQ(a & 0x00FFFFFF, b & 0x00FFFFFF) << x << ", " << y;
    }
  }
  EXPECT_EQ(font->atlas->keyOn, 1);
  EXPECT_EQ(fnt_TextWidth(font, "012"), fnt_TextWidth(twin.get(), "012"));
  fnt_Release(font);
}

TEST_F(FontFileFixture, ImageFilesAreLookedForAsFntThenBmpThenTga) {
  SkipWithoutBmp();
  if (IsSkipped()) return;
  // ".fnt" wins over ".bmp" (whose picture is all black) and ".tga" is not looked at.
  WriteFont("order", ".fnt");
  auto black = MakeImage(pel_FMT_X8R8G8B8, strip_.image->width, strip_.image->height, 0);
  Write("order.bmp", Bmp24(*black));
  Write("order.tga", {1, 2, 3});
  fntFont* font = fnt_Get("%s", Path("order").c_str());
  ASSERT_NE(font, nullptr);
  std::uint32_t colour = 0;
  font->atlas->ColorAtXY(&colour, 1, 1);
  EXPECT_EQ(colour & 0x00FFFFFF, StripColour(3, 1));
  fnt_Release(font);
  // Without ".fnt" the ".bmp" is taken.
  WriteFont("second", ".bmp");
  Write("second.tga", {1, 2, 3});
  font = fnt_Get("%s", Path("second").c_str());
  ASSERT_NE(font, nullptr);
  fnt_Release(font);
}

TEST_F(FontFileFixture, CacheCountsReferencesByNameWithoutRegardToCase) {
  SkipWithoutBmp();
  if (IsSkipped()) return;
  WriteFont("digits", ".bmp");
  fntFont* a = fnt_Get("%s/%s", dir_.string().c_str(), "digits");
  ASSERT_NE(a, nullptr);
  fntFont* b = fnt_Get("%s/%s", dir_.string().c_str(), "DIGITS");  // the cached one, whatever the case
  EXPECT_EQ(a, b);
  EXPECT_EQ(fnt_RefCount(a), 2);
  fnt_Release(a);
  EXPECT_EQ(fnt_RefCount(a), 1);
  fnt_Release(b);
  EXPECT_EQ(fnt_RefCount(a), 0);
  // Destroyed: with its files gone the next request fails instead of finding it cached.
  std::filesystem::remove(Path("digits.fda"));
  Reports reports;
  EXPECT_EQ(fnt_Get("%s/%s", dir_.string().c_str(), "digits"), nullptr);
  EXPECT_EQ(reports.Texts().size(), 1u);
}

TEST_F(FontFileFixture, TextSpritesShareCachedFontsAndReleaseThem) {
  SkipWithoutBmp();
  if (IsSkipped()) return;
  WriteFont("shared", ".bmp");
  fntFont* font = nullptr;
  {
    sprDfStrCTy one, two;
    EXPECT_EQ(one.AddFont(Path("shared").c_str()), 0);
    EXPECT_EQ(two.AddFont(Path("SHARED").c_str()), 0);
    font = one.fonts[0];
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(two.fonts[0], font);
    EXPECT_EQ(fnt_RefCount(font), 2);
    one.Printf("%d", 120);
    EXPECT_EQ(one.textW, fnt_TextWidth(font, "120") + font->spacing);
  }
  EXPECT_EQ(fnt_RefCount(font), 0);
}

TEST_F(FontFileFixture, ShutdownDestroysFontsWhateverTheirCount) {
  SkipWithoutBmp();
  if (IsSkipped()) return;
  WriteFont("kept", ".bmp");
  fntFont* font = fnt_Get("%s", Path("kept").c_str());
  ASSERT_NE(font, nullptr);
  fnt_Get("%s", Path("kept").c_str());
  fnt_Shutdown();
  EXPECT_EQ(fnt_RefCount(font), 0);
  fnt_Release(font);  // the cache is gone: nothing happens
  fnt_Startup();
}

TEST_F(FontFileFixture, MissingWrongAndImagelessFontsAreReportedAndNotCached) {
  FontLayout wrong = strip_.layout;
  wrong.magic = 0x01746E67;
  Write("wrong.fda", RecordBytes(wrong));
  auto shortBytes = RecordBytes(strip_.layout);
  shortBytes.resize(100);
  Write("short.fda", shortBytes);
  Write("alone.fda", RecordBytes(strip_.layout));
  Write("tga.fda", RecordBytes(strip_.layout));
  Write("tga.tga", {0, 0, 2});

  Reports reports;
  EXPECT_EQ(fnt_Get("%s", Path("none").c_str()), nullptr);
  EXPECT_EQ(fnt_Get("%s/%s", dir_.string().c_str(), "wrong"), nullptr);
  EXPECT_EQ(fnt_Get("%s", Path("short").c_str()), nullptr);
  EXPECT_EQ(fnt_Get("%s", Path("alone").c_str()), nullptr);
  EXPECT_EQ(fnt_Get("%s", Path("tga").c_str()), nullptr);
  EXPECT_EQ(fnt_Get(nullptr), nullptr);
  EXPECT_EQ(fnt_Get("%s", Path("none").c_str()), nullptr);  // tried again: not cached
  const std::vector<std::string> want = {
      "Font's file not found : " + Path("none") + ".fda",
      "Wrong font's version : " + Path("wrong"),
      "Font's file is too short : " + Path("short") + ".fda",
      "Font's image not found : " + Path("alone"),
      "Font's TGA image is not available yet : " + Path("tga") + ".tga",
      "Font's file not found : " + Path("none") + ".fda",
  };
  EXPECT_EQ(reports.Texts(), want);
}

// A FIFO or a link to /dev/zero in place of a font's record or picture fails the load at once.
TEST_F(FontFileFixture, SpecialFilesInPlaceOfAFontAreRefusedAtOnce) {
  testing_special::HangGuard guard;
  for (const auto& special : testing_special::kSpecialCases) {
    SCOPED_TRACE(special.label);
    testing_special::MakeSpecial(Path("record.fda"), special.kind);
    Write("picture.fda", RecordBytes(strip_.layout));
    testing_special::MakeSpecial(Path("picture.bmp"), special.kind);
    Reports reports;
    EXPECT_EQ(fnt_Get("%s", Path("record").c_str()), nullptr);
    EXPECT_EQ(fnt_Get("%s", Path("picture").c_str()), nullptr);
    ASSERT_FALSE(reports.Texts().empty());
    EXPECT_EQ(reports.Texts()[0], "Font's file not found : " + Path("record") + ".fda");
  }
}

TEST_F(FontFileFixture, ReleasingAFontThatIsNotCachedLeavesItAlone) {
  std::unique_ptr<fntFont> font(BuildFont(strip_));
  fnt_Release(font.get());
  fnt_Release(nullptr);
  EXPECT_EQ(fnt_RefCount(font.get()), 0);
  EXPECT_EQ(font->atlas->width, 64);
}

}  // namespace
