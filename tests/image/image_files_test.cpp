// Image files of engine images: BMP files written by Pillow and ImageMagick (pixels compared with
// Pillow's decode), refusing what the reader does not take, damaged headers and truncated files,
// saving every format (read back by Pillow and checked by ImageMagick's identify), loading by path
// and from zip archives; text depth maps; TGA and JPEG files through the house decoders.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/image/image.h"
#include "engine/image/img_files.h"
#include "common/special_files.h"
#include "report_catcher.h"
#include "tavol/archive_support.h"
#include "tavol/exception.h"
#include "tavol/istream.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using tavol_test::le16;
using tavol_test::le32;
using tavol_test::read_file;
using tavol_test::write_file;

// Pillow lives with the system's Python.
std::string Python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// The colour of pixel (x, y) as red, green, blue from the format's rules (5- and 6-bit fields
// widened with zero low bits); the palette's entry for indexed pixels.
std::vector<u8> Rgb(imgCTy& img) {
  std::vector<u8> out;
  img.Lock(nullptr, img_LOCK_READ);
  const int bpp = pel_BytesOf(img.fmt.id);
  for (int y = 0; y < img.height; ++y) {
    const u8* row = img.data + static_cast<std::ptrdiff_t>(y) * img.pitch * bpp;
    for (int x = 0; x < img.width; ++x) {
      const u8* p = row + x * bpp;
      const u32 w = p[0] | (bpp > 1 ? p[1] << 8 : 0);
      switch (img.fmt.id) {
        case pel_FMT_R5G6B5: out.insert(out.end(), {u8((w >> 11) << 3), u8(((w >> 5) & 63) << 2), u8((w & 31) << 3)}); break;
        case pel_FMT_X1R5G5B5:
        case pel_FMT_A1R5G5B5:
          out.insert(out.end(), {u8(((w >> 10) & 31) << 3), u8(((w >> 5) & 31) << 3), u8((w & 31) << 3)});
          break;
        case pel_FMT_P8: {
          const u8* e = img.fmt.palette->Entry(p[0]);
          out.insert(out.end(), {e[2], e[1], e[0]});
          break;
        }
        default: out.insert(out.end(), {p[2], p[1], p[0]});
      }
    }
  }
  img.Unlock();
  return out;
}

// Keeps the top bits of each channel: Pillow widens 5- and 6-bit fields its own way.
std::vector<u8> TopBits(std::vector<u8> rgb, u32 id) {
  if (id != pel_FMT_R5G6B5 && id != pel_FMT_X1R5G5B5 && id != pel_FMT_A1R5G5B5) return rgb;
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<u8>(rgb[i] >> ((id == pel_FMT_R5G6B5 && i % 3 == 1) ? 2 : 3));
  return rgb;
}

class ImageFilesTest : public tavol_test::ArchiveFixture {
 protected:
  void SetUp() override {
    ArchiveFixture::SetUp();
    sup_InitFileErrors();
  }
  void py(const std::string& script) const {
    write_file(work() + "/_s.py", "from PIL import Image\nimport struct\n" + script);
    ASSERT_EQ(tavol_test::run_in(work(), Python() + " _s.py"), 0) << script;
  }
  void sh(const std::string& command) const { run(command); }
  // Pillow's decode of files as red, green, blue bytes, rows from the top.
  std::vector<std::vector<u8>> Pillow(const std::vector<std::string>& files) const {
    std::string list;
    for (const auto& f : files) list += "'" + f + "',";
    py("for i, f in enumerate([" + list + "]):\n"
       "    open('_ref%d.rgb' % i, 'wb').write(Image.open(f).convert('RGB').tobytes())\n");
    std::vector<std::vector<u8>> out;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string raw = read_file(work() + "/_ref" + std::to_string(i) + ".rgb");
      out.emplace_back(raw.begin(), raw.end());
    }
    return out;
  }
  std::vector<u8> Pillow(const std::string& file) const { return Pillow(std::vector<std::string>{file})[0]; }
  // ReadBMP of a file through a plain stream; the codes reported.
  std::vector<int> Read(imgRowCTy& img, const std::string& file) const {
    ReportCatcher catcher;
    img.LoadBMP(file.c_str());
    return catcher.Codes();
  }
};

struct Made {
  const char* name;
  const char* how;  // shell command run in the work folder (p: a Pillow script)
  u32 id;           // 0: refused
};

// An RGB picture with distinct colours (more than 16, so ImageMagick keeps 8 bits per index).
const char kSource[] =
    "im = Image.new('RGB', (9, 5))\n"
    "im.putdata([((i * 37) % 256, (i * 91 + 7) % 256, (i * 13 + 100) % 256) for i in range(45)])\n"
    "im.save('src.png')\n";

