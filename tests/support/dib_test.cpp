// DIBs: creation and the parts of a block, copies with clipping, orientation and overlap, the
// converting copies against a model, and loading rectangles of BMP files written by Pillow and
// ImageMagick (indexes and colours compared with Pillow's decode); damaged files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "image/report_catcher.h"
#include "support/dib.h"
#include "support/memory.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

struct DibFree {
  void operator()(sup_DibHeader* h) const { sup_Free(h); }
};
using Dib = std::unique_ptr<sup_DibHeader, DibFree>;

u32 Masks(const sup_DibHeader* h, int i) {
  u32 v;
  std::memcpy(&v, reinterpret_cast<const u8*>(h + 1) + 4 * i, 4);
  return v;
}

// Pixel (x, y) from the top, as its raw value.
u32 PixelAt(sup_DibHeader* h, int x, int y) {
  const int rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
  const int row = h->biHeight < 0 ? y : rows - 1 - y;
  const u8* r = sup_DibBits(h) + row * sup_DibStride(h->biWidth, h->biBitCount);
  const int bits = h->biBitCount;
  if (bits < 8) return (r[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1u << bits) - 1);
  u32 v = 0;
  std::memcpy(&v, r + x * bits / 8, static_cast<std::size_t>(bits / 8));
  return v;
}

void SetPixel(sup_DibHeader* h, int x, int y, u32 v) {
  const int rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
  const int row = h->biHeight < 0 ? y : rows - 1 - y;
  u8* r = sup_DibBits(h) + row * sup_DibStride(h->biWidth, h->biBitCount);
  std::memcpy(r + x * h->biBitCount / 8, &v, static_cast<std::size_t>(h->biBitCount / 8));
}

TEST(Dib, CreateLaysOutHeaderTableAndRows) {
  Dib d16(sup_DibCreate(5, 3, 16, 3, 1));
  ASSERT_TRUE(d16);
  EXPECT_EQ(sup_DibBits(d16.get()) - reinterpret_cast<u8*>(d16.get()), 52);
  EXPECT_EQ(d16->biCompression, sup_BI_BITFIELDS);
  EXPECT_EQ(d16->biClrUsed, 0u);
  EXPECT_EQ(d16->biSizeImage, 3u * 12);
  EXPECT_EQ(Masks(d16.get(), 0), 0xF800u);
  EXPECT_EQ(Masks(d16.get(), 2), 0x001Fu);
  Dib d32(sup_DibCreate(1, 1, 32, 3, 0));
  EXPECT_EQ(Masks(d32.get(), 0), 0xFF0000u);
  Dib d8(sup_DibCreate(3, -2, 8, 20, 1));
  EXPECT_EQ(d8->biClrUsed, 20u);
  EXPECT_EQ(d8->biHeight, -2);
  EXPECT_EQ(sup_DibColors(d8.get()), 20u);
  EXPECT_EQ(sup_DibColorBytes(d8.get()), 80u);
  EXPECT_EQ(d8->biSizeImage, 8u);
  Dib many(sup_DibCreate(1, 1, 8, 300, 0));  // more than 256 colours count as none
  EXPECT_EQ(many->biClrUsed, 0u);
  EXPECT_EQ(sup_DibColors(many.get()), 256u);

  ReportCatcher catcher;
  EXPECT_EQ(sup_DibCreate(70000, 70000, 32, 0, 1), nullptr);
  EXPECT_EQ(catcher.Codes(), std::vector<int>{sup_ERR_BAD_ARGUMENT});
}

