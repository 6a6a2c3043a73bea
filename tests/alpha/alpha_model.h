// An independent model of alpha run-length pictures and of drawing them, written from the rules
// alone: it reads the run codes and the two streams into one record per pixel (kind, stored
// colour fields, stored alpha byte), decodes them to straight B, G, R, A, and draws a picture
// into a target pixel by pixel with the per-pixel formulas of each operation, form, run kind and
// target format. It never calls the engine's codec, operators, pixel policies or blitters.
//
// Clipping is modelled per pixel: a target position is drawn only when it lies inside the target
// and the picture pixel it shows lies inside the picture (scaled: the exact product of the
// position and the step fits 32 bits and lands inside the picture).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace amodel {

using u8 = std::uint8_t;

// ---- Pictures ----

struct Pixel {
  int kind = 0;      // 0 transparent, 1 translucent, 2 opaque, 3 none
  int f[3] = {};     // stored colour fields red, green, blue at the storage's widths
  int top = 0;       // bit 15 of a storage-5 word
  int s = 0;         // stored alpha byte
};

inline void StorageWidths(int storage, int w[3]) {
  w[0] = storage <= 2 ? 8 : 5;
  w[1] = storage <= 2 ? 8 : storage == 4 ? 6 : 5;
  w[2] = w[0];
}
inline int StorageBytes(int storage) { return storage == 1 ? 3 : storage == 2 ? 4 : 2; }

// The picture's pixels from its codes and streams (n pixels at most).
inline std::vector<Pixel> ReadPixels(const std::uint16_t* codes, int codeCount, const u8* alphas, const u8* colours,
                                     int storage, long long n) {
  std::vector<Pixel> out;
  const int bytes = StorageBytes(storage);
  for (int i = 0; i < codeCount; ++i) {
    const int kind = codes[i] & 3;
    for (int j = 0; j < (codes[i] >> 2) && static_cast<long long>(out.size()) < n; ++j) {
      Pixel p;
      p.kind = kind;
      if (kind == 1) p.s = *alphas++;
      if (kind == 1 || kind == 2) {
        const u8* c = colours;
        colours += bytes;
        if (storage <= 2) {
          p.f[0] = c[2];
          p.f[1] = c[1];
          p.f[2] = c[0];
        } else {
          const int w = c[0] | (c[1] << 8);
          if (storage == 4) {
            p.f[0] = w >> 11;
            p.f[1] = (w >> 5) & 63;
            p.f[2] = w & 31;
          } else {
            p.f[0] = (w >> 10) & 31;
            p.f[1] = (w >> 5) & 31;
            p.f[2] = w & 31;
            p.top = w >> 15;
          }
        }
      }
      out.push_back(p);
    }
  }
  return out;
}

// A channel of width from moved to width to: shifts only.
inline int Resize(int v, int from, int to) { return from >= to ? v >> (from - to) : v << (to - from); }

// Divides a premultiplied 8-bit channel back; an alpha of 0 divides by 1.
inline int Undo(int e, int a) { return (e * 256 / std::max(a, 1)) & 0xFF; }

// Straight B, G, R, A of a pixel (key colour b, g, r for transparent pixels).
inline void Straight(const Pixel& p, int storage, bool pm, const u8 key[3], u8 out[4]) {
  if (p.kind == 0) {
    out[0] = key[0];
    out[1] = key[1];
    out[2] = key[2];
    out[3] = 0;
    return;
  }
  if (p.kind == 3) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  int w[3];
  StorageWidths(storage, w);
  int e[3];
  for (int ch = 0; ch < 3; ++ch) e[ch] = Resize(p.f[ch], w[ch], 8);
  int a = 255;
  if (p.kind == 1) {
    a = pm ? 255 - p.s : p.s;
    if (pm) {
      for (int& v : e) v = Undo(v, a);
    }
  }
  out[0] = static_cast<u8>(e[2]);
  out[1] = static_cast<u8>(e[1]);
  out[2] = static_cast<u8>(e[0]);
  out[3] = static_cast<u8>(a);
}

// ---- Targets ----

inline int TargetBytes(int id) { return id == 1 ? 3 : id <= 3 ? 4 : 2; }
inline void TargetWidths(int id, int w[3]) {
  w[0] = id <= 3 ? 8 : 5;
  w[1] = id <= 3 ? 8 : id == 4 ? 6 : 5;
  w[2] = w[0];
}

struct Target {
  int f[3];  // red, green, blue
  int top;   // byte 3 (ids 2, 3) or bit 15 (ids 5, 6)
};
inline Target ReadTarget(int id, const u8* p) {
  if (id <= 3) return {{p[2], p[1], p[0]}, id == 1 ? 0 : p[3]};
  const int w = p[0] | (p[1] << 8);
  if (id == 4) return {{w >> 11, (w >> 5) & 63, w & 31}, 0};
  return {{(w >> 10) & 31, (w >> 5) & 31, w & 31}, w >> 15};
}
inline void WriteTarget(int id, const Target& t, u8* p) {
  if (id <= 3) {
    p[0] = static_cast<u8>(t.f[2]);
    p[1] = static_cast<u8>(t.f[1]);
    p[2] = static_cast<u8>(t.f[0]);
    if (id != 1) p[3] = static_cast<u8>(t.top);
    return;
  }
  int w = id == 4 ? (t.f[0] << 11) | (t.f[1] << 5) | t.f[2] : (t.top << 15) | (t.f[0] << 10) | (t.f[1] << 5) | t.f[2];
  p[0] = static_cast<u8>(w);
  p[1] = static_cast<u8>(w >> 8);
}