TEST_F(ImageFilesTest, FilesOfOtherWritersGivePillowsPixels) {
  py(kSource);
  // Pillow: 24-bit of widths 1 to 8, palette, grey (colours used 256 and patched to 0), 32-bit.
  std::string pillow;
  for (int w = 1; w <= 8; ++w) {
    pillow += "Image.open('src.png').crop((0, 0, " + std::to_string(w) + ", 5)).save('pil24_" + std::to_string(w) + ".bmp')\n";
  }
  pillow +=
      "Image.open('src.png').convert('P').save('pilP.bmp')\n"
      "Image.open('src.png').convert('L').save('pilL.bmp')\n"
      "d = bytearray(open('pilL.bmp','rb').read()); d[46:50] = b'\\0\\0\\0\\0'; open('pilL0.bmp','wb').write(d)\n"
      "Image.open('src.png').convert('RGBA').save('pil32.bmp')\n"
      // Top-down: the height negated and the rows turned around.
      "d = bytearray(open('pil24_5.bmp','rb').read()); off = struct.unpack_from('<I', d, 10)[0]; stride = 16\n"
      "rows = [d[off + i * stride: off + (i + 1) * stride] for i in range(5)]\n"
      "struct.pack_into('<i', d, 22, -5); d[off:] = b''.join(reversed(rows)); open('pilTop.bmp','wb').write(d)\n"
      // 16-bit 5-5-5 without masks: ImageMagick's file with the compression set to 0.
      "";
  py(pillow);
  sh("convert src.png BMP3:im3_24.bmp && convert src.png BMP:im_24.bmp"
     " && convert src.png -type Palette -compress None BMP3:im3_p8.bmp"
     " && convert src.png -type Palette -compress None BMP:im_p8.bmp"
     " && convert src.png -alpha set -channel A -fx 0.5 +channel BMP:im_32.bmp"
     " && convert src.png -alpha set -define bmp3:alpha=true BMP3:im3_32.bmp"
     " && convert src.png -define bmp:subtype=RGB565 BMP:im_565.bmp"
     " && convert src.png -define bmp:subtype=RGB555 BMP:im_555m.bmp");
  py("d = bytearray(open('im_555m.bmp','rb').read()); struct.pack_into('<I', d, 30, 0); open('im_555.bmp','wb').write(d)\n");

  std::vector<Made> files;
  for (int w = 1; w <= 8; ++w) files.push_back({nullptr, nullptr, pel_FMT_R8G8B8});
  const Made more[] = {
      {"pilP.bmp", "", pel_FMT_P8},           {"pilL.bmp", "", pel_FMT_P8},          {"pilL0.bmp", "", pel_FMT_P8},
      {"pil32.bmp", "", pel_FMT_A8R8G8B8},    {"pilTop.bmp", "", pel_FMT_R8G8B8},    {"im3_24.bmp", "", pel_FMT_R8G8B8},
      {"im_24.bmp", "", pel_FMT_R8G8B8},      {"im3_p8.bmp", "", pel_FMT_P8},        {"im_p8.bmp", "", pel_FMT_P8},
      {"im_32.bmp", "", pel_FMT_A8R8G8B8},    {"im3_32.bmp", "", pel_FMT_A8R8G8B8},  {"im_565.bmp", "", pel_FMT_R5G6B5},
      {"im_555m.bmp", "", pel_FMT_X1R5G5B5},  {"im_555.bmp", "", pel_FMT_X1R5G5B5},
  };
  std::vector<std::string> names;
  for (int w = 1; w <= 8; ++w) names.push_back("pil24_" + std::to_string(w) + ".bmp");
  for (const Made& m : more) {
    names.push_back(m.name);
    files.push_back(m);
  }
  const auto decoded = Pillow(names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    imgRowCTy img;
    EXPECT_TRUE(Read(img, names[i]).empty());
    ASSERT_EQ(img.fmt.id, files[i].id);
    const std::string head = read_file(work() + "/" + names[i]);
    const auto h = static_cast<std::int32_t>(static_cast<u8>(head[22]) | static_cast<u8>(head[23]) << 8 |
                                             static_cast<u8>(head[24]) << 16 | static_cast<u32>(static_cast<u8>(head[25])) << 24);
    EXPECT_EQ(img.width, static_cast<u8>(head[18]));
    EXPECT_EQ(img.height, h < 0 ? -h : h);
    EXPECT_EQ(img.fmt.HasStoredPalette(), files[i].id == pel_FMT_P8);
    EXPECT_EQ(TopBits(Rgb(img), img.fmt.id), TopBits(decoded[i], img.fmt.id));
  }
  // The grey file without a colour count has the full table.
  imgRowCTy grey;
  Read(grey, "pilL0.bmp");
  EXPECT_EQ(grey.fmt.palette->count, 256u);
  // ImageMagick's 32-bit file keeps its alpha bytes.
  imgRowCTy alpha;
  Read(alpha, "im_32.bmp");
  alpha.Lock(nullptr, img_LOCK_READ);
  EXPECT_NEAR(alpha.data[3], 128, 1);
  alpha.Unlock();
}

