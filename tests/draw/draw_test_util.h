// Helpers of the drawing tests: engine row images made from and read back into model images,
// seeded random content, a byte comparison that names the first difference, and a scope that
// collects reports instead of showing boxes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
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

}  // namespace drawtest
