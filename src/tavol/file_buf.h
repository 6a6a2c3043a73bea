// Stream buffers over house files. BasicFileBuf is a standard file stream buffer (separate input
// and output modes, conversion through the imbued locale's codecvt facet, an eight-character
// putback area) whose file operations go to an attached AbstractFile: a platform file (FileBuf)
// or an archive entry. Positions are byte offsets in the file as the file's seek reports them.
//
// A seek to a position inside the characters already read is served from the buffer without
// asking the file, so a buffer over a forward-only source (an archive entry) can go back to the
// start after reading a short header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <locale>
#include <memory>
#include <streambuf>
#include <string>

#include "tavol/error_info.h"
#include "tavol/file.h"

namespace tavol::io {

// A stream buffer that can describe its last failure and name its source.
class StreamBufEx : public std::streambuf {
 public:
  // The ErrorInfo of the underlying file; null when there is none.
  virtual const ErrorInfo* error_info() { return nullptr; }
  virtual const char* name() const { return ""; }
};

class BasicFileBuf : public StreamBufEx {
 public:
  static constexpr std::size_t kPutbackSize = 8;

  BasicFileBuf();
  ~BasicFileBuf() override;
  BasicFileBuf(const BasicFileBuf&) = delete;
  BasicFileBuf& operator=(const BasicFileBuf&) = delete;

  // Reads and writes through file (not owned); name (null: empty) is what name() reports.
  void attach(AbstractFile* file, const char* name);
  AbstractFile* attached_file() const { return file_; }
  // A file is attached and open.
  bool is_open() const { return file_ && file_->mode() != 0; }
  // Finishes output, closes the file and drops the buffers' contents; this, or null on failure.
  BasicFileBuf* close();

  const ErrorInfo* error_info() override { return file_ ? file_->error_info() : nullptr; }
  const char* name() const override { return name_.c_str(); }

  // Characters in the internal buffer (0 before the first read or write).
  std::size_t buffer_size() const { return bufferSize_; }
  // The smallest multiple of the page size that is at least 4096.
  static std::size_t buffer_size_for(std::size_t pageSize);

 protected:
  std::streambuf* setbuf(char_type* buffer, std::streamsize count) override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
  int sync() override;
  std::streamsize showmanyc() override;
  int_type underflow() override;
  int_type pbackfail(int_type c) override;
  int_type overflow(int_type c) override;
  void imbue(const std::locale& locale) override;

 private:
  using Codecvt = std::codecvt<char, char, std::mbstate_t>;

  bool allocate_buffers();
  bool flush_output();
  bool unshift();
  void leave_putback();
  void drop_input();
  // The file position of a character of the get area (the end of the area included); -1 when
  // it cannot be known.
  std::int64_t input_position(const char* at);
  std::int64_t file_position_after_input();
  bool seek_in_buffer(std::int64_t target);

  AbstractFile* file_ = nullptr;
  std::string name_;

  char* buffer_ = nullptr;  // internal characters
  std::size_t bufferSize_ = 0;
  bool ownsBuffer_ = false;
  char oneChar_ = 0;  // the internal buffer after setbuf(null, 0)
  std::unique_ptr<char[]> external_;  // file bytes, when the facet converts
  std::size_t externalSize_ = 0;
  std::size_t externalPending_ = 0;  // bytes read but not converted yet, at the start of external_

  bool inputMode_ = false;
  bool outputMode_ = false;
  bool errorMode_ = false;
  bool putbackMode_ = false;
  std::mbstate_t state_{};

  const Codecvt* codecvt_ = nullptr;
  int encoding_ = 1;  // the facet's encoding(): bytes per character, 0 or -1 when variable
  int width_ = 1;     // encoding, at least 1
  int maxLength_ = 1;
  bool alwaysNoconv_ = true;

  char putback_[kPutbackSize];
  char* savedBack_ = nullptr;
  char* savedNext_ = nullptr;
  char* savedEnd_ = nullptr;
  std::int64_t inputEnd_ = -1;  // file position after the get area, -1 until asked
};

// A BasicFileBuf with its own platform file.
class FileBuf : public BasicFileBuf {
 public:
  FileBuf();
  // Adopts a platform handle (not owned).
  FileBuf(plat::FileHandle handle, std::uint32_t mode);
  // Opens the file; the name becomes name().
  FileBuf(const char* name, std::uint32_t mode);
  ~FileBuf() override;

  // Opens the embedded file; this, or null. name() stays as it was.
  FileBuf* open(const char* name, std::uint32_t mode);
  File& file() { return ownFile_; }

 private:
  File ownFile_;
};

}  // namespace tavol::io