TEST_F(ImageFilesTest, FilesTheReaderDoesNotTakeAreRefusedCleanly) {
  py(kSource + std::string("Image.open('src.png').convert('1').save('pil1.bmp')\n"));
  sh("convert src.png -colors 16 -type Palette BMP3:im3_p4.bmp"
     " && convert src.png -type Palette -compress RLE BMP3:im3_rle8.bmp"
     " && convert src.png -define bmp:subtype=RGB565 BMP3:im3_565_nomasks.bmp"
     " && convert src.png BMP2:im2_24.bmp");
  for (const char* name : {"pil1.bmp", "im3_p4.bmp", "im3_rle8.bmp", "im3_565_nomasks.bmp", "im2_24.bmp"}) {
    SCOPED_TRACE(name);
    imgRowCTy img;
    EXPECT_EQ(Read(img, name), std::vector<int>{sup_ERR_DATA});
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 0);
  }
}

// A small 24-bit file built by hand: 3 x 2, rows bottom-up, stride 12.
std::string Bmp24(int w, int h, std::int32_t heightField, std::uint32_t headerSize = 40, std::uint32_t colours = 0,
                  int tableEntries = 0) {
  const int stride = (w * 3 + 3) / 4 * 4;
  const std::uint32_t offset = 14 + headerSize + 4 * tableEntries;
  std::string f = "BM" + le32(offset + stride * h) + le32(0) + le32(offset);
  f += le32(headerSize) + le32(w) + le32(static_cast<u32>(heightField)) + le16(1) + le16(24) + le32(0) +
       le32(stride * h) + le32(0) + le32(0) + le32(colours) + le32(0);
  f.resize(14 + headerSize, '\0');
  f.append(4 * tableEntries, '\x55');
  for (int i = 0; i < stride * h; ++i) f += static_cast<char>(i % 12 < 3 * w ? i + 1 : 0);
  return f;
}

std::string With32(std::string f, std::size_t at, u32 value) {
  f.replace(at, 4, le32(value));
  return f;
}
std::string With16(std::string f, std::size_t at, u32 value) {
  f.replace(at, 2, le16(static_cast<std::uint16_t>(value)));
  return f;
}

TEST_F(ImageFilesTest, DamagedHeadersAreRefusedBeforeAnythingIsSized) {
  const std::string good = Bmp24(3, 2, 2);
  const std::string cases[] = {
      "",                                 // empty
      good.substr(0, 53),                 // short header
      "BX" + good.substr(2),              // signature
      With32(good, 14, 12),               // core header
      With32(good, 14, 64),               // unknown header size
      With32(good, 18, 0),                // width 0
      With32(good, 18, 0xFFFFFFFF),       // negative width
      With32(good, 18, 70000),            // width beyond the image limits
      With32(good, 22, 0),                // height 0
      With32(good, 22, 0x80000000),       // the most negative height
      With32(With32(good, 18, 65535), 22, 65535),  // beyond the pixel limit
      With16(good, 28, 4),                // 4-bit
      With16(good, 28, 1),                // 1-bit
      With16(good, 28, 12),               // no such depth
      With32(good, 30, 1),                // RLE
      With32(good, 30, 3),                // bit fields at 24 bits
      With32(good, 46, 257),              // more than 256 colours
      With32(good, 10, 40),               // pixels inside the header
      With32(With32(With16(good, 28, 8), 46, 4), 10, 54),  // pixels inside the colour table
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    put("bad.bmp", cases[i]);
    imgRowCTy img;
    EXPECT_EQ(Read(img, "bad.bmp"), std::vector<int>{sup_ERR_DATA});
    EXPECT_EQ(img.pixels, nullptr);
  }
}

