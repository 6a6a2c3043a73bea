#include "img/jpg_decoder.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <jerror.h>

#include "platform/debug.h"
#include "tavol/exception.h"
#include "tavol/report.h"

namespace tavol::g {

namespace {

constexpr std::size_t kSourceBufferSize = 4096;

struct JpgSource {
  jpeg_source_mgr pub;
  io::IStream* stream;
  JOCTET* buffer;
  boolean startOfFile;
};

JpgDecoder& decoder_of(j_common_ptr cinfo) { return *static_cast<JpgDecoder*>(cinfo->client_data); }

// The add-on message range, registered without texts.
const char* const kAddonMessages[44] = {};

}  // namespace

JpgDecoder::JpgDecoder() {
  std::memset(&cinfo, 0, sizeof cinfo);
  std::memset(&jerr, 0, sizeof jerr);
}

JpgDecoder::~JpgDecoder() { destroy(); }

template <class F>
void JpgDecoder::guarded(F&& f) {
  if (setjmp(jump_) == 0) {
    f();
    return;
  }
  throw_failure();
}

void JpgDecoder::bail_out(int line, const char* function) {
  failureLine_ = line;
  failureFunction_ = function;
  std::longjmp(jump_, 1);
}

void JpgDecoder::throw_failure() {
  // libjpeg's state is unknown after an error exit: the object goes, the next read makes it anew.
  destroy();
  headerRead = false;
  if (pending_) {
    std::exception_ptr failure = pending_;
    pending_ = nullptr;
    std::rethrow_exception(failure);
  }
  Exception failure(message_);
  if (t::on_failure(SourceLocation{"JpgDecoder", failureLine_, failureFunction_}, failure)) plat::DebugBreak();
  throw failure;
}

void JpgDecoder::JpgErrCatch(j_common_ptr cinfo) {
  JpgDecoder& self = decoder_of(cinfo);
  (*cinfo->err->format_message)(cinfo, self.message_);
  self.bail_out(55, "tavol::g::JpgDecoder::JpgErrCatch");
}

void JpgDecoder::JpgOutputMessage(j_common_ptr cinfo) {
  JpgDecoder& self = decoder_of(cinfo);
  (*cinfo->err->format_message)(cinfo, self.message_);
  self.bail_out(65, "tavol::g::JpgDecoder::JpgOutputMessage");
}

void JpgDecoder::JpgEmitMessage(j_common_ptr cinfo, int level) {
  jpeg_error_mgr* err = cinfo->err;
  int line;
  if (level < 0) {
    // Only a warning after the first is let pass; the count starts at 0, so the first ends it.
    if (err->num_warnings != 0 && err->trace_level < 3) {
      ++err->num_warnings;
      return;
    }
    line = 79;
  } else {
    if (err->trace_level < level) return;
    line = 88;
  }
  JpgDecoder& self = decoder_of(cinfo);
  (*err->format_message)(cinfo, self.message_);
  self.bail_out(line, "tavol::g::JpgDecoder::JpgEmitMessage");
}

void JpgDecoder::create() {
  jpeg_std_error(&jerr);
  jerr.error_exit = &JpgErrCatch;
  jerr.emit_message = &JpgEmitMessage;
  jerr.output_message = &JpgOutputMessage;
  jerr.addon_message_table = kAddonMessages;
  jerr.first_addon_message = 1000;
  jerr.last_addon_message = 1043;
  cinfo.err = &jerr;
  cinfo.client_data = this;
  created_ = true;
  guarded([this] { jpeg_CreateDecompress(&cinfo, 62, sizeof cinfo); });
}

void JpgDecoder::destroy() {
  if (created_) jpeg_destroy_decompress(&cinfo);
  created_ = false;
}

void JpgDecoder::settings() {
  cinfo.out_color_space = outColorSpace;
  cinfo.dct_method = dctMethod;
  cinfo.dither_mode = ditherMode;
}

void JpgDecoder::read_header() {
  guarded([this] {
    jpg_stream_src(&cinfo, stream);
    jpeg_read_header(&cinfo, TRUE);
  });
}

void JpgDecoder::check_data_fits() {
  // Every 8x8 block of every component is Huffman-coded in the first scan that covers it, and a
  // Huffman code takes at least one bit: a sequential scan codes the block's DC difference and at
  // least an end of block (two codes), a progressive first DC scan the DC difference alone. A
  // uniform picture with optimised tables comes to exactly this. Arithmetic coding can spend far
  // less than a bit on a block, so it has no such bound.
  const std::int64_t rest = stream->remaining();
  lengthKnown_ = rest >= 0;
  if (cinfo.arith_code || rest < 0) return;
  const std::uint64_t bitsPerBlock = cinfo.progressive_mode ? 1 : 2;
  std::uint64_t bits = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    bits += std::uint64_t{component.width_in_blocks} * component.height_in_blocks * bitsPerBlock;
  }
  const std::uint64_t available = static_cast<std::uint64_t>(rest) + cinfo.src->bytes_in_buffer;
  if ((bits + 7) / 8 <= available) return;
  // As a short read would: the stream fails (io::Failure when its mask asks), else libjpeg's
  // premature-end warning, which ends the decoding.
  stream->setstate(io::StreamState::eof | io::StreamState::fail);
  guarded([this] { WARNMS(&cinfo, JWRN_JPEG_EOF); });
}

