// Helpers of the run-length image tests: pictures with runs of every kind and length edge, stored
// records written byte by byte from a picture (any valid coding of its rows), engine images read
// from them, palettes with free fourth bytes, and little-endian byte building.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/rle8/rle8.h"
#include "rle8/rle8_model.h"

namespace rle8test {

using u8 = std::uint8_t;
using rle8model::Picture;
using rle8model::Row;

inline void PutInt(std::vector<u8>& out, std::int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

// Run lengths that meet the coder's limits: 1, 2 and 3 (a fill starts at 3), 63 and 64 (runs
// split at 63), 127 and 128 (skips split at 127), and a few others.
inline constexpr int kLengths[] = {1, 2, 3, 4, 63, 64, 127, 128, 5, 9};

// A row of w pixels made of transparent runs, runs of one index and noise, with lengths from
// kLengths. Indices avoid keyIndex (which is the transparent pixel) when it is 0 to 255.
inline Row MakeRow(int w, int keyIndex, std::mt19937& rng) {
  Row row;
  auto index = [&] {
    int v;
    do {
      v = static_cast<int>(rng() % 256);
    } while (v == keyIndex);
    return v;
  };
  while (static_cast<int>(row.size()) < w) {
    const int len = kLengths[rng() % std::size(kLengths)];
    switch (rng() % 3) {
      case 0: row.insert(row.end(), static_cast<std::size_t>(len), -1); break;
      case 1: row.insert(row.end(), static_cast<std::size_t>(len), index()); break;
      default:
        for (int i = 0; i < len; ++i) row.push_back(rng() % 8 == 0 && !row.empty() && row.back() >= 0 ? row.back() : index());
        break;
    }
  }
  row.resize(static_cast<std::size_t>(w));
  return row;
}

// A keyed picture: content (cx, cy, cw, ch) inside W x H, whose rows hold runs of every kind,
// some null rows, and a palette of 256 entries with random fourth bytes in which key colour is
// shared by two entries (so indices other than the key's are transparent by colour).
inline Picture MakePicture(int W, int H, int cx, int cy, int cw, int ch, std::mt19937& rng) {
  Picture p;
  p.W = W;
  p.H = H;
  p.cx = cx;
  p.cy = cy;
  p.cw = cw;
  p.ch = ch;
  for (int v = 0; v < ch; ++v) {
    if (v > 0 && v + 1 < ch && rng() % 5 == 0) {
      p.rows.emplace_back();
      continue;
    }
    Row r = MakeRow(cw, -1, rng);
    // The content's first and last rows hold a pixel at its edges.
    if (v == 0 || v + 1 == ch) r.front() = r.back() = static_cast<int>(rng() % 256);
    p.rows.push_back(std::move(r));
  }
  p.palette.resize(256);
  for (auto& e : p.palette) {
    for (auto& b : e) b = static_cast<u8>(rng());
  }
  p.palette[7] = p.palette[200];     // the key colour at two indices
  p.palette[9] = p.palette[200];     // and once more with another fourth byte
  p.palette[9][3] = static_cast<u8>(p.palette[200][3] ^ 0x80);
  p.palette[11] = p.palette[200];    // and with another low bit, which 16-bit tables drop
  p.palette[11][0] = static_cast<u8>(p.palette[200][0] ^ 1);
  p.keyOn = true;
  std::memcpy(p.key, p.palette[200].data(), 4);
  return p;
}

// The stored record of a picture (layout 1, key off, an owned palette of 256 entries), each row
// coded by rle8model::RandomCoding; the record starts at offset start of the buffer.
inline std::vector<u8> RecordOf(const Picture& p, std::mt19937& rng, int start = 0) {
  std::vector<u8> out;
  PutInt(out, 1);
  PutInt(out, p.W);
  PutInt(out, p.H);
  PutInt(out, 0);  // key off: the key is set on the image afterwards
  PutInt(out, 9);
  PutInt(out, 1);
  PutInt(out, static_cast<std::int32_t>(p.palette.size()));
  for (const auto& e : p.palette) {
    out.push_back(e[2]);
    out.push_back(e[1]);
    out.push_back(e[0]);
  }
  PutInt(out, p.cx);
  PutInt(out, p.cy);
  PutInt(out, p.cw);
  PutInt(out, p.ch);
  if (p.ch == 0) return out;
  std::vector<std::vector<u8>> codes;
  for (const Row& r : p.rows) codes.push_back(r.empty() ? std::vector<u8>{} : rle8model::RandomCoding(r, rng));
  std::int32_t at = start + static_cast<std::int32_t>(out.size());
  PutInt(out, at);
  for (const auto& c : codes) {
    at += static_cast<std::int32_t>(c.size());
    PutInt(out, at);
  }
  for (const auto& c : codes) out.insert(out.end(), c.begin(), c.end());
  return out;
}

// A palette of the entries, fourth bytes included.
inline std::unique_ptr<palCTy> PaletteOf(const std::vector<model::pal::Entry>& entries) {
  std::vector<u8> bytes;
  for (const auto& e : entries) bytes.insert(bytes.end(), e.begin(), e.end());
  auto pal = std::make_unique<palCTy>();
  pal->SetEntries(bytes.data(), static_cast<std::uint32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) pal->entries[4 * i + 3] = entries[i][3];
  return pal;
}

// An engine image read from a record of the picture (rows copied), with the picture's palette
// (fourth bytes included) and, when the picture is keyed, its key colour.
inline std::unique_ptr<imgRle8CTy> EngineOf(const Picture& p, std::mt19937& rng) {
  const std::vector<u8> bytes = RecordOf(p, rng);
  rwBufCTy buf;
  buf.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  buf.pos = 0;
  auto img = std::make_unique<imgRle8CTy>();
  img->Deserialize(&buf);
  EXPECT_EQ(img->width, p.W);
  img->SetPalette(*PaletteOf(p.palette));
  if (p.keyOn) img->SetColorKey(p.key);
  return img;
}

// The rows of an engine image as plain pixels (through the model's reader).
inline std::vector<Row> RowsOf(const imgRle8CTy& img) {
  std::vector<Row> rows;
  for (int i = 0; i < img.contentRect.h; ++i) {
    if (!img.rows[i]) {
      rows.emplace_back();
      continue;
    }
    auto r = rle8model::Decode(img.rows[i], static_cast<std::size_t>(img.GetRowLength(i)), img.contentRect.w);
    EXPECT_TRUE(r.has_value()) << "row " << i;
    rows.push_back(r.value_or(Row{}));
  }
  return rows;
}

}  // namespace rle8test