TEST(Dib, ColourCountsFollowDepthAndFields) {
  sup_DibHeader h{};
  const struct {
    int bits;
    u32 used, compression, colours, bytes;
  } cases[] = {{1, 0, 0, 2, 8}, {4, 0, 0, 16, 64}, {8, 0, 0, 256, 1024}, {8, 5, 0, 5, 20},
               {16, 0, 3, 0, 12}, {16, 0, 0, 0, 0}, {24, 0, 0, 0, 0}, {32, 0, 3, 0, 12}, {0, 0, 3, 0, 0}};
  for (const auto& c : cases) {
    h.biBitCount = static_cast<std::uint16_t>(c.bits);
    h.biClrUsed = c.used;
    h.biCompression = c.compression;
    EXPECT_EQ(sup_DibColors(&h), c.colours) << c.bits;
    EXPECT_EQ(sup_DibColorBytes(&h), c.bytes) << c.bits;
  }
}

// A DIB with random pixels.
Dib RandomDib(int w, int h, int bits, int colours, unsigned seed) {
  Dib d(sup_DibCreate(w, h, bits, colours, 1));
  std::mt19937 random(seed);
  u8* p = reinterpret_cast<u8*>(d.get() + 1);
  const std::size_t bytes = sup_DibColorBytes(d.get()) + d->biSizeImage;
  for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<u8>(random());
  return d;
}

TEST(Dib, CopiesClipAndFollowOrientation) {
  for (int bits : {1, 4, 8, 24, 32}) {
    SCOPED_TRACE(bits);
    Dib src = RandomDib(13, 7, bits, bits <= 8 ? 1 << bits : 0, static_cast<unsigned>(bits));
    // Without a destination: a new DIB of the clipped rectangle.
    Dib part(sup_DibCopy(nullptr, nullptr, 0, 0, src.get(), nullptr, -2, 3, 8, 10));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->biWidth, 6);
    EXPECT_EQ(part->biHeight, 4);
    EXPECT_EQ(std::memcmp(part.get() + 1, src.get() + 1, sup_DibColorBytes(src.get())), 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(PixelAt(part.get(), x, y), PixelAt(src.get(), x, y + 3));
    // Into a top-down destination at an odd position: pixels outside stay.
    Dib dst = RandomDib(9, -6, bits, bits <= 8 ? 1 << bits : 0, 99);
    Dib before(sup_DibCopy(nullptr, nullptr, 0, 0, dst.get(), nullptr, 0, 0, 9, 6));
    EXPECT_EQ(sup_DibCopy(dst.get(), nullptr, 5, -1, src.get(), nullptr, 1, 1, 7, 4), dst.get());
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 9; ++x) {
        const bool inside = x >= 5 && y <= 2;  // rows -1..2 of which 0..2 are on the picture
        const u32 expected = inside ? PixelAt(src.get(), 1 + x - 5, 1 + y + 1) : PixelAt(before.get(), x, y);
        EXPECT_EQ(PixelAt(dst.get(), x, y), expected) << x << "," << y;
      }
    }
    // A rectangle wholly outside gives the destination back (null when there is none).
    EXPECT_EQ(sup_DibCopy(nullptr, nullptr, 0, 0, src.get(), nullptr, 13, 0, 5, 5), nullptr);
    EXPECT_EQ(sup_DibCopy(dst.get(), nullptr, 0, 0, src.get(), nullptr, 0, 0, 0, 5), dst.get());
  }
}

class DibReports : public SupportTest {};

// The sizes asked of sup_AllocRaw while a test records them.
std::vector<std::size_t> g_rawSizes;
void* RecordingRawAlloc(std::size_t size) {
  g_rawSizes.push_back(size);
  return sup_DefaultAllocator.alloc7(size);
}

