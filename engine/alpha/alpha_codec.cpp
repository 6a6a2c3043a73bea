// The encoder (B, G, R, A pixels to runs and streams), the decoder behind Lock, and the visible
// rectangle.
#include <algorithm>
#include <cstring>

#include "engine/alpha/alpha_image.h"
#include "engine/alpha/alpha_runs.h"
#include "engine/alpha/alpha_ops.h"
#include "support/memory.h"

namespace {

using alpha::u8;

// The kind of a pixel of B, G, R, A bytes: transparent when keyed out (B, G, R equal the key's;
// alpha not compared) or when its alpha is 0, opaque at 255, translucent otherwise.
int KindOf(const u8* p, bool keyed, const u8* key) {
  if (keyed && p[0] == key[0] && p[1] == key[1] && p[2] == key[2]) return alpha_RUN_TRANSPARENT;
  if (p[3] == 0) return alpha_RUN_TRANSPARENT;
  return p[3] == 255 ? alpha_RUN_OPAQUE : alpha_RUN_TRANSLUCENT;
}

// Appends one colour value of storage policy S made of the channels (blue, green, red) and the
// pixel's alpha: storage 2 keeps the alpha as its fourth byte, storage 5 stores bit 15 as 0.
template <class S>
void AppendColour(std::vector<u8>& out, int b, int g, int r, int a) {
  u8 value[4] = {static_cast<u8>(b), static_cast<u8>(g), static_cast<u8>(r), static_cast<u8>(a)};
  if constexpr (S::kBytes == 2) {
    S::Store(value, S::Pack(0, pel::Narrow<S>({r, g, b})));
  }
  out.insert(out.end(), value, value + S::kBytes);
}

// De-matting of one channel against the background's: (c * 255 - bg * (255 - a)) / a, truncated
// toward zero, kept to 0-255.
int Dematte(int c, int bg, int a) { return std::clamp((c * 255 - bg * (255 - a)) / a, 0, 255); }

struct EncodeFlags {
  bool keyed, dematte, premultiplied;
  u8 key[3];
  u8 bg[3];
};

template <class S>
void EncodePixels(const u8* pixels, std::int64_t n, const EncodeFlags& f, std::vector<alpha_RunCode>& codes,
                  std::vector<u8>& alphas, std::vector<u8>& colours) {
  int current = KindOf(pixels, f.keyed, f.key);
  unsigned length = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    const u8* p = pixels + 4 * i;
    const int kind = KindOf(p, f.keyed, f.key);
    if (length == alpha_RUN_MAX || kind != current) {
      codes.push_back(alpha_MakeRun(length, current));
      length = 0;
      current = kind;
    }
    if (kind == alpha_RUN_TRANSLUCENT) {
      const int a = p[3];
      int b = p[0], g = p[1], r = p[2];
      if (f.dematte) {
        b = Dematte(b, f.bg[0], a);
        g = Dematte(g, f.bg[1], a);
        r = Dematte(r, f.bg[2], a);
      }
      if (f.premultiplied) {
        b = (b * a) >> 8;
        g = (g * a) >> 8;
        r = (r * a) >> 8;
        alphas.push_back(static_cast<u8>(255 - a));
      } else {
        alphas.push_back(static_cast<u8>(a));
      }
      AppendColour<S>(colours, b, g, r, a);
    } else if (kind == alpha_RUN_OPAQUE) {
      AppendColour<S>(colours, p[0], p[1], p[2], p[3]);
    }
    ++length;
  }
  if (length > 0) codes.push_back(alpha_MakeRun(length, current));
}

// Copies n elements into a new block from the support layer's allocator (null for none).
template <class T>
T* PackedCopy(const std::vector<T>& v) {
  auto* out = static_cast<T*>(sup_Malloc(v.size() * sizeof(T)));
  if (out && !v.empty()) std::memcpy(out, v.data(), v.size() * sizeof(T));
  return out;
}

// Decodes the pixels the codes cover (at most n) into out, colours through storage policy S.
template <class S>
void DecodePixels(const imgAlpha& img, u8* out, std::int64_t n) {
  const u8* alpha = img.alphas;
  const u8* colour = img.colors;
  std::int64_t at = 0;
  for (int i = 0; i < img.codeCount && at < n; ++i) {
    const alpha_RunCode code = img.codes[i];
    const std::int64_t len = std::min<std::int64_t>(alpha_RunLength(code), n - at);
    const int kind = alpha_RunKind(code);
    u8* p = out + 4 * at;
    for (std::int64_t j = 0; j < len; ++j, p += 4) {
      if (kind == alpha_RUN_TRANSPARENT) {
        p[0] = img.keyColor[0];
        p[1] = img.keyColor[1];
        p[2] = img.keyColor[2];
        p[3] = 0;
      } else if (kind == alpha_RUN_OPAQUE || kind == alpha_RUN_TRANSLUCENT) {
        pel::Fields c = pel::Widen<S>(pel::Get<S>(colour));
        colour += S::kBytes;
        int a = 255;
        if (kind == alpha_RUN_TRANSLUCENT) {
          a = *alpha++;
          if (img.premultiplied) {
            a = 255 - a;
            c = {alpha::DivideBack(c.r, a), alpha::DivideBack(c.g, a), alpha::DivideBack(c.b, a)};
          }
        }
        p[0] = static_cast<u8>(c.b);
        p[1] = static_cast<u8>(c.g);
        p[2] = static_cast<u8>(c.r);
        p[3] = static_cast<u8>(a);
      }
    }
    at += len;
  }
}

}  // namespace

