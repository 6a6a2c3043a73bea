// Helpers of the alpha image tests: B, G, R, A pictures with runs of every kind and length edge,
// alpha images encoded from them through the lock protocol, plain target images, the model's
// view of an image, little-endian byte building, and a processor level put in force for a scope.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "alpha/alpha_model.h"
#include "engine/alpha/alpha.h"
#include "engine/draw/blit_cpu.h"
#include "engine/image/img_row.h"

namespace alphatest {

using u8 = std::uint8_t;

// Puts a processor level in force for a scope (the vector members of each level draw).
class AtLevel {
 public:
  explicit AtLevel(blit::Cpu level) : before_(blit::CpuLevel()) { EXPECT_EQ(blit::ForceCpuLevel(level), level); }
  AtLevel(const AtLevel&) = delete;
  AtLevel& operator=(const AtLevel&) = delete;
  ~AtLevel() { blit::ForceCpuLevel(before_); }

 private:
  blit::Cpu before_;
};

// The processor levels the machine has, lowest first.
inline std::vector<blit::Cpu> Levels() {
  std::vector<blit::Cpu> out;
  for (int level = 0; level <= static_cast<int>(blit::MachineCpuLevel()); ++level) out.push_back(static_cast<blit::Cpu>(level));
  return out;
}

inline void PutInt(std::vector<u8>& out, std::int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

// Run lengths around the edges that matter (1, a few, the 16383 split comes from long rows).
inline constexpr int kLengths[] = {1, 2, 3, 5, 8, 17, 40, 1, 2};

// W x H pixels of B, G, R, A: runs of transparent (alpha 0, random colour), opaque and
// translucent pixels (alpha 1 to 254, 1 and 254 included), with some pixels of the key colour
// key (when given) at every alpha. longOpaque: the first rows hold one opaque stretch of that
// many pixels. shortRuns: stretches of 1 to 3 pixels only, as in a font atlas.
inline std::vector<u8> MakePicture(int W, int H, std::mt19937& rng, const u8* key = nullptr, int longOpaque = 0,
                                   bool shortRuns = false) {
  std::vector<u8> px(static_cast<std::size_t>(W) * H * 4);
  const std::size_t n = static_cast<std::size_t>(W) * H;
  std::size_t i = 0;
  auto put = [&](int kind) {
    u8* p = px.data() + 4 * i;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<u8>(rng());
    switch (kind) {
      case 0: p[3] = 0; break;
      case 2: p[3] = 255; break;
      default: {
        const int r = static_cast<int>(rng() % 10);
        p[3] = static_cast<u8>(r == 0 ? 1 : r == 1 ? 254 : r == 2 ? 128 : r == 3 ? 127 : 1 + rng() % 254);
        break;
      }
    }
    if (key && rng() % 13 == 0) std::memcpy(p, key, 3);
    ++i;
  };
  for (; i < std::min<std::size_t>(n, static_cast<std::size_t>(longOpaque));) put(2);
  while (i < n) {
    const int kind = static_cast<int>(rng() % 3);
    const int len = shortRuns ? 1 + static_cast<int>(rng() % 3) : kLengths[rng() % std::size(kLengths)];
    for (int j = 0; j < len && i < n; ++j) put(kind);
  }
  return px;
}

struct Options {
  int storage = 1;
  bool premultiplied = false;
  bool dematte = false;
  const u8* key = nullptr;  // B, G, R, A of the key when keyed
};

// An alpha image holding the picture, encoded through a lock that overwrites (mode 3).
inline std::unique_ptr<imgAlpha> MakeAlpha(const std::vector<u8>& px, int W, int H, const Options& o) {
  auto img = std::make_unique<imgAlpha>();
  img->storage = o.storage;
  img->premultiplied = o.premultiplied ? 1 : 0;
  img->dematte = o.dematte ? 1 : 0;
  if (o.key) {
    std::memcpy(img->keyColor, o.key, 4);
    img->keyOn = 1;
  }
  img->SetSize(W, H, nullptr);
  img->Lock(nullptr, 3);
  if (img->data && !px.empty()) std::memcpy(img->data, px.data(), px.size());
  img->Unlock();
  return img;
}

// The model's pixels of an image's codes and streams.
inline std::vector<amodel::Pixel> ModelPixels(const imgAlpha& img) {
  return amodel::ReadPixels(img.codes, img.codeCount, img.alphas, img.colors, img.storage,
                            static_cast<long long>(img.width) * img.height);
}

// A plain target image of the format, filled with seeded noise.
inline std::unique_ptr<imgRowCTy> MakeTarget(std::uint32_t id, int w, int h, std::mt19937& rng) {
  auto img = std::make_unique<imgRowCTy>();
  pelFmtCTy format(id, nullptr);
  img->SetSize(w, h, &format);
  const std::size_t bytes = static_cast<std::size_t>(w) * h * pel_BytesPerPixel[id];
  for (std::size_t i = 0; i < bytes; ++i) img->pixels[i] = static_cast<u8>(rng());
  return img;
}

inline std::vector<u8> PixelsOf(const imgRowCTy& img) {
  const std::size_t bytes = static_cast<std::size_t>(img.width) * img.height * pel_BytesPerPixel[img.fmt.id];
  return std::vector<u8>(img.pixels, img.pixels + bytes);
}

// "" when equal, else the first differing pixel.
inline std::string FirstDifference(const std::vector<u8>& got, const std::vector<u8>& want, int w, int bytes) {
  if (got.size() != want.size()) return "sizes differ";
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    const std::size_t px = i / static_cast<std::size_t>(bytes);
    std::ostringstream s;
    s << "pixel (" << px % static_cast<std::size_t>(w) << ", " << px / static_cast<std::size_t>(w) << ") byte " << i % bytes
      << ": got " << int{got[i]} << ", want " << int{want[i]};
    return s.str();
  }
  return "";
}

// The picture as the image decodes it (a read-only lock).
inline std::vector<u8> Decoded(imgAlpha& img) {
  img.Lock(nullptr, img_LOCK_READ);
  std::vector<u8> out(img.data, img.data + static_cast<std::size_t>(img.width) * img.height * 4);
  img.Unlock();
  return out;
}

// The codes of an image as (length, kind) pairs.
inline std::vector<std::pair<int, int>> Runs(const imgAlpha& img) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < img.codeCount; ++i) out.emplace_back(img.codes[i] >> 2, img.codes[i] & 3);
  return out;
}

