// Image decoders: read an image file from an input stream into a house image.
//
//   tavol::g::TgaDecoder tga;
//   tavol::g::ImageRow image;
//   tga.load_file("DATA/font.tga", image);   // the file's own size and format
//
// A decoder opens on a stream (reads the header, or for TGA the whole picture), tells the natural
// size and format, and reads a rectangle of the picture into a rectangle of any image: straight
// into it when sizes and format agree, otherwise through a temporary image that is scaled
// (ImageRow::resize) and then converted into the destination (Image::assign).
#pragma once

#include <cstddef>
#include <memory>

#include "img/image.h"
#include "tavol/istream.h"
#include "tavol/source_location.h"

namespace tavol::g {

class ImageDecoderI {
 public:
  struct Info {
    int width = 0;
    int height = 0;
    PelFmt format;  // with a copy of the decoder's palette when it has one
  };

  ImageDecoderI() = default;
  ImageDecoderI(const ImageDecoderI&) = delete;
  ImageDecoderI& operator=(const ImageDecoderI&) = delete;
  virtual ~ImageDecoderI();

  // open, read_rect, read and load: memory that cannot be had for the picture ends them as the
  // decoder's own failures do (tavol::Exception "Not enough memory for the picture", after the
  // failure hook), never as std::bad_alloc.
  void open(io::IStream& stream);
  void get_info(Info& info);
  void close();
  // src null: the whole picture; dstRect null: the whole destination. Rectangles must lie inside
  // the picture and the destination (tavol::Exception otherwise).
  void read_rect(const Rect* src, Image& dst, const Rect* dstRect, int scaleMode);
  void read(Image& dst, int scaleMode);
  // Opens, creates out at the picture's size and format, reads it whole and closes. An exception
  // leaves the decoder open and out partly filled.
  void load(io::IStream& stream, ImageRow& out);
  // load from the file or archive entry at path, read raw; a missing file or a short read throws
  // io::Failure.
  void load_file(const char* path, ImageRow& out);

  bool opened = false;

 protected:
  virtual void do_open(io::IStream& stream) = 0;
  virtual void do_close() = 0;
  virtual void do_get_info(Info& info) = 0;
  virtual void do_read(const Rect& src, Image& dst, const Rect& dstRect, int scaleMode) = 0;
  // load's shortcut: a decoder that holds the whole picture in memory may hand its buffer to
  // out (as create and a whole direct read would leave it) instead of copying; false: not done.
  virtual bool do_take_picture(ImageRow& out);

  // True when src can be copied straight into dstRect of dst: same size, dst's format id equal
  // to formatId (palettes are not compared).
  static bool is_direct(const Rect& src, const Image& dst, const Rect& dstRect, int formatId);
  // The converting path's end: scales picture to dstRect's size when it differs, then assigns it
  // into dst at dstRect's corner.
  static void convert_into(ImageRow& picture, Image& dst, const Rect& dstRect, int scaleMode);
  // Reports the failure through the failure hook and throws tavol::Exception(text).
  [[noreturn]] static void fail(const SourceLocation& where, const char* text);

 private:
  // Runs step; std::bad_alloc out of it becomes the decoder's failure (see open).
  template <class Step>
  static void within_memory(const char* function, Step&& step);
};

// The pixel memory of a picture whose size a header gave, made only as far as the data reaches.
// When the stream told its length the decoder has compared the claim with it, and the block is
// had whole at once; otherwise it starts small and doubles (up to the claim) as the decoded data
// fills it, so a stream that ends early never costs the claim's allocation.
class PictureMemory {
 public:
  PictureMemory(std::size_t size, bool whole);
  // The block with its first n bytes (n at most the size) usable, those filled before kept. The
  // address changes when the block grows.
  u8* reach(std::size_t n);
  // The bytes usable now, at least as many as the last reach asked for.
  std::size_t usable() const { return usable_; }
  // The block, once reach(size) has been asked; new[] memory.
  std::unique_ptr<u8[]> release();

 private:
  std::unique_ptr<u8[]> block_;
  std::size_t size_;
  std::size_t usable_ = 0;
};

}  // namespace tavol::g
