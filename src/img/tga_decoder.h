// The Truevision TGA decoder: image types 1, 2, 3 (uncompressed) and 9, 10 (run-length coded),
// 8-bit indexed or grey, 16-bit (widened to Rgb888), 24-bit (Rgb888) and 32-bit (Rgba8888).
// The whole picture is decoded on open into bottom-up rows, whichever vertical order the file
// stores (descriptor bit 5); the horizontal origin bit is not looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "img/decoder.h"

namespace tavol::g {

class TgaDecoder : public ImageDecoderI {
 public:
  struct Header {
    static constexpr int kSize = 18;
    u8 idLength = 0;
    u8 colourMapType = 0;
    u8 imageType = 0;
    u16 firstEntry = 0;
    u16 mapLength = 0;
    u8 mapEntrySize = 0;
    u16 xOrigin = 0, yOrigin = 0;
    u16 width = 0, height = 0;
    u8 depth = 0;
    u8 descriptor = 0;
  };

  TgaDecoder() = default;
  ~TgaDecoder() override;

  int width = 0;
  int height = 0;
  PelFmt format;
  int rowBytes = 0;    // bytes per stored row
  int pixelBytes = 0;  // bytes per stored pixel
  std::unique_ptr<u8[]> pixels;  // the decoded rows, bottom row first

 protected:
  void do_open(io::IStream& stream) override;
  void do_close() override;
  void do_get_info(Info& info) override;
  void do_read(const Rect& src, Image& dst, const Rect& dstRect, int scaleMode) override;
  // Turns the buffer top row first and gives it to out.
  bool do_take_picture(ImageRow& out) override;

 private:
  class Reader;
  void read_colour_map(Reader& in, const Header& header);
  // The stored pixels, plain or run-length coded, into memory that grows with them.
  void read_plain(Reader& in, PictureMemory& memory, std::size_t size);
  void read_rle(Reader& in, PictureMemory& memory, std::size_t size);
  void widen_16bit();
  // Reverses the order of the rows in the buffer.
  void flip_rows();
};

// Reads one byte through the stream; false on a short read.
bool read_byte(io::IStream& stream, u8& byte);

}  // namespace tavol::g
