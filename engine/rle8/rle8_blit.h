// The run-length blitter family: members that draw an imgRle8CTy straight from its row codes into
// a locked true-colour destination, through its palette's table built in the destination's format
// (palCTy::BuildTbl, by the caller, during the same draw).
//
// Each member is a row function and a rectangle function that calls it for every row:
//   rle8_Row<Op>_<Target>[_Key][_Depth]             (codes, skip, width, dst, table, key)
//   rle8_Row<Op>_<Target>[_Key][_Depth] with depth  (codes, skip, width, srcZ, dstZ, dst, table, key)
//   rle8_Blit<Op>_<Target>[_Key][_Depth]            (src, dst, rect, key)
//                                   with depth      (src, dst, srcDepth, dstDepth, rect, key)
//   rle8_Row/Blit<Op>_<Target>[_Key]_MirrorH        the same without depth, drawn right to left
//   rle8_BlitScaled_<Target>[_MirrorH]              (src, dst, rect, scaleX, scaleY): op 13
// Targets are the four columns R8G8B8 (format 1), X8R8G8B8 (2, 3), R5G6B5 (4) and X1R5G5B5 (5, 6);
// the copies without key into both 16-bit columns move the 16-bit entry unchanged and are one
// member, named 16bit. rect is in content coordinates: x pixels passed over in each row, row y
// first, w pixels by h rows drawn (for op 13 in the coordinates of the magnified content).
//
// key points at the column's key (pel_KeyArg24, pel_KeyArg32, pel_KeyArg16: the key colour in
// the table's form), or for the Alpha members at {int32 a; key} (pel_AlphaKeyArg*) or, unkeyed,
// at the int32 a alone; other unkeyed members do not read it. The key test compares table
// entries (every index of the key's colour is transparent; bit 15 is not compared in the
// X1R5G5B5 column); the depth test draws only where the source depth is greater than the
// destination depth, which then takes it, also when the key then leaves the pixel.
//
// The per-pixel works are those of the palettised family (blit_p8.h): entries stored whole for
// copies, the channel operators for ops 4 to 11, and three blends: per product into R8G8B8 and
// X1R5G5B5, one sum and one shift into X8R8G8B8, interpolated fields into R5G6B5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/draw/blit_fast.h"
#include "engine/draw/blit_loops.h"
#include "engine/draw/blit_table.h"
#include "engine/image/pel_conv.h"
#include "engine/rle8/rle8_codec.h"
#include "engine/rle8/rle8_image.h"

using rle8_RowFn = void (*)(const std::uint8_t* codes, int skip, int width, std::uint8_t* dst, const std::uint8_t* table,
                            const void* key);
using rle8_RowDepthFn = void (*)(const std::uint8_t* codes, int skip, int width, const std::uint8_t* srcZ, std::uint8_t* dstZ,
                                 std::uint8_t* dst, const std::uint8_t* table, const void* key);
using rle8_BlitFn = void (*)(const imgRle8CTy* src, imgCTy* dst, const rectCTy* rect, const void* key);
using rle8_BlitDepthFn = void (*)(const imgRle8CTy* src, imgCTy* dst, imgCTy* srcDepth, imgCTy* dstDepth, const rectCTy* rect,
                                  const void* key);
using rle8_BlitScaledFn = void (*)(const imgRle8CTy* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY);

struct rle8_Member {
  rle8_RowFn row = nullptr;
  rle8_BlitFn blit = nullptr;
};
struct rle8_DepthMember {
  rle8_RowDepthFn row = nullptr;
  rle8_BlitDepthFn blit = nullptr;
};
// The members of one op in one column (Alpha has no depth members).
struct rle8_OpMembers {
  rle8_Member key, plain;
  rle8_DepthMember keyDepth, depth;
};
struct rle8_MirrorMembers {
  rle8_Member key, plain;
};