enum Op { kCopy = 0, kAdd = 1, kBlend = 2, kBlendConst = 3 };

// Draws one picture pixel over one target pixel.
inline void DrawPixel(int op, bool pm, int storage, int id, int k, const Pixel& p, u8* at) {
  if (p.kind != 1 && p.kind != 2) return;
  const bool opaque = p.kind == 2;
  int sw[3], tw[3];
  StorageWidths(storage, sw);
  TargetWidths(id, tw);
  Target t = ReadTarget(id, at);
  const int a = opaque ? 255 : pm ? 255 - p.s : p.s;
  const int a2 = (a * k) >> 8;
  for (int ch = 0; ch < 3; ++ch) {
    const int c = Resize(p.f[ch], sw[ch], tw[ch]);
    const int e = Resize(p.f[ch], sw[ch], 8);
    const int u = Undo(e, a);
    const int tv = t.f[ch];
    int r = 0;
    switch (op) {
      case kCopy: r = opaque || !pm ? c : Resize(u, 8, tw[ch]); break;
      case kAdd: r = std::min(255, (tv << (8 - tw[ch])) + (opaque || !pm ? e : u)) >> (8 - tw[ch]); break;
      case kBlend:
        r = opaque ? c : pm ? c + ((tv * p.s) >> 8) : (c * a + tv * (255 - a)) >> 8;
        break;
      default:
        if (opaque) {
          r = (c * k + tv * std::max(0, 255 - k)) >> 8;
        } else if (pm) {
          r = (c * k + tv * (255 - (((255 - p.s) * k) >> 8))) >> 8;
        } else {
          r = (c * a2 + tv * (255 - a2)) >> 8;
        }
        break;
    }
    t.f[ch] = r & ((1 << tw[ch]) - 1);
  }
  if (id == 2 && (op == kCopy || (op == kBlend && opaque))) t.top = 255;
  if (id == 3) {
    const int A = t.top;
    switch (op) {
      case kCopy: t.top = opaque ? 255 : a; break;
      case kBlend: t.top = opaque ? 255 : a + ((A * (255 - a)) >> 8); break;
      case kAdd: t.top = opaque ? A : std::min(255, A + a); break;
      default: t.top = opaque ? A : ((A * (255 - a2)) >> 8) + a2; break;
    }
    t.top &= 0xFF;
  }
  if (id == 5 && storage == 5 && ((op == kCopy || op == kBlend) && opaque)) t.top = p.top;
  if (id == 5 && storage == 5 && op == kCopy && !pm) t.top = p.top;
  if (id == 6) {
    switch (op) {
      case kCopy:
      case kBlend: t.top = opaque ? 1 : (a >> 7) & 1; break;
      case kAdd: t.top = opaque ? t.top : std::min(255, (t.top ? 255 : 0) + a) >> 7; break;
      default: t.top = opaque ? t.top : (a2 >> 7) & 1; break;
    }
  }
  WriteTarget(id, t, at);
}

// ---- A draw ----

struct Draw {
  int op = kBlend;
  bool pm = false;
  int storage = 1;
  int k = 0;
  bool scaled = false;
  float scaleX = 1.0f, scaleY = 1.0f;
  int x = 0, y = 0;
  int rx = 0, ry = 0, rw = 0, rh = 0;
};

// Draws the picture (W x H pixels) into the target (id, TW x TH pixels, rows without gaps).
inline void DrawPicture(const Draw& d, const std::vector<Pixel>& pic, int W, int H, int id, std::vector<u8>& target, int TW,
                        int TH) {
  const int bytes = TargetBytes(id);
  long long stepX = 65536, stepY = 65536;
  if (d.scaled) {
    if (!(d.scaleX > 0.0f) || !(d.scaleY > 0.0f) || !std::isfinite(d.scaleX) || !std::isfinite(d.scaleY)) return;
    const double vx = 65536.0 / d.scaleX, vy = 65536.0 / d.scaleY;
    if (!(vx < 2147483648.0) || !(vy < 2147483648.0)) return;
    stepX = static_cast<long long>(vx);
    stepY = static_cast<long long>(vy);
  }
  for (long long j = d.ry; j < static_cast<long long>(d.ry) + d.rh; ++j) {
    for (long long i = d.rx; i < static_cast<long long>(d.rx) + d.rw; ++i) {
      const long long tx = d.x + i, ty = d.y + j;
      if (tx < 0 || ty < 0 || tx >= TW || ty >= TH) continue;
      long long sx = i, sy = j;
      if (d.scaled) {
        if (i < 0 || j < 0 || i * stepX > 0xFFFFFFFFLL || j * stepY > 0xFFFFFFFFLL) continue;
        sx = (i * stepX) >> 16;
        sy = (j * stepY) >> 16;
      }
      if (sx < 0 || sy < 0 || sx >= W || sy >= H) continue;
      DrawPixel(d.op, d.pm, d.storage, id, d.k, pic[static_cast<std::size_t>(sy * W + sx)],
                target.data() + (ty * TW + tx) * bytes);
    }
  }
}

}  // namespace amodel
