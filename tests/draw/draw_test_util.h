// Helpers of the drawing tests: engine row images made from and read back into model images,
// seeded random content, random draws of the oracle tests and their engine twins, one pixel drawn
// over one pixel, a draw that tells whether it changed anything, a byte comparison that names
// the first difference, and a scope that collects reports instead of showing boxes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "draw/blit_model.h"
#include "engine/draw/draw.h"
#include "image/report_catcher.h"
#include "platform/msgbox.h"

namespace drawtest {

using u8 = std::uint8_t;

inline std::unique_ptr<imgRowCTy> MakeImage(std::uint32_t id, int w, int h, u8 fill = 0) {
  auto img = std::make_unique<imgRowCTy>();
  pelFmtCTy format(id, nullptr);
  img->SetSize(w, h, &format);
  std::memset(img->pixels, fill, static_cast<std::size_t>(w) * h * pel_BytesPerPixel[id]);
  return img;
}

inline std::unique_ptr<imgRowCTy> ToEngine(const model::Image& m) {
  auto img = MakeImage(m.id, m.w, m.h);
  std::memcpy(img->pixels, m.px.data(), m.px.size());
  return img;
}

inline model::Image FromEngine(const imgRowCTy& img) {
  model::Image m(img.fmt.id, img.width, img.height);
  std::memcpy(m.px.data(), img.pixels, m.px.size());
  return m;
}

inline void FillRandom(model::Image& m, std::mt19937& rng) {
  for (auto& b : m.px) b = static_cast<u8>(rng() & 0xFF);
}

// Depth values from a small range, so that equal source and destination depths are common.
inline void FillDepth(model::Image& m, std::mt19937& rng) {
  for (int y = 0; y < m.h; ++y) {
    for (int x = 0; x < m.w; ++x) m.SetDepth(x, y, static_cast<std::int32_t>(rng() % 4) - 1);
  }
}

// "" when equal, else where the first difference lies.
inline std::string FirstDifference(const model::Image& want, const imgRowCTy& got) {
  const int bpp = model::BytesOf(want.id);
  for (std::size_t i = 0; i < want.px.size(); ++i) {
    if (want.px[i] != got.pixels[i]) {
      const std::size_t pixel = i / bpp;
      std::ostringstream out;
      out << "pixel (" << pixel % want.w << ", " << pixel / want.w << ") byte " << i % bpp << ": want "
          << int{want.px[i]} << ", got " << int{got.pixels[i]};
      return out.str();
    }
  }
  return "";
}

// Collects reports (no boxes) while it lives; a box that still comes is answered Ignore.
class Reports {
 public:
  Reports() { plat::headless::ScriptBoxAnswer(plat::IDIGNORE); }
  ~Reports() { plat::headless::ClearBoxes(); }
  std::vector<std::string> Texts() const { return catcher_.Texts(); }

 private:
  ReportCatcher catcher_;
};

// ---- Random draws of the oracle tests ----

inline int Between(std::mt19937& rng, int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); }

// The first scaled coordinate whose sample lies past a source side of n pixels.
inline long long Reach(int n, std::int32_t step) { return (static_cast<long long>(n) * 65536 + step - 1) / step; }

// A rectangle of 1..span positions inside [0, limit) and a target offset keeping it inside the
// destination side dstSide; the offset is returned through at.
inline void PickSpan(std::mt19937& rng, long long limit, int dstSide, int* start, int* size, int* at) {
  const int most = static_cast<int>(std::min<long long>(limit, dstSide));
  *size = Between(rng, 1, most);
  *start = Between(rng, 0, static_cast<int>(limit - *size));
  *at = Between(rng, 0, dstSide - *size) - *start;
}

struct Scale {
  float x, y;
};
inline constexpr Scale kScales[] = {{1.0f, 1.0f}, {2.0f, 2.0f}, {0.5f, 0.5f}, {1.5f, 0.75f}, {3.0f, 1.25f}, {0.3333f, 2.5f}};
// Weights of ops 1, 12 and 15; -7 and 300 lie outside 0 to 256 and take the general arithmetic.
inline constexpr int kValues[] = {0, 1, 127, 128, 200, 255, 256, -7, 300};

// The images of one draw: source, destination, mask and the two depth images (the auxiliary
// images have the source's size), filled in that order with random bytes and frequent depth ties.
struct Scene {
  model::Image src, dst, mask, zs, zd;
  Scene(std::uint32_t srcId, int srcW, int srcH, std::uint32_t dstId, int dstW, int dstH, std::mt19937& rng)
      : src(srcId, srcW, srcH),
        dst(dstId, dstW, dstH),
        mask(pel_FMT_P8, srcW, srcH),
        zs(pel_FMT_D32, srcW, srcH),
        zd(pel_FMT_D32, srcW, srcH) {
    FillRandom(src, rng);
    FillRandom(dst, rng);
    FillRandom(mask, rng);
    FillDepth(zs, rng);
    FillDepth(zd, rng);
  }
};