// Ops of the family in member order: Copy, Alpha, then Modulate to AddSmooth (ops 4 to 11).
inline constexpr int rle8_OPS = 10;
// The member index of a draw op, -1 for ops without member (2, 3, 12 to 15 and others).
constexpr int rle8_OpIndex(int op) {
  if (op == img_OP_COPY) return 0;
  if (op == img_OP_ALPHA_CONST) return 1;
  if (op >= img_OP_MODULATE && op <= img_OP_ADD_SMOOTH) return op - img_OP_MODULATE + 2;
  return -1;
}

struct rle8_ColumnMembers {
  rle8_OpMembers ops[rle8_OPS];
  rle8_MirrorMembers mirrored[rle8_OPS];
  rle8_BlitScaledFn scaled = nullptr;
  rle8_BlitScaledFn scaledMirrorH = nullptr;
};

// Target columns, as img_PaletteColumn gives them for destination format ids.
inline constexpr int rle8_COL_R8G8B8 = 0;
inline constexpr int rle8_COL_X8R8G8B8 = 1;
inline constexpr int rle8_COL_R5G6B5 = 2;
inline constexpr int rle8_COL_X1R5G5B5 = 3;
inline constexpr int rle8_COLUMNS = 4;

extern const rle8_ColumnMembers rle8_Members_R8G8B8;
extern const rle8_ColumnMembers rle8_Members_X8R8G8B8;
extern const rle8_ColumnMembers rle8_Members_R5G6B5;
extern const rle8_ColumnMembers rle8_Members_X1R5G5B5;
// By column.
extern const rle8_ColumnMembers* const rle8_Columns[rle8_COLUMNS];

namespace rle8 {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

// The table entry's (and destination pixel's) layout of each column.
template <int Col>
using Pel = blit::TypeAt<Col, pel::R8G8B8, pel::X8R8G8B8, pel::R5G6B5, pel::X1R5G5B5>;
template <int Col>
using KeyArgOf = blit::TypeAt<Col, pel_KeyArg24, pel_KeyArg32, pel_KeyArg16, pel_KeyArg16>;
template <int Col>
using AlphaKeyArgOf = blit::TypeAt<Col, pel_AlphaKeyArg24, pel_AlphaKeyArg32, pel_AlphaKeyArg16, pel_AlphaKeyArg16>;

// What a member reads through its key pointer: the key test and the weight.
template <int Col, bool kKeyed, bool kAlpha>
struct Args {
  using C = Pel<Col>;
  using Key = std::conditional_t<kKeyed, blit::KeyTest<C>, blit::NoKey>;
  static Key KeyOf(const void* p) {
    if constexpr (!kKeyed) {
      return {};
    } else if constexpr (kAlpha) {
      return Key::Of(static_cast<typename C::Word>(img_KeyWord(*static_cast<const AlphaKeyArgOf<Col>*>(p))));
    } else {
      return Key::Of(static_cast<typename C::Word>(img_KeyWord(*static_cast<const KeyArgOf<Col>*>(p))));
    }
  }
  static int AlphaOf(const void* p) {
    if constexpr (!kAlpha) {
      return 0;
    } else if constexpr (kKeyed) {
      return static_cast<const AlphaKeyArgOf<Col>*>(p)->a;
    } else {
      return *static_cast<const std::int32_t*>(p);
    }
  }
};

// Stores the pixel value c n times (n at most 63) from d: 16 bytes at a time where the pixels
// fill them, the last 16 bytes overlapping the ones before, so a run costs few branches.
template <class C>
inline void StoreRepeated(u8* d, typename C::Word c, int n) {
#if defined(__SSE2__)
  if constexpr (C::kBytes == 4 || C::kBytes == 2) {
    constexpr int kPer = 16 / C::kBytes;
    if (n >= kPer) {
      const __m128i v = C::kBytes == 4 ? _mm_set1_epi32(static_cast<int>(c)) : _mm_set1_epi16(static_cast<short>(c));
      u8* const last = d + static_cast<std::ptrdiff_t>(n - kPer) * C::kBytes;
      for (; d < last; d += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(last), v);
      return;
    }
  }
#endif
  for (int i = 0; i < n; ++i) C::Store(d + static_cast<std::ptrdiff_t>(i) * C::kBytes, c);
}

// Receives the runs of one row and draws them: at dst + x pixels onward, or, mirrored, with
// dst the row's rightmost target pixel, at dst - x pixels leftward. Runs are at most 63 pixels.
template <class C, class Work, class Key, bool kDepth, bool kMirror>
class RowSink {
  static_assert(!(kDepth && kMirror), "mirrored members have no depth test");
  using Word = typename C::Word;

