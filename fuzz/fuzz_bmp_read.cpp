// Reads arbitrary bytes as a BMP file into an engine image, with and without the stream's
// exception mask and under a handler frame. A picture that loads must be whole: every pixel
// readable and its size within the bytes given.
#include <cstddef>
#include <cstdint>
#include <streambuf>

#include "engine/image/image.h"
#include "fuzz_quiet.h"
#include "tavol/exception.h"
#include "tavol/istream.h"

namespace {

// Reads from the fuzzer's bytes in place.
class SpanBuf : public std::streambuf {
 public:
  SpanBuf(const std::uint8_t* data, std::size_t size) {
    char* p = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(p, p, p + size);
  }
};

void Check(imgRowCTy& img, std::size_t size) {
  if (!img.pixels) return;
  const std::int64_t bytes = imgCTy::PixelBytes(img.width, img.height, img.fmt.id);
  if (bytes < 0 || static_cast<std::uint64_t>(bytes) > size) __builtin_trap();
  volatile std::uint8_t sum = 0;
  for (std::int64_t i = 0; i < bytes; ++i) sum = static_cast<std::uint8_t>(sum + img.pixels[i]);
  img.PelAtXY(img.width - 1, img.height - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_QuietErrors();
  {
    SpanBuf buffer(data, size);
    tavol::io::IStream in(&buffer);
    in.exceptions(0);
    imgRowCTy img;
    img.ReadBMP(in);
    Check(img, size);
  }
  {
    SpanBuf buffer(data, size);
    tavol::io::IStream in(&buffer);
    in.exceptions(tavol::io::StreamState::fail | tavol::io::StreamState::bad);
    imgRowCTy img;
    try {
      sup_Catch([&] { img.ReadBMP(in); });
      sup_ClearError();
    } catch (const tavol::Exception&) {
      if (img.pixels) __builtin_trap();  // nothing half-read stays after a failure
    }
    Check(img, size);
  }
  return 0;
}
