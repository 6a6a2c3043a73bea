#include "tavol/zip_file.h"

#include <unzip.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/file.h"
#include "tavol/exception.h"
#include "tavol/istream.h"
#include "tavol/log.h"

namespace tavol {
namespace {

constexpr int kCaseInsensitive = 2;                 // minizip's flag for unzLocateFile
constexpr std::size_t kMaxRead = std::size_t{1} << 30;  // what one unzReadCurrentFile call may ask for
constexpr std::size_t kSkipPiece = 512;
constexpr unsigned long kEncryptedFlag = 1;

unzFile as_zip(void* archive) { return static_cast<unzFile>(archive); }

// minizip's own codes, then zlib's.
std::string result_text(std::int64_t code) {
  switch (code) {
    case UNZ_PARAMERROR: return "invalid request";
    case UNZ_BADZIPFILE: return "bad zip file";
    case UNZ_INTERNALERROR: return "internal error";
    case UNZ_CRCERROR: return "CRC mismatch";
    case UNZ_END_OF_LIST_OF_FILE: return "end of the archive's directory";
    default: return zError(static_cast<int>(code));
  }
}

std::uint64_t little_endian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// An entry's sizes as one of its headers records them.
struct EntrySizes {
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
};

// A size too large for its header's 32-bit field is recorded as 0xFFFFFFFF, with the real value
// in the zip64 extra field (id 1), which holds the sizes so marked in this order: uncompressed,
// then compressed. minizip does not read them back on 64-bit systems.
EntrySizes recorded_sizes(std::uint64_t compressed, std::uint64_t uncompressed, const unsigned char* extra,
                          std::size_t length) {
  constexpr std::uint64_t kInZip64Field = 0xFFFFFFFF;
  EntrySizes sizes{compressed, uncompressed};
  for (std::size_t at = 0; at + 4 <= length;) {
    const unsigned id = extra[at] | extra[at + 1] << 8;
    const std::size_t size = extra[at + 2] | extra[at + 3] << 8;
    at += 4;
    if (size > length - at) break;
    if (id == 1) {
      const std::size_t end = at + size;
      if (uncompressed == kInZip64Field && end - at >= 8) {
        sizes.uncompressed = little_endian(extra + at, 8);
        at += 8;
      }
      if (compressed == kInZip64Field && end - at >= 8) sizes.compressed = little_endian(extra + at, 8);
      break;
    }
    at += size;
  }
  return sizes;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Why the sizes that the archive's directory records for the entry just opened cannot be its
// data's, or "" when they can: the compressed data lies inside the archive, stored data is as long
// as it is compressed, deflated data expands at most by zlib's ratio, and the local header records
// the same sizes (unless they follow the data, where it records 0). A directory may claim any
// size, and readers size their memory by it.
std::string size_fault(unzFile zip, const std::string& path, const unz_file_info64& info, EntrySizes recorded) {
  constexpr std::uint32_t kLocalSignature = 0x04034b50;
  constexpr unsigned long kSizesFollowFlag = 8;
  constexpr std::uint64_t kLocalHeaderSize = 30;
  const std::unique_ptr<std::FILE, FileCloser> file(plat::OpenStream(path.c_str(), "rb"));
  struct stat about {};
  if (!file || ::fstat(fileno(file.get()), &about) != 0 || about.st_size < 0) {
    return "the archive cannot be read again";
  }
  const auto archiveBytes = static_cast<std::uint64_t>(about.st_size);
  const std::uint64_t dataAt = unzGetCurrentFileZStreamPos64(zip);
  if (dataAt > archiveBytes || recorded.compressed > archiveBytes - dataAt) {
    return "the entry's compressed data runs past the end of the archive";
  }
  if (info.compression_method == 0 && recorded.uncompressed != recorded.compressed) {
    return "the archive's directory records a stored entry's sizes unequal";
  }
  if (info.compression_method != 0 && recorded.uncompressed > io::max_inflated_size(recorded.compressed)) {
    return "the archive's directory claims more bytes than the entry's compressed data can hold";
  }

  // The local header, its name (of the directory's length, as minizip has checked) and its extra
  // field come right before the data.
  const int extraLength = unzGetLocalExtrafield(zip, nullptr, 0);
  const std::uint64_t before = kLocalHeaderSize + info.size_filename + static_cast<unsigned>(std::max(extraLength, 0));
  // Both lengths are 16-bit fields.
  std::vector<unsigned char> bytes(std::min<std::uint64_t>(before, kLocalHeaderSize + 2 * 0xFFFF));
  const unsigned char* header = bytes.data();
  if (extraLength < 0 || before > bytes.size() || dataAt < before ||
      ::fseeko(file.get(), static_cast<off_t>(dataAt - before), SEEK_SET) != 0 ||
      std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
      little_endian(header, 4) != kLocalSignature || little_endian(header + 26, 2) != info.size_filename ||
      little_endian(header + 28, 2) != static_cast<unsigned>(extraLength)) {
    return "the entry's local header is corrupt";
  }
  const unsigned char* extra = header + kLocalHeaderSize + info.size_filename;
  const EntrySizes local = recorded_sizes(little_endian(header + 18, 4), little_endian(header + 22, 4), extra,
                                          static_cast<std::size_t>(extraLength));
  const bool sizesFollow =
      (little_endian(header + 6, 2) & kSizesFollowFlag) && local.compressed == 0 && local.uncompressed == 0;
  if (!sizesFollow && (local.compressed != recorded.compressed || local.uncompressed != recorded.uncompressed)) {
    return "the entry's local header records other sizes than the archive's directory";
  }
  return "";
}

bool is_archive_file(const std::string& path) {
  unsigned attributes = plat::GetFileAttributes(path.c_str());
  return attributes != plat::INVALID_FILE_ATTRIBUTES && !(attributes & plat::FILE_ATTRIBUTE_DIRECTORY);
}

// minizip's stdio functions, except that the archive is opened as every file is (a FIFO or device
// under the archive's name is refused at once instead of blocking or reading for ever).
voidpf ZCALLBACK open_archive(voidpf, const void* filename, int) {
  return plat::OpenStream(static_cast<const char*>(filename), "rb");
}

const zlib_filefunc64_def& archive_functions() {
  static const zlib_filefunc64_def functions = [] {
    zlib_filefunc64_def made;
    fill_fopen64_filefunc(&made);
    made.zopen64_file = open_archive;
    return made;
  }();
  return functions;
}

}  // namespace

// ---- ReadHandle ----

ZipFile::ReadHandle::~ReadHandle() { close(); }

std::int64_t ZipFile::ReadHandle::fail(std::int64_t code, std::string text) {
  if (failedCode_ == 0) {
    failedCode_ = code;
    failure_ = std::move(text);
  }
  return failedCode_;
}

bool ZipFile::ReadHandle::open(const char* archive, const char* entry) {
  if (archive_) return false;
  refused_ = false;
  failure_.clear();
  failedCode_ = 0;
  crc_ = 0;
  delivered_ = 0;
  checked_ = false;

  // Relative paths are resolved as the platform's files are: without regard to case.
  std::string path = plat::ResolvePath(archive);
  if (!is_archive_file(path)) {
    failure_ = "archive not found";
    return false;
  }
  zlib_filefunc64_def functions = archive_functions();
  unzFile zip = unzOpen2_64(path.c_str(), &functions);
  if (!zip) {
    failure_ = "not a readable zip archive";
    return false;
  }
  // minizip never finds names of 256 characters or more.
  if (unzLocateFile(zip, entry, kCaseInsensitive) != UNZ_OK) {
    unzClose(zip);
    failure_ = "entry not found in the archive";
    return false;
  }

  refused_ = true;
  unz_file_info64 info;
  std::vector<unsigned char> extra;
  int described = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (described == UNZ_OK && info.size_file_extra > 0) {
    extra.resize(info.size_file_extra);
    described = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, extra.data(), extra.size(), nullptr, 0);
  }
  if (described != UNZ_OK) {
    failure_ = "the archive's directory entry is corrupt";
  } else if (info.flag & kEncryptedFlag) {
    failure_ = "encrypted zip entries are not supported";
  } else if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
    // minizip would hand out the raw bytes of any other method as if they were the data.
    failure_ = "zip entries compressed with method " + std::to_string(info.compression_method) +
               " are not supported";
  } else if (unzOpenCurrentFile(zip) != UNZ_OK) {
    failure_ = "the entry's local header is corrupt";
  } else {
    const EntrySizes sizes = recorded_sizes(info.compressed_size, info.uncompressed_size, extra.data(), extra.size());
    failure_ = size_fault(zip, path, info, sizes);
    if (failure_.empty()) {
      refused_ = false;
      size_ = sizes.uncompressed;
      expectedCrc_ = static_cast<std::uint32_t>(info.crc);
      archive_ = zip;
      return true;
    }
  }
  unzClose(zip);
  return false;
}

