// The encoder against pictures made by Pillow: palettised pictures with a transparent index (its
// indices and palette as raw bytes), coded by Unlock; the content rectangle must be Pillow's
// bounding box of the opaque pixels, the rows must hold Pillow's indices, and a copy must draw
// Pillow's RGBA conversion wherever it is opaque and nothing elsewhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "draw/draw_test_util.h"
#include "rle8/rle8_test_util.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The script fills a 300x40 palettised picture with a random key index and a random palette. It
// then puts 25 filled rectangles or one-row spans of random indices, with widths from the listed
// set, at least 5 columns and 3 rows inside the edges. It writes the raw indices, the 768 palette
// bytes, the RGBA conversion with the key transparent, and a line holding the key and the alpha
// bounding box.
constexpr const char* kScript = R"(
import random, sys
from PIL import Image, ImageDraw
out, seed = sys.argv[1], int(sys.argv[2])
random.seed(seed)
w, h, key = 300, 40, random.randrange(256)
im = Image.new('P', (w, h), key)
im.putpalette([random.randrange(256) for _ in range(768)])
d = ImageDraw.Draw(im)
for _ in range(25):
    x0, y0 = random.randrange(5, w - 5), random.randrange(3, h - 3)
    x1, y1 = min(w - 6, x0 + random.choice([1, 2, 3, 63, 64, 127, 128, 20])), min(h - 4, y0 + random.randrange(8))
    c = random.randrange(256)
    if random.random() < 0.5:
        d.rectangle([x0, y0, x1, y1], fill=c)
    else:
        for x in range(x0, x1 + 1):
            im.putpixel((x, y0), random.randrange(256))
im.info['transparency'] = key
open(out + '/index.bin', 'wb').write(im.tobytes())
open(out + '/palette.bin', 'wb').write(bytes(im.getpalette()[:768]))
rgba = im.convert('RGBA')
open(out + '/rgba.bin', 'wb').write(rgba.tobytes())
box = rgba.split()[3].getbbox() or (0, 0, 0, 0)
open(out + '/meta.txt', 'w').write('%d %d %d %d %d' % ((key,) + box))
)";

// Reads the whole file as bytes; a missing file yields an empty vector, which the size assertions
// below catch.
Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(Rle8Pillow, CodesPillowsPicturesWithTheirTransparentIndex) {
  // The process id in the name keeps concurrent runs from sharing outputs.
  const fs::path dir = fs::temp_directory_path() / ("rle8_pillow_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  { std::ofstream(dir / "make.py") << kScript; }
  for (int seed = 1; seed <= 4; ++seed) {
    const std::string cmd = "/usr/bin/python3 " + (dir / "make.py").string() + " " + dir.string() + " " + std::to_string(seed);
    // A nonzero status covers a missing interpreter, a missing Pillow or a script error.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "Pillow is needed (python3-pil)";
    int key = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The box's right and bottom are exclusive, so box (5, 3, 12, 10) is the rectangle {5, 3, 7,
    // 7}; an all-transparent picture gives (0, 0, 0, 0), the empty content rectangle.
    std::ifstream(dir / "meta.txt") >> key >> x0 >> y0 >> x1 >> y1;
    const Bytes rgba = ReadFile(dir / "rgba.bin");

    const Bytes indices = ReadFile(dir / "index.bin"), rgb = ReadFile(dir / "palette.bin");
    ASSERT_EQ(indices.size(), 300u * 40u);
    ASSERT_EQ(rgb.size(), 768u);
    Bytes entries;
    // Each red, green, blue triple becomes blue, green, red, 255.
    for (int i = 0; i < 256; ++i) entries.insert(entries.end(), {rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 255});
    palCTy pal;
    pal.SetEntries(entries.data(), 256);
    pelFmtCTy format(pel_FMT_P8, &pal);
    imgRle8CTy img;
    img.SetSize(300, 40, &format);
    // The key is set before the write lock so that Unlock leaves key pixels out of the content.
    img.SetColorKeyPel(static_cast<std::uint32_t>(key));
    img.Lock(nullptr, img_LOCK_READ_WRITE);
    // One block copy of all 12000 indices relies on the lock's pitch equalling the width.
    std::memcpy(img.data, indices.data(), indices.size());
    img.Unlock();
    EXPECT_EQ(img.contentRect, (rectCTy{x0, y0, x1 - x0, y1 - y0})) << seed;

    const auto rows = rle8test::RowsOf(img);
    for (int v = 0; v < img.contentRect.h; ++v) {
      for (int u = 0; u < img.contentRect.w; ++u) {
        const int index = indices[static_cast<std::size_t>((img.contentRect.y + v) * 300 + img.contentRect.x + u)];
        const int want = index == key ? -1 : index;
        // An empty decoded row stands for a row of key pixels, so -1 marks the key on both sides.
        const int got = rows[static_cast<std::size_t>(v)].empty() ? -1 : rows[static_cast<std::size_t>(v)][static_cast<std::size_t>(u)];
        ASSERT_EQ(got, want) << seed << " at " << u << ", " << v;
      }
    }

    // Cleared to zero so that pixels the draw skips stay black.
    auto dst = drawtest::MakeImage(pel_FMT_X8R8G8B8, 300, 40, 0);
    img.Draw(dst.get(), 0, 0, nullptr);
    for (int i = 0; i < 300 * 40; ++i) {
      const std::uint8_t* px = dst->pixels + 4 * i;
      const std::uint8_t* want = rgba.data() + 4 * i;
      if (want[3] == 0) {
        ASSERT_EQ(px[0] | px[1] | px[2], 0) << seed << " pixel " << i;
      } else {
        // Bytes 2, 1, 0 of each destination pixel hold red, green, blue.
        ASSERT_EQ((Bytes{px[2], px[1], px[0]}), (Bytes{want[0], want[1], want[2]})) << seed << " pixel " << i;
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
