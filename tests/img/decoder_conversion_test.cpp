// The decoders' converting path: a TGA or JPEG file read into a destination of another pixel
// format and/or size, with each scale mode, into a rectangle of a larger image. The picture
// itself is checked against Pillow and djpeg by the decoders' own tests; here the expected result
// is that picture scaled (the scaler, checked against numpy and its model) and converted by the
// pixel model, and nothing outside the rectangle may change.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "img/jpg_decoder.h"
#include "img/tga_decoder.h"
#include "img_test_util.h"
#include "pel_model.h"

using namespace img_test;
namespace g = tavol::g;

namespace {

struct File {
  const char* name;
  const char* extension;
  bool jpeg;
};

const File kFiles[] = {{"pil_rgb_rle", ".tga", false}, {"pil_rgba", ".tga", false}, {"pil_p", ".tga", false},
                       {"raw_16", ".tga", false},      {"cjpeg_444", ".jpg", true},  {"cjpeg_grey", ".jpg", true}};

// Each file made once for all the destinations.
const Input& input_of(int index) {
  static tavol_test::TempDir dir;
  static std::map<int, Input> made;
  auto it = made.find(index);
  if (it == made.end()) it = made.emplace(index, make_input(dir, kFiles[index].name, kFiles[index].extension)).first;
  return it->second;
}

std::unique_ptr<g::ImageDecoderI> decoder_for(const File& f) {
  if (f.jpeg) return std::make_unique<g::JpgDecoder>();
  return std::make_unique<g::TgaDecoder>();
}

std::uint32_t value_at(const g::ImageRow& image, int x, int y) {
  std::uint32_t v = 0;
  const int bytes = g::pixel_bytes[image.fmt.id];
  std::memcpy(&v, image.pixels + static_cast<std::ptrdiff_t>(y) * image.pitch + x * bytes, static_cast<std::size_t>(bytes));
  return v;
}

class DecoderConversion : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(DecoderConversion, ScalesThenConvertsIntoTheRectangle) {
  const auto [fileIndex, targetId] = GetParam();
  const File& file = kFiles[fileIndex];
  const Input& in = input_of(fileIndex);
  ASSERT_FALSE(in.refused);
  const Bytes bytes = to_bytes(tavol_test::read_file(in.path));
  g::ImageRow native;
  {
    MemStream stream(bytes);
    decoder_for(file)->load(*stream, native);
  }
  ASSERT_EQ(rows_of(native), in.pixels);
  const int sizes[][2] = {{in.width, in.height}, {in.width / 2, in.height / 2}, {in.width + 7, in.height / 3 + 1}};
  for (const auto& size : sizes) {
    for (int mode = 0; mode <= 4; ++mode) {
      if (size[0] == in.width && size[1] == in.height && mode > 0) break;
      SCOPED_TRACE(std::string(file.name) + " into format " + std::to_string(targetId) + " " + std::to_string(size[0]) +
                   "x" + std::to_string(size[1]) + " mode " + std::to_string(mode));
      // The expected picture at the destination size, in the decoded format.
      g::ImageRow scaled;
      scaled.scale_from(native, size[0], size[1], mode);
      g::ImageRow dst;
      dst.create(size[0] + 5, size[1] + 4, g::PelFmt(targetId));
      std::memset(dst.pixels, 0x5C, static_cast<std::size_t>(dst.pitch) * dst.height);
      const Bytes before = rows_of(dst);
      const g::Rect r{3, 2, 3 + size[0], 2 + size[1]};
      MemStream stream(bytes);
      auto decoder = decoder_for(file);
      decoder->open(*stream);
      decoder->read_rect(nullptr, dst, &r, mode);
      decoder->close();
      for (int y = 0; y < dst.height; ++y) {
        for (int x = 0; x < dst.width; ++x) {
          std::uint32_t old = 0;
          const int tb = g::pixel_bytes[targetId];
          std::memcpy(&old, before.data() + (static_cast<std::size_t>(y) * dst.width + x) * tb, static_cast<std::size_t>(tb));
          std::uint32_t want = old;
          if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            const std::uint32_t v = value_at(scaled, x - r.left, y - r.top);
            if (native.fmt.palette) {
              want = v < static_cast<std::uint32_t>(native.fmt.palette->count)
                         ? pel_model::model_convert(g::kFmtRgba8888, native.fmt.palette->entry_as(static_cast<int>(v), g::kFmtRgba8888), targetId, 0)
                         : 0;
            } else if (native.fmt.id == targetId || (targetId == g::kFmtRgbx8888 && native.fmt.id == g::kFmtRgba8888)) {
              want = v;
            } else {
              want = pel_model::model_convert(native.fmt.id, v, targetId, old);
            }
          }
          ASSERT_EQ(value_at(dst, x, y), want) << x << "," << y;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, DecoderConversion,
                         testing::Combine(testing::Range(0, 6), testing::Values(g::kFmtRgb565, g::kFmtRgba4444, g::kFmtRgbx8888,
                                                                                g::kFmtRgb888)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& p) {
                           return std::string(kFiles[std::get<0>(p.param)].name) + "_to_" + std::to_string(std::get<1>(p.param));
                         });

TEST(DecoderConversion, LoadIntoItsOwnFormatTakesTheDirectPath) {
  tavol_test::TempDir dir;
  const Input in = make_input(dir, "pil_rgb", ".tga");
  g::TgaDecoder decoder;
  g::ImageRow image;
  decoder.load_file(in.path.c_str(), image);
  EXPECT_EQ(rows_of(image), in.pixels);
  // Another size in its own format: scaled, no conversion.
  g::ImageRow half;
  half.create(in.width / 2, in.height / 2, g::PelFmt(in.format));
  MemStream stream(to_bytes(tavol_test::read_file(in.path)));
  decoder.open(*stream);
  decoder.read(half, 0);
  g::ImageRow want;
  want.scale_from(image, in.width / 2, in.height / 2, 0);
  EXPECT_EQ(rows_of(half), rows_of(want));
}

}  // namespace
