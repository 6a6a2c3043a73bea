// Pixel policies: how one pixel of each engine pel format is read, written, widened and narrowed.
//
// Every converter, blend operator and blitter of the engine is a template over these policies, so
// the arithmetic of a layout lives here once. A policy is a stateless struct:
//
//   kId                   the pel format id (pel_format.h)
//   kBytes                bytes per pixel; a blitter steps its pointers by this
//   kRBits kGBits kBBits  widths of the colour fields
//   kTopBits              width of the non-colour part that is stored and carried
//                         (8 for the fourth byte of a 4-byte pixel, 1 for bit 15 of 1-5-5-5, else 0)
//   Word                  the native pixel value type (u32 for 3 and 4 bytes, u16 for 16-bit)
//   kKeyMask              the bits of a Word that a colour-key test compares
//   Load(p), Store(p, w)  read / write one pixel at a byte address (any alignment, little-endian);
//                         Store of R8G8B8 writes exactly 3 bytes
//   Unpack(w)             the colour fields of a Word at the format's own widths
//   Pack(old, f)          a Word with the colour fields f (masked to their widths) and the
//                         non-colour bits of old
//   Top(w), WithTop(w, t) the non-colour part, and a Word with it replaced
//
// Free helpers: Get/Put (fields at a byte address), Widen/Narrow (to and from 8-bit channels by the
// engine's one resizing rule: shift left with zero low bits, or drop low bits; nothing is rounded).
//
// Pixel classes: the R8G8B8 policy reads and writes bytes 0-2 only, so it also serves as the
// "R8G8B8 class" for 4-byte pixels when stepping is done by the caller. The X8R8G8B8 and A8R8G8B8
// policies read 4 bytes and keep byte 3 in Pack; X1R5G5B5 and A1R5G5B5 keep bit 15 in Pack.
//
// A blitter row over two policies and an operation reads like this:
//   for (int i = 0; i < w; ++i, s += Src::kBytes, d += Dst::kBytes) {
//     if (keyed && ((Src::Load(s) ^ key) & Src::kKeyMask) == 0) continue;  // colour key
//     pel::Convert<Src, Dst, pel::TopOpaque>(d, s);  // a copy; or pel::ApplyOp<pel::op::Add, Src, Dst>(d, s)
//   }
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/image/pel_format.h"