bool ZipFile::ReadHandle::close() {
  if (!archive_) return false;
  unzFile zip = as_zip(archive_);
  archive_ = nullptr;
  int closedEntry = unzCloseCurrentFile(zip);
  if (closedEntry == UNZ_CRCERROR) fail(UNZ_CRCERROR, "zip entry data is corrupt (CRC mismatch)");
  return unzClose(zip) == UNZ_OK && closedEntry != UNZ_CRCERROR;
}

std::int64_t ZipFile::ReadHandle::read(void* buffer, std::size_t count) {
  if (!archive_) return UNZ_PARAMERROR;
  if (failedCode_) return failedCode_;
  if (count > kMaxRead) count = kMaxRead;
  int got = unzReadCurrentFile(as_zip(archive_), buffer, static_cast<unsigned>(count));
  if (got < 0) return fail(got, "zip entry data is corrupt (" + result_text(got) + ")");
  crc_ = static_cast<std::uint32_t>(crc32(crc_, static_cast<const Bytef*>(buffer), static_cast<uInt>(got)));
  delivered_ += static_cast<std::uint64_t>(got);
  if (delivered_ > size_) return fail(UNZ_BADZIPFILE, "zip entry data is longer than its recorded size");
  if (delivered_ == size_ && !checked_) {
    // The read that completes the entry hands out nothing unless the whole entry is intact.
    checked_ = true;
    if (crc_ != expectedCrc_) return fail(UNZ_CRCERROR, "zip entry data is corrupt (CRC mismatch)");
  }
  if (got == 0 && count > 0 && delivered_ < size_) {
    return fail(UNZ_BADZIPFILE, "zip entry data ends before its recorded size");
  }
  return got;
}

