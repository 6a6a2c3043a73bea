// Builds the table-driven Huffman lookup of Layer III from the codebooks, once per process.
#include <algorithm>
#include <array>
#include <vector>

#include "engine/sound/mpa_tables.h"

namespace mpa {
namespace {

struct Code {
  uint32_t bits;
  int length;
  int x, y;
};

// Appends a table of the given width for the codes that share the consumed prefix; returns its
// offset in entries. Codes are matched on their bits after the first `consumed`.
size_t BuildTable(std::vector<uint32_t>& out, const std::vector<Code>& codes, int consumed, int width) {
  const size_t start = out.size();
  out.push_back(uint32_t(width));
  out.resize(start + 1 + (size_t(1) << width), 0);
  // Entries that lead to longer codes: the codes under each prefix of `width` bits.
  std::vector<std::vector<Code>> longer(size_t(1) << width);
  for (const Code& c : codes) {
    const int rest = c.length - consumed;
    const uint32_t tail = c.bits & ((1u << rest) - 1);
    if (rest <= width) {
      const uint32_t first = tail << (width - rest), count = 1u << (width - rest);
      const uint32_t leaf = uint32_t((c.x != 0) + (c.y != 0)) | uint32_t(c.x) << 8 | uint32_t(c.y) << 16 |
                            uint32_t(rest) << 24;
      for (uint32_t i = 0; i < count; ++i) out[start + 1 + first + i] = leaf;
    } else {
      longer[tail >> (rest - width)].push_back(c);
    }
  }
  for (size_t prefix = 0; prefix < longer.size(); ++prefix) {
    if (longer[prefix].empty()) continue;
    int maxRest = 0;
    for (const Code& c : longer[prefix]) maxRest = std::max(maxRest, c.length - consumed - width);
    const size_t sub = BuildTable(out, longer[prefix], consumed + width, std::min(maxRest, 6));
    out[start + 1 + prefix] = uint32_t(sub - start);   // a link: byte 3 is zero
  }
  return start;
}

int RootWidth(int table) {
  switch (table) {
    case 1: return 3;
    case 6: case 12: return 7;
    case 5: case 8: case 10: case 11: case 15: case 16: return 8;
    case 24: return 9;
    default: return 6;
  }
}

struct Lookups {
  std::array<std::vector<uint8_t>, 32> data;
  HuffLookup tables[32];
  uint16_t quad[64];
};

Lookups Build() {
  Lookups l{};
  for (const HuffCodebook& book : kHuffCodebooks) {
    std::vector<Code> codes;
    for (int x = 0; x < book.size; ++x)
      for (int y = 0; y < book.size; ++y)
        codes.push_back({book.code[x * book.size + y], book.length[x * book.size + y], x, y});
    std::vector<uint32_t> words;
    BuildTable(words, codes, 0, RootWidth(book.number));
    auto& bytes = l.data[size_t(book.number)];
    bytes.resize(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
      for (int b = 0; b < 4; ++b) bytes[i * 4 + size_t(b)] = uint8_t(words[i] >> (8 * b));
  }
  static const int linbits[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
  for (int t = 0; t < 32; ++t) {
    const int source = t >= 24 ? 24 : t >= 16 ? 16 : t;
    HuffLookup& h = l.tables[t];
    h.linbits = linbits[t];
    if (l.data[size_t(source)].empty()) {
      h.kind = 0;
      h.data = nullptr;
    } else {
      h.data = l.data[size_t(source)].data();
      h.kind = t >= 16 ? 3 : (t == 1 || t == 2 || t == 3 || t == 5 || t == 6) ? 1 : 2;
    }
  }
  for (int i = 0; i < 64; ++i) {
    for (int v = 0; v < 16; ++v) {
      const int len = kQuadLength[v];
      if ((i >> (6 - len)) == kQuadCode[v]) l.quad[i] = uint16_t(len << 8 | v);
    }
  }
  return l;
}

const Lookups& Get() {
  static const Lookups lookups = Build();
  return lookups;
}

}  // namespace

const HuffLookup* HuffTables() { return Get().tables; }
const uint16_t* QuadLookup() { return Get().quad; }

}  // namespace mpa
