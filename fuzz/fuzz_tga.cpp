// Decodes arbitrary bytes as a TGA file from a memory stream and from a stream that cannot tell its
// length, with a stream that throws on a short read and with one that does not. Failures may be
// raised as tavol exceptions; anything else is a fault.
#include <cstddef>
#include <cstdint>

#include "img/tga_decoder.h"
#include "img_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (img_fuzz::quiet_log(), true);
  (void)ready;
  // Header bytes 12 to 15: width and height.
  if (size >= 18 && static_cast<long long>(data[12] | data[13] << 8) * (data[14] | data[15] << 8) > img_fuzz::kMaxPixels) {
    return 0;
  }
  tavol::g::TgaDecoder decoder;
  img_fuzz::exercise(decoder, data, size, tavol::io::StreamState::bad | tavol::io::StreamState::fail);
  tavol::g::TgaDecoder quiet;
  img_fuzz::exercise(quiet, data, size, 0);
  return 0;
}