namespace pel {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

static_assert(std::endian::native == std::endian::little, "pixel words are stored little-endian");

// Colour fields of one pixel: at a format's own widths, or as 8-bit channels after widening.
struct Fields {
  int r, g, b;
};

inline u16 Load16(const u8* p) {
  u16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store16(u8* p, u16 v) { std::memcpy(p, &v, sizeof v); }
inline u32 Load32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store32(u8* p, u32 v) { std::memcpy(p, &v, sizeof v); }

// Changes a field's width: widening shifts left and leaves the new low bits 0, narrowing drops
// the low bits. The engine's only rule for this (8 -> 5 is >> 3, 6 -> 5 is >> 1, 5 -> 6 is << 1).
template <int From, int To>
constexpr int Resize(int v) {
  if constexpr (From >= To) {
    return v >> (From - To);
  } else {
    return v << (To - From);
  }
}

template <int Bits>
constexpr int FieldMask() {
  return (1 << Bits) - 1;
}

// 8-bit channels blue, green, red in the low 24 bits (byte order of the 3- and 4-byte layouts).
struct Rgb24Layout {
  static constexpr int kRBits = 8, kGBits = 8, kBBits = 8;
  static constexpr Fields Unpack(u32 w) {
    return {static_cast<int>((w >> 16) & 0xFF), static_cast<int>((w >> 8) & 0xFF), static_cast<int>(w & 0xFF)};
  }
  static constexpr u32 PackColour(Fields f) {
    return (static_cast<u32>(f.r & 0xFF) << 16) | (static_cast<u32>(f.g & 0xFF) << 8) | static_cast<u32>(f.b & 0xFF);
  }
};

struct R8G8B8 : Rgb24Layout {
  static constexpr u32 kId = pel_FMT_R8G8B8;
  static constexpr int kBytes = 3;
  static constexpr int kTopBits = 0;
  using Word = u32;
  static constexpr Word kKeyMask = 0xFFFFFF;
  static Word Load(const u8* p) { return p[0] | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16); }
  static void Store(u8* p, Word w) {
    p[0] = static_cast<u8>(w);
    p[1] = static_cast<u8>(w >> 8);
    p[2] = static_cast<u8>(w >> 16);
  }
  static constexpr Word Pack(Word, Fields f) { return PackColour(f); }
  static constexpr u32 Top(Word) { return 0; }
  static constexpr Word WithTop(Word w, u32) { return w; }
};

// 4-byte pixels: the fourth byte is carried (X8R8G8B8) or alpha (A8R8G8B8); both keep it in Pack.
template <u32 Id>
struct Rgb32 : Rgb24Layout {
  static constexpr u32 kId = Id;
  static constexpr int kBytes = 4;
  static constexpr int kTopBits = 8;
  using Word = u32;
  static constexpr Word kKeyMask = 0xFFFFFFFF;
  static Word Load(const u8* p) { return Load32(p); }
  static void Store(u8* p, Word w) { Store32(p, w); }
  static constexpr Word Pack(Word old, Fields f) { return (old & 0xFF000000u) | PackColour(f); }
  static constexpr u32 Top(Word w) { return w >> 24; }
  static constexpr Word WithTop(Word w, u32 t) { return (w & 0xFFFFFFu) | ((t & 0xFF) << 24); }
};
using X8R8G8B8 = Rgb32<pel_FMT_X8R8G8B8>;
using A8R8G8B8 = Rgb32<pel_FMT_A8R8G8B8>;

struct R5G6B5 {
  static constexpr u32 kId = pel_FMT_R5G6B5;
  static constexpr int kBytes = 2;
  static constexpr int kRBits = 5, kGBits = 6, kBBits = 5;
  static constexpr int kTopBits = 0;
  using Word = u16;
  static constexpr Word kKeyMask = 0xFFFF;
  static Word Load(const u8* p) { return Load16(p); }
  static void Store(u8* p, Word w) { Store16(p, w); }
  static constexpr Fields Unpack(Word w) { return {w >> 11, (w >> 5) & 0x3F, w & 0x1F}; }
  static constexpr Word Pack(Word, Fields f) {
    return static_cast<Word>(((f.r & 0x1F) << 11) | ((f.g & 0x3F) << 5) | (f.b & 0x1F));
  }
  static constexpr u32 Top(Word) { return 0; }
  static constexpr Word WithTop(Word w, u32) { return w; }
};

// 1-5-5-5 words: bit 15 carries nothing (X1R5G5B5) or is the alpha bit (A1R5G5B5). Pack keeps it.
template <u32 Id, u16 KeyMask>
struct Rgb1555 {
  static constexpr u32 kId = Id;
  static constexpr int kBytes = 2;
  static constexpr int kRBits = 5, kGBits = 5, kBBits = 5;
  static constexpr int kTopBits = 1;
  using Word = u16;
  static constexpr Word kKeyMask = KeyMask;
  static Word Load(const u8* p) { return Load16(p); }
  static void Store(u8* p, Word w) { Store16(p, w); }
  static constexpr Fields Unpack(Word w) { return {(w >> 10) & 0x1F, (w >> 5) & 0x1F, w & 0x1F}; }
  static constexpr Word Pack(Word old, Fields f) {
    return static_cast<Word>((old & 0x8000) | ((f.r & 0x1F) << 10) | ((f.g & 0x1F) << 5) | (f.b & 0x1F));
  }
  static constexpr u32 Top(Word w) { return w >> 15; }
  static constexpr Word WithTop(Word w, u32 t) { return static_cast<Word>((w & 0x7FFF) | ((t & 1) << 15)); }
};
// An X1R5G5B5 key compares the colour fields only; an A1R5G5B5 key compares all 16 bits.
using X1R5G5B5 = Rgb1555<pel_FMT_X1R5G5B5, 0x7FFF>;
using A1R5G5B5 = Rgb1555<pel_FMT_A1R5G5B5, 0xFFFF>;

// Palette indices and depth values: no colour fields; only loading, storing and stepping.
struct P8 {
  static constexpr u32 kId = pel_FMT_P8;
  static constexpr int kBytes = 1;
  using Word = u8;
  static Word Load(const u8* p) { return *p; }
  static void Store(u8* p, Word w) { *p = w; }
};
struct D32 {
  static constexpr u32 kId = pel_FMT_D32;
  static constexpr int kBytes = 4;
  using Word = std::int32_t;
  static Word Load(const u8* p) { return static_cast<Word>(Load32(p)); }
  static void Store(u8* p, Word w) { Store32(p, static_cast<u32>(w)); }
};

// Fields of F resized to the widths of To.
template <class From, class To>
constexpr Fields ResizeFields(Fields f) {
  return {Resize<From::kRBits, To::kRBits>(f.r), Resize<From::kGBits, To::kGBits>(f.g),
          Resize<From::kBBits, To::kBBits>(f.b)};
}

// 8-bit channels, the common ground of the channel operators.
struct Channels8 {
  static constexpr int kRBits = 8, kGBits = 8, kBBits = 8;
};

template <class F>
constexpr Fields Widen(Fields f) {
  return ResizeFields<F, Channels8>(f);
}
template <class F>
constexpr Fields Narrow(Fields c) {
  return ResizeFields<Channels8, F>(c);
}

// Colour fields of the pixel at p, at F's widths.
template <class F>
inline Fields Get(const u8* p) {
  return F::Unpack(F::Load(p));
}
// Replaces the colour fields of the pixel at p, keeping its non-colour bits.
template <class F>
inline void Put(u8* p, Fields f) {
  F::Store(p, F::Pack(F::Load(p), f));
}

// Non-colour part resized between formats: 8 -> 1 keeps the top bit (alpha 128 or more gives 1),
// 1 -> 8 gives 0 or 255.
template <int From, int To>
constexpr u32 ResizeTop(u32 t) {
  if constexpr (From == To) {
    return t;
  } else if constexpr (From == 8 && To == 1) {
    return t >> 7;
  } else if constexpr (From == 1 && To == 8) {
    return t ? 0xFF : 0;
  } else {
    static_assert(From == 8 || From == 1, "no rule for this pair of non-colour parts");
    return t;
  }
}

// What a conversion writes into the destination's non-colour part (byte 3, bit 15).
// kReadsDestination<Dst> tells whether the result depends on the destination's earlier value.
struct TopKeep {  // the destination's earlier value stays
  template <class Dst>
  static constexpr bool kReadsDestination = Dst::kTopBits > 0;
  template <class Src, class Dst>
  static constexpr typename Dst::Word Apply(typename Dst::Word d, typename Src::Word) {
    return d;
  }
};
struct TopOpaque {  // all ones: bit 15 set, byte 3 = 255
  template <class Dst>
  static constexpr bool kReadsDestination = false;
  template <class Src, class Dst>
  static constexpr typename Dst::Word Apply(typename Dst::Word d, typename Src::Word) {
    if constexpr (Dst::kTopBits == 0) {
      return d;
    } else {
      return Dst::WithTop(d, (1u << Dst::kTopBits) - 1);
    }
  }
};
struct TopFromSource {  // the source's own non-colour part, resized
  template <class Dst>
  static constexpr bool kReadsDestination = false;
  template <class Src, class Dst>
  static constexpr typename Dst::Word Apply(typename Dst::Word d, typename Src::Word s) {
    static_assert(Src::kTopBits > 0 && Dst::kTopBits > 0, "both formats need a non-colour part");
    return Dst::WithTop(d, ResizeTop<Src::kTopBits, Dst::kTopBits>(Src::Top(s)));
  }
};

// One pixel value converted between formats: colour fields by the resizing rule, the
// destination's non-colour part by Top, starting from the destination's earlier value d.
template <class Src, class Dst, class Top = TopKeep>
constexpr typename Dst::Word ConvertWord(typename Dst::Word d, typename Src::Word s) {
  const typename Dst::Word w = Dst::Pack(d, ResizeFields<Src, Dst>(Src::Unpack(s)));
  return Top::template Apply<Src, Dst>(w, s);
}

// The same on pixels in memory: reads the source pixel at s, writes the destination pixel at d.
// The destination is read only when part of it is kept.
template <class Src, class Dst, class Top = TopKeep>
inline void Convert(u8* d, const u8* s) {
  typename Dst::Word earlier{};
  if constexpr (Top::template kReadsDestination<Dst>) earlier = Dst::Load(d);
  Dst::Store(d, ConvertWord<Src, Dst, Top>(earlier, Src::Load(s)));
}

}  // namespace pel
