// Builds a font from arbitrary bytes: a glyph table record (the first 4128 bytes) and a small
// font image described by the bytes after it (width, height and format selector, then pixels).
// A font that builds must measure and draw every byte value into a target, clipped or not.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/sprites/font.h"
#include "engine/image/img_row.h"
#include "fuzz_quiet.h"
#include "support/errors.h"

namespace {

constexpr std::uint32_t kFormats[] = {pel_FMT_X8R8G8B8, pel_FMT_R8G8B8, pel_FMT_R5G6B5, pel_FMT_P8};

// The image after the record: 1 to 64 pixels a side, its pixels from the remaining bytes
// (zeros when they run out); a P8 image gets a grey palette.
std::unique_ptr<imgRowCTy> ImageFrom(const std::uint8_t* data, std::size_t size) {
  auto byteAt = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
  const int w = 1 + byteAt(0) % 64, h = 1 + byteAt(1) % 64;
  const std::uint32_t id = kFormats[byteAt(2) % 4];
  auto img = std::make_unique<imgRowCTy>();
  const pelFmtCTy format(id, nullptr);
  img->SetSize(w, h, &format);
  if (id == pel_FMT_P8) {
    std::uint8_t entries[4 * 256];
    for (int i = 0; i < 256; ++i) entries[4 * i] = entries[4 * i + 1] = entries[4 * i + 2] = static_cast<std::uint8_t>(i);
    palCTy palette;
    palette.SetEntries(entries, 256);
    img->SetPalette(palette);
  }
  const std::size_t bytes = static_cast<std::size_t>(w) * h * pel_BytesPerPixel[id];
  for (std::size_t i = 0; i < bytes; ++i) img->pixels[i] = byteAt(3 + i);
  return img;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_QuietReports();
  if (size > (1u << 16)) return 0;
  const std::size_t recordSize = size < fnt_RECORD_BYTES ? size : fnt_RECORD_BYTES;
  const auto image = ImageFrom(data + recordSize, size - recordSize);
  std::unique_ptr<fntFont> font(fnt_FromRecord(data, recordSize, image.get(), "fuzz"));
  if (!font) return 0;

  char text[257];
  for (int i = 0; i < 256; ++i) text[i] = static_cast<char>(i == 0 ? 'A' : i);
  text[256] = 0;
  int sum = fnt_TextWidth(font.get(), text);
  for (int c = 0; c < 256; ++c) sum += fnt_CharWidth(font.get(), static_cast<std::uint8_t>(c)) + fnt_CharHeight(font.get(), static_cast<std::uint8_t>(c));
  (void)sum;
  imgRowCTy target;
  const pelFmtCTy format(pel_FMT_R5G6B5, nullptr);
  target.SetSize(96, 48, &format);
  std::memset(target.pixels, 0, 96 * 48 * 2);
  const rectCTy clips[] = {{0, 0, 96, 48}, {-7, -3, 40, 20}, {13, 2, 9, 5}};
  for (const rectCTy& clip : clips) fnt_DrawTextPlain(font.get(), text, 3, 2, &clip, &target);
  fnt_DrawTextPlain(font.get(), text, -50, -10, nullptr, &target);
  return 0;
}