 public:
  RowSink(u8* d, const u8* table, Key key, int a, const u8* zs, u8* zd)
      : d_(d), table_(table), key_(key), a_(a), zs_(zs), zd_(zd) {}

  void Literal(int x, const u8* p, int n) {
    if constexpr (Work::kIdentity && !kDepth) {
      // Runs are short and never hold three equal indices: one entry stored per index, in the
      // row's direction.
      constexpr std::ptrdiff_t kStep = kMirror ? -C::kBytes : C::kBytes;
      u8* at = d_ + static_cast<std::ptrdiff_t>(x) * kStep;
      for (int i = 0; i < n; ++i, at += kStep) {
        const Word c = Entry(p[i]);
        if (!key_.Skips(c)) C::Store(at, c);
      }
    } else {
      for (int i = 0; i < n; ++i) words_[kMirror ? n - 1 - i : i] = Entry(p[i]);
      Draw(x, n);
    }
  }

  void Fill(int x, unsigned index, int n) {
    const Word c = Entry(index);
    if constexpr (!kDepth) {
      if (key_.Skips(c)) return;
      if constexpr (Work::kIdentity) {
        StoreRepeated<C>(At(x, n), c, n);
        return;
      }
    }
    for (int i = 0; i < n; ++i) words_[i] = c;
    Draw(x, n);
  }

 private:
  Word Entry(unsigned index) const { return C::Load(table_ + static_cast<std::size_t>(index) * C::kBytes); }
  u8* At(int x, int n) const {
    if constexpr (kMirror) {
      return d_ - static_cast<std::ptrdiff_t>(x + n - 1) * C::kBytes;
    } else {
      return d_ + static_cast<std::ptrdiff_t>(x) * C::kBytes;
    }
  }
  void Draw(int x, int n) {
    if constexpr (kDepth) {
      blit::DepthRun<C, Work>(At(x, n), words_, n, key_, zs_ + 4 * static_cast<std::ptrdiff_t>(x),
                              zd_ + 4 * static_cast<std::ptrdiff_t>(x));
    } else {
      blit::WorkRun<C, Work, Key, blit::Weight::kConst>(At(x, n), words_, n, key_, a_, nullptr);
    }
  }