TEST_F(ImageFilesTest, RowsAreReadThroughStrideDataOffsetAndOrientation) {
  // Bottom-up 3 x 2: file row 0 (bytes 1..9) is the bottom row; 3 padding bytes skipped.
  put("up.bmp", Bmp24(3, 2, 2));
  imgRowCTy up;
  EXPECT_TRUE(Read(up, "up.bmp").empty());
  ASSERT_EQ(up.fmt.id, pel_FMT_R8G8B8);
  const std::vector<u8> bottomUp = {13, 14, 15, 16, 17, 18, 19, 20, 21, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(std::vector<u8>(up.pixels, up.pixels + 18), bottomUp);
  // Top-down and a V5 header with a table and a gap before the pixels.
  std::string gap = Bmp24(3, 2, -2, 124, 2, 2);
  gap.insert(14 + 124 + 8, "gap!");
  gap = With32(gap, 10, 14 + 124 + 8 + 4);
  put("down.bmp", gap);
  imgRowCTy down;
  EXPECT_TRUE(Read(down, "down.bmp").empty());
  EXPECT_EQ(std::vector<u8>(down.pixels, down.pixels + 18),
            (std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
  // A 24-bit file with a colour count gets no palette.
  EXPECT_FALSE(down.fmt.HasPalette());
  // The last row may lack its padding.
  const std::string full = Bmp24(3, 2, 2);
  put("cut.bmp", full.substr(0, full.size() - 3));
  imgRowCTy cut;
  EXPECT_TRUE(Read(cut, "cut.bmp").empty());
  EXPECT_EQ(std::vector<u8>(cut.pixels, cut.pixels + 18), bottomUp);
}

TEST_F(ImageFilesTest, LargePicturesAreReadInPieces) {
  // Over 4 MB of pixels: read into memory piece by piece before the image is sized.
  py("import random\nrandom.seed(3)\n"
     "im = Image.frombytes('RGB', (1500, 1000), random.randbytes(4500000))\n"
     "im.save('big.bmp')\n"
     "d = open('big.bmp', 'rb').read(); open('bigcut.bmp', 'wb').write(d[:-5000])\n");
  imgRowCTy img;
  EXPECT_TRUE(Read(img, "big.bmp").empty());
  EXPECT_EQ(Rgb(img), Pillow("big.bmp"));
  imgRowCTy cut;
  EXPECT_EQ(Read(cut, "bigcut.bmp"), std::vector<int>{sup_ERR_DATA});
  EXPECT_EQ(cut.pixels, nullptr);
}

TEST_F(ImageFilesTest, BitFieldMasksChooseTheFormat) {
  auto file16 = [](u32 compression, u32 r, u32 g, u32 b) {
    std::string f = "BM" + le32(0) + le32(0) + le32(compression == 3 ? 66 : 54);
    f += le32(40) + le32(2) + le32(1) + le16(1) + le16(16) + le32(compression) + le32(4) + le32(0) + le32(0) + le32(0) + le32(0);
    if (compression == 3) f += le32(r) + le32(g) + le32(b);
    return f + le16(0x1234) + le16(0x8765);
  };
  const struct {
    std::string file;
    u32 id;
  } cases[] = {
      {file16(3, 0xF800, 0x07E0, 0x001F), pel_FMT_R5G6B5},
      {file16(3, 0x7C00, 0x03E0, 0x001F), pel_FMT_X1R5G5B5},
      {file16(0, 0, 0, 0), pel_FMT_X1R5G5B5},
      {file16(3, 0x0F00, 0x00F0, 0x000F), 0},
      {file16(3, 0x001F, 0x07E0, 0xF800), 0},
  };
  for (const auto& c : cases) {
    put("f.bmp", c.file);
    imgRowCTy img;
    const std::vector<int> codes = Read(img, "f.bmp");
    if (!c.id) {
      EXPECT_EQ(codes, std::vector<int>{sup_ERR_DATA});
      continue;
    }
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(img.fmt.id, c.id);
    EXPECT_EQ(std::vector<u8>(img.pixels, img.pixels + 4), (std::vector<u8>{0x34, 0x12, 0x65, 0x87}));
  }
}

TEST_F(ImageFilesTest, TruncatedFilesLeaveAnEmptyImage) {
  const std::string full = Bmp24(5, 4, 4);  // stride 16
  for (std::size_t cut : {std::size_t{54}, std::size_t{60}, full.size() - 20, full.size() - 4}) {
    SCOPED_TRACE(cut);
    put("t.bmp", full.substr(0, cut));
    imgRowCTy img;
    EXPECT_EQ(Read(img, "t.bmp"), std::vector<int>{sup_ERR_DATA});
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.height, 0);
  }
  // A header that claims a huge picture in a small file: refused without sizing it first.
  put("huge.bmp", With32(With32(Bmp24(5, 4, 4), 18, 65535), 22, 10000));
  imgRowCTy huge;
  EXPECT_EQ(Read(huge, "huge.bmp"), std::vector<int>{sup_ERR_DATA});
  EXPECT_EQ(huge.pixels, nullptr);
  // An 8-bit file whose table is cut short.
  put("table.bmp", With32(With16(Bmp24(5, 4, 4), 28, 8), 46, 200).substr(0, 54 + 100));
  imgRowCTy table;
  EXPECT_EQ(Read(table, "table.bmp"), std::vector<int>{sup_ERR_DATA});

  // Under a stream's exception mask the stream's failure passes through, the image left empty.
  std::stringbuf buffer(full.substr(0, full.size() - 20));
  tavol::io::IStream in(&buffer);
  in.exceptions(tavol::io::StreamState::fail);
  imgRowCTy masked;
  ReportCatcher catcher;
  EXPECT_THROW(masked.ReadBMP(in), tavol::io::Failure);
  EXPECT_EQ(masked.pixels, nullptr);
  EXPECT_EQ(masked.width, 0);
}

TEST_F(ImageFilesTest, LoadByPathOpensFilesCaseInsensitivelyAndInsideArchives) {
  py(kSource + std::string("Image.open('src.png').save('pic.bmp')\n"));
  sh("mkdir -p arc && cp pic.bmp arc/Pic.bmp && cd arc && zip -q ../DATA.zip Pic.bmp");
  std::filesystem::remove_all(work() + "/arc");
  const std::vector<u8> expected = Pillow("pic.bmp");
  for (const char* path : {"pic.bmp", "PIC.BMP", "DATA/Pic.bmp"}) {
    SCOPED_TRACE(path);
    imgRowCTy img;
    EXPECT_TRUE(Read(img, path).empty());
    EXPECT_EQ(Rgb(img), expected);
  }
  // A missing file reports the open and then the header read.
  imgRowCTy missing;
  ReportCatcher catcher;
  missing.LoadBMP("nothing.bmp");
  EXPECT_EQ(catcher.Codes(), (std::vector<int>{sup_ERR_OPEN, sup_ERR_DATA}));
  EXPECT_EQ(catcher.reports[0].text, "Can't open file 'nothing.bmp'");
}

// An image of the format with random pixels; P8 images get a palette of 40 colours.
std::unique_ptr<imgRowCTy> RandomImage(int w, int h, u32 id, unsigned seed, bool palette = true) {
  std::mt19937 random(seed);
  auto img = std::make_unique<imgRowCTy>();
  palCTy pal;
  std::vector<u8> entries(4 * 40);
  for (u8& b : entries) b = static_cast<u8>(random());
  pal.SetEntries(entries.data(), 40);
  const pelFmtCTy format(id, id == pel_FMT_P8 && palette ? &pal : nullptr);
  img->SetSize(w, h, &format);
  const std::size_t bytes = static_cast<std::size_t>(w) * h * pel_BytesOf(id);
  for (std::size_t i = 0; i < bytes; ++i) img->pixels[i] = static_cast<u8>(random() % (id == pel_FMT_P8 ? 40 : 256));
  return img;
}

TEST_F(ImageFilesTest, SavedFilesReadBackInPillowAndIdentify) {
  const u32 ids[] = {pel_FMT_R8G8B8, pel_FMT_X8R8G8B8, pel_FMT_A8R8G8B8, pel_FMT_R5G6B5,
                     pel_FMT_X1R5G5B5, pel_FMT_A1R5G5B5, pel_FMT_P8};
  std::vector<std::string> names;
  std::vector<std::vector<u8>> expected;
  std::vector<u32> formats;
  for (u32 id : ids) {
    for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{5, 3}, std::pair{7, 4}}) {
      auto img = RandomImage(w, h, id, id * 100 + w);
      names.push_back("out" + std::to_string(id) + "_" + std::to_string(w) + ".bmp");
      ReportCatcher catcher;
      img->SaveBMP(names.back().c_str());
      EXPECT_TRUE(catcher.Codes().empty());
      expected.push_back(TopBits(Rgb(*img), id));
      formats.push_back(id);
    }
  }
  const auto decoded = Pillow(names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(TopBits(decoded[i], formats[i]), expected[i]) << names[i];
  }
  std::string all;
  for (const auto& n : names) all += " " + n;
  const std::string identified = tavol_test::capture_in(work(), "identify" + all + " && echo ok");
  EXPECT_NE(identified.find("ok"), std::string::npos) << identified;
  EXPECT_NE(identified.find("out4_7.bmp BMP3 7x4"), std::string::npos) << identified;
  // Nothing but the files is left in the folder.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(work())) entries += e.path().filename().string()[0] == 'o';
  EXPECT_EQ(entries, static_cast<int>(names.size()));
  for (const auto& e : std::filesystem::directory_iterator(work())) {
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
  }
}

