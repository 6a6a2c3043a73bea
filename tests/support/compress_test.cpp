// The compressor: the exact bytes of small streams, the grouping of flag words, the overflow of a
// buffer without a drain, refills and drains in pieces of any size, and round trips through the
// reader of the stream (empty, tiny, repetitive, random and real files); damaged streams.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "image/report_catcher.h"
#include "support/compress.h"

namespace {

using u8 = std::uint8_t;
using Bytes = std::vector<u8>;

// The whole stream of one call with a buffer large enough.
Bytes Compress(const Bytes& input) {
  Bytes copy = input;
  Bytes out(input.size() * 9 / 8 + 64);
  const int n = sup_Compress(nullptr, copy.data(), static_cast<int>(copy.size()), nullptr, out.data(), static_cast<int>(out.size()));
  EXPECT_GE(n, 0);
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

Bytes RoundTrip(const Bytes& input) {
  Bytes back;
  EXPECT_EQ(sup_Decompress(Compress(input).data(), Compress(input).size(), back), 0);
  return back;
}

TEST(Compressor, SmallStreamsHaveTheirExactBytes) {
  // Empty input: a literal of the cleared window's zero, then the end item.
  EXPECT_EQ(Compress({}), (Bytes{5, 0, 0x00, 0x00, 0xF0, 0x00}));
  // 300 equal bytes: a literal, a match of distance 1 and length 253, one of length 46.
  EXPECT_EQ(Compress(Bytes(300, 'a')), (Bytes{0x55, 0x00, 'a', 0xFF, 0xF8, 252, 0xFF, 0xF8, 45, 0x00, 0xF0, 0x00}));
  // Short matches: distance below 256 and length 2 to 5; "abab..." gives "ab" and then one match.
  EXPECT_EQ(Compress({'a', 'b', 'a', 'b', 'a', 'b'}), (Bytes{0b10010011, 0, 'a', 'b', 0xFE, 0x00, 0xF0, 0x00}));
  // A long match of length 3 to 9 keeps its length in the second byte.
  Bytes seven = {1, 2, 3, 4, 5, 6, 7, 9, 1, 2, 3, 4, 5, 6, 7};
  const Bytes s = Compress(seven);
  ASSERT_GE(s.size(), 14u);
  // 8 literals, then bits 0 1 and the bytes -8 and 0xF8 | (7 - 2).
  EXPECT_EQ(s[0] | s[1] << 8, 0xFF | 0b10 << 8 | 0b10 << 10);
  EXPECT_EQ(Bytes(s.begin() + 10, s.begin() + 12), (Bytes{0xF8, 0xF8 | 5}));
}

TEST(Compressor, SixteenBitsCompleteAGroupBeforeTheItemsBytes) {
  Bytes sixteen(16);
  for (int i = 0; i < 16; ++i) sixteen[i] = static_cast<u8>(i * 17 + 1);
  const Bytes s = Compress(sixteen);
  Bytes expected = {0xFF, 0xFF};
  expected.insert(expected.end(), sixteen.begin(), sixteen.begin() + 15);
  expected.insert(expected.end(), {0b10, 0, sixteen[15], 0x00, 0xF0, 0x00});
  EXPECT_EQ(s, expected);
  // When the end item's last bit completes a word, the last group has no bits.
  Bytes fourteen(sixteen.begin(), sixteen.begin() + 14);
  const Bytes t = Compress(fourteen);
  EXPECT_EQ(Bytes(t.end() - 5, t.end()), (Bytes{0x00, 0x00, 0x00, 0xF0, 0x00}));
  EXPECT_EQ(t[0] | t[1] << 8, 0x3FFF | 0x8000);
}

class CompressorReports : public SupportTest {};

TEST_F(CompressorReports, AFullBufferWithoutDrainIsAnOverflow) {
  ReportCatcher catcher;
  u8 in[1];
  u8 out[7];
  EXPECT_EQ(sup_Compress(nullptr, in, 0, nullptr, out, 6), sup_ERR_ARRAY_OVERFLOW);
  EXPECT_EQ(catcher.Codes(), std::vector<int>{sup_ERR_ARRAY_OVERFLOW});
  EXPECT_EQ(sup_Compress(nullptr, in, 0, nullptr, out, 7), 6);
  EXPECT_EQ(catcher.reports.size(), 1u);
  // Nothing is written past the byte that filled the buffer.
  Bytes big(5000);
  std::mt19937 random(3);
  for (u8& b : big) b = static_cast<u8>(random());
  Bytes small(100, 0xEE);
  EXPECT_EQ(sup_Compress(nullptr, big.data(), 5000, nullptr, small.data(), 64), sup_ERR_ARRAY_OVERFLOW);
  EXPECT_EQ(small[64], 0xEE);
}

// Refills and drains in pieces.
struct Pieces {
  static inline const Bytes* source;
  static inline std::size_t at;
  static inline std::size_t piece;
  static inline u8* inputBuffer;
  static inline Bytes collected;
  static inline u8* outputBuffer;
  static inline int calls;

  static int Refill() {
    ++calls;
    const std::size_t n = std::min(piece, source->size() - at);
    std::copy_n(source->begin() + static_cast<std::ptrdiff_t>(at), n, inputBuffer);
    at += n;
    return static_cast<int>(n);
  }
  static int Drain(int count) {
    collected.insert(collected.end(), outputBuffer, outputBuffer + count);
    return 0;
  }
};

TEST(Compressor, RefillAndDrainInAnyPiecesGiveTheSameStream) {
  Bytes data;
  std::mt19937 random(11);
  while (data.size() < 40000) {
    const int run = static_cast<int>(random() % 40);
    const u8 value = static_cast<u8>(random() % 4 ? random() : 'x');
    data.insert(data.end(), static_cast<std::size_t>(run), value);
    data.push_back(static_cast<u8>(random()));
  }
  const Bytes whole = Compress(data);
  for (auto [piece, capacity] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{4096, 100}, std::pair{100000, 1 << 20}}) {
    Bytes input(static_cast<std::size_t>(piece));
    Bytes output(static_cast<std::size_t>(capacity));
    Pieces::source = &data;
    Pieces::at = 0;
    Pieces::piece = static_cast<std::size_t>(piece);
    Pieces::inputBuffer = input.data();
    Pieces::collected.clear();
    Pieces::outputBuffer = output.data();
    const int first = Pieces::Refill();
    const int n = sup_Compress(&Pieces::Refill, input.data(), first, &Pieces::Drain, output.data(), capacity);
    EXPECT_EQ(n, static_cast<int>(whole.size())) << piece;
    EXPECT_EQ(Pieces::collected, whole) << piece;
  }
}

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(Compressor, RoundTripsThroughTheReader) {
  std::mt19937 random(5);
  Bytes randomBytes(70000);
  for (u8& b : randomBytes) b = static_cast<u8>(random());
  Bytes text;
  static const char* kWords[] = {"pair ", "piece ", "turn ", "points ", "match\n"};
  while (text.size() < 50000) {
    const char* word = kWords[random() % 5];
    text.insert(text.end(), word, word + std::strlen(word));
  }
  Bytes far(20000);  // repeats at distances near the window's end
  for (std::size_t i = 0; i < far.size(); ++i) far[i] = i < 7900 ? static_cast<u8>(random()) : far[i - 7900];
  const Bytes cases[] = {{42}, {0}, Bytes(300, 'a'), Bytes(100000, 0), randomBytes, text, far};
  for (const Bytes& c : cases) EXPECT_EQ(RoundTrip(c), c) << c.size();
  // The stream carries no length: an empty input's stream holds the one literal that every stream
  // starts with, the cleared window's zero.
  EXPECT_EQ(RoundTrip({}), Bytes{0});
  EXPECT_LT(Compress(text).size(), text.size() / 3);
  EXPECT_LT(Compress(far).size(), 7900u * 9 / 8 + 1000);

  // Real files: a BMP from ImageMagick and a WAV from Python's wave module.
  const std::string dir = (std::filesystem::temp_directory_path() / ("sup_compress_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  const std::string made = "cd '" + dir + "' && convert -size 64x48 plasma:fractal -seed 4 BMP3:p.bmp && "
                           "python3 -c \"import wave,math\nw=wave.open('s.wav','wb');w.setnchannels(1);w.setsampwidth(2);"
                           "w.setframerate(22050);w.writeframes(b''.join(int(8000*math.sin(i/9)).to_bytes(2,'little',signed=True) "
                           "for i in range(20000)));w.close()\"";
  ASSERT_EQ(std::system(made.c_str()), 0);
  for (const char* name : {"/p.bmp", "/s.wav"}) {
    const Bytes file = FileBytes(dir + name);
    ASSERT_GT(file.size(), 1000u);
    EXPECT_EQ(RoundTrip(file), file) << name;
  }
  std::filesystem::remove_all(dir);
}

TEST(Compressor, DamagedStreamsAreRefusedByTheReader) {
  Bytes text;
  for (int i = 0; i < 3000; ++i) text.push_back(static_cast<u8>("abcabdabe"[i % 9] + i / 500));
  const Bytes s = Compress(text);
  for (std::size_t cut = 0; cut < s.size(); cut += 7) {
    Bytes back;
    EXPECT_EQ(sup_Decompress(s.data(), cut, back), sup_ERR_DATA) << cut;
  }
  // A match before the start of the data.
  const Bytes before = {0b0, 0, 0xFF, 0x00, 0xF0, 0x00};
  Bytes back;
  EXPECT_EQ(sup_Decompress(before.data(), before.size(), back), sup_ERR_DATA);
  // The limit stops a stream that grows beyond it.
  back.clear();
  const Bytes zeros = Compress(Bytes(100000, 0));
  EXPECT_EQ(sup_Decompress(zeros.data(), zeros.size(), back, 5000), sup_ERR_DATA);
  EXPECT_LE(back.size(), 5000u);
}

}  // namespace
