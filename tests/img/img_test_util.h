// Helpers of the house image model's tests: inputs made by outside tools (make_inputs.py), memory
// streams over bytes, little-endian TGA building, and reading an image's rows back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "common/small_address_space.h"
#include "img/image.h"
#include "tavol/istream.h"
#include "tavol/mem_buf.h"
#include "tavol/test_support.h"

namespace img_test {

using Bytes = std::vector<std::uint8_t>;

// Debian's Python, which has Pillow, before whatever "python3" the path finds first.
inline std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// One input made by make_inputs.py: the file and, unless it is to be refused, the image it must
// decode to.
struct Input {
  std::string path;
  bool refused = true;
  int format = 0, width = 0, height = 0;
  Bytes pixels;
  Bytes palette;  // Rgba8888 words
};

inline Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Input make_input(const tavol_test::TempDir& dir, const std::string& name, const std::string& extension) {
  const std::string line = python() + " " TEST_SOURCE_DIR "/img/make_inputs.py " + name + " " + dir.path();
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  Input in;
  in.path = dir / (name + extension);
  const std::string info = tavol_test::read_file(dir / (name + ".info"));
  if (!info.empty()) {
    in.refused = false;
    EXPECT_EQ(std::sscanf(info.c_str(), "%d %d %d", &in.format, &in.width, &in.height), 3);
    in.pixels = to_bytes(tavol_test::read_file(dir / (name + ".pixels")));
    in.palette = to_bytes(tavol_test::read_file(dir / (name + ".palette")));
  }
  return in;
}

// The image's rows, top first, without padding between them.
inline Bytes rows_of(tavol::g::Image& image) {
  Bytes out;
  tavol::g::Image::Lock lock(image, nullptr, tavol::g::Image::Lock::kRead);
  const int bytes = tavol::g::bytes_per_pixel(image.fmt.id) * image.width;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = lock.at(0, y);
    out.insert(out.end(), row, row + bytes);
  }
  return out;
}

// An input stream over a copy of some bytes, with the given exception mask.
class MemStream {
 public:
  explicit MemStream(const Bytes& data, std::uint32_t mask = tavol::io::StreamState::bad | tavol::io::StreamState::fail) {
    char* block = static_cast<char*>(std::malloc(data.size() ? data.size() : 1));
    if (!data.empty()) std::copy(data.begin(), data.end(), block);
    buffer_.set_buffer(block, data.size(), data.size());
    stream_.init(&buffer_, nullptr);
    stream_.exceptions(mask);
  }
  tavol::io::IStream& operator*() { return stream_; }
  tavol::io::IStream* operator->() { return &stream_; }

 private:
  tavol::io::MemBuf buffer_;
  tavol::io::IStream stream_;
};

// An input stream over a copy of some bytes in a std::stringbuf: a buffer given by the caller,
// so the stream cannot tell its length (IStream::remaining is -1).
class BufStream {
 public:
  explicit BufStream(const Bytes& data, std::uint32_t mask = tavol::io::StreamState::bad | tavol::io::StreamState::fail)
      : buffer_(std::string(data.begin(), data.end()), std::ios_base::in), stream_(&buffer_) {
    stream_.exceptions(mask);
  }
  tavol::io::IStream& operator*() { return stream_; }
  tavol::io::IStream* operator->() { return &stream_; }

 private:
  std::stringbuf buffer_;
  tavol::io::IStream stream_;
};

// Little-endian building of hand-made files.
inline void put8(Bytes& b, unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
inline void put16(Bytes& b, unsigned v) {
  put8(b, v & 0xFF);
  put8(b, (v >> 8) & 0xFF);
}

struct TgaHeader {
  unsigned idLength = 0, mapType = 0, type = 2, first = 0, mapLength = 0, mapBits = 0, width = 1, height = 1,
           depth = 24, descriptor = 0;
  Bytes bytes() const {
    Bytes b;
    put8(b, idLength);
    put8(b, mapType);
    put8(b, type);
    put16(b, first);
    put16(b, mapLength);
    put8(b, mapBits);
    put16(b, 0);
    put16(b, 0);
    put16(b, width);
    put16(b, height);
    put8(b, depth);
    put8(b, descriptor);
    return b;
  }
};

inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Loads the bytes whole with a decoder of the given kind, through a stream of the given kind
// (MemStream or BufStream) that raises nothing.
template <class Decoder, class Stream = MemStream>
void load_bytes(const Bytes& file) {
  Stream stream(file, 0);
  Decoder decoder;
  tavol::g::ImageRow image;
  decoder.load(*stream, image);
}

// Loads a file whole with a decoder of the given kind through the archive lookup (a path into a
// zip archive among them), as the engine's loaders do.
template <class Decoder>
void load_path(const std::string& path) {
  Decoder decoder;
  tavol::g::ImageRow image;
  decoder.load_file(path.c_str(), image);
}

// Runs load in a child process with little address space left (see small_address_space.h) and
// expects it to throw an exception whose text is want: a decoder that lets a header alone size a
// large allocation gets std::bad_alloc there instead.
template <class Load>
void expect_refused_in_small_address_space(Load load, const std::string& want) {
  testing_memory::expect_in_small_address_space(
      [load]() -> std::string {
        load();
        return "nothing thrown";
      },
      want);
}

}  // namespace img_test