void JpgDecoder::do_open(io::IStream& in) {
  destroy();
  stream = &in;
  start_ = in.tell();
  create();
  read_header();
  check_data_fits();
  settings();
  guarded([this] { jpeg_calc_output_dimensions(&cinfo); });
  if (cinfo.out_color_space == JCS_GRAYSCALE) {
    u32 grey[256];
    for (u32 i = 0; i < 256; ++i) grey[i] = i * 0x010101u;
    Palette palette;
    palette.set_rgba(grey, 256);
    format = PelFmt(kFmtIndex8, &palette);
  } else {
    format = PelFmt(kFmtRgb888);
  }
  width = static_cast<int>(cinfo.output_width);
  height = static_cast<int>(cinfo.output_height);
  components = cinfo.output_components;
  rowBytes = width * components;
  headerRead = true;
}

void JpgDecoder::do_close() {
  destroy();
  headerRead = false;
}

void JpgDecoder::do_get_info(Info& info) {
  info.width = width;
  info.height = height;
  info.format.assign(format);
}

void JpgDecoder::read_scanlines(const Rect& s, u8* out, int pitch, u8* rowBuffer) {
  // Whole rows are decoded straight into the target.
  const bool wholeRows = s.left == 0 && s.right == width;
  const std::size_t offset = static_cast<std::size_t>(s.left) * components;
  const std::size_t bytes = static_cast<std::size_t>(s.width()) * components;
  guarded([&] {
    for (int y = 0; y < height; ++y) {
      const bool wanted = y >= s.top && y < s.bottom && bytes > 0;
      JSAMPROW row = wanted && wholeRows ? out : rowBuffer;
      jpeg_read_scanlines(&cinfo, &row, 1);
      if (wanted) {
        if (!wholeRows) std::memcpy(out, rowBuffer + offset, bytes);
        out += pitch;
      }
    }
  });
}

void JpgDecoder::start_decoding() {
  if (!stream) fail({"JpgDecoder", __LINE__, "tavol::g::JpgDecoder::do_read"}, "JPEG decoder not open");
  if (!created_ || !headerRead) {
    // An earlier read used the data (or failed): back to the picture's start.
    if (!created_) create();
    stream->clear();
    if (start_ < 0 || stream->seek(start_) != start_) {
      fail({"JpgDecoder", __LINE__, "tavol::g::JpgDecoder::do_read"}, "JPEG stream cannot be rewound");
    }
    read_header();
  }
  settings();
  guarded([this] { jpeg_start_decompress(&cinfo); });
  headerRead = false;
  if (static_cast<int>(cinfo.output_width) != width || static_cast<int>(cinfo.output_height) != height ||
      cinfo.output_components != components) {
    stop_decoding();
    fail({"JpgDecoder", __LINE__, "tavol::g::JpgDecoder::do_read"}, "JPEG picture changed since it was opened");
  }
}

void JpgDecoder::stop_decoding() {
  // A failure outside libjpeg leaves the decompression started: stop it so the next read starts over.
  if (created_ && cinfo.global_state != 0) jpeg_abort_decompress(&cinfo);
}

