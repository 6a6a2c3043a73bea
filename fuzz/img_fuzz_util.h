// Shared by the image decoder fuzz targets: a memory stream over the input, and the decoding of
// a picture into its own image and into a rectangle of another image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "img/decoder.h"
#include "tavol/exception.h"
#include "tavol/istream.h"
#include "tavol/log.h"
#include "tavol/mem_buf.h"

namespace img_fuzz {

// The harness's own bound: pictures above it are only opened, so a small input cannot make
// the run allocate gigabytes that the decoder would legitimately ask for.
constexpr long long kMaxPixels = 1 << 22;

class MemStream {
 public:
  MemStream(const std::uint8_t* data, std::size_t size, std::uint32_t mask) {
    char* block = static_cast<char*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(block, data, size);
    buffer_.set_buffer(block, size, size);
    stream_.init(&buffer_, nullptr);
    stream_.exceptions(mask);
  }
  tavol::io::IStream& get() { return stream_; }

 private:
  tavol::io::MemBuf buffer_;
  tavol::io::IStream stream_;
};

// Decodes through load from a stream that cannot tell its length (a std::stringbuf given by the
// caller), where the decoders let the picture's memory grow with the data.
inline void exercise_unknown_length(tavol::g::ImageDecoderI& decoder, const std::uint8_t* data, std::size_t size,
                                    std::uint32_t mask) {
  std::stringbuf buffer(std::string(reinterpret_cast<const char*>(data), size), std::ios_base::in);
  tavol::io::IStream stream(&buffer);
  tavol::g::ImageRow image;
  try {
    stream.exceptions(mask);
    decoder.load(stream, image);
  } catch (const tavol::Exception&) {
  }
}

// Decodes through load, then a second read of a rectangle into another image of the same format;
// then through load again from a stream that cannot tell its length.
inline void exercise(tavol::g::ImageDecoderI& decoder, const std::uint8_t* data, std::size_t size,
                     std::uint32_t mask) {
  exercise_unknown_length(decoder, data, size, mask);
  MemStream stream(data, size, mask);
  tavol::g::ImageRow image;
  try {
    decoder.load(stream.get(), image);
    if (image.width > 1 && image.height > 1) {
      stream.get().clear();
      stream.get().seek(0);
      decoder.open(stream.get());
      tavol::g::ImageRow part;
      part.create(image.width / 2 + 1, image.height / 2 + 1, image.fmt);
      const tavol::g::Rect src{image.width / 2, image.height / 3, image.width, image.height / 3 + part.height};
      const tavol::g::Rect dst{1, 0, 1 + src.width(), part.height};
      if (src.bottom <= image.height) decoder.read_rect(&src, part, &dst, 1);
      decoder.read(part, 1);  // another size: the converting path
    }
  } catch (const tavol::Exception&) {
  }
}

inline void quiet_log() { tavol::log_global_settings().disableCount = 1; }

}  // namespace img_fuzz