TEST_F(ImageFilesTest, SaveThenLoadKeepsTheBytesAndMapsTheFormats) {
  const struct {
    u32 saved, loaded;
  } cases[] = {{1, 1}, {2, 3}, {3, 3}, {4, 4}, {5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 9}, {10, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved);
    auto img = RandomImage(5, 3, c.saved, c.saved);
    img->SaveBMP("rt.bmp");
    imgRowCTy back;
    EXPECT_TRUE(Read(back, "rt.bmp").empty());
    EXPECT_EQ(back.fmt.id, c.loaded);
    ASSERT_EQ(back.width, 5);
    ASSERT_EQ(back.height, 3);
    const std::size_t bytes = 15u * pel_BytesOf(c.saved);
    EXPECT_EQ(std::vector<u8>(back.pixels, back.pixels + bytes), std::vector<u8>(img->pixels, img->pixels + bytes));
    if (c.saved == pel_FMT_P8) {
      ASSERT_TRUE(back.fmt.HasStoredPalette());
      EXPECT_EQ(back.fmt.palette->count, 40u);
      EXPECT_EQ(0, std::memcmp(back.fmt.palette->Entry(7), img->fmt.palette->Entry(7), 3));
    }
  }
}

TEST_F(ImageFilesTest, SavedLayoutIsExact) {
  // 2 x 2 R5G6B5: 54 + 12 + 2 x 4 bytes, pixels at 66, bottom row first.
  auto img = RandomImage(2, 2, pel_FMT_R5G6B5, 1);
  const u8* p = img->pixels;
  img->SaveBMP("a.bmp");
  std::string expected = "BM" + le32(74) + le32(0) + le32(66) + le32(40) + le32(2) + le32(2) + le16(1) + le16(16) +
                         le32(3) + le32(8) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0xF800) + le32(0x07E0) +
                         le32(0x001F);
  expected += std::string(reinterpret_cast<const char*>(p + 4), 4) + std::string(reinterpret_cast<const char*>(p), 4);
  EXPECT_EQ(read_file(work() + "/a.bmp"), expected);

  // 24-bit of width 3: rows of 9 bytes and 3 zero bytes.
  auto rgb = RandomImage(3, 1, pel_FMT_R8G8B8, 2);
  rgb->SaveBMP("b.bmp");
  const std::string b = read_file(work() + "/b.bmp");
  ASSERT_EQ(b.size(), 54u + 12);
  EXPECT_EQ(b.substr(54), std::string(reinterpret_cast<const char*>(rgb->pixels), 9) + std::string(3, '\0'));

  // P8 without a palette: a grey ramp of 256 entries.
  auto grey = RandomImage(4, 1, pel_FMT_P8, 3, false);
  grey->SaveBMP("c.bmp");
  const std::string c = read_file(work() + "/c.bmp");
  ASSERT_EQ(c.size(), 54u + 1024 + 4);
  EXPECT_EQ(c.substr(46, 4), le32(256));
  EXPECT_EQ(c.substr(54 + 4 * 200, 4), std::string("\xC8\xC8\xC8\0", 4));
}

