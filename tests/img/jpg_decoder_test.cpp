// The JPEG decoder against djpeg's fast-DCT output for files from cjpeg and Pillow, and its
// failures: truncated, empty and corrupt data, stream failures, rewinding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "img/jpg_decoder.h"
#include "img_test_util.h"
#include "tavol/archive.h"
#include "tavol/exception.h"

using namespace img_test;
using tavol::g::ImageRow;
using tavol::g::JpgDecoder;
using tavol::g::PelFmt;
using tavol::g::Rect;

namespace {

class JpgFiles : public testing::TestWithParam<const char*> {};

TEST_P(JpgFiles, DecodeAsDjpegFastDct) {
  tavol_test::TempDir dir;
  const Input in = make_input(dir, GetParam(), ".jpg");
  ASSERT_FALSE(in.refused);
  JpgDecoder decoder;
  ImageRow image;
  decoder.load_file(in.path.c_str(), image);
  ASSERT_EQ(image.fmt.id, tavol::g::kFmtRgb888);
  EXPECT_EQ(image.fmt.palette, nullptr);
  ASSERT_EQ(image.width, in.width);
  ASSERT_EQ(image.height, in.height);
  EXPECT_TRUE(rows_of(image) == in.pixels);
  // Through a stream that cannot tell its length, the rows go into memory that grows with them.
  BufStream stream(to_bytes(tavol_test::read_file(in.path)));
  ImageRow grown;
  decoder.load(*stream, grown);
  ASSERT_EQ(grown.fmt.id, tavol::g::kFmtRgb888);
  ASSERT_EQ(grown.width, in.width);
  ASSERT_EQ(grown.height, in.height);
  EXPECT_TRUE(rows_of(grown) == in.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Made, JpgFiles,
    testing::Values("cjpeg_444", "cjpeg_422", "cjpeg_420", "cjpeg_progressive", "cjpeg_restart", "cjpeg_optimize",
                    "cjpeg_grey", "cjpeg_1x1", "cjpeg_17x9", "cjpeg_800x600", "pil_jpeg_444", "pil_jpeg_420",
                    "pil_jpeg_progressive", "pil_jpeg_grey"),
    [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// Files made once for the tests below: 17 x 9 at 4:2:2, and 64 x 48 at 4:4:4.
const Input& sample() {
  static tavol_test::TempDir dir;
  static const Input in = make_input(dir, "cjpeg_17x9", ".jpg");
  return in;
}
const Input& larger_sample() {
  static tavol_test::TempDir dir;
  static const Input in = make_input(dir, "cjpeg_444", ".jpg");
  return in;
}

Bytes file_bytes(const Input& in) { return to_bytes(tavol_test::read_file(in.path)); }

std::string failure_of(const Bytes& file, std::uint32_t mask) {
  MemStream stream(file, mask);
  JpgDecoder decoder;
  ImageRow image;
  try {
    decoder.load(*stream, image);
  } catch (const tavol::io::Failure& e) {
    return std::string("io: ") + e.what();
  } catch (const tavol::Exception& e) {
    return e.what();
  }
  return "";
}

TEST(JpgDecoder, PureRedHasItsValueInTheRedByte) {
  tavol_test::TempDir dir;
  const std::string ppm = dir / "red.ppm", jpg = dir / "red.jpg";
  std::string body;
  for (int i = 0; i < 64; ++i) body += std::string("\xFF\x00\x00", 3);
  tavol_test::write_file(ppm, "P6 8 8 255\n" + body);
  ASSERT_EQ(std::system(("cjpeg -quality 100 -outfile " + jpg + " " + ppm).c_str()), 0);
  JpgDecoder decoder;
  ImageRow image;
  decoder.load_file(jpg.c_str(), image);
  const std::uint32_t pixel = image.get_pixel(3, 3);
  EXPECT_GE(pixel >> 16, 0xF0u);        // red
  EXPECT_LE((pixel >> 8) & 0xFF, 0x10u);  // green
  EXPECT_LE(pixel & 0xFF, 0x10u);       // blue
}

TEST(JpgDecoder, SecondReadRewindsAndDecodesAgain) {
  const Input& in = sample();
  MemStream stream(file_bytes(in));
  JpgDecoder decoder;
  decoder.open(*stream);
  ImageRow first, second;
  first.create(in.width, in.height, PelFmt(tavol::g::kFmtRgb888));
  second.create(in.width, in.height, PelFmt(tavol::g::kFmtRgb888));
  decoder.read(first, 1);
  decoder.read(second, 1);
  EXPECT_EQ(rows_of(first), in.pixels);
  EXPECT_EQ(rows_of(second), in.pixels);
}

TEST(JpgDecoder, PictureNeedNotStartTheStream) {
  const Input& in = sample();
  Bytes file = concat(Bytes(10, 0x55), file_bytes(in));
  MemStream stream(file);
  char skipped[10];
  stream->read(skipped, 10);
  JpgDecoder decoder;
  decoder.open(*stream);
  ImageRow image;
  image.create(in.width, in.height, PelFmt(tavol::g::kFmtRgb888));
  decoder.read(image, 1);
  decoder.read(image, 1);  // rewinds to the picture, not to the stream's first byte
  EXPECT_EQ(rows_of(image), in.pixels);
}

TEST(JpgDecoder, SourceRectangleDirectIntoRectangle) {
  const Input& in = sample();  // 17 x 9
  MemStream stream(file_bytes(in));
  JpgDecoder decoder;
  decoder.open(*stream);
  ImageRow image;
  image.create(8, 6, PelFmt(tavol::g::kFmtRgb888));
  std::memset(image.pixels, 0xAB, 8 * 6 * 3);
  const Rect src{3, 2, 8, 7}, dst{1, 1, 6, 6};
  decoder.read_rect(&src, image, &dst, 1);
  Bytes want(8 * 6 * 3, 0xAB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c)
        want[((1 + y) * 8 + 1 + x) * 3 + c] = in.pixels[((2 + y) * 17 + 3 + x) * 3 + c];
  EXPECT_EQ(rows_of(image), want);
}

TEST(JpgDecoder, GreyOutputSettingGivesIndexedImage) {
  tavol_test::TempDir dir;
  const Input in = make_input(dir, "cjpeg_grey", ".jpg");
  MemStream stream(file_bytes(in));
  JpgDecoder decoder;
  decoder.outColorSpace = JCS_GRAYSCALE;
  ImageRow image;
  decoder.load(*stream, image);
  ASSERT_EQ(image.fmt.id, tavol::g::kFmtIndex8);
  ASSERT_NE(image.fmt.palette, nullptr);
  EXPECT_EQ(image.fmt.palette->entry_as(200, tavol::g::kFmtRgba8888), 0x00C8C8C8u);
  for (int i = 0; i < in.width * in.height; ++i) ASSERT_EQ(image.pixels[i], in.pixels[i * 3]) << i;
}

TEST(JpgDecoder, TruncatedDataEndsWithPrematureEnd) {
  Bytes file = file_bytes(sample());
  file.resize(file.size() * 2 / 3);
  EXPECT_EQ(failure_of(file, 0), "Premature end of JPEG file");
  // A stream that throws on a short read fails itself first.
  EXPECT_EQ(failure_of(file, tavol::io::StreamState::bad | tavol::io::StreamState::fail).rfind("io: ", 0), 0u);
}

TEST(JpgDecoder, TruncatedDataKeepsWhatWasWritten) {
  const Input& in = larger_sample();
  Bytes file = file_bytes(in);
  file.resize(file.size() * 3 / 4);
  MemStream stream(file, 0);
  JpgDecoder decoder;
  decoder.open(*stream);
  ImageRow image;
  image.create(in.width, in.height, PelFmt(tavol::g::kFmtRgb888));
  std::memset(image.pixels, 0xCD, static_cast<std::size_t>(in.width * in.height * 3));
  EXPECT_THROW(decoder.read(image, 1), tavol::Exception);
  const Bytes got = rows_of(image);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + in.width * 8 * 3, in.pixels.begin()));
  EXPECT_EQ(got.back(), 0xCD);
}

// The file with its frame header patched to claim another size.
Bytes claiming(Bytes file, unsigned width, unsigned height) {
  for (std::size_t i = 2; i + 9 <= file.size(); ++i) {
    if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
      file[i + 5] = static_cast<std::uint8_t>(height >> 8);
      file[i + 6] = static_cast<std::uint8_t>(height);
      file[i + 7] = static_cast<std::uint8_t>(width >> 8);
      file[i + 8] = static_cast<std::uint8_t>(width);
      return file;
    }
  }
  ADD_FAILURE() << "no frame header";
  return file;
}

// A small file patched to claim 26000 x 26000 pixels (1.9 GiB decoded, twice that in coefficients
// when progressive) is refused as a file that ends early, or as the stream's failure.
TEST(JpgDecoder, ClaimsTheDataCannotHoldAreRefused) {
  tavol_test::TempDir dir;
  for (const char* name : {"cjpeg_17x9", "cjpeg_progressive", "cjpeg_grey"}) {
    SCOPED_TRACE(name);
    const Bytes file = claiming(file_bytes(make_input(dir, name, ".jpg")), 26000, 26000);
    EXPECT_EQ(failure_of(file, 0), "Premature end of JPEG file");
    EXPECT_EQ(failure_of(file, tavol::io::StreamState::bad | tavol::io::StreamState::fail).rfind("io: ", 0), 0u);
  }
}

// A header alone never sizes an allocation: such a claim is refused before anything that large is
// allocated.
TEST(JpgDecoder, ClaimsTheDataCannotHoldAreRefusedBeforeAllocatingInSmallAddressSpace) {
  tavol_test::TempDir dir;
  const tavol::io::ZipFormat zipFormat;
  for (const char* name : {"cjpeg_17x9", "cjpeg_progressive", "cjpeg_grey"}) {
    SCOPED_TRACE(name);
    const Bytes file = claiming(file_bytes(make_input(dir, name, ".jpg")), 26000, 26000);
    expect_refused_in_small_address_space([&file] { load_bytes<JpgDecoder>(file); }, "Premature end of JPEG file");
    // In a zip archive (made by the zip tool), the entry's length comes from the directory.
    const std::string entry = std::string(name) + "_claim.jpg";
    tavol_test::write_file(dir / entry, std::string(file.begin(), file.end()));
    const std::string made = "cd " + dir.path() + " && zip -q DATA.zip " + entry;
    ASSERT_EQ(std::system(made.c_str()), 0) << made;
    const std::string path = dir / ("DATA/" + entry);
    expect_refused_in_small_address_space([&path] { load_path<JpgDecoder>(path); },
                                          "i/o error ('" + dir / "DATA.zip?" + entry + "')");
  }
}

// Over a std::streambuf, which cannot tell its length, a sequential picture's rows get memory only
// as they are decoded, so the short file ends the decoding first. A progressive picture's blocks
// are all held by libjpeg before the first row: that memory is libjpeg's, and its failure is the
// decoder's failure as every libjpeg error is.
TEST(JpgDecoder, StreamsThatCannotTellTheirLengthGrowTheirMemoryWithTheRowsInSmallAddressSpace) {
  tavol_test::TempDir dir;
  const struct {
    const char* name;
    const char* want;
  } cases[] = {{"cjpeg_17x9", "Corrupt JPEG data: premature end of data segment"},
               {"cjpeg_grey", "Corrupt JPEG data: premature end of data segment"},
               {"cjpeg_progressive", "Insufficient memory (case 4)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = claiming(file_bytes(make_input(dir, c.name, ".jpg")), 26000, 26000);
    expect_refused_in_small_address_space([&file] { load_bytes<JpgDecoder, BufStream>(file); }, c.want);
  }
}

// A picture whose data is really long enough, but whose pixels cannot be had, is the decoder's
// failure, never std::bad_alloc: 8 MB after a header of 26000 x 26000 pass for its coded blocks.
TEST(JpgDecoder, MemoryThatCannotBeHadIsTheDecodersFailureInSmallAddressSpace) {
  tavol_test::TempDir dir;
  const Bytes file = concat(claiming(file_bytes(make_input(dir, "cjpeg_17x9", ".jpg")), 26000, 26000),
                            Bytes(std::size_t{8} << 20, 0));
  expect_refused_in_small_address_space([&file] { load_bytes<JpgDecoder>(file); }, "Not enough memory for the picture");
}

// The least data a picture can have: cjpeg's coding of one uniform colour over 8000 x 8000
// pixels, baseline with optimised tables (two one-bit codes a block) and progressive.
TEST(JpgDecoder, UniformPicturesOfTheLeastDataStillLoad) {
  tavol_test::TempDir dir;
  const std::string picture = "{ printf 'P6 8000 8000 255\\n'; head -c 192000000 /dev/zero | tr '\\0' '\\200'; }";
  for (const char* options : {"-optimize", "-progressive", "-grayscale -optimize"}) {
    SCOPED_TRACE(options);
    const std::string jpg = dir / "uniform.jpg";
    const std::string line = picture + " | cjpeg " + options + " -outfile " + jpg;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    JpgDecoder decoder;
    ImageRow image;
    decoder.load_file(jpg.c_str(), image);
    ASSERT_EQ(image.width, 8000);
    ASSERT_EQ(image.height, 8000);
    const Bytes rows = rows_of(image);
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](std::uint8_t v) { return v == 0x80; }));
  }
}