// A packed DIB laid out by hand, as a file's header may describe it: the table is as long as the
// header says (4 bytes a colour when a count is given, else the full table up to 8 bits or the
// three masks of bit fields), and it and the pixels are random.
struct HandDib {
  std::vector<std::uint64_t> block;
  sup_DibHeader* get() { return reinterpret_cast<sup_DibHeader*>(block.data()); }
};
HandDib MakeHandDib(int w, int h, int bits, u32 compression, u32 used, unsigned seed) {
  sup_DibHeader head{};
  head.biSize = sizeof(sup_DibHeader);
  head.biWidth = w;
  head.biHeight = h;
  head.biPlanes = 1;
  head.biBitCount = static_cast<std::uint16_t>(bits);
  head.biCompression = compression;
  head.biClrUsed = used;
  const std::size_t rows = static_cast<std::size_t>(h < 0 ? -h : h);
  head.biSizeImage = static_cast<u32>(sup_DibStride(w, bits) * static_cast<std::int64_t>(rows));
  const std::size_t bytes = sizeof head + sup_DibColorBytes(&head) + head.biSizeImage;
  HandDib d{std::vector<std::uint64_t>((bytes + 7) / 8)};
  std::mt19937 random(seed);
  u8* p = reinterpret_cast<u8*>(d.block.data());
  for (std::size_t i = sizeof head; i < bytes; ++i) p[i] = static_cast<u8>(random());
  std::memcpy(p, &head, sizeof head);
  return d;
}

// A new copy's block holds exactly the header, the source's table as its header tells it and the
// rows: at 16 and 32 bits the table is the masks of bit fields, or as many colours as the header
// counts, with and without bit fields; below 16 bits a missing count means the full table.
TEST_F(DibReports, NewCopiesHoldTheTableTheirHeaderTells) {
  const struct {
    int bits;
    u32 compression, used;
  } cases[] = {{16, sup_BI_RGB, 0},       {16, sup_BI_BITFIELDS, 0}, {16, sup_BI_BITFIELDS, 1},
               {16, sup_BI_BITFIELDS, 2}, {16, sup_BI_BITFIELDS, 3}, {16, sup_BI_BITFIELDS, 7},
               {16, sup_BI_RGB, 2},       {16, sup_BI_RGB, 3},       {32, sup_BI_RGB, 0},
               {32, sup_BI_BITFIELDS, 0}, {32, sup_BI_BITFIELDS, 1}, {32, sup_BI_RGB, 5},
               {24, sup_BI_RGB, 0},       {24, sup_BI_RGB, 3},       {8, sup_BI_RGB, 0},
               {8, sup_BI_RGB, 7},        {4, sup_BI_RGB, 0},        {4, sup_BI_RGB, 3},
               {1, sup_BI_RGB, 0}};
  for (const auto& c : cases) {
    for (int height : {5, -5}) {
      SCOPED_TRACE(testing::Message() << c.bits << " bits, compression " << c.compression << ", " << c.used
                                      << " colours, height " << height);
      HandDib src = MakeHandDib(7, height, c.bits, c.compression, c.used, c.used * 100 + static_cast<u32>(c.bits));
      g_rawSizes.clear();
      sup_Allocator.alloc7 = RecordingRawAlloc;
      Dib copy(sup_DibCopy(nullptr, nullptr, 0, 0, src.get(), nullptr, 3, 2, 8, 8));
      sup_Allocator = sup_DefaultAllocator;
      ASSERT_TRUE(copy);
      EXPECT_EQ(copy->biWidth, 4);
      EXPECT_EQ(copy->biHeight, 3);
      EXPECT_EQ(copy->biBitCount, c.bits);
      EXPECT_EQ(copy->biCompression, c.compression);
      EXPECT_EQ(sup_DibColors(copy.get()), sup_DibColors(src.get()));
      const u32 tableBytes = sup_DibColorBytes(src.get());
      ASSERT_EQ(sup_DibColorBytes(copy.get()), tableBytes);
      EXPECT_EQ(std::memcmp(copy.get() + 1, src.get() + 1, tableBytes), 0);
      EXPECT_EQ(static_cast<std::int64_t>(copy->biSizeImage), 3 * sup_DibStride(4, c.bits));
      EXPECT_EQ(g_rawSizes, std::vector<std::size_t>{sizeof(sup_DibHeader) + tableBytes + copy->biSizeImage});
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
          EXPECT_EQ(PixelAt(copy.get(), x, y), PixelAt(src.get(), x + 3, y + 2)) << x << "," << y;
        }
    }
  }
  // More colours than a table can have: no copy is made.
  for (int bits : {8, 16}) {
    HandDib src = MakeHandDib(2, 2, bits, sup_BI_RGB, 1, 5);
    src.get()->biClrUsed = 300;
    ReportCatcher catcher;
    EXPECT_EQ(sup_DibCopy(nullptr, nullptr, 0, 0, src.get(), nullptr, 0, 0, 2, 2), nullptr) << bits;
    EXPECT_EQ(catcher.Codes(), std::vector<int>{sup_ERR_BAD_ARGUMENT}) << bits;
  }
}