// Sets up dr as a random draw of the scene: op, scaled flag, key switch, a random weight, the
// mask, the depth images when depth is set, a random scale for sampling kinds and a rectangle
// whose positions all lie inside every image. With strayScales unscaled draws now and then carry
// scales that they must not read.
inline void RandomDraw(model::Draw& dr, Scene& scene, int op, bool scaled, bool keyOn, bool depth, bool strayScales,
                       std::mt19937& rng) {
  dr.op = op;
  dr.scaled = scaled;
  dr.value = kValues[rng() % std::size(kValues)];
  dr.keyOn = keyOn;
  dr.mask = &scene.mask;
  if (depth) {
    dr.srcDepth = &scene.zs;
    dr.dstDepth = &scene.zd;
  }
  long long reachX = scene.src.w, reachY = scene.src.h;
  if (scaled || op == img_OP_BLEND_SCALED) {
    const Scale s = kScales[rng() % std::size(kScales)];
    dr.scaleX = s.x;
    dr.scaleY = s.y;
    reachX = Reach(scene.src.w, model::StepOf(s.x));
    reachY = Reach(scene.src.h, model::StepOf(s.y));
  } else if (strayScales && rng() % 2) {
    dr.scaleX = 2.0f;
    dr.scaleY = 0.5f;
  }
  PickSpan(rng, reachX, scene.dst.w, &dr.rx, &dr.rw, &dr.x);
  PickSpan(rng, reachY, scene.dst.h, &dr.ry, &dr.rh, &dr.y);
}

// The engine twins of a scene's images; the source is given (a palettised one needs its palette).
struct EngineScene {
  std::unique_ptr<imgRowCTy> src, dst, mask, zs, zd;
  EngineScene(const Scene& scene, std::unique_ptr<imgRowCTy> source)
      : src(std::move(source)),
        dst(ToEngine(scene.dst)),
        mask(ToEngine(scene.mask)),
        zs(ToEngine(scene.zs)),
        zd(ToEngine(scene.zd)) {}
  explicit EngineScene(const Scene& scene) : EngineScene(scene, ToEngine(scene.src)) {}

  // Draws as dr describes through the public entry, keyed by key when dr.keyOn is set.
  void Draw(const model::Draw& dr, const u8* key) {
    if (dr.keyOn) src->SetColorKey(key);
    imgDrawPrmCTy prm;
    prm.op = dr.op;
    prm.scaled = dr.scaled ? 1 : 0;
    prm.value = dr.value;
    prm.scaleX = dr.scaleX;
    prm.scaleY = dr.scaleY;
    prm.mask = mask.get();
    if (dr.srcDepth) {
      prm.srcDepth = zs.get();
      prm.dstDepth = zd.get();
    }
    const rectCTy rect{dr.rx, dr.ry, dr.rw, dr.rh};
    src->DrawEx(dst.get(), dr.x, dr.y, &rect, &prm);
  }
};

// The destination and its depth image match the model's bit for bit; the source, the mask and
// the source depth image are unchanged. Call through ASSERT_NO_FATAL_FAILURE.
inline void ExpectSameImages(const Scene& want, const EngineScene& got, const std::string& what) {
  ASSERT_EQ(FirstDifference(want.dst, *got.dst), "") << what;
  ASSERT_EQ(FirstDifference(want.zd, *got.zd), "") << what << " (destination depth)";
  ASSERT_EQ(FirstDifference(want.src, *got.src), "") << what << " (source)";
  ASSERT_EQ(FirstDifference(want.zs, *got.zs), "") << what << " (source depth)";
  ASSERT_EQ(FirstDifference(want.mask, *got.mask), "") << what << " (mask)";
}

// ---- Worked cases ----

// Draws src (one pixel) over one destination pixel of c.dstId holding c.before, with c's op,
// value, scaled flag, mask byte and key; returns the destination's bytes after.
template <class PixelCase>
std::vector<u8> DrawOverOnePixel(imgRowCTy& src, const PixelCase& c) {
  if (c.keyed) src.SetColorKey(c.key);
  auto dst = MakeImage(c.dstId, 1, 1);
  std::memcpy(dst->pixels, c.before.data(), c.before.size());
  auto mask = MakeImage(pel_FMT_P8, 1, 1, c.maskByte);
  imgDrawPrmCTy prm;
  prm.op = c.op;
  prm.value = c.value;
  prm.scaled = c.scaled;
  prm.mask = mask.get();
  src.DrawEx(dst.get(), 0, 0, nullptr, &prm);
  return {dst->pixels, dst->pixels + c.before.size()};
}

// ---- Which combinations draw ----

struct Drawn {
  img_BlitChoice choice;
  bool changed;  // the destination's bytes or its depth image changed
};

// Chooses and draws src into dst (whole images, weight 128, mask and destination depth image
// always given, the source depth image when depth is set). before holds dst's bytes before the
// draw and zd is zero before it; collectReports keeps the draw's reports from showing boxes.
inline Drawn ChooseAndDraw(imgRowCTy& src, imgRowCTy& dst, int op, int scaled, bool depth, imgRowCTy& mask,
                           imgRowCTy& zs, imgRowCTy& zd, const std::vector<u8>& before, bool collectReports) {
  imgDrawPrmCTy prm;
  prm.op = op;
  prm.scaled = scaled;
  prm.value = 128;
  prm.mask = &mask;
  prm.dstDepth = &zd;
  if (depth) prm.srcDepth = &zs;
  Drawn out{img_ChooseBlit(&src, &dst, &prm), false};
  std::optional<Reports> reports;
  if (collectReports) reports.emplace();
  src.DrawEx(&dst, 0, 0, nullptr, &prm);
  out.changed = std::memcmp(before.data(), dst.pixels, before.size()) != 0;
  for (int i = 0; i < zd.width * zd.height; ++i) out.changed = out.changed || pel::D32::Load(zd.pixels + 4 * i) != 0;
  return out;
}

}  // namespace drawtest
