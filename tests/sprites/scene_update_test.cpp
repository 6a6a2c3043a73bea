// A fixed-seed random script of changes to a scene of keyed, scaled and text sprites: after every
// frame the picture that Update leaves in the target equals the scene rendered from scratch by
// a model here, which paints every visible sprite back to front pixel by pixel. Every other frame
// starts from clean tiles, so a change that fails to flag its area shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "sprites/sprite_test_util.h"

namespace {

using namespace sprtest;

constexpr int kW = 320, kH = 240;  // 16 x 16 tiles of 20 x 15

// What the model knows of a sprite, kept beside the engine's.
struct Shadow {
  sprCTy* sprite = nullptr;
  imgRowCTy* image = nullptr;  // image sprites
  float scale = 1.0f;          // 1 unscaled; else drawn with img_OP_BLEND_SCALED
  long long seq = 0;           // later entries of equal keys lie behind
};

class Model {
 public:
  explicit Model(const fntFont* font) : font_(font), frame_(kW * kH, 0) {}

  // The scene from scratch: back to front, transparent pixels skipped.
  const std::vector<std::uint32_t>& Render(std::vector<Shadow> shadows) {
    std::sort(shadows.begin(), shadows.end(), [](const Shadow& a, const Shadow& b) {
      return a.sprite->z != b.sprite->z ? a.sprite->z > b.sprite->z : a.seq > b.seq;
    });
    std::fill(frame_.begin(), frame_.end(), 0xDEADBEEF);
    for (const Shadow& s : shadows) {
      if (!s.sprite->visible) continue;
      if (s.image) {
        PaintImage(s);
      } else {
        PaintText(static_cast<const sprDfStrCTy&>(*s.sprite));
      }
    }
    return frame_;
  }

 private:
  void Put(long long x, long long y, std::uint32_t v) {
    if (x >= 0 && y >= 0 && x < kW && y < kH) frame_[static_cast<std::size_t>(y * kW + x)] = v & 0x00FFFFFF;
  }

  void PaintImage(const Shadow& s) {
    const imgRowCTy& img = *s.image;
    const std::int32_t step = model::StepOf(s.scale);
    const int w = s.scale == 1.0f ? img.width : static_cast<int>(static_cast<float>(img.width) * s.scale);
    const int h = s.scale == 1.0f ? img.height : static_cast<int>(static_cast<float>(img.height) * s.scale);
    for (int i = 0; i < h; ++i) {
      for (int j = 0; j < w; ++j) {
        const int sx = s.scale == 1.0f ? j : static_cast<int>((static_cast<long long>(j) * step) >> 16);
        const int sy = s.scale == 1.0f ? i : static_cast<int>((static_cast<long long>(i) * step) >> 16);
        const std::uint32_t v = Pixel32(img, sx, sy);
        if (v != kKey) Put(s.sprite->x + j, s.sprite->y + i, v);
      }
    }
  }

  // Cells of the atlas side by side from the aligned left edge, each as wide as its advance,
  // within the text's width and the line height.
  void PaintText(const sprDfStrCTy& t) {
    if (!t.text) return;
    const imgRowCTy& atlas = static_cast<const imgRowCTy&>(*font_->atlas);
    const std::uint32_t key = Pixel32(atlas, 0, 0);
    long long width = 0;
    std::vector<long long> advances;
    for (unsigned char c : *t.text) {
      const fntGlyph& g = font_->glyphs[c];
      const long long a = c == ' ' ? font_->spaceAdvance : std::min<long long>(g.w + 1, atlas.width - g.x - 1);
      advances.push_back(a);
      width += a + font_->spacing;
    }
    // The measured width adds one spacing to the text's width, which takes one away.
    const long long textW = width;
    const long long left = t.x - (t.align == 1 ? textW / 2 : t.align == 2 ? textW : 0);
    long long pen = 0;
    for (std::size_t k = 0; k < t.text->size(); ++k) {
      const unsigned char c = static_cast<unsigned char>((*t.text)[k]);
      const fntGlyph& g = font_->glyphs[c];
      if (c != ' ') {
        for (int i = 0; i < g.h && i < font_->lineHeight; ++i) {
          for (long long j = 0; j < advances[k] && pen + j < textW; ++j) {
            const std::uint32_t v = Pixel32(atlas, static_cast<int>(g.x + j), g.y + i);
            if (v != key) Put(left + pen + j, t.y + i, v);
          }
        }
      }
      pen += advances[k] + font_->spacing;
    }
  }

  const fntFont* font_;
  std::vector<std::uint32_t> frame_;
};

std::string FirstDifference(const std::vector<std::uint32_t>& want, const imgRowCTy& got) {
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t g = Pixel32(got, x, y) & 0x00FFFFFF, w = want[static_cast<std::size_t>(y * kW + x)];
      if (g != w) {
        char text[96];
        std::snprintf(text, sizeof text, "(%d, %d): want %06X, got %06X", x, y, w, g);
        return text;
      }
    }
  }
  return "";
}

