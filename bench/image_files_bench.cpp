// Loading an 800 x 600 24-bit BMP from memory against SDL2's SDL_LoadBMP_RW, and the support
// layer's compressor on 1 MB of mixed data against zlib's compress2 at level 1 (time and size).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "blit_harness.h"
#include "engine/image/image.h"
#include "support/compress.h"
#include "tavol/istream.h"

namespace {

using u8 = std::uint8_t;

// Writes v little-endian, lowest byte first, as the BMP header fields are stored; for example 54
// becomes 36 00 00 00 in hex.
void Put32(std::vector<u8>& f, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<u8>(v >> (8 * i));
}

// A 24-bit bottom-up BMP of a picture with gradients and noise.
std::vector<u8> MakeBmp(int w, int h) {
  // Each row is padded up to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded to 16,
  // while 800 gives 2400, which needs no padding.
  const int stride = (w * 3 + 3) / 4 * 4;
  // The 54 bytes are the 14-byte file header and the 40-byte info header, and the zero fill leaves
  // the compression field at 30 as uncompressed.
  std::vector<u8> f(54 + static_cast<std::size_t>(stride) * h, 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 2, static_cast<std::uint32_t>(f.size()));
  Put32(f, 10, 54);
  Put32(f, 14, 40);
  Put32(f, 18, static_cast<std::uint32_t>(w));
  // A positive height marks rows stored bottom-up.
  Put32(f, 22, static_cast<std::uint32_t>(h));
  f[26] = 1;
  f[28] = 24;
  Put32(f, 34, static_cast<std::uint32_t>(stride * h));
  std::mt19937 random(1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      u8* p = &f[54 + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3];
      // Pixel bytes are blue, green, red; the low three random bits add noise to the blue
      // gradient.
      p[0] = static_cast<u8>(x + (random() & 7));
      p[1] = static_cast<u8>(y);
      p[2] = static_cast<u8>(x ^ y);
    }
  }
  return f;
}

const std::vector<u8>& Bmp() {
  // Built once on first use and shared by both loaders and by Mixed.
  static const std::vector<u8> bmp = MakeBmp(800, 600);
  return bmp;
}

class SpanBuf : public std::streambuf {
 public:
  explicit SpanBuf(const std::vector<u8>& data) {
    // setg takes char*, hence the const_cast; it lets the stream read the vector's bytes in place
    // instead of copying them.
    char* p = const_cast<char*>(reinterpret_cast<const char*>(data.data()));
    setg(p, p, p + data.size());
  }
};

void BM_ReadBMP(benchmark::State& state) {
  for (auto _ : state) {
    SpanBuf buffer(Bmp());
    tavol::io::IStream in(&buffer);
    imgRowCTy img;
    img.ReadBMP(in);
    benchmark::DoNotOptimize(img.pixels);
    if (img.width != 800) state.SkipWithError("not loaded");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Bmp().size()));
}
BENCHMARK(BM_ReadBMP);

void BM_SDL_LoadBMP_RW(benchmark::State& state) {
  for (auto _ : state) {
    SDL_RWops* rw = SDL_RWFromConstMem(Bmp().data(), static_cast<int>(Bmp().size()));
    // The second argument tells SDL to close the RWops itself, so nothing is left behind per
    // iteration.
    SDL_Surface* surface = SDL_LoadBMP_RW(rw, 1);
    benchmark::DoNotOptimize(surface);
    if (!surface) state.SkipWithError("not loaded");
    SDL_FreeSurface(surface);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Bmp().size()));
}
BENCHMARK(BM_SDL_LoadBMP_RW);