void imgAlpha::Encode(const std::uint8_t* pixels) {
  encCodes_.clear();
  encAlphas_.clear();
  encColors_.clear();
  const std::int64_t n = std::int64_t{width} * height;
  EncodeFlags f{keyOn != 0, dematte != 0, premultiplied != 0, {keyColor[0], keyColor[1], keyColor[2]}, {0, 0, 0}};
  if (f.dematte) {
    // The background is the first transparent pixel's colour (black when there is none).
    for (std::int64_t i = 0; i < n; ++i) {
      if (KindOf(pixels + 4 * i, f.keyed, f.key) == alpha_RUN_TRANSPARENT) {
        std::memcpy(f.bg, pixels + 4 * i, 3);
        break;
      }
    }
  }
  if (n > 0) {
    switch (storage) {
      case 1: EncodePixels<pel::R8G8B8>(pixels, n, f, encCodes_, encAlphas_, encColors_); break;
      case 2: EncodePixels<pel::X8R8G8B8>(pixels, n, f, encCodes_, encAlphas_, encColors_); break;
      case 4: EncodePixels<pel::R5G6B5>(pixels, n, f, encCodes_, encAlphas_, encColors_); break;
      case 5: EncodePixels<pel::X1R5G5B5>(pixels, n, f, encCodes_, encAlphas_, encColors_); break;
      default: break;  // SetStorageFormat and ReadData admit no other
    }
  }
  PackStreams();
  FindVisibleRect();
}

void imgAlpha::PackStreams() {
  imgAlpha::FreeData();
  if (!encCodes_.empty()) {
    codes = PackedCopy(encCodes_);
    alphas = PackedCopy(encAlphas_);
    colors = PackedCopy(encColors_);
    if (codes && alphas && colors) {
      codeCount = static_cast<int>(encCodes_.size());
      alphaCount = static_cast<int>(encAlphas_.size());
      colorCount = static_cast<int>(encColors_.size() / static_cast<std::size_t>(alpha_StorageBytes(storage)));
      codedPixels_ = std::int64_t{width} * height;
    } else {
      imgAlpha::FreeData();  // no memory (raised): no picture rather than a part of one
    }
  }
  encCodes_.clear();
  encAlphas_.clear();
  encColors_.clear();
}

void imgAlpha::FindVisibleRect() {
  std::int64_t minX = width, minY = height, maxX = 0, maxY = 0;
  std::int64_t at = 0;
  for (int i = 0; i < codeCount && width > 0; ++i) {
    const std::int64_t len = alpha_RunLength(codes[i]);
    if (alpha_RunKind(codes[i]) != alpha_RUN_TRANSPARENT && len > 0) {
      const std::int64_t first = at, last = at + len - 1;
      const std::int64_t y0 = first / width, y1 = last / width;
      minY = std::min(minY, y0);
      maxY = std::max(maxY, y1);
      if (y0 == y1) {
        minX = std::min(minX, first % width);
        maxX = std::max(maxX, last % width);
      } else {  // the run reaches the end of row y0 and the start of row y1
        minX = 0;
        maxX = width - 1;
      }
    }
    at += len;
  }
  if (minY > maxY || minX > maxX) {
    visibleRect = rectCTy{0, 0, 1, 1};
  } else {
    visibleRect = rectCTy{static_cast<int>(minX), static_cast<int>(minY), static_cast<int>(maxX - minX + 1),
                          static_cast<int>(maxY - minY + 1)};
  }
}

void imgAlpha::Decode(std::uint8_t* out) const {
  if (!codes) return;
  const std::int64_t n = std::int64_t{width} * height;
  switch (storage) {
    case 1: DecodePixels<pel::R8G8B8>(*this, out, n); break;
    case 2: DecodePixels<pel::X8R8G8B8>(*this, out, n); break;
    case 4: DecodePixels<pel::R5G6B5>(*this, out, n); break;
    case 5: DecodePixels<pel::X1R5G5B5>(*this, out, n); break;
    default: break;
  }
}
