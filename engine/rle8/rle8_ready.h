// Ready pixels: the content of a run-length image kept as spans of table entries in one
// destination format, so that its copies (plain or keyed, mirrored or not) move runs of ready
// pixels instead of looking every index up. Spans join neighbouring colour runs, so a picture
// of many short runs costs no more than one of long ones.
//
// An image keeps one such copy. It is made on the second copy in a row with the same use (the
// destination's column, the key test, the rows and every byte of the palette's table), so a
// picture drawn once, or drawn into two formats by turns, never pays for it; the image forgets
// it with its rows. Its pixels are those of the members that read the codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/rle8/rle8_codec.h"

namespace rle8 {

class ReadyRows {
 public:
  // Pixels x to x + n - 1 of a row, their bytes from pixels[at] on.
  struct Span {
    int x;
    int n;
    std::size_t at;
  };
  // What a copy depends on besides the table: the target column and its pixel size, the key
  // test (key already limited to the column's key mask), the row table and the content's size.
  struct Use {
    int col = -1;
    int bytes = 0;
    bool keyed = false;
    std::uint32_t key = 0;
    const std::uint8_t* const* rows = nullptr;
    int width = 0;
    int height = 0;
    bool operator==(const Use&) const = default;
  };

  // True when the pixels for use and the table's 256 entries are to be drawn from here: they
  // were asked for by the draw before too. Otherwise remembers them and forgets the pixels.
  bool Wanted(const Use& use, const std::uint8_t* table) {
    const std::size_t tableBytes = std::size_t{256} * static_cast<std::size_t>(use.bytes);
    if (use == use_ && table_.size() == tableBytes && std::memcmp(table_.data(), table, tableBytes) == 0) return true;
    Forget();
    try {
      table_.assign(table, table + tableBytes);
      use_ = use;
    } catch (const std::bad_alloc&) {
      Forget();
    }
    return false;
  }

  bool Built() const { return built_; }

  // Makes the pixels of the use last wanted: every drawn pixel of the rows as the column's
  // table entry, kept unless key skips it. C is the column's pixel, Key its key test. False
  // (and nothing kept) when memory runs out.
  template <class C, class Key>
  bool Build(Key key) {
    try {
      BuildRows<C>(key);
      built_ = true;
    } catch (const std::bad_alloc&) {
      Forget();
    }
    return built_;
  }

  // Draws content rows y to y + h - 1, w pixels from pixel x of each, at dst (the target's
  // first pixel), rows pitch bytes apart; mirrored, dst is the target's rightmost pixel and
  // pixel x + i lands i pixels left of it.
  void Draw(int x, int y, int w, int h, std::uint8_t* dst, std::ptrdiff_t pitch, bool mirror) const;

  // Drops the pixels and the use they were for.
  void Forget() {
    built_ = false;
    use_ = Use{};
    std::vector<std::uint8_t>().swap(table_);
    std::vector<std::uint8_t>().swap(pixels_);
    std::vector<Span>().swap(spans_);
    std::vector<std::uint32_t>().swap(first_);
  }

 private:
  // Calls drawn(r, x, n, at) for every run of pixels of the rows that key keeps, row by row, left
  // to right: its row, its first position in the row, its length, and at(i), the table entry of
  // its pixel i. Neighbouring runs are not joined here.
  template <class C, class Key, class F>
  void EachDrawn(Key key, F&& drawn) const {
    using Word = typename C::Word;
    struct Sink {
      const std::uint8_t* table;
      Key key;
      F& drawn;
      int r;
      Word Entry(std::uint8_t index) const { return C::Load(table + std::size_t{index} * C::kBytes); }
      void Fill(int x, std::uint8_t index, int n) {
        const Word c = Entry(index);
        if (!key.Skips(c)) drawn(r, x, n, [c](int) { return c; });
      }
      void Literal(int x, const std::uint8_t* p, int n) {
        if constexpr (!Key::kOn) {
          drawn(r, x, n, [&](int i) { return Entry(p[i]); });
        } else {
          for (int i = 0; i < n; ++i) {
            const Word c = Entry(p[i]);
            if (!key.Skips(c)) drawn(r, x + i, 1, [c](int) { return c; });
          }
        }
      }
    } sink{table_.data(), key, drawn, 0};
    for (; sink.r < use_.height; ++sink.r) {
      if (const std::uint8_t* codes = use_.rows[sink.r]) WalkRow(codes, 0, use_.width, sink);
    }
  }