  u8* d_;
  const u8* table_;
  Key key_;
  int a_;
  const u8* zs_;
  u8* zd_;
  Word words_[64];
};

// Copies of table entries (the Copy members into 16-bit and 4-byte columns, keyed or not,
// mirrored or not) also run on AVX-512 vectors: whole rows in one call, the table held in
// registers (rle8_rows_avx512.cpp). Same pixels as the row sinks. rows: count code pointers (null:
// nothing drawn); dst: the first row's first target pixel (mirrored: its rightmost).
template <class C>
inline constexpr bool kVectorCopies = BLIT_X86 && (C::kBytes == 2 || C::kBytes == 4);
// VectorCopiesOn (rle8_ready.h) tells whether they run.
template <class C, bool kKeyed, bool kMirror>
void CopyRowsVector(const u8* const* rows, int count, int skip, int width, u8* dst, std::ptrdiff_t pitch, const u8* table,
                    u32 key);

// A weighted work runs in its 16-bit form when the weight allows it (blit_loops.h).
template <class Work, bool kAlpha, class F>
inline void WithWork(int a, F&& walk) {
  if constexpr (kAlpha) {
    if (blit::WeightInRange<Work>(a)) {
      walk(std::type_identity<blit::ForWeightsInRange<Work>>{});
      return;
    }
  }
  walk(std::type_identity<Work>{});
}

// The vector kernel's part of a member: true when it drew the rows.
template <int Col, class Work, bool kKeyed, bool kAlpha, bool kMirror>
inline bool CopiedOnVectors(const u8* const* rows, int count, int skip, int width, u8* dst, std::ptrdiff_t pitch,
                            const u8* table, const void* key) {
  using C = Pel<Col>;
  if constexpr (Work::kIdentity && !kAlpha && kVectorCopies<C>) {
    if (VectorCopiesOn()) {
      u32 k = 0;
      if constexpr (kKeyed) k = Args<Col, kKeyed, false>::KeyOf(key).key;
      CopyRowsVector<C, kKeyed, kMirror>(rows, count, skip, width, dst, pitch, table, k);
      return true;
    }
  }
  return false;
}

template <int Col, class Work, bool kKeyed, bool kAlpha, bool kMirror>
void RowMember(const u8* codes, int skip, int width, u8* dst, const u8* table, const void* key) {
  if (CopiedOnVectors<Col, Work, kKeyed, kAlpha, kMirror>(&codes, 1, skip, width, dst, 0, table, key)) return;
  using A = Args<Col, kKeyed, kAlpha>;
  const int a = A::AlphaOf(key);
  WithWork<Work, kAlpha>(a, [&](auto work) {
    RowSink<Pel<Col>, typename decltype(work)::type, typename A::Key, false, kMirror> sink(dst, table, A::KeyOf(key), a,
                                                                                            nullptr, nullptr);
    WalkRow(codes, skip, width, sink);
  });
}

template <int Col, class Work, bool kKeyed>
void RowDepthMember(const u8* codes, int skip, int width, const u8* srcZ, u8* dstZ, u8* dst, const u8* table, const void* key) {
  using A = Args<Col, kKeyed, false>;
  RowSink<Pel<Col>, Work, typename A::Key, true, false> sink(dst, table, A::KeyOf(key), 0, srcZ, dstZ);
  WalkRow(codes, skip, width, sink);
}

// The copy of a whole rectangle from the image's ready pixels (rle8_ready.h), mirrored or not (dst
// as the row sinks take it): true when it drew, which it does from the second copy in a row of
// the same picture, table and key.
template <int Col, bool kKeyed, bool kMirror>
bool CopiedReady(const imgRle8CTy* src, u8* dst, std::ptrdiff_t pitch, const rectCTy& rect, const u8* table, const void* key) {
  using C = Pel<Col>;
  const auto test = Args<Col, kKeyed, false>::KeyOf(key);
  ReadyRows::Use use{Col, C::kBytes, kKeyed, 0, src->rows, src->contentRect.w, src->contentRect.h};
  if constexpr (kKeyed) use.key = test.key;
  ReadyRows& ready = src->Ready();
  if (!ready.Wanted(use, table) || (!ready.Built() && !ready.template Build<C>(test))) return false;
  ready.Draw(rect.x, rect.y, rect.w, rect.h, dst, pitch, kMirror);
  return true;
}

template <int Col, class Work, bool kKeyed, bool kAlpha, bool kMirror>
void BlitMember(const imgRle8CTy* src, imgCTy* dst, const rectCTy* rect, const void* key) {
  if (rect->w <= 0 || rect->h <= 0) return;
  const u8* table = src->fmt.palette->table;
  const std::ptrdiff_t pitch = blit::RowBytes(dst);
  u8* row = dst->data + (kMirror ? static_cast<std::ptrdiff_t>(rect->w - 1) * Pel<Col>::kBytes : 0);
  if constexpr (Work::kIdentity && !kAlpha) {
    if (CopiedReady<Col, kKeyed, kMirror>(src, row, pitch, *rect, table, key)) return;
  }
  if (CopiedOnVectors<Col, Work, kKeyed, kAlpha, kMirror>(src->rows + rect->y, rect->h, rect->x, rect->w, row, pitch,
                                                           table, key))
    return;
  for (int i = rect->y; i < rect->y + rect->h; ++i, row += pitch) {
    if (const u8* codes = src->rows[i]) RowMember<Col, Work, kKeyed, kAlpha, kMirror>(codes, rect->x, rect->w, row, table, key);
  }
}

template <int Col, rle8_RowDepthFn Row>
void BlitDepthMember(const imgRle8CTy* src, imgCTy* dst, imgCTy* srcDepth, imgCTy* dstDepth, const rectCTy* rect,
                     const void* key) {
  if (rect->w <= 0 || rect->h <= 0) return;
  const u8* table = src->fmt.palette->table;
  const std::ptrdiff_t pitch = blit::RowBytes(dst);
  const std::ptrdiff_t zsPitch = static_cast<std::ptrdiff_t>(srcDepth->pitch) * 4;
  const std::ptrdiff_t zdPitch = static_cast<std::ptrdiff_t>(dstDepth->pitch) * 4;
  u8* row = dst->data;
  const u8* zs = srcDepth->data;
  u8* zd = dstDepth->data;
  for (int i = rect->y; i < rect->y + rect->h; ++i, row += pitch, zs += zsPitch, zd += zdPitch) {
    if (const u8* codes = src->rows[i]) Row(codes, rect->x, rect->w, zs, zd, row, table, key);
  }
}

// Op 13: target (j, i) of the magnified content shows the source pixel
// ((j * stepX) >> 16, (i * stepY) >> 16), products unsigned 32-bit; transparent where a skip
// code covers it, else the table entry stored whole. The caller keeps the samples inside.
template <class C, bool kMirror>
void ScaledMember(const imgRle8CTy* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY) {
  std::int32_t stepX = 0, stepY = 0;
  if (!blit::StepOf(scaleX, &stepX) || !blit::StepOf(scaleY, &stepY)) return;
  if (rect->w <= 0 || rect->h <= 0) return;
  const u8* table = src->fmt.palette->table;
  const std::ptrdiff_t pitch = blit::RowBytes(dst);
  constexpr std::ptrdiff_t kStep = kMirror ? -C::kBytes : C::kBytes;
  u8* row = dst->data + (kMirror ? static_cast<std::ptrdiff_t>(rect->w - 1) * C::kBytes : 0);
  const u32 sx = static_cast<u32>(stepX), sy = static_cast<u32>(stepY);
  for (int i = 0; i < rect->h; ++i, row += pitch) {
    const u32 r = (static_cast<u32>(rect->y + i) * sy) >> 16;
    const u8* p = src->rows[r];
    if (!p) continue;
    int code = 0;
    u32 f = 0;  // the source column the cursor has reached
    u32 col = static_cast<u32>(rect->x) * sx;
    u8* out = row;
    for (int j = 0; j < rect->w; ++j, col += sx, out += kStep) {
      const u32 s = col >> 16;
      if (s > f) {
        p = rle8_SkipPixels(p, static_cast<int>(s - f), &code);
        f = s;
      }
      if (code == 0) code = *p++;
      if (rle8_IsRun(code)) C::Store(out, C::Load(table + static_cast<std::size_t>(*p) * C::kBytes));
    }
  }
}

// ---- The family table ----

namespace cell {
using namespace blit::cell;
template <class S, class D> using EntryCopy = blit::Raw<S, D>;
}  // namespace cell

// The per-pixel work of each op by target column: the member table of the family.
struct Family {
  //                       R8G8B8             X8R8G8B8             R5G6B5                X1R5G5B5
  using Copy        = blit::Row<cell::EntryCopy,   cell::EntryCopy,     cell::EntryCopy,      cell::EntryCopy>;
  using Alpha       = blit::Row<cell::BlendByA,    cell::FastBlend,     cell::FastFieldBlend, cell::Alpha>;
  using Modulate    = blit::Row<cell::Modulate,    cell::Modulate,      cell::Modulate,       cell::Modulate>;
  using Modulate2x  = blit::Row<cell::Modulate2x,  cell::Modulate2x,    cell::Modulate2x,     cell::Modulate2x>;
  using Modulate4x  = blit::Row<cell::Modulate4x,  cell::Modulate4x,    cell::Modulate4x,     cell::Modulate4x>;
  using Add         = blit::Row<cell::Add,         cell::Add,           cell::Add,            cell::Add>;
  using AddSigned   = blit::Row<cell::AddSigned,   cell::AddSigned,     cell::AddSigned,      cell::AddSigned>;
  using AddSigned2x = blit::Row<cell::AddSigned2x, cell::AddSigned2x,   cell::AddSigned2x,    cell::AddSigned2x>;
  using Subtract    = blit::Row<cell::Subtract,    cell::Subtract,      cell::Subtract,       cell::Subtract>;
  using AddSmooth   = blit::Row<cell::AddSmooth,   cell::AddSmooth,     cell::AddSmooth,      cell::AddSmooth>;
  template <std::size_t I>
  using Op = blit::TypeAt<I, Copy, Alpha, Modulate, Modulate2x, Modulate4x, Add, AddSigned, AddSigned2x, Subtract, AddSmooth>;
};

template <int Col, std::size_t I>
using WorkOf = typename Family::template Op<I>::template Cell<Col, Pel<Col>, Pel<Col>>;

template <int Col, std::size_t I, bool kKeyed, bool kMirror>
constexpr rle8_Member MemberOf() {
  return {&RowMember<Col, WorkOf<Col, I>, kKeyed, I == 1, kMirror>, &BlitMember<Col, WorkOf<Col, I>, kKeyed, I == 1, kMirror>};
}
template <int Col, std::size_t I, bool kKeyed>
constexpr rle8_DepthMember DepthMemberOf() {
  constexpr rle8_RowDepthFn row = &RowDepthMember<Col, WorkOf<Col, I>, kKeyed>;
  return {row, &BlitDepthMember<Col, row>};
}

// Every member of column Col; the 16-bit columns take their unkeyed copies (plain, depth,
// mirrored and scaled) from the X1R5G5B5 column, where they move 16-bit entries unchanged.
template <int Col>
constexpr rle8_ColumnMembers MakeColumn() {
  constexpr int kOwner = Col == rle8_COL_R5G6B5 ? rle8_COL_X1R5G5B5 : Col;
  rle8_ColumnMembers c{};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((c.ops[I].key = MemberOf<Col, I, true, false>(), c.ops[I].plain = MemberOf<Col, I, false, false>(),
      c.mirrored[I].key = MemberOf<Col, I, true, true>(), c.mirrored[I].plain = MemberOf<Col, I, false, true>()),
     ...);
  }(std::make_index_sequence<rle8_OPS>{});
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((c.ops[I + 2].keyDepth = DepthMemberOf<Col, I + 2, true>(), c.ops[I + 2].depth = DepthMemberOf<Col, I + 2, false>()), ...);
  }(std::make_index_sequence<rle8_OPS - 2>{});
  c.ops[0].keyDepth = DepthMemberOf<Col, 0, true>();
  c.ops[0].plain = MemberOf<kOwner, 0, false, false>();
  c.ops[0].depth = DepthMemberOf<kOwner, 0, false>();
  c.mirrored[0].plain = MemberOf<kOwner, 0, false, true>();
  c.scaled = &ScaledMember<Pel<kOwner>, false>;
  c.scaledMirrorH = &ScaledMember<Pel<kOwner>, true>;
  return c;
}

}  // namespace rle8

