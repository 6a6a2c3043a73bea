// The house image model's decoders and conversions against reference libraries doing the same
// work in the same run:
//   jpeg_800x600   JpgDecoder::load from a memory stream vs libjpeg called directly with the same
//                  settings (blue-green-red output, fast integer DCT, no dithering)
//   tga_800x600    TgaDecoder::load of a 24-bit RLE file vs SDL2_image's IMG_LoadTGA_RW
//   x8r8g8b8_to_r5g6b5, r8g8b8_to_x8r8g8b8
//                  row conversions over 800x600 vs pixman's SRC composite of the same formats
// After the runs a summary prints ours / reference for each (below 1 is faster).
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "blit_harness.h"
#include "img/jpg_decoder.h"
#include "img/tga_decoder.h"
#include "tavol/istream.h"
#include "tavol/mem_buf.h"

namespace {

namespace g = tavol::g;
using Bytes = std::vector<std::uint8_t>;

constexpr int kW = 800, kH = 600;

// A picture like the game's: smooth gradients, flat areas and some noise; bytes blue, green, red.
Bytes Picture() {
  // Three bytes per pixel, row after row with no padding, so 800 * 600 * 3 = 1,440,000 bytes.
  Bytes px(static_cast<std::size_t>(kW) * kH * 3);
  // A fixed seed makes every run build the same picture, and so the same JPEG and TGA files.
  std::uint32_t seed = 12345;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * kW + x) * 3];
      // Pixels where blitbench::Background holds all get one flat colour, which gives the TGA
      // encoder long repeat runs.
      if (blitbench::Background(x, y)) {
        p[0] = 30, p[1] = 60, p[2] = 90;
      } else if ((x / 25 + y / 25) % 4 == 0) {
        // Noise only in the 25 x 25 tiles where (x / 25 + y / 25) % 4 == 0, for example tile (0,
        // 0) and tile (1, 3); each pixel there advances the linear congruential seed once.
        seed = seed * 1103515245u + 12345u;
        // Each channel takes a different byte of the seed, so the three channels differ.
        p[0] = static_cast<std::uint8_t>(seed >> 16), p[1] = static_cast<std::uint8_t>(seed >> 8),
        p[2] = static_cast<std::uint8_t>(seed >> 24);
      } else {
        // The uint8_t casts wrap, so blue ramps from 0 to 255 every 256 columns and red ramps
        // along the diagonals.
        p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = static_cast<std::uint8_t>(x + y);
      }
    }
  }
  return px;
}