TEST(Dib, CopiesWithinOneBlockReadRowsBeforeOverwritingThem) {
  for (int dy : {-2, 0, 2}) {
    for (int dx : {-3, 3}) {
     for (int height : {12, -12}) {
      Dib d = RandomDib(16, height, 8, 0, 7);
      Dib model(sup_DibCopy(nullptr, nullptr, 0, 0, d.get(), nullptr, 0, 0, 16, 12));
      sup_DibCopy(d.get(), nullptr, 4 + dx, 4 + dy, d.get(), nullptr, 4, 4, 8, 6);
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
          const bool inside = x >= 4 + dx && x < 12 + dx && y >= 4 + dy && y < 10 + dy;
          const u32 expected = inside ? PixelAt(model.get(), x - dx, y - dy) : PixelAt(model.get(), x, y);
          ASSERT_EQ(PixelAt(d.get(), x, y), expected) << dx << " " << dy << " at " << x << "," << y;
        }
      }
     }
    }
  }
}

// The 16-bit packing rule with the masks' leading zeros as shifts.
std::uint16_t Pack(u32 r, u32 g, u32 b, u32 rm, u32 gm, u32 bm) {
  auto shift = [](u32 m) {
    int n = 0;
    while (!(m & 0x8000)) {
      m <<= 1;
      ++n;
    }
    return n;
  };
  return static_cast<std::uint16_t>((((r << 8) >> shift(rm)) & rm) | (((g << 8) >> shift(gm)) & gm) |
                                    (((b << 8) >> shift(bm)) & bm));
}

