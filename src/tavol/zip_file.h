// Entries of zip archives as read-only files. A ZipFile is opened on the name "archive?entry";
// the archive is read by minizip, which this library only calls. Entry names are compared
// without regard to the case of ASCII letters, separators as they stand.
//
// An entry is only ever data when it can be trusted: an entry that is encrypted or compressed
// other than stored or deflated, or whose recorded sizes do not fit its compressed data, the
// archive and its local header, is refused at open, and the read that reaches the end of an
// entry whose bytes do not match its CRC (or that ends before its recorded size) fails instead
// of handing back the bytes. Positions move forward only; a seek back, a seek from the end and
// every output operation raise "NOT IMPLEMENTED".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tavol/error_info.h"
#include "tavol/file.h"
#include "tavol/file_buf.h"

namespace tavol {

class ZipFile : public AbstractFile {
 public:
  // One opened entry of one archive.
  class Handle {
   public:
    virtual ~Handle() = default;
    virtual bool open(const char* archive, const char* entry) = 0;
    virtual bool close() = 0;
    // Bytes read; 0 at the end of the entry; a negative minizip or zlib code on failure.
    virtual std::int64_t read(void* buffer, std::size_t count) = 0;
    virtual std::int64_t tell() = 0;
    // The most bytes the open entry can give, when known without reading it; -1 otherwise.
    virtual std::int64_t known_size() const { return -1; }
    virtual bool is_open() const = 0;
    // After a failed open: the archive holds the entry but it cannot be read (as opposed to a
    // missing archive or entry).
    virtual bool refused() const = 0;
    // What went wrong last; empty while nothing did.
    virtual const std::string& failure() const = 0;
  };

  // Reads through minizip. The archive is opened anew for every entry; nothing is cached.
  class ReadHandle;

  ZipFile();
  ~ZipFile() override;

  // The archive held the entry, but it was refused (see Handle::refused).
  bool refused() const;
  // Reading the open entry has failed (corrupt data); error_info says how.
  bool failed() const;
  const char* name() const { return name_.c_str(); }

  std::int64_t size() override;   // raises "NOT IMPLEMENTED"
  // The open entry's uncompressed size as the archive's directory records it (an entry whose
  // recorded sizes its data cannot have is refused at open); -1 while closed.
  std::int64_t known_size() override;
  bool flush() override;          // raises "NOT IMPLEMENTED"
  std::int64_t read(void* buffer, std::size_t count) override;
  std::int64_t write(const void* buffer, std::size_t count) override;  // raises "NOT IMPLEMENTED"
  // Forward only: whence begin or current to a position at or after the current one skips the
  // bytes between (-1 when the entry ends first); a position before it raises "NOT IMPLEMENTED",
  // unless the entry has already failed, which gives -1. From the end raises "NOT IMPLEMENTED";
  // an unknown whence gives -1.
  std::int64_t seek(std::int64_t offset, int whence) override;
  // The last failure (an empty message while there was none); never null.
  const ErrorInfo* error_info() override;

 protected:
  // name is "archive?entry"; a name without "?" and any mode with the output bit raise
  // "NOT IMPLEMENTED".
  bool do_open(const char* name, std::uint32_t mode) override;
  bool do_close() override;

 private:
  // Reads and drops count bytes; current + count, or -1 when the entry ends or fails first.
  std::int64_t skip(std::int64_t count, std::int64_t current);
  // Keeps the handle's failure and logs it once.
  void note_failure();

  std::unique_ptr<Handle> handle_;
  std::string name_;
  std::string failureText_;
  bool reported_ = false;
  TextualErrorInfo lastError_{""};
};

class ZipFile::ReadHandle : public ZipFile::Handle {
 public:
  ReadHandle() = default;
  ~ReadHandle() override;
  ReadHandle(const ReadHandle&) = delete;
  ReadHandle& operator=(const ReadHandle&) = delete;

  bool open(const char* archive, const char* entry) override;
  bool close() override;
  std::int64_t read(void* buffer, std::size_t count) override;
  std::int64_t tell() override;
  std::int64_t known_size() const override;
  bool is_open() const override { return archive_ != nullptr; }
  bool refused() const override { return refused_; }
  const std::string& failure() const override { return failure_; }

 private:
  std::int64_t fail(std::int64_t code, std::string text);

  void* archive_ = nullptr;  // minizip's unzFile
  bool refused_ = false;
  std::string failure_;
  std::int64_t failedCode_ = 0;  // the result every read gives once the entry has failed
  std::uint64_t size_ = 0;       // uncompressed size from the archive's directory
  std::uint32_t expectedCrc_ = 0;
  std::uint32_t crc_ = 0;        // of the bytes handed out so far
  std::uint64_t delivered_ = 0;
  bool checked_ = false;         // the end was reached and the CRC compared
};

namespace io {

// The stream buffer over one zip entry; owns its ZipFile. Its name is the file's "archive?entry",
// so failures of a stream over it say where they happened.
class ZipFileBuf : public BasicFileBuf {
 public:
  explicit ZipFileBuf(ZipFile* file);
  ~ZipFileBuf() override;

  ZipFile& zip_file() { return *file_; }

 private:
  std::unique_ptr<ZipFile> file_;
};

}  // namespace io
}  // namespace tavol