TEST_F(ImageFilesTest, FailedSavesReportAndLeaveTheTargetAlone) {
  auto img = RandomImage(3, 3, pel_FMT_R8G8B8, 4);
  ReportCatcher catcher;
  img->SaveBMP("no/such/folder/x.bmp");
  EXPECT_EQ(catcher.Codes(), std::vector<int>{sup_ERR_CREATE});
  EXPECT_EQ(catcher.reports[0].text, "Can't create file 'no/such/folder/x.bmp'");
  // An image without pixels: the target keeps its old contents and no temporary stays.
  put("keep.bmp", "old");
  imgRowCTy empty;
  const pelFmtCTy format(pel_FMT_R8G8B8, nullptr);
  empty.SetSize(2, 2, &format);
  empty.FreeData();
  empty.width = empty.height = 2;
  empty.SaveBMP("keep.bmp");
  EXPECT_EQ(read_file(work() + "/keep.bmp"), "old");
  EXPECT_EQ(catcher.Codes().back(), sup_ERR_WRITE);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(work())) ++entries;
  EXPECT_EQ(entries, 1);
}

// A saved picture keeps the permissions of the file it replaces, and a symbolic link to it stays.
TEST_F(ImageFilesTest, SavesKeepTheFilesModeAndItsSymbolicLink) {
  auto img = RandomImage(3, 3, pel_FMT_R8G8B8, 5);
  put("real/shot.bmp", "old");
  std::filesystem::permissions(work() + "/real/shot.bmp", static_cast<std::filesystem::perms>(0604));
  std::filesystem::create_symlink("real/shot.bmp", work() + "/shot.bmp");
  ReportCatcher catcher;
  img->SaveBMP("shot.bmp");
  EXPECT_TRUE(catcher.reports.empty());
  EXPECT_TRUE(std::filesystem::is_symlink(work() + "/shot.bmp"));
  EXPECT_EQ(std::filesystem::status(work() + "/real/shot.bmp").permissions(), static_cast<std::filesystem::perms>(0604));
  imgRowCTy back;
  back.LoadBMP("shot.bmp");
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work() + "/real"), std::filesystem::directory_iterator()), 1);
}