// ---- Member names: each refers to its column's cell ----

#define RLE8_PAIR_NAMES_(Op, T, Sfx, m)                     \
  inline const auto& rle8_Row##Op##_##T##Sfx = (m).row; \
  inline const auto& rle8_Blit##Op##_##T##Sfx = (m).blit;
#define RLE8_KEYED_NAMES_(Op, T, c, i)                                   \
  RLE8_PAIR_NAMES_(Op, T, _Key, (c).ops[i].key)                          \
  RLE8_PAIR_NAMES_(Op, T, _Key_MirrorH, (c).mirrored[i].key)
#define RLE8_OP_NAMES_(Op, T, c, i)                                      \
  RLE8_KEYED_NAMES_(Op, T, c, i)                                         \
  RLE8_PAIR_NAMES_(Op, T, , (c).ops[i].plain)                            \
  RLE8_PAIR_NAMES_(Op, T, _Key_Depth, (c).ops[i].keyDepth)               \
  RLE8_PAIR_NAMES_(Op, T, _Depth, (c).ops[i].depth)                      \
  RLE8_PAIR_NAMES_(Op, T, _MirrorH, (c).mirrored[i].plain)
#define RLE8_ALPHA_NAMES_(T, c)                                          \
  RLE8_KEYED_NAMES_(Alpha, T, c, 1)                                      \
  RLE8_PAIR_NAMES_(Alpha, T, , (c).ops[1].plain)                         \
  RLE8_PAIR_NAMES_(Alpha, T, _MirrorH, (c).mirrored[1].plain)
