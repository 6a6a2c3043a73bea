/*
 * Buffers characters between a stream and an AbstractFile, switching between an input mode and an
 * output mode and converting through the imbued codecvt facet. underflow fills buffer_ from the
 * file, going through external_ when the facet converts, while overflow and flush_output empty it.
 * Each switches mode first: leaving output flushes, and leaving input seeks the file back to the
 * reader's position. Positions are byte offsets in the file, derived by input_position from the
 * file's position after the last read minus what is still buffered. FileBuf binds the buffer to a
 * File it owns.
 */
#include "tavol/file_buf.h"

#include <algorithm>
#include <cstring>

namespace tavol::io {
namespace {

using traits = std::char_traits<char>;

}  // namespace

// Rounds 4096 up to a whole number of pages: a page of 4096 gives 4096, and a page of 3000 gives
// 6000.
std::size_t BasicFileBuf::buffer_size_for(std::size_t pageSize) {
  if (pageSize == 0) pageSize = 4096;
  return (4096 + pageSize - 1) / pageSize * pageSize;
}

// Loads the facet fields from the initial locale, so every later step finds them set.
BasicFileBuf::BasicFileBuf() { imbue(getloc()); }

BasicFileBuf::~BasicFileBuf() {
  if (ownsBuffer_) delete[] buffer_;
}

void BasicFileBuf::attach(AbstractFile* file, const char* name) {
  file_ = file;
  name_ = name ? name : "";
}

// width_ is the bytes per character of a fixed-width encoding, and 1 otherwise. maxLength_ is at
// least 1, so external_ always holds one whole sequence.
void BasicFileBuf::imbue(const std::locale& locale) {
  codecvt_ = &std::use_facet<Codecvt>(locale);
  encoding_ = codecvt_->encoding();
  width_ = encoding_ > 0 ? encoding_ : 1;
  maxLength_ = std::max(codecvt_->max_length(), 1);
  alwaysNoconv_ = codecvt_->always_noconv();
}

// buffer_ is allocated once, sized from the page size. external_ must hold bufferSize_ characters
// at width_ bytes each: 4096 characters at width 4 need 16384 bytes. When external_ grows, its
// pending bytes are carried over.
bool BasicFileBuf::allocate_buffers() {
  if (!buffer_) {
    bufferSize_ = buffer_size_for(page_size());
    buffer_ = new char[bufferSize_];
    ownsBuffer_ = true;
  }
  if (!alwaysNoconv_) {
    std::size_t needed = std::max(bufferSize_ * static_cast<std::size_t>(width_), static_cast<std::size_t>(maxLength_));
    if (externalSize_ < needed) {
      std::unique_ptr<char[]> grown(new char[needed]);
      if (externalPending_) std::memcpy(grown.get(), external_.get(), externalPending_);
      external_ = std::move(grown);
      externalSize_ = needed;
    }
  }
  return true;
}

// Takes effect only before any I/O and before a buffer exists. A null buffer with count 0 makes
// the buffer unbuffered through the one-character oneChar_, and any other invalid pair is ignored.
std::streambuf* BasicFileBuf::setbuf(char_type* buffer, std::streamsize count) {
  if (inputMode_ || outputMode_ || buffer_) return this;
  if (buffer && count > 0) {
    buffer_ = buffer;
    bufferSize_ = static_cast<std::size_t>(count);
    ownsBuffer_ = false;
  } else if (!buffer && count == 0) {
    buffer_ = &oneChar_;
    bufferSize_ = 1;
    ownsBuffer_ = false;
  }
  return this;
}

// ---- input ----

void BasicFileBuf::leave_putback() {
  if (!putbackMode_) return;
  setg(savedBack_, savedNext_, savedEnd_);
  putbackMode_ = false;
}

// Forgets all buffered input, including pending external bytes and the cached file position, so
// that the file's own position becomes the reader's.
void BasicFileBuf::drop_input() {
  putbackMode_ = false;
  setg(nullptr, nullptr, nullptr);
  inputMode_ = false;
  externalPending_ = 0;
  inputEnd_ = -1;
}

// The cached position stays valid until the next underflow or drop_input resets it to -1.
std::int64_t BasicFileBuf::file_position_after_input() {
  if (inputEnd_ < 0) inputEnd_ = file_->seek(0, SeekFrom::current);
  return inputEnd_;
}

// A converting facet without a fixed width gives -1. Without conversion, the characters from at to
// the end are subtracted at their length in the file: with the file at 100 and 10 characters left,
// one of them an LF, the result is 89. With a fixed-width facet, the pending external bytes and
// width_ per character are subtracted.
std::int64_t BasicFileBuf::input_position(const char* at) {
  if (!alwaysNoconv_ && encoding_ <= 0) return -1;
  char* end = putbackMode_ ? savedEnd_ : egptr();
  std::int64_t after = file_position_after_input();
  if (after < 0) return -1;
  if (alwaysNoconv_) return after - file_->text_length(at, end);
  return after - static_cast<std::int64_t>(externalPending_) - width_ * (end - at);
}

BasicFileBuf::int_type BasicFileBuf::underflow() {
  if (putbackMode_) leave_putback();
  if (gptr() && gptr() < egptr()) return traits::to_int_type(*gptr());
  if (!is_open() || !(file_->mode() & OpenMode::in) || errorMode_) return traits::eof();
  // Characters still pending from output are written before reading starts.
  if (outputMode_) {
    if (!flush_output()) return traits::eof();
    outputMode_ = false;
    setp(nullptr, nullptr);
  }
  allocate_buffers();
  inputMode_ = true;
  // This read moves the file, so the cached position after input is no longer valid.
  inputEnd_ = -1;

  if (alwaysNoconv_) {
    std::int64_t got = file_->read(buffer_, bufferSize_);
    if (got < 1) {
      // The characters read stay in the buffer, so a seek back into them still needs no file
      // seek (a short archive entry is read to its end before its header is looked at again).
      if (eback() == buffer_) {
        setg(buffer_, egptr(), egptr());
      } else {
        setg(buffer_, buffer_, buffer_);
      }
      return traits::eof();
    }
    setg(buffer_, buffer_, buffer_ + got);
    return traits::to_int_type(*gptr());
  }

  for (;;) {
    // New bytes are appended after the pending bytes of an incomplete sequence.
    std::int64_t got = file_->read(external_.get() + externalPending_, externalSize_ - externalPending_);
    if (got < 0) got = 0;
    std::size_t available = externalPending_ + static_cast<std::size_t>(got);
    if (available == 0) {
      setg(buffer_, buffer_, buffer_);
      return traits::eof();
    }
    const char* from = external_.get();
    const char* fromNext = from;
    char* toNext = buffer_;
    std::codecvt_base::result result =
        codecvt_->in(state_, from, from + available, fromNext, buffer_, buffer_ + bufferSize_, toNext);
    if (result == std::codecvt_base::noconv) {
      std::size_t count = std::min(available, bufferSize_);
      std::memcpy(buffer_, from, count);
      fromNext = from + count;
      toNext = buffer_ + count;
    } else if (result == std::codecvt_base::error) {
      errorMode_ = true;
      setg(buffer_, buffer_, buffer_);
      return traits::eof();
    }
    // The unconverted tail is moved to the front of external_ for the next read.
    externalPending_ = static_cast<std::size_t>(from + available - fromNext);
    std::memmove(external_.get(), fromNext, externalPending_);
    if (toNext > buffer_) {
      setg(buffer_, buffer_, toNext);
      return traits::to_int_type(*gptr());
    }
    // Nothing converted: an incomplete sequence needs more bytes, which the end of the file or a
    // full external buffer cannot give.
    if (got == 0 || externalPending_ >= externalSize_) {
      setg(buffer_, buffer_, buffer_);
      return traits::eof();
    }
  }
}

// First moves back within the read buffer when c is eof or matches the character there. Otherwise
// it switches to the putback_ array, which fills downward from its end with at most kPutbackSize
// characters. The read area is restored at the next underflow or seek.
BasicFileBuf::int_type BasicFileBuf::pbackfail(int_type c) {
  if (gptr() && gptr() > eback() && (traits::eq_int_type(c, traits::eof()) || traits::to_int_type(gptr()[-1]) == c)) {
    gbump(-1);
    return traits::not_eof(c);
  }
  if (traits::eq_int_type(c, traits::eof()) || !is_open()) return traits::eof();
  if (!putbackMode_) {
    savedBack_ = eback();
    savedNext_ = gptr();
    savedEnd_ = egptr();
    putbackMode_ = true;
    setg(putback_, putback_ + kPutbackSize, putback_ + kPutbackSize);
  }
  if (gptr() == eback()) return traits::eof();  // the putback area is full
  setg(eback(), gptr() - 1, egptr());
  *gptr() = traits::to_char_type(c);
  return c;
}

std::streamsize BasicFileBuf::showmanyc() {
  if (!is_open() || outputMode_ || errorMode_) return -1;
  if (putbackMode_) return egptr() - gptr();
  // A variable-width converting facet can't tell how many characters remain, so it reports 0.
  if (!alwaysNoconv_ && encoding_ <= 0) return 0;
  // Counts file bytes after the file's current position; characters already buffered are not
  // included.
  std::int64_t size = file_->size();
  std::int64_t here = file_->seek(0, SeekFrom::current);
  return here >= 0 && here < size ? static_cast<std::streamsize>(size - here) : 0;
}

// ---- output ----

bool BasicFileBuf::flush_output() {
  // Conversion output goes through write_text, so LF translation is applied to the converted
  // bytes. The loop ends on an error, when a step makes no progress, or when a write comes up
  // short.
  if (!outputMode_) return true;
  const char* begin = pbase();
  const char* end = pptr();
  bool ok = true;
  if (begin != end) {
    if (alwaysNoconv_) {
      ok = file_->write_text(begin, static_cast<std::size_t>(end - begin)) == end - begin;
    } else {
      const char* from = begin;
      while (ok && from < end) {
        const char* fromNext = from;
        char* toNext = external_.get();
        std::codecvt_base::result result =
            codecvt_->out(state_, from, end, fromNext, external_.get(), external_.get() + externalSize_, toNext);
        if (result == std::codecvt_base::noconv) {
          ok = file_->write_text(from, static_cast<std::size_t>(end - from)) == end - from;
          break;
        }
        std::int64_t count = toNext - external_.get();
        ok = result != std::codecvt_base::error && (count > 0 || fromNext != from) &&
             (count == 0 || file_->write_text(external_.get(), static_cast<std::size_t>(count)) == count);
        from = fromNext;
      }
    }
  }
  // The put area is reset whether or not the write succeeded, and a failure sets errorMode_.
  setp(buffer_, buffer_ + bufferSize_);
  if (!ok) errorMode_ = true;
  return ok;
}

// Writes the facet's sequence that returns to the initial shift state, so that a stateful encoding
// ends cleanly before a seek or a close.
bool BasicFileBuf::unshift() {
  if (alwaysNoconv_ || !outputMode_ || !external_) return true;
  char* next = external_.get();
  std::codecvt_base::result result = codecvt_->unshift(state_, external_.get(), external_.get() + externalSize_, next);
  if (result == std::codecvt_base::noconv) return true;
  std::int64_t count = next - external_.get();
  bool ok = result == std::codecvt_base::ok &&
            (count == 0 || file_->write_text(external_.get(), static_cast<std::size_t>(count)) == count);
  if (!ok) errorMode_ = true;
  return ok;
}

BasicFileBuf::int_type BasicFileBuf::overflow(int_type c) {
  if (!is_open() || !(file_->mode() & OpenMode::out) || errorMode_) return traits::eof();
  if (inputMode_) {
    // The file is ahead of the reader by what is buffered: writing starts at the reader.
    std::int64_t position = putbackMode_ ? input_position(savedNext_) - (egptr() - gptr()) : input_position(gptr());
    drop_input();
    if (position < 0 || file_->seek(position, SeekFrom::begin) < 0) return traits::eof();
  }
  if (!outputMode_) {
    allocate_buffers();
    outputMode_ = true;
    // In append mode the conversion state starts fresh.
    if (file_->mode() & OpenMode::append) state_ = std::mbstate_t{};
    setp(buffer_, buffer_ + bufferSize_);
  }
  // eof asks only for a flush.
  if (traits::eq_int_type(c, traits::eof())) return flush_output() ? traits::not_eof(c) : traits::eof();
  // A full put area is flushed before c is stored.
  if (pptr() == epptr() && !flush_output()) return traits::eof();
  *pptr() = traits::to_char_type(c);
  pbump(1);
  return c;
}

int BasicFileBuf::sync() {
  if (outputMode_) return flush_output() ? 0 : -1;
  return 0;
}

// ---- positioning ----

bool BasicFileBuf::seek_in_buffer(std::int64_t target) {
  // Works only for unconverted input. Untranslated bytes map one to one: with the file after input
  // at 100 and 50 bytes buffered, targets from 50 to 100 are served.
  char* back = eback();
  char* end = egptr();
  if (!inputMode_ || !back || !alwaysNoconv_) return false;
  std::int64_t after = file_position_after_input();
  if (after < 0) return false;
  if (file_->mode() & OpenMode::untranslated) {
    std::int64_t start = after - (end - back);
    if (target < start || target > after) return false;
    setg(back, back + (target - start), end);
    return true;
  }
  // Walks from the start of the buffer, counting each LF as 2 bytes. A target that the walk steps
  // over, such as one between a CR and its LF, fails, and seekoff then seeks the file instead.
  std::int64_t position = after - file_->text_length(back, end);
  for (char* at = back;; ++at) {
    if (position == target) {
      setg(back, at, end);
      return true;
    }
    if (at == end || position > target) return false;
    position += *at == '\n' ? 2 : 1;
  }
}

BasicFileBuf::pos_type BasicFileBuf::seekoff(off_type offset, std::ios_base::seekdir direction,
                                             std::ios_base::openmode) {
  const pos_type failed(off_type(-1));
  if (!is_open()) return failed;
  if (!alwaysNoconv_ && encoding_ <= 0 && offset != 0) return failed;
  // Offsets count characters, scaled by width_ for a fixed-width facet. A variable-width facet
  // allows only offset 0, which asks for the current position.
  std::int64_t distance = static_cast<std::int64_t>(offset) * (alwaysNoconv_ ? 1 : width_);

  if (outputMode_) {
    if (!flush_output() || !unshift()) return failed;
    outputMode_ = false;
    setp(nullptr, nullptr);
  }
  std::int64_t result;
  if (inputMode_) {
    std::int64_t current =
        putbackMode_ ? input_position(savedNext_) - (egptr() - gptr()) : input_position(gptr());
    // A tell never moves anything.
    if (direction == std::ios_base::cur && distance == 0) return current < 0 ? failed : pos_type(current);
    std::int64_t target = -1;
    if (direction == std::ios_base::beg) target = distance;
    if (direction == std::ios_base::cur && current >= 0) target = current + distance;
    leave_putback();
    // A target inside the buffered characters is served without a file seek.
    if (target >= 0 && seek_in_buffer(target)) return pos_type(target);
    drop_input();
    if (direction == std::ios_base::end) {
      result = file_->seek(distance, SeekFrom::end);
    } else {
      result = target < 0 ? -1 : file_->seek(target, SeekFrom::begin);
    }
  } else {
    int whence = direction == std::ios_base::beg   ? SeekFrom::begin
                 : direction == std::ios_base::cur ? SeekFrom::current
                                                   : SeekFrom::end;
    result = file_->seek(distance, whence);
  }
  // Every seek that reaches the file restarts the conversion state.
  state_ = std::mbstate_t{};
  return result < 0 ? failed : pos_type(result);
}

BasicFileBuf::pos_type BasicFileBuf::seekpos(pos_type position, std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

BasicFileBuf* BasicFileBuf::close() {
  bool ok = is_open();
  // Returns null when the buffer was not open or when flushing, shifting back or closing fails,
  // but every mode flag and buffer pointer is reset either way.
  if (ok && outputMode_) ok = flush_output() && unshift();
  bool closed = file_ && file_->close();
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  inputMode_ = outputMode_ = errorMode_ = putbackMode_ = false;
  state_ = std::mbstate_t{};
  externalPending_ = 0;
  inputEnd_ = -1;
  return ok && closed ? this : nullptr;
}

// ---- FileBuf ----

FileBuf::FileBuf() { attach(&ownFile_, nullptr); }

// The adopted handle is not owned, so closing the buffer leaves it open.
FileBuf::FileBuf(plat::FileHandle handle, std::uint32_t mode) {
  attach(&ownFile_, nullptr);
  ownFile_.adopt(handle, mode);
}

FileBuf::FileBuf(const char* name, std::uint32_t mode) {
  attach(&ownFile_, name);
  ownFile_.open(name, mode);
}

FileBuf::~FileBuf() { close(); }

// The mode flags are not reset here; they are reset by close.
FileBuf* FileBuf::open(const char* name, std::uint32_t mode) { return ownFile_.open(name, mode) ? this : nullptr; }

}  // namespace tavol::io