TEST(Dib, ConvertingCopiesFollowTheTableAndTheMasks) {
  Dib src8 = RandomDib(10, 4, 8, 256, 1);
  Dib src24 = RandomDib(10, 4, 24, 0, 2);
  const u8* table = reinterpret_cast<const u8*>(src8.get() + 1);

  Dib to24 = RandomDib(10, 4, 24, 0, 3);
  ASSERT_EQ(sup_DibCopy(to24.get(), nullptr, 0, 0, src8.get(), nullptr, 0, 0, 10, 4), to24.get());
  Dib to16 = RandomDib(10, 4, 16, 0, 4);  // no masks: 5-5-5 for indexes
  sup_DibCopy(to16.get(), nullptr, 0, 0, src8.get(), nullptr, 0, 0, 10, 4);
  Dib to565 = RandomDib(10, 4, 16, 3, 5);
  std::memcpy(to565.get() + 1, "\x00\xF8\0\0\xE0\x07\0\0\x1F\0\0\0", 12);
  sup_DibCopy(to565.get(), nullptr, 0, 0, src8.get(), nullptr, 0, 0, 10, 4);
  Dib from24 = RandomDib(10, 4, 16, 0, 6);  // no masks: 5-6-5 for colours
  sup_DibCopy(from24.get(), nullptr, 0, 0, src24.get(), nullptr, 0, 0, 10, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 10; ++x) {
      const u8* e = table + 4 * PixelAt(src8.get(), x, y);
      EXPECT_EQ(PixelAt(to24.get(), x, y), e[0] | e[1] << 8 | e[2] << 16);
      EXPECT_EQ(PixelAt(to16.get(), x, y), Pack(e[2], e[1], e[0], 0x7C00, 0x03E0, 0x001F));
      EXPECT_EQ(PixelAt(to565.get(), x, y), Pack(e[2], e[1], e[0], 0xF800, 0x07E0, 0x001F));
      const u32 c = PixelAt(src24.get(), x, y);
      EXPECT_EQ(PixelAt(from24.get(), x, y), Pack(c >> 16 & 255, c >> 8 & 255, c & 255, 0xF800, 0x07E0, 0x001F));
    }
  }

  // A table of 4 entries: larger indexes read black, never past the table.
  Dib shortTable(sup_DibCreate(3, 1, 8, 4, 1));
  std::memset(shortTable.get() + 1, 0x77, 16);
  SetPixel(shortTable.get(), 0, 0, 2);
  SetPixel(shortTable.get(), 1, 0, 200);
  SetPixel(shortTable.get(), 2, 0, 255);
  Dib out24(sup_DibCreate(3, 1, 24, 0, 1));
  Dib out16(sup_DibCreate(3, 1, 16, 0, 1));
  sup_DibCopy(out24.get(), nullptr, 0, 0, shortTable.get(), nullptr, 0, 0, 3, 1);
  sup_DibCopy(out16.get(), nullptr, 0, 0, shortTable.get(), nullptr, 0, 0, 3, 1);
  EXPECT_EQ(PixelAt(out24.get(), 0, 0), 0x777777u);
  EXPECT_EQ(PixelAt(out24.get(), 1, 0), 0u);
  EXPECT_EQ(PixelAt(out16.get(), 2, 0), 0u);

  // Bit fields whose header counts fewer than three entries hold no masks: the defaults pack,
  // and nothing past the table (here the block's end) is read as masks.
  for (u32 used : {1u, 2u}) {
    const std::size_t bytes = sizeof(sup_DibHeader) + 4 * used + 4;
    auto* fields = static_cast<sup_DibHeader*>(sup_AllocRaw(bytes));
    ASSERT_NE(fields, nullptr);
    Dib owned(fields);
    std::memset(fields, 0, bytes);
    fields->biSize = sizeof(sup_DibHeader);
    fields->biWidth = 1;
    fields->biHeight = 1;
    fields->biBitCount = 16;
    fields->biCompression = sup_BI_BITFIELDS;
    fields->biClrUsed = used;
    std::memset(fields + 1, 0xFF, 4 * used);
    ASSERT_EQ(sup_DibBits(fields) + 4, reinterpret_cast<u8*>(fields) + bytes);
    ASSERT_EQ(sup_DibCopy(fields, nullptr, 0, 0, shortTable.get(), nullptr, 0, 0, 1, 1), fields);
    EXPECT_EQ(PixelAt(fields, 0, 0), Pack(0x77, 0x77, 0x77, 0x7C00, 0x03E0, 0x001F)) << used;
  }
}

TEST_F(DibReports, UnsupportedDepthPairsAreReported) {
  Dib src24 = RandomDib(4, 4, 24, 0, 1);
  Dib dst32 = RandomDib(4, 4, 32, 0, 2);
  ReportCatcher catcher;
  EXPECT_EQ(sup_DibCopy(dst32.get(), nullptr, 0, 0, src24.get(), nullptr, 0, 0, 4, 4), nullptr);
  EXPECT_EQ(catcher.Texts(), std::vector<std::string>{"Function is not implemented"});
}