// ---- Depth maps ----

std::vector<std::int32_t> Depths(const imgRowCTy& img) {
  std::vector<std::int32_t> out(static_cast<std::size_t>(img.width) * img.height);
  if (img.pixels) std::memcpy(out.data(), img.pixels, out.size() * 4);
  return out;
}

TEST_F(ImageFilesTest, DepthMapsLoadIn16Dot16WithZeroAsFar) {
  put("d.txt", "3\n2\n0.0\n1.5\n-1.25\n0.000001\n2\n32767.5\n");
  imgRowCTy img;
  ReportCatcher catcher;
  img.LoadDepthMap("d.txt");
  EXPECT_TRUE(catcher.Codes().empty());
  EXPECT_EQ(img.fmt.id, pel_FMT_D32);
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.height, 2);
  const std::int32_t far = -30000 * 65536;
  EXPECT_EQ(Depths(img), (std::vector<std::int32_t>{far, 98304, -81920, far, 131072, 32767 * 65536 + 32768}));
}

TEST_F(ImageFilesTest, DamagedDepthMapsAreReported) {
  const struct {
    const char* text;
    int code;
  } cases[] = {
      {"", sup_ERR_DATA},
      {"x\n", sup_ERR_DATA},
      {"0\n4\n", sup_ERR_DATA},
      {"-2\n1\n1\n", sup_ERR_DATA},
      {"70000\n1\n", sup_ERR_DATA},
      {"2\n2\n1\n2\n3\n", sup_ERR_DATA},       // one value short
      {"2\n1\n1\nfar\n", sup_ERR_DATA},        // not a number
      {"2\n1\n1\n40000\n", sup_ERR_DATA},      // beyond 16.16
      {"1\n1\n-32768.5\n", sup_ERR_DATA},
      {"1\n1\ninf\n", sup_ERR_DATA},
      {"1\n1\nnan\n", sup_ERR_DATA},
      {"30000\n17000\n1\n", sup_ERR_DATA},  // far more values than the file can hold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    put("d.txt", c.text);
    imgRowCTy img;
    ReportCatcher catcher;
    img.LoadDepthMap("d.txt");
    EXPECT_EQ(catcher.Codes(), std::vector<int>{c.code});
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 0);
  }
  imgRowCTy img;
  ReportCatcher catcher;
  img.LoadDepthMap("missing.txt");
  EXPECT_EQ(catcher.Codes(), std::vector<int>{sup_ERR_OPEN});
}

// A FIFO or a link to /dev/zero in place of a picture or a depth map fails the load at once:
// with the open's report, or for the house decoders with their stream's failure.
TEST_F(ImageFilesTest, SpecialFilesInPlaceOfAPictureAreRefusedAtOnce) {
  testing_special::HangGuard guard;
  using Load = void (imgCTy::*)(const char*);
  struct Loader {
    const char* name;
    Load load;
    bool reports;  // false: throws
  };
  const Loader loaders[] = {{"special.bmp", &imgCTy::LoadBMP, true},
                            {"special.txt", &imgCTy::LoadDepthMap, true},
                            {"special.tga", &imgCTy::LoadTGA, false},
                            {"special.jpg", &imgCTy::LoadJPG, false}};
  for (const auto& special : testing_special::kSpecialCases) {
    for (const Loader& loader : loaders) {
      SCOPED_TRACE(std::string(loader.name) + " as " + special.label);
      testing_special::MakeSpecial(work() + "/" + loader.name, special.kind);
      imgRowCTy img;
      ReportCatcher catcher;
      if (loader.reports) {
        (img.*loader.load)(loader.name);
        ASSERT_FALSE(catcher.reports.empty());
        EXPECT_EQ(catcher.reports[0].code, sup_ERR_OPEN);
        EXPECT_EQ(catcher.reports[0].text, "Can't open file '" + std::string(loader.name) + "'");
      } else {
        EXPECT_THROW((img.*loader.load)(loader.name), tavol::Exception);
      }
      EXPECT_EQ(img.pixels, nullptr);
    }
  }
}

// ---- TGA and JPEG through the house decoders ----