// A picture with the model's view of it.
struct Picture {
  std::unique_ptr<imgAlpha> img;
  std::vector<amodel::Pixel> pixels;
};

inline Picture Make(int W, int H, const Options& o, std::mt19937& rng, int longOpaque, bool shortRuns = false) {
  Picture p;
  p.img = MakeAlpha(MakePicture(W, H, rng, o.key, longOpaque, shortRuns), W, H, o);
  p.pixels = ModelPixels(*p.img);
  return p;
}

// The engine op of an operation on a path: Blend takes 13 or 14 on the scaled path.
inline int EngineOp(int op, bool scaled, std::mt19937& rng) {
  switch (op) {
    case alpha_OP_COPY: return img_OP_COPY;
    case alpha_OP_ADD: return img_OP_ADD;
    case alpha_OP_BLEND: return scaled && rng() % 2 ? img_OP_BLEND_SCALED : img_OP_BLEND;
    default: return img_OP_BLEND_CONST;
  }
}

inline void CheckDraw(const Picture& pic, std::uint32_t target, int op, bool scaled, std::mt19937& rng, const char* what) {
  const imgAlpha& img = *pic.img;
  const int TW = 37 + static_cast<int>(rng() % 30), TH = 21 + static_cast<int>(rng() % 20);
  auto dst = MakeTarget(target, TW, TH, rng);
  amodel::Draw d;
  d.op = op;
  d.pm = img.premultiplied != 0;
  d.storage = img.storage;
  static const int kConstants[] = {0, 1, 64, 128, 200, 255, 256};
  d.k = kConstants[rng() % std::size(kConstants)];
  d.scaled = scaled;
  if (scaled) {
    static const float kScales[] = {1.0f, 2.0f, 0.5f, 3.0f, 1.7f, 0.3f};
    d.scaleX = kScales[rng() % std::size(kScales)];
    d.scaleY = kScales[rng() % std::size(kScales)];
  }
  // Rectangles mostly inside, sometimes reaching past the picture or the target.
  d.rx = static_cast<int>(rng() % (img.width + 4)) - 2;
  d.ry = static_cast<int>(rng() % (img.height + 4)) - 2;
  d.rw = static_cast<int>(rng() % (img.width + 6));
  d.rh = static_cast<int>(rng() % (img.height + 6));
  d.x = static_cast<int>(rng() % (TW + 10)) - d.rx - 8;
  d.y = static_cast<int>(rng() % (TH + 10)) - d.ry - 8;

  std::vector<u8> want = PixelsOf(*dst);
  amodel::DrawPicture(d, pic.pixels, img.width, img.height, static_cast<int>(target), want, TW, TH);

  imgDrawPrmCTy prm;
  prm.op = EngineOp(op, scaled, rng);
  prm.scaled = scaled && !(prm.op == img_OP_BLEND_SCALED && rng() % 2) ? 1 : 0;
  prm.value = d.k;
  prm.scaleX = d.scaleX;
  prm.scaleY = d.scaleY;
  const rectCTy r{d.rx, d.ry, d.rw, d.rh};
  pic.img->DrawEx(dst.get(), d.x, d.y, &r, &prm);
  EXPECT_EQ(dst->data, nullptr);
  const std::string diff = FirstDifference(PixelsOf(*dst), want, TW, pel_BytesPerPixel[target]);
  EXPECT_EQ(diff, "") << what << " target " << target << " op " << op << (scaled ? " scaled" : "") << " storage "
                      << img.storage << (d.pm ? " pm" : "") << " rect " << d.rx << "," << d.ry << "," << d.rw << ","
                      << d.rh << " at " << d.x << "," << d.y << " k " << d.k << " scales " << d.scaleX << ","
                      << d.scaleY;
}

}  // namespace alphatest