// BMP files made by outside tools in a fresh folder.
class BmpMapping : public SupportTest {
 protected:
  void SetUp() override {
    SupportTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "sup_dib_XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    SupportTest::TearDown();
  }
  void Run(const std::string& command) const {
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && " + command).c_str()), 0) << command;
  }
  void Py(const std::string& script) const {
    std::ofstream(dir_ + "/_s.py") << "from PIL import Image\nimport struct\n" << script;
    Run((std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3") + std::string(" _s.py"));
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(BmpMapping, RectanglesOfFilesHoldPillowsPixels) {
  Py("im = Image.new('RGB', (9, 50))\n"
     "im.putdata([((i * 37) % 256, (i * 91) % 256, (i * 13) % 256) for i in range(450)])\n"
     "im.save('src.png'); im.save('rgb.bmp')\n"
     "im.resize((50, 50)).save('big.bmp')\n");
  Run("convert src.png -colors 16 -type Palette -compress None BMP3:p4.bmp"
      " && convert src.png -colors 2 -type Palette -compress None BMP3:p1.bmp"
      " && convert src.png -type Palette -compress None BMP3:p8.bmp");
  // Pillow's palette indexes and colours of each file, rows from the top.
  Py("for f in ['p4.bmp', 'p1.bmp', 'p8.bmp', 'rgb.bmp']:\n"
     "    im = Image.open(f)\n"
     "    open(f + '.raw', 'wb').write(im.tobytes() if im.mode == 'P' else im.convert('RGB').tobytes())\n");
  for (const char* name : {"p4.bmp", "p1.bmp", "p8.bmp"}) {
    SCOPED_TRACE(name);
    const std::string raw = Read(std::string(name) + ".raw");  // one index per byte
    for (auto [x, w] : {std::pair{0, 9}, std::pair{1, 7}, std::pair{3, 5}}) {
      Dib d(sup_LoadBmpFile(Path(name).c_str(), x, 2, w, 40));
      ASSERT_TRUE(d);
      EXPECT_EQ(d->biWidth, w);
      EXPECT_EQ(d->biHeight, 40);
      const int bits = d->biBitCount;
      EXPECT_EQ(bits, name[1] == '4' ? 4 : name[1] == '1' ? 1 : 8);
      EXPECT_EQ(sup_DibColors(d.get()), static_cast<u32>(bits == 4 ? 16 : bits == 1 ? 2 : sup_DibColors(d.get())));
      for (int y = 0; y < 40; ++y)
        for (int i = 0; i < w; ++i) ASSERT_EQ(PixelAt(d.get(), i, y), static_cast<u8>(raw[(y + 2) * 9 + x + i])) << i << "," << y;
    }
  }
  const std::string raw = Read("rgb.bmp.raw");
  Dib rgb(sup_LoadBmpFile(Path("rgb.bmp").c_str(), 2, 5, 4, 3));
  ASSERT_TRUE(rgb);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const std::size_t at = static_cast<std::size_t>(((y + 5) * 9 + x + 2) * 3);
      EXPECT_EQ(PixelAt(rgb.get(), x, y), static_cast<u8>(raw[at + 2]) | static_cast<u8>(raw[at + 1]) << 8 | static_cast<u8>(raw[at]) << 16);
    }
  }
  // (10, 10, 100, 100) of a 50 x 50 picture gives 40 x 40; a rectangle outside gives nothing.
  ReportCatcher catcher;
  Dib clipped(sup_LoadBmpFile(Path("big.bmp").c_str(), 10, 10, 100, 100));
  ASSERT_TRUE(clipped);
  EXPECT_EQ(clipped->biWidth, 40);
  EXPECT_EQ(clipped->biHeight, 40);
  EXPECT_EQ(sup_LoadBmpFile(Path("big.bmp").c_str(), 50, 0, 10, 10), nullptr);
  EXPECT_TRUE(catcher.reports.empty());
}

std::string Le32(u32 v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A new DIB has the colour count that creation gives it, whether it was copied from a block or
// loaded from a file: 256 for an 8-bit picture whose header says 0.
TEST_F(BmpMapping, CopiesAndLoadsCountTheColoursAsCreationDoes) {
  Py("im = Image.new('P', (6, 3))\n"
     "im.putpalette([(i * 7) % 256 for i in range(768)])\n"
     "im.putdata([i * 11 for i in range(18)])\n"
     "im.save('p8.bmp')\n");
  std::string file = Read("p8.bmp");
  file.replace(46, 4, Le32(0));  // biClrUsed: the full table of 256
  Write("p8.bmp", file);
  Dib loaded(sup_LoadBmpFile(Path("p8.bmp").c_str(), 1, 0, 4, 3));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->biClrUsed, 256u);
  EXPECT_EQ(PixelAt(loaded.get(), 0, 0), 11u);

  Dib created(sup_DibCreate(5, 2, 8, 0, 1));
  ASSERT_TRUE(created);
  ASSERT_EQ(created->biClrUsed, 0u);
  Dib copied(sup_DibCopy(nullptr, nullptr, 0, 0, created.get(), nullptr, 0, 0, 5, 2));
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->biClrUsed, Dib(sup_DibCreate(5, 2, 8, 256, 1))->biClrUsed);
  EXPECT_EQ(copied->biClrUsed, 256u);
}

// A 4-bit picture wider than 2^29 pixels, in a sparse file of a few kilobytes: the pixels at the
// end of its row are read from there (the bit offsets need more than 32 bits).
TEST_F(BmpMapping, PixelsBeyondTwoToTheTwentyNinthOfAFourBitRow) {
  const u32 width = 0x60000010u;
  const std::uint64_t stride = sup_DibStride(width, 4), dataAt = 14 + 40 + 16 * 4;
  std::string head = "BM" + Le32(0) + Le32(0) + Le32(static_cast<u32>(dataAt));
  head += Le32(40) + Le32(width) + Le32(1) + std::string{1, 0, 4, 0} + Le32(0) + Le32(0) + Le32(0) + Le32(0) +
          Le32(16) + Le32(0);
  for (u32 i = 0; i < 16; ++i) head += Le32(i * 0x101010u);
  const std::string last = "\x01\x23\x45\x67\x89\xAB\xCD\xEF";  // pixels 0 to 15 of the last 16
  {
    std::ofstream out(Path("wide.bmp"), std::ios::binary);
    out << head;
    out.seekp(static_cast<std::streamoff>(dataAt + stride - last.size()));
    out << last;
  }
  ASSERT_EQ(std::filesystem::file_size(Path("wide.bmp")), dataAt + stride);
  ReportCatcher catcher;
  for (int x : {0x60000000, 0x60000004}) {
    SCOPED_TRACE(x);
    const int w = static_cast<int>(width) - x;
    Dib d(sup_LoadBmpFile(Path("wide.bmp").c_str(), x, 0, w, 1));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->biWidth, w);
    for (int i = 0; i < w; ++i) EXPECT_EQ(PixelAt(d.get(), i, 0), static_cast<u32>(16 - w + i)) << i;
  }
  EXPECT_TRUE(catcher.reports.empty());
}

