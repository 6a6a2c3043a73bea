#include "img/decoder.h"

#include "platform/debug.h"
#include "tavol/exception.h"
#include "tavol/report.h"

namespace tavol::g {

namespace {

bool inside(const Rect& r, int width, int height) {
  return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= width &&
         r.bottom <= height;
}

}  // namespace

ImageDecoderI::~ImageDecoderI() = default;

void ImageDecoderI::open(io::IStream& stream) {
  do_open(stream);
  opened = true;
}

void ImageDecoderI::get_info(Info& info) { do_get_info(info); }

void ImageDecoderI::close() {
  do_close();
  opened = false;
}

void ImageDecoderI::read_rect(const Rect* src, Image& dst, const Rect* dstRect, int scaleMode) {
  Info info;
  do_get_info(info);
  const Rect s = src ? *src : Rect{0, 0, info.width, info.height};
  const Rect r = dstRect ? *dstRect : Rect{0, 0, dst.width, dst.height};
  // The direct path writes through a lock that is not checked, and both paths read the picture:
  // rectangles outside either image would reach memory that is not theirs.
  if (!inside(s, info.width, info.height)) {
    fail({"ImageDecoder", __LINE__, "tavol::g::ImageDecoderI::read_rect"}, "Source rectangle outside the image");
  }
  if (!inside(r, dst.width, dst.height)) {
    fail({"ImageDecoder", __LINE__, "tavol::g::ImageDecoderI::read_rect"},
         "Destination rectangle outside the image");
  }
  do_read(s, dst, r, scaleMode);
}

void ImageDecoderI::read(Image& dst, int scaleMode) { read_rect(nullptr, dst, nullptr, scaleMode); }

void ImageDecoderI::load(io::IStream& stream, ImageRow& out) {
  do_open(stream);
  opened = true;
  Info info;
  do_get_info(info);
  if (!do_take_picture(out)) {
    out.create(info.width, info.height, info.format);
    read_rect(nullptr, out, nullptr, 1);
  }
  do_close();
  opened = false;
}

void ImageDecoderI::load_file(const char* path, ImageRow& out) {
  io::IArcStream stream;
  stream.set_flags(stream.flags() | io::StreamFlags::raw);
  stream.open(path, io::OpenMode::in, io::StreamState::bad | io::StreamState::fail);
  load(stream, out);
}

bool ImageDecoderI::do_take_picture(ImageRow&) { return false; }

bool ImageDecoderI::is_direct(const Rect& src, const Image& dst, const Rect& dstRect, int formatId) {
  return src.width() == dstRect.width() && src.height() == dstRect.height() && dst.fmt.id == formatId;
}

void ImageDecoderI::convert_into(ImageRow& picture, Image& dst, const Rect& dstRect, int scaleMode) {
  if (picture.width != dstRect.width() || picture.height != dstRect.height()) {
    picture.resize(dstRect.width(), dstRect.height(), scaleMode);
  }
  dst.assign(dstRect.left, dstRect.top, &picture, nullptr);
}

void ImageDecoderI::fail(const SourceLocation& where, const char* text) {
  Exception failure(text);
  if (t::on_failure(where, failure)) plat::DebugBreak();
  throw failure;
}

}  // namespace tavol::g