  // Two walks: the first counts the spans of each row and the pixels, the second fills arrays of
  // exactly that size. A span starts wherever a run does not go on from the one before.
  template <class C, class Key>
  void BuildRows(Key key) {
    const auto walk = [&](auto&& startSpan, auto&& addRun) {
      int lastRow = -1, next = 0;  // where the last span would go on
      EachDrawn<C>(key, [&](int r, int x, int n, auto at) {
        if (r != lastRow || x != next) startSpan(r, x);
        lastRow = r;
        next = x + n;
        addRun(n, at);
      });
    };
    std::size_t pixels = 0;
    first_.assign(static_cast<std::size_t>(use_.height) + 1, 0);
    walk([&](int r, int) { ++first_[static_cast<std::size_t>(r) + 1]; }, [&](int n, auto) { pixels += static_cast<std::size_t>(n); });
    for (std::size_t r = 1; r < first_.size(); ++r) first_[r] += first_[r - 1];
    spans_.resize(first_.back());
    pixels_.resize(pixels * C::kBytes);
    Span* span = nullptr;  // the span being filled
    Span* nextSpan = spans_.data();
    std::uint8_t* out = pixels_.data();
    walk([&](int, int x) { *(span = nextSpan++) = {x, 0, static_cast<std::size_t>(out - pixels_.data())}; },
         [&](int n, auto at) {
           span->n += n;
           for (int i = 0; i < n; ++i, out += C::kBytes) C::Store(out, at(i));
         });
  }

  Use use_;
  bool built_ = false;
  std::vector<std::uint8_t> table_;   // the table's 256 entries the pixels were made from
  std::vector<std::uint8_t> pixels_;  // every span's pixels, row after row
  std::vector<Span> spans_;           // every row's spans, left to right
  std::vector<std::uint32_t> first_;  // row r's spans are spans_[first_[r]] to spans_[first_[r + 1] - 1]
};

// Calls piece(row, i, from, n) for the part of every span that lies in pixels x to x + w - 1 of
// content rows y to y + h - 1: row is dst advanced by pitch for each row, i the part's first
// pixel counted from x, from its ready pixels' bytes and n its length in pixels.
template <class F>
inline void EachPiece(const ReadyRows::Span* spans, const std::uint32_t* first, const std::uint8_t* pixels, std::ptrdiff_t bytes,
                      int x, int y, int w, int h, std::uint8_t* dst, std::ptrdiff_t pitch, F&& piece) {
  const int end = x + w;
  for (int r = y; r < y + h; ++r, dst += pitch) {
    const ReadyRows::Span* s = spans + first[r];
    const ReadyRows::Span* const last = spans + first[r + 1];
    for (; s < last && s->x < end; ++s) {
      const int lo = s->x > x ? s->x : x, hi = s->x + s->n < end ? s->x + s->n : end;
      if (hi > lo) piece(dst, lo - x, pixels + s->at + (lo - s->x) * bytes, hi - lo);
    }
  }
}

// True when the machine has the AVX-512 vector level and the blitters' level in force
// (blit_cpu.h) is the highest, so forcing a lower level also draws without these kernels.
bool VectorCopiesOn();
// ReadyRows::Draw on AVX-512 vectors (rle8_rows_avx512.cpp): the same bytes, each span moved
// without a call; mirrored only for 2- and 4-byte pixels.
void DrawSpansVector(const ReadyRows::Span* spans, const std::uint32_t* first, const std::uint8_t* pixels, int bytes, int x,
                     int y, int w, int h, std::uint8_t* dst, std::ptrdiff_t pitch, bool mirror);

}  // namespace rle8