// A 6 x 4 picture of 16-bit bit fields whose header counts one colour (4 bytes of table, its pixels
// at the file's data offset): a rectangle of it is a block of exactly the header, that one entry
// and the rows, the file's pixels in it.
TEST_F(BmpMapping, BitFieldsWithAColourCountLoadIntoABlockOfTheirOwnSize) {
  static const char kHex[] =
      "424dd0000000000000007a000000280000000600000004000000"
      "2b00100003000000000000000000fffffb80ff0001000000280000000a00"
      "000004000100002300f70000000000ffff00000400f700000000002b0001"
      "0000000000ffff000502002b00010000000000ffffffffffffffffffffff"
      "020000000000ff0000ff00ffaefb00d70000ffb5ffff0000000400000000"
      "000000000000f001ff21ffffff220029e900002800000022";
  std::string file;
  for (std::size_t i = 0; kHex[i]; i += 2) {
    file += static_cast<char>(std::stoi(std::string(kHex + i, 2), nullptr, 16));
  }
  ASSERT_EQ(file.size(), 170u);
  Write("fields.bmp", file);
  const auto* bytes = reinterpret_cast<const u8*>(file.data());
  const std::size_t dataAt = 122, stride = 12;  // 6 pixels of 2 bytes, rows bottom-up
  for (auto [x, y, w, h] : {std::array{4, 3, 4, 4}, std::array{0, 0, 6, 4}, std::array{1, 1, 3, 2}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y << " " << w << "x" << h);
    const int cw = std::min(w, 6 - x), ch = std::min(h, 4 - y);
    g_rawSizes.clear();
    sup_Allocator.alloc7 = RecordingRawAlloc;
    Dib d(sup_LoadBmpMemory(bytes, file.size(), x, y, w, h));
    sup_Allocator = sup_DefaultAllocator;
    ASSERT_TRUE(d);
    EXPECT_EQ(d->biWidth, cw);
    EXPECT_EQ(d->biHeight, ch);
    EXPECT_EQ(d->biCompression, sup_BI_BITFIELDS);
    EXPECT_EQ(d->biClrUsed, 1u);
    ASSERT_EQ(sup_DibColorBytes(d.get()), 4u);
    EXPECT_EQ(std::memcmp(d.get() + 1, bytes + 54, 4), 0);
    const std::size_t size = sizeof(sup_DibHeader) + 4 + static_cast<std::size_t>(sup_DibStride(cw, 16) * ch);
    EXPECT_EQ(g_rawSizes, std::vector<std::size_t>{size});
    for (int row = 0; row < ch; ++row) {
      for (int i = 0; i < cw; ++i) {
        const std::size_t at =
            dataAt + static_cast<std::size_t>(3 - (y + row)) * stride + static_cast<std::size_t>(x + i) * 2;
        EXPECT_EQ(PixelAt(d.get(), i, row), static_cast<u32>(bytes[at] | bytes[at + 1] << 8)) << i << "," << row;
      }
    }
  }
  ReportCatcher catcher;
  Dib mapped(sup_LoadBmpFile(Path("fields.bmp").c_str(), 4, 3, 4, 4));
  ASSERT_TRUE(mapped);
  EXPECT_EQ(sup_DibColorBytes(mapped.get()), 4u);
  EXPECT_TRUE(catcher.reports.empty());
}