// The members every column names alike: Alpha and ops 4 to 11.
#define RLE8_SHARED_NAMES_(T, c)          \
  RLE8_ALPHA_NAMES_(T, c)                 \
  RLE8_OP_NAMES_(Modulate, T, c, 2)       \
  RLE8_OP_NAMES_(Modulate2x, T, c, 3)     \
  RLE8_OP_NAMES_(Modulate4x, T, c, 4)     \
  RLE8_OP_NAMES_(Add, T, c, 5)            \
  RLE8_OP_NAMES_(AddSigned, T, c, 6)      \
  RLE8_OP_NAMES_(AddSigned2x, T, c, 7)    \
  RLE8_OP_NAMES_(Subtract, T, c, 8)       \
  RLE8_OP_NAMES_(AddSmooth, T, c, 9)
#define RLE8_COLUMN_NAMES_(T, c)                       \
  RLE8_SHARED_NAMES_(T, c)                             \
  inline const auto& rle8_BlitScaled_##T = (c).scaled; \
  inline const auto& rle8_BlitScaled_##T##_MirrorH = (c).scaledMirrorH;

// R8G8B8 and X8R8G8B8: every copy their own.
RLE8_OP_NAMES_(Copy, R8G8B8, rle8_Members_R8G8B8, 0)
RLE8_COLUMN_NAMES_(R8G8B8, rle8_Members_R8G8B8)
RLE8_OP_NAMES_(Copy, X8R8G8B8, rle8_Members_X8R8G8B8, 0)
RLE8_COLUMN_NAMES_(X8R8G8B8, rle8_Members_X8R8G8B8)
// R5G6B5 and X1R5G5B5: the keyed copies their own, the unkeyed ones and op 13 shared.
#define RLE8_16BIT_COLUMN_NAMES_(T, c)                       \
  RLE8_KEYED_NAMES_(Copy, T, c, 0)                           \
  RLE8_PAIR_NAMES_(Copy, T, _Key_Depth, (c).ops[0].keyDepth) \
  RLE8_SHARED_NAMES_(T, c)
RLE8_16BIT_COLUMN_NAMES_(R5G6B5, rle8_Members_R5G6B5)
RLE8_16BIT_COLUMN_NAMES_(X1R5G5B5, rle8_Members_X1R5G5B5)
RLE8_PAIR_NAMES_(Copy, 16bit, , rle8_Members_X1R5G5B5.ops[0].plain)
RLE8_PAIR_NAMES_(Copy, 16bit, _Depth, rle8_Members_X1R5G5B5.ops[0].depth)
RLE8_PAIR_NAMES_(Copy, 16bit, _MirrorH, rle8_Members_X1R5G5B5.mirrored[0].plain)
inline const auto& rle8_BlitScaled_16bit = rle8_Members_X1R5G5B5.scaled;
inline const auto& rle8_BlitScaled_16bit_MirrorH = rle8_Members_X1R5G5B5.scaledMirrorH;

#undef RLE8_16BIT_COLUMN_NAMES_
#undef RLE8_COLUMN_NAMES_
#undef RLE8_SHARED_NAMES_
#undef RLE8_ALPHA_NAMES_
#undef RLE8_OP_NAMES_
#undef RLE8_KEYED_NAMES_
#undef RLE8_PAIR_NAMES_
