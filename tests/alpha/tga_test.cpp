// TGA loading: files with alpha made by Pillow and ImageMagick (make_tga.py) decode equal to
// Pillow's straight RGBA reading wherever alpha is not 0 (transparent pixels decode to the key's
// B, G, R with alpha 0) and blend over a background exactly as numpy's model of
// (c*a + t*(255-a)) >> 8; the key and the storage format set beforehand apply; failures propagate.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "alpha/alpha_test_util.h"
#include "tavol/exception.h"
#include "tavol/istream.h"

namespace {

using namespace alphatest;

class TgaInputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(std::filesystem::path(::testing::TempDir()) / ("alpha_tga_" + std::to_string(::getpid())));
    std::filesystem::create_directories(*dir_);
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string cmd = python + " " TEST_SOURCE_DIR "/alpha/make_tga.py " + dir_->string();
    made_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }
  void SetUp() override { ASSERT_TRUE(made_) << "make_tga.py needs Pillow, numpy and ImageMagick"; }

  static std::string Path(const std::string& name) { return (*dir_ / name).string(); }
  static std::vector<u8> Bytes(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
  }

  static std::filesystem::path* dir_;
  static bool made_;
};
std::filesystem::path* TgaInputs::dir_ = nullptr;
bool TgaInputs::made_ = false;


TEST_F(TgaInputs, DecodeAndBlendAsTheReferences) {
  for (const char* name : {"pil_rgba", "pil_rgba_rle", "pil_rgba_large", "im_rgba", "im_rgba_rle", "pil_opaque"}) {
    SCOPED_TRACE(name);
    imgAlpha img;
    img.LoadTGA(Path(std::string(name) + ".tga").c_str());
    const std::vector<u8> rgba = Bytes(std::string(name) + ".rgba");
    ASSERT_EQ(rgba.size(), static_cast<std::size_t>(img.width) * img.height * 4);
    ASSERT_TRUE(img.Drawable());
    // Straight B, G, R, A; transparent pixels as the key's colour (black, the key is off).
    std::vector<u8> want(rgba.size());
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      const bool clear = rgba[i + 3] == 0;
      want[i] = clear ? 0 : rgba[i + 2];
      want[i + 1] = clear ? 0 : rgba[i + 1];
      want[i + 2] = clear ? 0 : rgba[i];
      want[i + 3] = rgba[i + 3];
    }
    EXPECT_EQ(FirstDifference(Decoded(img), want, img.width, 4), "");

    // Blended over the background: numpy's result exactly.
    auto dst = std::make_unique<imgRowCTy>();
    const pelFmtCTy f(pel_FMT_X8R8G8B8, nullptr);
    dst->SetSize(img.width, img.height, &f);
    const std::vector<u8> background = Bytes(std::string(name) + ".dst");
    std::memcpy(dst->pixels, background.data(), background.size());
    const rectCTy all{0, 0, img.width, img.height};
    img.Draw(dst.get(), 0, 0, &all);
    EXPECT_EQ(FirstDifference(PixelsOf(*dst), Bytes(std::string(name) + ".blend"), img.width, 4), "");
  }
}

TEST_F(TgaInputs, OpaqueFilesLoadAsOpaqueRunsAndTheKeyApplies) {
  imgAlpha img;
  img.LoadTGA(Path("pil_opaque.tga").c_str());
  for (const auto& run : Runs(img)) EXPECT_EQ(run.second, alpha_RUN_OPAQUE);
  EXPECT_EQ(img.alphaCount, 0);
  EXPECT_EQ(img.colorCount, img.width * img.height);

  // The key set beforehand: pixels of its colour become transparent.
  const std::vector<u8> rgba = Bytes("pil_opaque.rgba");
  const u8 key[4] = {rgba[2], rgba[1], rgba[0], 255};
  int keyed = 0;
  for (std::size_t i = 0; i < rgba.size(); i += 4) keyed += rgba[i] == key[2] && rgba[i + 1] == key[1] && rgba[i + 2] == key[0];
  imgAlpha withKey;
  withKey.SetColorKey(key);
  withKey.LoadTGA(Path("pil_opaque.tga").c_str());
  EXPECT_EQ(withKey.colorCount, img.width * img.height - keyed);
  EXPECT_EQ(Runs(withKey).front().second, alpha_RUN_TRANSPARENT);  // the top-left pixel is the key's

  // The storage format set beforehand: 5-6-5 words.
  imgAlpha packed;
  const int four = 4;
  packed.SetStorageFormat(&four);
  packed.LoadTGA(Path("pil_opaque.tga").c_str());
  ASSERT_EQ(packed.colorCount, img.width * img.height);
  EXPECT_EQ(pel::Load16(packed.colors), ((rgba[0] >> 3) << 11) | ((rgba[1] >> 2) << 5) | (rgba[2] >> 3));
}

TEST_F(TgaInputs, FilesWithoutAlphaLoadOpaque) {
  // 24-bit true colour and a palette of 30 colours (Pillow).
  for (const char* name : {"pil_rgb", "pil_p"}) {
    SCOPED_TRACE(name);
    imgAlpha img;
    img.LoadTGA(Path(std::string(name) + ".tga").c_str());
    for (const auto& run : Runs(img)) EXPECT_EQ(run.second, alpha_RUN_OPAQUE);
    const std::vector<u8> rgba = Bytes(std::string(name) + ".rgba");
    ASSERT_EQ(rgba.size(), static_cast<std::size_t>(img.width) * img.height * 4);
    std::vector<u8> want(rgba.size());
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      want[i] = rgba[i + 2];
      want[i + 1] = rgba[i + 1];
      want[i + 2] = rgba[i];
      want[i + 3] = 255;
    }
    EXPECT_EQ(FirstDifference(Decoded(img), want, img.width, 4), "");
  }
}

TEST_F(TgaInputs, FailuresPropagateAndLeaveTheImage) {
  std::mt19937 rng(9);
  auto img = MakeAlpha(MakePicture(6, 5, rng), 6, 5, {});
  const auto runs = Runs(*img);
  EXPECT_THROW(img->LoadTGA(Path("missing.tga").c_str()), tavol::io::Failure);
  EXPECT_EQ(Runs(*img), runs);
  EXPECT_EQ(img->width, 6);
  // A type the decoder does not know.
  std::vector<u8> bad = Bytes("pil_opaque.tga");
  bad[2] = 7;
  {
    std::ofstream out(Path("bad.tga"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bad.data()), static_cast<std::streamsize>(bad.size()));
  }
  try {
    img->LoadTGA(Path("bad.tga").c_str());
    ADD_FAILURE() << "no exception";
  } catch (const tavol::Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown TGA Image Type");
  }
  EXPECT_EQ(Runs(*img), runs);
}

}  // namespace