TEST_F(BmpMapping, FilesOfOtherKindsAreDataErrors) {
  Py("Image.new('RGB', (5, 4), (1, 2, 3)).save('ok.bmp')\n"
     "Image.new('P', (5, 4)).save('p8.bmp')\n");
  const std::string ok = Read("ok.bmp");  // stride 16, 64 bytes of pixels at 54
  auto with = [](std::string f, std::size_t at, u32 v) { return f.replace(at, 4, Le32(v)); };
  const std::string cases[] = {
      ok.substr(0, 20),                           // no header
      "BX" + ok.substr(2),                        // signature
      with(ok, 14, 12),                           // a core header
      with(ok, 14, 124),                          // V5 headers are not mapped
      with(ok, 30, 1),                            // RLE
      with(ok, 30, 3),                            // bit fields at 24 bits
      with(ok, 46, 300),                          // too many colours
      with(ok, 18, 0),                            // no width
      with(ok, 22, 0x80000000),                   // the most negative height
      ok.substr(0, ok.size() - 1),                // a pixel short
      with(ok, 10, 200),                          // data offset beyond the end
      with(ok, 10, 40),                           // pixels inside the header
      with(ok, 22, 100000),                       // more rows than the file holds
      Read("p8.bmp").substr(0, 54 + 512),         // colour table cut short
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    Write("bad.bmp", cases[i]);
    ReportCatcher catcher;
    EXPECT_EQ(sup_LoadBmpFile(Path("bad.bmp").c_str(), 0, 0, 5, 4), nullptr);
    EXPECT_EQ(catcher.Texts(), std::vector<std::string>{"Data error"});
  }
  ReportCatcher catcher;
  EXPECT_EQ(sup_LoadBmpFile(Path("missing.bmp").c_str(), 0, 0, 5, 4), nullptr);
  ASSERT_EQ(catcher.reports.size(), 1u);
  EXPECT_EQ(catcher.reports[0].code, sup_ERR_OPEN);
}

}  // namespace