bool JpgDecoder::do_take_picture(ImageRow& out) {
  if (lengthKnown_) return false;
  const std::size_t bytes = static_cast<std::size_t>(rowBytes);
  PictureMemory memory(bytes * static_cast<std::size_t>(height), false);
  start_decoding();
  try {
    for (int y = 0; y < height; ++y) {
      JSAMPROW row = memory.reach((y + 1) * bytes) + y * bytes;
      guarded([&] { jpeg_read_scanlines(&cinfo, &row, 1); });
    }
    guarded([this] { jpeg_finish_decompress(&cinfo); });
  } catch (...) {
    stop_decoding();
    throw;
  }
  out.adopt(width, height, format, memory.release().release(), rowBytes);
  return true;
}

void JpgDecoder::do_read(const Rect& s, Image& dst, const Rect& r, int scaleMode) {
  std::vector<u8> rowBuffer(static_cast<std::size_t>(rowBytes));
  start_decoding();
  try {
    if (is_direct(s, dst, r, format.id)) {
      Image::Lock lock(dst, Image::Lock::kDecoderWrite);
      dst.lock(lock, &r, Image::Lock::kDecoderWrite);
      read_scanlines(s, lock.pixels, lock.pitch, rowBuffer.data());
      guarded([this] { jpeg_finish_decompress(&cinfo); });
      return;
    }
    ImageRow picture;
    picture.create(s.width(), s.height(), format);
    read_scanlines(s, picture.pixels, picture.pitch, rowBuffer.data());
    guarded([this] { jpeg_finish_decompress(&cinfo); });
    convert_into(picture, dst, r, scaleMode);
  } catch (...) {
    stop_decoding();
    throw;
  }
}

// ---- source manager ----

void jpg_init_source(j_decompress_ptr cinfo) { reinterpret_cast<JpgSource*>(cinfo->src)->startOfFile = TRUE; }

namespace {

// Reads the next block; a stream failure is kept for the decoder to rethrow. False when it threw.
bool read_block(JpgSource& src, std::size_t& got, std::exception_ptr& failure) {
  try {
    if (src.stream->good()) {
      got = src.stream->read_some(src.buffer, kSourceBufferSize);
    } else {
      src.stream->setstate(io::StreamState::fail);
    }
    return true;
  } catch (...) {
    failure = std::current_exception();
    return false;
  }
}

}  // namespace

boolean jpg_fill_input_buffer(j_decompress_ptr cinfo) {
  JpgSource& src = *reinterpret_cast<JpgSource*>(cinfo->src);
  JpgDecoder& decoder = decoder_of(reinterpret_cast<j_common_ptr>(cinfo));
  std::size_t got = 0;
  if (!read_block(src, got, decoder.pending_)) {
    decoder.bail_out(__LINE__, "tavol::g::jpg_fill_input_buffer");
  }
  if (got > 0) {
    src.pub.next_input_byte = src.buffer;
    src.pub.bytes_in_buffer = got;
    src.startOfFile = FALSE;
    return TRUE;
  }
  if (src.startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
  WARNMS(cinfo, JWRN_JPEG_EOF);
  // A warning let pass: end the data with an end-of-image marker.
  src.buffer[0] = 0xFF;
  src.buffer[1] = JPEG_EOI;
  src.pub.next_input_byte = src.buffer;
  src.pub.bytes_in_buffer = 2;
  src.startOfFile = FALSE;
  return TRUE;
}

void jpg_skip_input_data(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    jpg_fill_input_buffer(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

namespace {
void jpg_term_source(j_decompress_ptr) {}
}  // namespace

void jpg_stream_src(j_decompress_ptr cinfo, io::IStream* stream) {
  if (cinfo->src == nullptr) {
    auto* src = static_cast<JpgSource*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpgSource)));
    src->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kSourceBufferSize));
    cinfo->src = &src->pub;
  }
  auto* src = reinterpret_cast<JpgSource*>(cinfo->src);
  src->pub.init_source = &jpg_init_source;
  src->pub.fill_input_buffer = &jpg_fill_input_buffer;
  src->pub.skip_input_data = &jpg_skip_input_data;
  src->pub.resync_to_restart = &jpeg_resync_to_restart;
  src->pub.term_source = &jpg_term_source;
  src->stream = stream;
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
}

}  // namespace tavol::g