// A baseline 4:2:0 JPEG of the picture, quality 85, made with libjpeg.
Bytes Jpeg(const Bytes& bgr) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // jpeg_std_error installs libjpeg's default handler, which exits the process on a fatal error,
  // so there is no setjmp recovery here.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer and sets out and size when compression finishes, which is
  // why the bytes are copied and then freed after jpeg_destroy_compress.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = 3;
  // in_color_space must be set before jpeg_set_defaults, because the defaults pick the JPEG colour
  // space and sampling from it.
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  // TRUE forces baseline-compatible quantisation tables.
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // The const_cast is only for JSAMPROW, which is not const; the compressor only reads input
    // rows.
    JSAMPROW row = const_cast<std::uint8_t*>(&bgr[static_cast<std::size_t>(c.next_scanline) * kW * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes file(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return file;
}

// A 24-bit RLE TGA of the picture, bottom row first: repeat packets for runs of two or more.
Bytes Tga(const Bytes& bgr) {
  // 18-byte header: image type 10 (RLE true-colour), width and height little-endian in bytes 12 to
  // 15, 24 bits per pixel, and descriptor 0 for a bottom-left origin, which is why rows go out
  // from y = kH - 1.
  Bytes file = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, kW & 0xFF, kW >> 8, kH & 0xFF, kH >> 8, 24, 0};
  for (int y = kH - 1; y >= 0; --y) {
    const std::uint8_t* row = &bgr[static_cast<std::size_t>(y) * kW * 3];
    auto same = [&](int a, int b) { return std::memcmp(row + a * 3, row + b * 3, 3) == 0; };
    int x = 0;
    while (x < kW) {
      // Counts identical pixels starting at x, capped at 128, the most one packet can hold.
      int run = 1;
      while (x + run < kW && run < 128 && same(x, x + run)) ++run;
      if (run >= 2) {
        // Repeat packet: high bit set, low seven bits are the count minus one, then one pixel; a
        // run of 5 gives 0x84.
        file.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
        file.insert(file.end(), row + x * 3, row + x * 3 + 3);
        x += run;
        continue;
      }
      int raw = 1;
      while (x + raw < kW && raw < 128 && !(x + raw + 1 < kW && same(x + raw, x + raw + 1))) ++raw;
      // Raw packet header: high bit clear and count minus one, followed by that many pixels
      // verbatim.
      file.push_back(static_cast<std::uint8_t>(raw - 1));
      file.insert(file.end(), row + x * 3, row + (x + raw) * 3);
      x += raw;
    }
  }
  return file;
}

// The function-local statics build each input on first use and keep it for every benchmark; both
// files come from the same picture.
const Bytes& PictureBytes() {
  static const Bytes p = Picture();
  return p;
}
const Bytes& JpegFile() {
  static const Bytes f = Jpeg(PictureBytes());
  return f;
}
const Bytes& TgaFile() {
  static const Bytes f = Tga(PictureBytes());
  return f;
}

// An input stream over a copy of bytes, rewound for each use.
class MemStream {
 public:
  // The benchmark copies the bytes into a malloc'd block and passes it to buffer_ with its size as
  // both length and capacity.
  explicit MemStream(const Bytes& data) {
    char* block = static_cast<char*>(std::malloc(data.size()));
    std::memcpy(block, data.data(), data.size());
    buffer_.set_buffer(block, data.size(), data.size());
    // stream_ is declared after buffer_, so it is destroyed first and never outlives the buffer it
    // reads from.
    stream_.init(&buffer_, nullptr);
  }
  // The copy is made once per benchmark; each call clears the stream and seeks to 0, so every load
  // decodes from the first byte.
  tavol::io::IStream& Rewound() {
    stream_.clear();
    stream_.seek(0);
    return stream_;
  }

 private:
  tavol::io::MemBuf buffer_;
  tavol::io::IStream stream_;
};

template <class Decoder>
void OursLoad(benchmark::State& state, const Bytes& file) {
  // The stream is built outside the timed loop, while the decoder and image are built inside it,
  // so their setup and teardown are timed like the reference's per-iteration libjpeg state.
  MemStream stream(file);
  for (auto _ : state) {
    Decoder decoder;
    g::ImageRow image;
    decoder.load(stream.Rewound(), image);
    benchmark::DoNotOptimize(image.pixels);
  }
}

void JpegDirect(benchmark::State& state) {
  const Bytes& file = JpegFile();
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    // jpeg_mem_src reads the shared file bytes in place, with no copy.
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    // The output settings go after jpeg_read_header, which fills defaults from the file, and
    // before jpeg_start_decompress, which fixes output_width and output_components.
    d.out_color_space = JCS_EXT_BGR;
    d.dct_method = JDCT_IFAST;
    d.dither_mode = JDITHER_NONE;
    jpeg_start_decompress(&d);
    // With BGR output there are 3 components, so each row is 2400 bytes.
    const std::size_t rowBytes = static_cast<std::size_t>(d.output_width) * d.output_components;
    std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[rowBytes * d.output_height]);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = pixels.get() + rowBytes * d.output_scanline;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(pixels.get());
  }
}

void TgaSdl(benchmark::State& state) {
  const Bytes& file = TgaFile();
  for (auto _ : state) {
    // The RWops is closed right after loading, since the returned surface holds its own pixels.
    SDL_RWops* rw = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
    SDL_Surface* s = IMG_LoadTGA_RW(rw);
    SDL_RWclose(rw);
    if (!s) {
      // Marks the benchmark as errored and leaves the loop for good.
      state.SkipWithError("IMG_LoadTGA_RW failed");
      return;
    }
    benchmark::DoNotOptimize(s->pixels);
    SDL_FreeSurface(s);
  }
}

// ---- conversions ----