// The grey or colour values of a binary PPM/PGM file as red, green, blue bytes.
std::vector<u8> Netpbm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  int w = 0, h = 0, maxValue = 0;
  in >> magic >> w >> h >> maxValue;
  in.get();
  std::vector<u8> out;
  for (int i = 0; i < w * h; ++i) {
    if (magic == "P5") {
      const u8 v = static_cast<u8>(in.get());
      out.insert(out.end(), {v, v, v});
    } else {
      for (int c = 0; c < 3; ++c) out.push_back(static_cast<u8>(in.get()));
    }
  }
  return out;
}

TEST_F(ImageFilesTest, TgaAndJpegFilesLoadThroughTheHouseDecoders) {
  py(kSource + std::string("im = Image.open('src.png')\n"
                           "im.save('c24.tga'); im.convert('RGBA').save('c32.tga')\n"
                           "im.save('rle.tga', compression='tga_rle')\n"
                           "im.convert('L').save('g8.tga'); im.convert('P').save('p8.tga')\n"
                           "open('g8.raw', 'wb').write(im.convert('L').tobytes())\n"
                           "open('p8.raw', 'wb').write(im.convert('P').tobytes())\n"
                           "im.save('c.jpg', quality=90); im.convert('L').save('g.jpg', quality=90)\n"));
  sh("djpeg -dct fast -pnm c.jpg > c.pnm && djpeg -dct fast -pnm g.jpg > g.pnm"
     " && mkdir -p arc && cp c24.tga arc/Pic.tga && cp c.jpg arc/Pic.jpg && cd arc && zip -q ../DATA.zip Pic.tga Pic.jpg");
  const auto decoded = Pillow(std::vector<std::string>{"c24.tga", "c32.tga", "rle.tga"});
  const struct {
    const char* name;
    u32 id;
    std::size_t reference;
  } colour[] = {{"c24.tga", pel_FMT_R8G8B8, 0}, {"c32.tga", pel_FMT_A8R8G8B8, 1}, {"rle.tga", pel_FMT_R8G8B8, 2},
                {"DATA/Pic.tga", pel_FMT_R8G8B8, 0}};
  for (const auto& c : colour) {
    SCOPED_TRACE(c.name);
    imgRowCTy img;
    ReportCatcher catcher;
    img.LoadTGA(c.name);
    EXPECT_TRUE(catcher.Codes().empty());
    EXPECT_EQ(img.fmt.id, c.id);
    EXPECT_EQ(Rgb(img), decoded[c.reference]);
  }
  // 8-bit pictures become P8 images without a palette: the indexes as the file holds them.
  for (const char* name : {"g8", "p8"}) {
    SCOPED_TRACE(name);
    imgRowCTy img;
    img.LoadTGA((std::string(name) + ".tga").c_str());
    EXPECT_EQ(img.fmt.id, pel_FMT_P8);
    EXPECT_FALSE(img.fmt.HasPalette());
    const std::string raw = read_file(work() + "/" + name + ".raw");
    ASSERT_EQ(img.width * img.height, static_cast<int>(raw.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(img.pixels), raw.size()), raw);
  }
  // From an open stream.
  std::stringbuf buffer(read_file(work() + "/c24.tga"));
  tavol::io::IStream in(&buffer);
  imgRowCTy streamed;
  streamed.ReadTGA(in);
  EXPECT_EQ(Rgb(streamed), decoded[0]);
  // JPEG: 24-bit, grey with equal channels, as djpeg decodes with the fast DCT.
  for (auto [name, pnm] : {std::pair{"c.jpg", "c.pnm"}, std::pair{"g.jpg", "g.pnm"}, std::pair{"DATA/Pic.jpg", "c.pnm"}}) {
    SCOPED_TRACE(name);
    imgRowCTy img;
    img.LoadJPG(name);
    EXPECT_EQ(img.fmt.id, pel_FMT_R8G8B8);
    EXPECT_EQ(Rgb(img), Netpbm(read_file(work() + "/" + pnm)));
  }
}

TEST_F(ImageFilesTest, DecoderFailuresPassThroughTheLoaders) {
  put("bad.tga", std::string(18, '\x7F'));
  put("bad.jpg", "\xFF\xD8\xFF\xE0 not a jpeg");
  auto img = RandomImage(3, 2, pel_FMT_R8G8B8, 9);
  EXPECT_THROW(img->LoadTGA("missing.tga"), tavol::Exception);
  EXPECT_THROW(img->LoadTGA("bad.tga"), tavol::Exception);
  EXPECT_THROW(img->LoadJPG("bad.jpg"), tavol::Exception);
  // The image keeps what it had.
  EXPECT_EQ(img->width, 3);
  EXPECT_NE(img->pixels, nullptr);
}

}  // namespace