std::int64_t ZipFile::ReadHandle::tell() {
  if (!archive_) return -1;
  ZPOS64_T position = unztell64(as_zip(archive_));
  return position == static_cast<ZPOS64_T>(-1) ? -1 : static_cast<std::int64_t>(position);
}

std::int64_t ZipFile::ReadHandle::known_size() const {
  return archive_ ? static_cast<std::int64_t>(std::min<std::uint64_t>(size_, INT64_MAX)) : -1;
}

// ---- ZipFile ----

ZipFile::ZipFile() = default;

ZipFile::~ZipFile() { close(); }

bool ZipFile::do_open(const char* name, std::uint32_t mode) {
  if (handle_ && handle_->is_open()) return false;
  const char* mark = name ? std::strchr(name, '?') : nullptr;
  if (!mark || (mode & io::OpenMode::out)) throw_not_implemented();
  name_ = name;
  failureText_.clear();
  reported_ = false;
  handle_ = std::make_unique<ReadHandle>();
  std::string archive(name, mark);
  if (handle_->open(archive.c_str(), mark + 1)) return true;
  failureText_ = handle_->failure();
  if (handle_->refused()) {
    reported_ = true;
    io::error_log << "'" << name_ << "' open failed: " << failureText_ << std::endl;
  }
  return false;
}

bool ZipFile::do_close() {
  if (!handle_ || !handle_->is_open()) return false;
  bool closed = handle_->close();
  note_failure();
  handle_.reset();
  return closed;
}

void ZipFile::note_failure() {
  if (!handle_ || handle_->failure().empty() || reported_) return;
  failureText_ = handle_->failure();
  reported_ = true;
  io::error_log << "'" << name_ << "' reading failed: " << failureText_ << std::endl;
}

bool ZipFile::failed() const { return !failureText_.empty() || (handle_ && !handle_->failure().empty()); }

bool ZipFile::refused() const { return !is_open() && handle_ && handle_->refused(); }

std::int64_t ZipFile::size() { throw_not_implemented(); }

std::int64_t ZipFile::known_size() { return handle_ && handle_->is_open() ? handle_->known_size() : -1; }

bool ZipFile::flush() { throw_not_implemented(); }

std::int64_t ZipFile::write(const void*, std::size_t) { throw_not_implemented(); }

std::int64_t ZipFile::read(void* buffer, std::size_t count) {
  if (!handle_) return -1;
  std::int64_t got = handle_->read(buffer, count);
  if (got < 0) note_failure();
  return got;
}

const ErrorInfo* ZipFile::error_info() {
  if (handle_ && !handle_->failure().empty()) failureText_ = handle_->failure();
  lastError_.message = failureText_.c_str();
  return &lastError_;
}

std::int64_t ZipFile::skip(std::int64_t count, std::int64_t current) {
  char piece[kSkipPiece];
  for (std::int64_t left = count; left > 0;) {
    std::size_t ask = left < static_cast<std::int64_t>(kSkipPiece) ? static_cast<std::size_t>(left) : kSkipPiece;
    std::int64_t got = read(piece, ask);
    if (got <= 0) return -1;
    left -= got;
  }
  return current + count;
}

std::int64_t ZipFile::seek(std::int64_t offset, int whence) {
  if (!handle_ || !handle_->is_open()) return -1;
  std::int64_t current = handle_->tell();
  if (current < 0) return -1;
  auto backwards = [&]() -> std::int64_t {
    // A failed entry cannot be read from anywhere; say so rather than refuse the direction.
    if (!handle_->failure().empty()) return -1;
    throw_not_implemented();
  };
  switch (whence) {
    case SeekFrom::begin:
      if (offset < 0) return -1;
      if (offset < current) return backwards();
      return offset == current ? current : skip(offset - current, current);
    case SeekFrom::current:
      if (offset == 0) return current;
      if (offset < 0) return backwards();
      return skip(offset, current);
    case SeekFrom::end: return size();
    default: return -1;
  }
}

namespace io {

ZipFileBuf::ZipFileBuf(ZipFile* file) : file_(file) { attach(file_.get(), file_->name()); }

ZipFileBuf::~ZipFileBuf() { close(); }

}  // namespace io
}  // namespace tavol