template <class D, class S>
void OursConvert(benchmark::State& state) {
  std::vector<S> src(static_cast<std::size_t>(kW) * kH);
  std::vector<D> dst(src.size());
  std::uint32_t seed = 99;
  // Every source pixel gets a value from the linear congruential sequence; the destination is
  // zeroed so its memory is written before timing starts.
  for (S& p : src) p.set_value(seed = seed * 1664525u + 1013904223u);
  for (D& p : dst) p.set_value(0);
  for (auto _ : state) {
    // One call per row, 600 calls of 800 pixels each per iteration.
    for (int y = 0; y < kH; ++y) g::convert_row_fast(&dst[static_cast<std::size_t>(y) * kW], &src[static_cast<std::size_t>(y) * kW], kW);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

void PixmanConvert(benchmark::State& state, pixman_format_code_t from, int fromBytes, pixman_format_code_t to, int toBytes) {
  // Rounds row bytes up to a multiple of 4, as pixman needs; here 2400, 3200 and 1600 need no
  // padding.
  auto stride = [](int bytes) { return (kW * bytes + 3) & ~3; };
  // uint32_t storage keeps both buffers 4-byte aligned; the x8r8g8b8 source is 3200 * 600 / 4 =
  // 480,000 words.
  std::vector<std::uint32_t> src(static_cast<std::size_t>(stride(fromBytes)) * kH / 4), dst(static_cast<std::size_t>(stride(toBytes)) * kH / 4);
  std::uint32_t seed = 99;
  for (std::uint32_t& w : src) w = seed = seed * 1664525u + 1013904223u;
  pixman_image_t* s = pixman_image_create_bits(from, kW, kH, src.data(), stride(fromBytes));
  pixman_image_t* d = pixman_image_create_bits(to, kW, kH, dst.data(), stride(toBytes));
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
}

struct Pair {
  const char* work;
  const char* reference;
};
// main registers the benchmarks by index into this array, and the summary prints rows in this
// order.
constexpr Pair kPairs[] = {{"jpeg_800x600", "libjpeg"},
                           {"tga_800x600_rle24", "sdl2_image"},
                           {"x8r8g8b8_to_r5g6b5", "pixman"},
                           {"r8g8b8_to_x8r8g8b8", "pixman"}};

// For example "tga_800x600_rle24/sdl2_image"; main uses the same strings to register and to look
// up results.
std::string Name(const Pair& p, bool ours) { return std::string(p.work) + "/" + (ours ? "ours" : p.reference); }

}  // namespace

int main(int argc, char** argv) {
  auto reg = [](const std::string& name, auto fn) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMicrosecond);
  };
  // The lambdas adapt the templated loaders to the single-State signature the registry wants.
  reg(Name(kPairs[0], true), [](benchmark::State& s) { OursLoad<g::JpgDecoder>(s, JpegFile()); });
  reg(Name(kPairs[0], false), JpegDirect);
  reg(Name(kPairs[1], true), [](benchmark::State& s) { OursLoad<g::TgaDecoder>(s, TgaFile()); });
  reg(Name(kPairs[1], false), TgaSdl);
  // The template takes the destination type first, then the source type.
  reg(Name(kPairs[2], true), OursConvert<g::Rgb565, g::Rgbx8888>);
  reg(Name(kPairs[2], false), [](benchmark::State& s) { PixmanConvert(s, PIXMAN_x8r8g8b8, 4, PIXMAN_r5g6b5, 2); });
  reg(Name(kPairs[3], true), OursConvert<g::Rgbx8888, g::Rgb888>);
  reg(Name(kPairs[3], false), [](benchmark::State& s) { PixmanConvert(s, PIXMAN_r8g8b8, 3, PIXMAN_x8r8g8b8, 4); });

  blitbench::Collector collector;  // medians of the repetitions
  if (!blitbench::RunBenchmarks(argc, argv, collector)) return 1;
  std::printf("\n%-22s %12s %14s %12s\n", "work", "ours us", "reference us", "ours/ref");
  for (const Pair& p : kPairs) {
    const double ours = collector.Time(Name(p, true)), ref = collector.Time(Name(p, false));
    // The ratio prints as 0 when either time is zero or missing, for example after a skipped
    // benchmark.
    std::printf("%-22s %12.1f %14.1f %12.3f  (%s)\n", p.work, ours, ref, ours > 0 && ref > 0 ? ours / ref : 0.0, p.reference);
  }
  return 0;
}