TEST(JpgDecoder, EmptyAndCorruptInput) {
  EXPECT_EQ(failure_of({}, 0), "Empty input file");
  EXPECT_EQ(failure_of({0x12, 0x34, 0x56}, 0), "Not a JPEG file: starts with 0x12 0x34");
  Bytes file = file_bytes(sample());
  file.resize(30);  // inside the header
  EXPECT_EQ(failure_of(file, 0), "Premature end of JPEG file");
}

TEST(JpgDecoder, DecoderRecoversAfterAFailure) {
  const Input& in = sample();
  Bytes good = file_bytes(in);
  Bytes bad = good;
  bad.resize(40);
  JpgDecoder decoder;
  {
    MemStream stream(bad, 0);
    ImageRow image;
    EXPECT_THROW(decoder.load(*stream, image), tavol::Exception);
  }
  MemStream stream(good);
  ImageRow image;
  decoder.load(*stream, image);
  EXPECT_EQ(rows_of(image), in.pixels);
}

TEST(JpgDecoder, MissingFileThrowsBeforeDecoding) {
  JpgDecoder decoder;
  ImageRow image;
  EXPECT_THROW(decoder.load_file("/nonexistent/folder/picture.jpg", image), tavol::io::Failure);
  EXPECT_FALSE(decoder.opened);
  EXPECT_EQ(image.pixels, nullptr);
}

}  // namespace