// 1 MB of mixed data: text, a picture's rows, runs and noise, in blocks.
const std::vector<u8>& Mixed() {
  static const std::vector<u8> data = [] {
    std::vector<u8> d;
    std::mt19937 random(7);
    static const char* kWords[] = {"pair ", "piece ", "turned ", "points ", "match\n", "sprite ", "score "};
    const std::vector<u8>& bmp = Bmp();
    std::size_t bmpAt = 54;
    // Blocks are appended until at least 1 MiB exists, then resize trims the data to exactly 1 <<
    // 20 bytes.
    while (d.size() < (1u << 20)) {
      switch (random() % 4) {
        case 0:
          for (int i = 0; i < 400; ++i) {
            const char* w = kWords[random() % 7];
            d.insert(d.end(), w, w + std::char_traits<char>::length(w));
          }
          break;
        case 1:
          // Copies 4800 bytes, two 800-pixel rows, and the wrap keeps bmpAt + 4800 inside the
          // file.
          d.insert(d.end(), bmp.begin() + static_cast<std::ptrdiff_t>(bmpAt), bmp.begin() + static_cast<std::ptrdiff_t>(bmpAt + 4800));
          bmpAt = (bmpAt + 4800) % (bmp.size() - 4800);
          break;
        case 2:
          // A run of 1000 to 2999 copies of one byte value.
          d.insert(d.end(), 1000 + random() % 2000, static_cast<u8>(random()));
          break;
        default:
          for (int i = 0; i < 2000; ++i) d.push_back(static_cast<u8>(random()));
      }
    }
    d.resize(1u << 20);
    return d;
  }();
  return data;
}

void BM_Compress(benchmark::State& state) {
  std::vector<u8> input = Mixed();
  // The output buffer leaves an eighth of the input plus 64 bytes over its size.
  std::vector<u8> out(input.size() * 9 / 8 + 64);
  int n = 0;
  for (auto _ : state) {
    n = sup_Compress(nullptr, input.data(), static_cast<int>(input.size()), nullptr, out.data(), static_cast<int>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  // The compressed fraction comes from the last iteration's size n; below 1 is smaller.
  state.counters["ratio"] = static_cast<double>(n) / static_cast<double>(input.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_Compress)->Unit(benchmark::kMillisecond);

void BM_ZlibCompress2Level1(benchmark::State& state) {
  const std::vector<u8>& input = Mixed();
  std::vector<u8> out(compressBound(input.size()));
  uLongf n = 0;
  for (auto _ : state) {
    // compress2 replaces n with the produced length, so it is reset to the capacity before every
    // call.
    n = out.size();
    compress2(out.data(), &n, input.data(), input.size(), 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["ratio"] = static_cast<double>(n) / static_cast<double>(input.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_ZlibCompress2Level1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  blitbench::Collector collector(blitbench::Keep::kFastestCpu);
  if (!blitbench::RunBenchmarks(argc, argv, collector)) return 1;
  auto ratio = [&](const char* ours, const char* theirs) {
    const double a = collector.Time(ours), b = collector.Time(theirs);
    // Nothing is printed unless both times are positive.
    if (a > 0 && b > 0) std::printf("%-24s / %-24s time ratio %.2f (below 1 is faster)\n", ours, theirs, a / b);
  };
  ratio("BM_ReadBMP", "BM_SDL_LoadBMP_RW");
  ratio("BM_Compress", "BM_ZlibCompress2Level1");
  // Sizes: the compressed fraction of the input of each.
  std::vector<u8> input = Mixed();
  std::vector<u8> out(input.size() * 9 / 8 + 64);
  // The sizes come from one more compression of each, outside the timed loops; zn holds the
  // capacity and then the output length.
  const int ours = sup_Compress(nullptr, input.data(), static_cast<int>(input.size()), nullptr, out.data(), static_cast<int>(out.size()));
  uLongf zn = compressBound(input.size());
  std::vector<u8> zout(zn);
  compress2(zout.data(), &zn, input.data(), input.size(), 1);
  std::printf("compressed size: ours %d, zlib level 1 %lu (size ratio %.3f)\n", ours, static_cast<unsigned long>(zn),
              static_cast<double>(ours) / static_cast<double>(zn));
  return 0;
}
