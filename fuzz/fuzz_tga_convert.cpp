// Decodes a fuzzed TGA file into a destination of fuzzed size, pixel format and scale mode, at a
// fuzzed corner, so that the converting path (scaling, then assign with format conversion) runs
// on whatever the decoder accepts. Input: 8 bytes of settings, then the file.
//   0-1 destination width, 2-3 height (each 1 to 96), 4 format id (1 to 9, 9 with a grey
//   palette), 5 scale mode (taken as a signed byte: -2 to 6 are all tried as given), 6 key
//   (bit 0: the picture keyed before the copy), 7 left and top of the rectangle (low and high
//   nibble). Failures may be raised as tavol exceptions; anything else is a fault.
#include <cstddef>
#include <cstdint>

#include "img/raster.h"
#include "img/scale.h"
#include "img/tga_decoder.h"
#include "img_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (img_fuzz::quiet_log(), true);
  (void)ready;
  if (size < 8) return 0;
  const int w = 1 + (data[0] | data[1] << 8) % 96, h = 1 + (data[2] | data[3] << 8) % 96;
  const int format = 1 + data[4] % 9;
  const int mode = static_cast<std::int8_t>(data[5]) % 7;
  const bool keyed = data[6] & 1;
  const int left = data[7] & 15, top = data[7] >> 4;
  const std::uint8_t* file = data + 8;
  const std::size_t fileSize = size - 8;
  // The same bound on the picture as the plain TGA target.
  if (fileSize >= 18 &&
      static_cast<long long>(file[12] | file[13] << 8) * (file[14] | file[15] << 8) > img_fuzz::kMaxPixels) {
    return 0;
  }
  tavol::g::Palette grey;
  std::uint32_t ramp[256];
  for (std::uint32_t i = 0; i < 256; ++i) ramp[i] = 0xFF000000u | i * 0x010101u;
  grey.set_rgba(ramp, 256);
  img_fuzz::MemStream stream(file, fileSize, tavol::io::StreamState::bad | tavol::io::StreamState::fail);
  tavol::g::TgaDecoder decoder;
  try {
    tavol::g::ImageRow picture;
    decoder.load(stream.get(), picture);
    if (keyed && picture.width > 0 && picture.height > 0) picture.set_key(picture.get_pixel(0, 0));
    tavol::g::ImageRow dst;
    dst.create(w + left, h + top, format == 9 ? tavol::g::PelFmt(9, &grey) : tavol::g::PelFmt(format));
    // Through the decoder's read, then through the scaler and assign directly (the key only
    // matters on the second way).
    stream.get().clear();
    stream.get().seek(0);
    decoder.open(stream.get());
    const tavol::g::Rect r{left, top, left + w, top + h};
    decoder.read_rect(nullptr, dst, &r, mode);
    decoder.close();
    tavol::g::ImageRow scaled;
    scaled.scale_from(picture, w, h, mode);
    dst.assign(left, top, &scaled, nullptr);
  } catch (const tavol::Exception&) {
  }
  return 0;
}