TEST(SceneUpdate, UpdateEqualsAFreshRenderingOnEveryFrameOfARandomScript) {
  std::mt19937 rng(20260214);
  // A digits font whose cells have various widths; '-' and ' ' as well.
  const StripFont strip = MakeStripFont({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '-'}, {7, 3, 8, 6, 9, 5});
  std::unique_ptr<fntFont> font(BuildFont(strip));
  ASSERT_TRUE(font);

  std::vector<std::unique_ptr<imgRowCTy>> images;
  for (int i = 0; i < 8; ++i) images.push_back(RandomKeyedImage(8 + static_cast<int>(rng() % 53), 8 + static_cast<int>(rng() % 41), rng));
  auto background = RandomKeyedImage(kW, kH, rng, 0);

  sprsCTy set;
  set.SetScreenSize(kW, kH);
  std::vector<std::unique_ptr<sprImgCTy>> imageSprites;
  std::vector<Shadow> shadows;
  long long seq = 0;
  auto addImageSprite = [&](imgRowCTy* img, float scale, int z, int x, int y) {
    imageSprites.push_back(std::make_unique<sprImgCTy>());
    sprImgCTy* s = imageSprites.back().get();
    if (scale != 1.0f) {
      s->prm.op = img_OP_BLEND_SCALED;
      s->prm.scaleX = s->prm.scaleY = scale;
    }
    set.Add(s);
    s->SetImage(img);
    s->Move(x, y);
    s->SetZ(z);
    s->Show();
    shadows.push_back({s, img, scale, ++seq});
  };
  addImageSprite(background.get(), 1.0f, 1000, 0, 0);
  const float scales[] = {1.0f, 1.0f, 1.0f, 2.0f, 0.5f};
  for (int i = 0; i < 14; ++i) {
    addImageSprite(images[rng() % images.size()].get(), scales[rng() % 5], static_cast<int>(rng() % 5),
                   static_cast<int>(rng() % kW) - 20, static_cast<int>(rng() % kH) - 20);
  }
  sprDfStrCTy text;
  text.fonts.push_back(font.get());  // not from the cache: the release leaves it alone
  text.fontNames.emplace_back("strip");
  text.fontCount = 1;
  set.Add(&text);
  text.Move(160, 100);
  text.SetZ(2);
  text.Show();
  text.Printf("%d", 1234);
  shadows.push_back({&text, nullptr, 1.0f, ++seq});

  auto target = MakeImage(pel_FMT_X8R8G8B8, kW, kH, 0x5A);
  Model model(font.get());
  set.Update(target.get());
  ASSERT_EQ(FirstDifference(model.Render(shadows), *target), "") << "first frame";

  int changes = 0;
  for (int frame = 1; changes < 500; ++frame) {
    std::string did;
    for (int n = 1 + static_cast<int>(rng() % 3); n > 0 && changes < 500; --n, ++changes) {
      // Never the background (index 0), which keeps every pixel defined.
      Shadow& s = shadows[1 + rng() % (shadows.size() - 1)];
      switch (rng() % 7) {
        case 0:
        case 1:
          if (rng() % 2) {
            s.sprite->Move(static_cast<int>(rng() % (kW + 80)) - 40, static_cast<int>(rng() % (kH + 80)) - 40);
          } else {
            s.sprite->Move(s.sprite->x + static_cast<int>(rng() % 7) - 3, s.sprite->y + static_cast<int>(rng() % 7) - 3);
          }
          did += " move";
          break;
        case 2:
          if (s.sprite->visible) {
            s.sprite->Hide();
          } else {
            s.sprite->Show();
          }
          did += " show/hide";
          break;
        case 3: {
          const int z = static_cast<int>(rng() % 5);
          if (z != s.sprite->z) s.seq = ++seq;
          s.sprite->SetZ(z);
          did += " z";
          break;
        }
        case 4:
          if (s.image) {
            s.image = images[rng() % images.size()].get();
            static_cast<sprImgCTy*>(s.sprite)->SetImage(s.image);
            did += " image";
          } else {
            text.Printf(rng() % 4 ? "%d" : "-%d 0", static_cast<int>(rng() % 100000));
            did += " text";
          }
          break;
        case 5:
          text.Printf(rng() % 4 ? "%d" : "-%d 0", static_cast<int>(rng() % 100000));
          did += " text";
          break;
        default:
          text.SetAlign(static_cast<int>(rng() % 3));
          did += " align";
          break;
      }
    }
    set.Update(target.get());
    ASSERT_EQ(FirstDifference(model.Render(shadows), *target), "") << "frame " << frame << ":" << did;
    // Every other frame the tiles settle before the next changes, so that no change relies on
    // tiles that an earlier change left dirty.
    if (frame % 2 == 0) {
      for (int k = 0; k < 3; ++k) set.Update(target.get());
      ASSERT_TRUE(DirtyTiles(set).empty());
    }
  }
}

}  // namespace
