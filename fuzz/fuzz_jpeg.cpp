// Decodes arbitrary bytes as a JPEG file from a memory stream and from a stream that cannot tell its
// length, with a stream that throws on a short read and with one that does not. Failures may be
// raised as tavol exceptions; anything else is a fault.
#include <cstddef>
#include <cstdint>

#include "img/jpg_decoder.h"
#include "img_fuzz_util.h"

namespace {

// Opens the picture only to learn its size.
bool small_enough(const std::uint8_t* data, std::size_t size) {
  img_fuzz::MemStream stream(data, size, 0);
  tavol::g::JpgDecoder decoder;
  tavol::g::ImageDecoderI::Info info;
  try {
    decoder.open(stream.get());
    decoder.get_info(info);
  } catch (const tavol::Exception&) {
    return true;  // fails early either way
  }
  return static_cast<long long>(info.width) * info.height <= img_fuzz::kMaxPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (img_fuzz::quiet_log(), true);
  (void)ready;
  if (!small_enough(data, size)) return 0;
  tavol::g::JpgDecoder decoder;
  img_fuzz::exercise(decoder, data, size, tavol::io::StreamState::bad | tavol::io::StreamState::fail);
  tavol::g::JpgDecoder quiet;
  img_fuzz::exercise(quiet, data, size, 0);
  return 0;
}
