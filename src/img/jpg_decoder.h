// The JPEG decoder over libjpeg, reading from a house input stream through a source manager with
// a 4096-byte buffer. Pixels come out as Rgb888 (bytes blue, green, red; grey pictures too), by
// the fast integer DCT without dithering. Every libjpeg error, and the first warning (the
// premature end of data among them), ends the decoding with a tavol::Exception carrying
// libjpeg's message, after the failure hook has seen it.
//
// libjpeg is C: its error exit long-jumps back into the decoder, which frees what it holds and
// throws from there, so no C++ exception ever crosses libjpeg's frames (a failure of the house
// stream inside the source manager is carried across the same way and rethrown as it was).
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <exception>

#include <jpeglib.h>

#include "img/decoder.h"

namespace tavol::g {

class JpgDecoder : public ImageDecoderI {
 public:
  JpgDecoder();
  ~JpgDecoder() override;

  io::IStream* stream = nullptr;  // not owned
  int width = 0;
  int height = 0;
  PelFmt format;
  int rowBytes = 0;
  int components = 0;
  bool headerRead = false;  // set by do_open, cleared by each read: the next read rewinds
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  // Copied into cinfo before each decoding. Rgb888 stores blue first, so the output asked of
  // libjpeg is its blue-green-red order.
  J_COLOR_SPACE outColorSpace = JCS_EXT_BGR;
  J_DCT_METHOD dctMethod = JDCT_IFAST;
  J_DITHER_MODE ditherMode = JDITHER_NONE;

  // libjpeg's error manager callbacks.
  static void JpgErrCatch(j_common_ptr cinfo);
  static void JpgEmitMessage(j_common_ptr cinfo, int level);
  static void JpgOutputMessage(j_common_ptr cinfo);

 protected:
  void do_open(io::IStream& stream) override;
  void do_close() override;
  void do_get_info(Info& info) override;
  void do_read(const Rect& src, Image& dst, const Rect& dstRect, int scaleMode) override;
  // On a stream that cannot tell its length: decodes the whole picture into memory that grows
  // with the rows decoded, and gives it to out. Otherwise false (load makes the image whole).
  bool do_take_picture(ImageRow& out) override;

 private:
  friend boolean jpg_fill_input_buffer(j_decompress_ptr cinfo);

  // Runs libjpeg calls; an error that leaves them by the error exit comes back here, destroys
  // the decompression object and is thrown. f must hold nothing that needs destroying.
  template <class F>
  void guarded(F&& f);
  // Leaves the libjpeg calls in progress for the failure recorded.
  [[noreturn]] void bail_out(int line, const char* function);
  [[noreturn]] void throw_failure();
  void create();
  void destroy();
  void read_header();
  // After the header: refuses a picture whose blocks the rest of the stream cannot hold, as a
  // file that ends early is refused, before anything is sized by the header.
  void check_data_fits();
  void settings();
  // Starts a decoding of the opened picture, reading the header again when an earlier read used
  // the data. The caller stops the decompression when it leaves by an exception.
  void start_decoding();
  // Reads every scanline; those of src rows go to out (pitch apart), columns src.left onward.
  void read_scanlines(const Rect& src, u8* out, int pitch, u8* rowBuffer);
  // jpeg_abort_decompress when a decompression is under way.
  void stop_decoding();

  std::jmp_buf jump_;
  bool created_ = false;
  std::int64_t start_ = 0;              // where the picture starts in the stream
  bool lengthKnown_ = false;            // the stream told its length at open
  char message_[JMSG_LENGTH_MAX] = {};  // the failure's text
  int failureLine_ = 0;
  const char* failureFunction_ = "";
  std::exception_ptr pending_;  // a stream failure carried across libjpeg
};

// The source manager: installed on cinfo (allocated with its buffer on first use) over stream,
// with an empty buffer.
void jpg_stream_src(j_decompress_ptr cinfo, io::IStream* stream);
void jpg_init_source(j_decompress_ptr cinfo);
boolean jpg_fill_input_buffer(j_decompress_ptr cinfo);
void jpg_skip_input_data(j_decompress_ptr cinfo, long count);

}  // namespace tavol::g
