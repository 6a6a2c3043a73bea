// The TGA decoder against files made by Pillow and ImageMagick (read back with Pillow) and
// hand-made files for the layouts that neither writes, and its refusals of malformed files.
#include <gtest/gtest.h>

#include "img/tga_decoder.h"
#include "img_test_util.h"
#include "tavol/archive.h"
#include "tavol/exception.h"

using namespace img_test;
using tavol::g::ImageRow;
using tavol::g::Rect;
using tavol::g::TgaDecoder;

namespace {

class TgaFiles : public testing::TestWithParam<const char*> {};

TEST_P(TgaFiles, DecodeAsTheReferenceReadsThem) {
  tavol_test::TempDir dir;
  const Input in = make_input(dir, GetParam(), ".tga");
  TgaDecoder decoder;
  ImageRow image;
  if (in.refused) {
    EXPECT_THROW(decoder.load_file(in.path.c_str(), image), tavol::Exception);
    return;
  }
  decoder.load_file(in.path.c_str(), image);
  EXPECT_FALSE(decoder.opened);
  ASSERT_EQ(image.fmt.id, in.format);
  ASSERT_EQ(image.width, in.width);
  ASSERT_EQ(image.height, in.height);
  EXPECT_EQ(rows_of(image), in.pixels);
  if (in.format == tavol::g::kFmtIndex8) {
    ASSERT_NE(image.fmt.palette, nullptr);
    EXPECT_EQ(image.fmt.palette->entries, in.palette);
  } else {
    EXPECT_EQ(image.fmt.palette, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Made, TgaFiles,
    testing::Values(
        // Pillow: uncompressed and RLE, true colour with and without alpha, indexed, grey; top-left
        // origin; an ID field; 1-bit pixels and grey RLE (type 11) refused.
        "pil_rgb", "pil_rgb_rle", "pil_rgb_top", "pil_rgb_id_rle", "pil_rgba", "pil_rgba_rle", "pil_l", "pil_l_rle",
        "pil_p", "pil_p_rle", "pil_1", "pil_rgba_top_rle", "pil_p_top",
        // ImageMagick; the last two stored top row first.
        "im_rgb_rle", "im_rgba", "im_rgba_rle", "im_palette", "im_palette_rle", "im_grey", "im_rgb_top",
        "im_palette_rle_top",
        // Written byte by byte: 16-bit pixels plain and RLE, colour maps of 16 and 32 bits, a colour
        // map in a true-colour file.
        "raw_16", "raw_16_rle", "raw_map16", "raw_map32", "raw_map_in_truecolour"),
    [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

Bytes decode(const Bytes& file, Rect* size = nullptr) {
  MemStream stream(file);
  TgaDecoder decoder;
  ImageRow image;
  decoder.load(*stream, image);
  if (size) *size = image.bounds();
  return rows_of(image);
}

std::string refusal(const Bytes& file, std::uint32_t mask = tavol::io::StreamState::bad | tavol::io::StreamState::fail) {
  MemStream stream(file, mask);
  TgaDecoder decoder;
  ImageRow image;
  try {
    decoder.load(*stream, image);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(TgaDecoder, TwoByTwoBottomRowStoredFirst) {
  TgaHeader h;
  h.width = h.height = 2;
  const Bytes bottom = {1, 2, 3, 4, 5, 6}, top = {7, 8, 9, 10, 11, 12};
  EXPECT_EQ(decode(concat(concat(h.bytes(), bottom), top)), concat(top, bottom));
}

TEST(TgaDecoder, RunLengthPackets) {
  TgaHeader h;
  h.type = 10;
  h.width = 8;
  Bytes body = {0x83, 1, 2, 3, 0x03, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  const Bytes want = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  EXPECT_EQ(decode(concat(h.bytes(), body)), want);
}

TEST(TgaDecoder, PacketsRunningPastTheEndAreCut) {
  TgaHeader h;
  h.type = 9;
  h.depth = 8;
  h.width = 3;
  h.height = 2;
  // A repeat packet of 100 pixels, then a raw packet of 5 that no longer fits.
  EXPECT_EQ(decode(concat(h.bytes(), {0x80 + 99, 7, 0x04, 1, 2, 3, 4, 5})), Bytes(6, 7));
  EXPECT_EQ(decode(concat(h.bytes(), {0x01, 9, 8, 0x0F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})),
            (Bytes{2, 3, 4, 9, 8, 1}));
}

TEST(TgaDecoder, SixteenBitPixelsWidenByShifting) {
  TgaHeader h;
  h.depth = 16;
  h.width = 2;
  Bytes body;
  put16(body, 0x7FFF);
  put16(body, 0x8000 | (1 << 10) | (2 << 5) | 3);
  Rect size;
  EXPECT_EQ(decode(concat(h.bytes(), body), &size), (Bytes{0xF8, 0xF8, 0xF8, 3 << 3, 2 << 3, 1 << 3}));
  EXPECT_EQ(size, (Rect{0, 0, 2, 1}));
}

TEST(TgaDecoder, GreyFileGetsTheRamp) {
  TgaHeader h;
  h.type = 3;
  h.depth = 8;
  MemStream stream(concat(h.bytes(), {77}));
  TgaDecoder decoder;
  ImageRow image;
  decoder.load(*stream, image);
  ASSERT_NE(image.fmt.palette, nullptr);
  ASSERT_EQ(image.fmt.palette->count, 256);
  EXPECT_EQ(image.fmt.convert(77, tavol::g::kFmtRgba8888), 0xFF4D4D4Du);
  EXPECT_EQ(image.get_pixel(0, 0), 77u);
}

TEST(TgaDecoder, IdFieldIsSkipped) {
  TgaHeader h;
  const Bytes pixel = {9, 8, 7};
  TgaHeader withId = h;
  withId.idLength = 5;
  EXPECT_EQ(decode(concat(concat(withId.bytes(), {1, 2, 3, 4, 5}), pixel)), decode(concat(h.bytes(), pixel)));
}

TEST(TgaDecoder, RefusesWhatItCannotRead) {
  TgaHeader type11;
  type11.type = 11;
  EXPECT_EQ(refusal(concat(type11.bytes(), {1})), "Unknown TGA Image Type");
  for (unsigned depth : {1u, 15u, 0u, 12u, 48u}) {
    TgaHeader h;
    h.depth = depth;
    EXPECT_EQ(refusal(concat(h.bytes(), Bytes(64, 0))), "Unsupported TGA pixel depth") << depth;
  }
  TgaHeader indexed16;
  indexed16.type = 1;
  indexed16.depth = 16;
  EXPECT_EQ(refusal(concat(indexed16.bytes(), Bytes(64, 0))), "Unsupported TGA pixel depth");
  TgaHeader map8;
  map8.type = 1;
  map8.depth = 8;
  map8.mapLength = 2;
  map8.mapBits = 8;
  EXPECT_EQ(refusal(concat(map8.bytes(), Bytes(64, 0))), "Unsupported TGA colour map entry size");
}

// True when loading throws the stream's own failure (the stream's mask asks for failures).
bool stream_failure(const Bytes& file) {
  MemStream stream(file);
  TgaDecoder decoder;
  ImageRow image;
  try {
    decoder.load(*stream, image);
  } catch (const tavol::io::Failure&) {
    return true;
  } catch (const std::exception&) {
    return false;
  }
  return false;
}

TEST(TgaDecoder, TruncatedFilesFailTheStreamOrGiveTheDecodersError) {
  TgaHeader h;
  h.width = 4;
  h.height = 4;
  TgaHeader rle = h;
  rle.type = 10;
  TgaHeader mapped;
  mapped.type = 1;
  mapped.depth = 8;
  mapped.mapLength = 10;
  mapped.mapBits = 24;
  TgaHeader withId = h;
  withId.idLength = 50;
  TgaHeader large = h;
  large.width = 200;
  large.height = 100;
  const Bytes cases[] = {
      Bytes{0, 0, 2, 0},                      // inside the header
      concat(h.bytes(), Bytes(47, 1)),        // one byte short of the pixels
      concat(rle.bytes(), {0x8F, 1, 2}),      // inside a repeat pixel
      concat(rle.bytes(), {0x85, 1, 2, 3}),   // packets stop early
      concat(mapped.bytes(), Bytes(29, 1)),   // inside the colour map
      concat(withId.bytes(), Bytes(20, 1)),   // inside the ID field
      concat(large.bytes(), Bytes(50000, 1)),  // pixels read past the chunk, 10000 bytes short
  };
  for (const Bytes& file : cases) {
    EXPECT_TRUE(stream_failure(file)) << file.size() << " bytes";
    EXPECT_EQ(refusal(file, 0), "Truncated TGA file") << file.size() << " bytes";
  }
}

// 118 bytes that claim 23170 x 23170 x 32 bits (2 GiB), with pixels plain (type 2) or run-length
// coded (10).
Bytes claiming_two_gib(unsigned type) {
  TgaHeader h;
  h.type = type;
  h.width = h.height = 23170;
  h.depth = 32;
  return concat(h.bytes(), Bytes(100, 0));
}

TEST(TgaDecoder, ClaimsTheDataCannotHoldAreRefused) {
  for (unsigned type : {2u, 10u}) {
    SCOPED_TRACE(type);
    const Bytes file = claiming_two_gib(type);
    ASSERT_EQ(file.size(), 118u);
    EXPECT_EQ(refusal(file, 0), "Truncated TGA file");
  }
}

// A header alone never sizes the buffer: such claims are refused before anything that large is
// allocated, whether the pixels are plain or run-length coded (at least a packet byte and a pixel
// for every 128 pixels), and whatever the stream: a memory block and a zip entry tell their length
// (the entry's from the archive's directory), a std::streambuf given by the caller cannot, and
// there the pixels get memory only as they come.
TEST(TgaDecoder, ClaimsTheDataCannotHoldAreRefusedBeforeAllocatingInSmallAddressSpace) {
  tavol_test::TempDir dir;
  const tavol::io::ZipFormat zipFormat;
  for (unsigned type : {2u, 10u}) {
    SCOPED_TRACE(type);
    const Bytes file = claiming_two_gib(type);
    expect_refused_in_small_address_space([&file] { load_bytes<TgaDecoder>(file); }, "Truncated TGA file");
    expect_refused_in_small_address_space([&file] { load_bytes<TgaDecoder, BufStream>(file); }, "Truncated TGA file");
    // Stored by the zip tool and deflated by Python's zipfile.
    const std::string entry = "big" + std::to_string(type) + ".tga";
    tavol_test::write_file(dir / entry, std::string(file.begin(), file.end()));
    const std::string made = "cd " + dir.path() + " && zip -q -0 STORED.zip " + entry + " && " + python() +
                             " -c \"import zipfile; zipfile.ZipFile('DEFLATED.zip', 'w', zipfile.ZIP_DEFLATED)"
                             ".write('" + entry + "')\"";
    ASSERT_EQ(std::system(made.c_str()), 0) << made;
    for (const char* archive : {"STORED", "DEFLATED"}) {
      const std::string path = dir / (std::string(archive) + "/" + entry);
      const std::string want = "i/o error ('" + dir / (std::string(archive) + ".zip?") + entry + "')";
      expect_refused_in_small_address_space([&path] { load_path<TgaDecoder>(path); }, want);
    }
  }
}

// Memory that cannot be had for a picture whose data is really there is the decoder's failure,
// never std::bad_alloc: 21 MB of run-length packets over a std::streambuf decode to 2 GiB.
TEST(TgaDecoder, MemoryThatCannotBeHadIsTheDecodersFailureInSmallAddressSpace) {
  TgaHeader h;
  h.type = 10;
  h.width = h.height = 23170;
  h.depth = 32;
  Bytes file = h.bytes();
  const std::size_t packets = (std::size_t{23170} * 23170 + 127) / 128;
  file.reserve(file.size() + packets * 5);
  for (std::size_t i = 0; i < packets; ++i) file.insert(file.end(), {0xFF, 1, 2, 3, 4});
  expect_refused_in_small_address_space([&file] { load_bytes<TgaDecoder, BufStream>(file); },
                                        "Not enough memory for the picture");
}

// A picture larger than the first block of growing memory decodes the same through a stream that
// cannot tell its length as through one that can.
TEST(TgaDecoder, StreamsThatCannotTellTheirLengthDecodeTheSame) {
  TgaHeader plain;
  plain.width = 700;
  plain.height = 600;
  TgaHeader rle = plain;
  rle.type = 10;
  Bytes pixels(std::size_t{700} * 600 * 3);
  std::uint32_t seed = 12345;
  for (std::uint8_t& b : pixels) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  // Raw packets of 100 pixels, then a repeat packet of 100 alike (what the run stores in place).
  Bytes packets, runs = pixels;
  for (std::size_t at = 0; at < pixels.size(); at += 300) {
    if ((at / 300) % 2 == 0) {
      packets.push_back(0x63);
      packets.insert(packets.end(), pixels.begin() + static_cast<std::ptrdiff_t>(at),
                     pixels.begin() + static_cast<std::ptrdiff_t>(at + 300));
    } else {
      packets.insert(packets.end(), {0xE3, pixels[at], pixels[at + 1], pixels[at + 2]});
      for (std::size_t i = 3; i < 300; ++i) runs[at + i] = pixels[at + i % 3];
    }
  }
  // Rows are stored bottom first.
  auto top_first = [](const Bytes& stored) {
    Bytes rows;
    for (std::size_t y = 600; y-- > 0;) {
      rows.insert(rows.end(), stored.begin() + static_cast<std::ptrdiff_t>(y * 2100),
                  stored.begin() + static_cast<std::ptrdiff_t>((y + 1) * 2100));
    }
    return rows;
  };
  const struct {
    Bytes file, rows;
  } cases[] = {{concat(plain.bytes(), pixels), top_first(pixels)}, {concat(rle.bytes(), packets), top_first(runs)}};
  for (const auto& c : cases) {
    BufStream stream(c.file);
    TgaDecoder decoder;
    ImageRow image;
    decoder.load(*stream, image);
    ASSERT_EQ(image.width, 700);
    ASSERT_EQ(image.height, 600);
    EXPECT_TRUE(rows_of(image) == c.rows);
    EXPECT_TRUE(decode(c.file) == c.rows);
  }
}

// The densest run-length file, repeat packets of 128 pixels, is exactly as long as the bound.
TEST(TgaDecoder, LongestRunsStillLoad) {
  TgaHeader h;
  h.type = 10;
  h.width = 256;
  h.height = 64;
  h.depth = 32;
  Bytes file = h.bytes();
  for (int packet = 0; packet < 256 * 64 / 128; ++packet) file = concat(file, {0xFF, 1, 2, 3, 4});
  Bytes want;
  for (int i = 0; i < 256 * 64; ++i) want = concat(want, {1, 2, 3, 4});
  EXPECT_EQ(decode(file), want);
}

TEST(TgaDecoder, HugeSizesAreRefusedBeforeReading) {
  TgaHeader h;
  h.width = h.height = 65535;
  h.depth = 32;
  EXPECT_EQ(refusal(concat(h.bytes(), Bytes(16, 0))), "TGA image too large");
}

TEST(TgaDecoder, ReadRectDirectIntoAnotherImage) {
  // 4 x 3 picture with distinct bytes; rectangle (1, 1)-(3, 3) into (2, 0) of a 5 x 2 image.
  TgaHeader h;
  h.width = 4;
  h.height = 3;
  Bytes body;
  for (int i = 0; i < 36; ++i) put8(body, i);
  MemStream stream(concat(h.bytes(), body));
  TgaDecoder decoder;
  decoder.open(*stream);
  EXPECT_TRUE(decoder.opened);
  ImageRow target;
  target.create(5, 2, tavol::g::PelFmt(tavol::g::kFmtRgb888));
  std::fill(target.pixels, target.pixels + 30, 0xEE);
  const Rect src{1, 1, 3, 3}, dst{2, 0, 4, 2};
  decoder.read_rect(&src, target, &dst, 1);
  // Picture row 1 is stored row 1, picture row 2 stored row 0.
  Bytes want(30, 0xEE);
  for (int x = 0; x < 2; ++x)
    for (int c = 0; c < 3; ++c) {
      want[(2 + x) * 3 + c] = static_cast<std::uint8_t>(12 + (1 + x) * 3 + c);
      want[15 + (2 + x) * 3 + c] = static_cast<std::uint8_t>(0 + (1 + x) * 3 + c);
    }
  EXPECT_EQ(rows_of(target), want);
  decoder.close();
  EXPECT_FALSE(decoder.opened);
}

}  // namespace
