/*
 * Provides text-mode translation for every AbstractFile, the file that sits on the platform's
 * files, path helpers and the routine that opens a file by searching folders. AbstractFile::open
 * and close keep mode_ in step with do_open and do_close, and mode_ both marks the file open and
 * decides whether write_text, text_length and File::read translate newlines. File maps a stripped
 * open mode through kModeTable to platform access and creation, and keeps each platform failure's
 * code in lastError_. open_file splits the name and hands each candidate folder to
 * try_open_in_folder, which for output falls back to numbered names through open_numbered_file.
 */
#include "tavol/file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "platform/error.h"
#include "platform/process.h"
#include "tavol/log.h"

namespace tavol {
namespace {

// Zero means the size has not been asked for yet. Racing first calls may each query the platform
// and store, and relaxed order is enough because only this one value is shared.
std::atomic<std::size_t> g_pageSize{0};

std::size_t cache_page_size() {
  std::size_t size = g_pageSize.load(std::memory_order_relaxed);
  if (size == 0) {
    size = plat::PageSize();
    // A platform answer of 0 is replaced, so the cache never stays at zero and later calls don't
    // ask again.
    if (size == 0) size = 4096;
    g_pageSize.store(size, std::memory_order_relaxed);
  }
  return size;
}

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
// In translated reads this byte ends the text (see translate_text).
constexpr char kCtrlZ = 26;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// How a mode, without its at-end, untranslated, exclusive and regular bits, opens a platform file.
struct ModeRow {
  std::uint32_t mode;
  unsigned access;
  plat::FileCreation creation;
  bool truncates;
};
// open_ex takes the row whose mode equals the stripped mode exactly, so any other combination (in
// with truncate, in with append, append alone) is refused. Truncation is done after opening, not
// through the creation mode.
constexpr ModeRow kModeTable[] = {
    {io::OpenMode::in, plat::FILE_READ, plat::FileCreation::OpenExisting, false},
    {io::OpenMode::out, plat::FILE_WRITE, plat::FileCreation::OpenAlways, false},
    {io::OpenMode::out | io::OpenMode::append, plat::FILE_WRITE, plat::FileCreation::OpenAlways, false},
    {io::OpenMode::in | io::OpenMode::out, plat::FILE_READ | plat::FILE_WRITE, plat::FileCreation::OpenExisting,
     false},
    {io::OpenMode::out | io::OpenMode::truncate, plat::FILE_WRITE, plat::FileCreation::OpenAlways, true},
    {io::OpenMode::in | io::OpenMode::out | io::OpenMode::truncate, plat::FILE_READ | plat::FILE_WRITE,
     plat::FileCreation::OpenAlways, true},
};

}  // namespace

std::size_t page_size() { return cache_page_size(); }

// ---- AbstractFile ----

AbstractFile::AbstractFile() { cache_page_size(); }

AbstractFile::~AbstractFile() = default;

// mode_ is set only after do_open succeeds, so a failed attempt leaves the file closed and
// open_file can try the next name.
bool AbstractFile::open(const char* name, std::uint32_t mode) {
  if (!do_open(name, mode)) return false;
  mode_ = mode;
  return true;
}

// When do_close fails, mode_ stays set and the file still reads as open.
bool AbstractFile::close() {
  if (!is_open() || !do_close()) return false;
  mode_ = 0;
  return true;
}

// Translates through a 1024-byte stack buffer, one chunk at a time. A chunk stops growing when
// fewer than two slots are left, so an LF and its added CR always land in the same chunk. Example:
// "a\nb" is written as "a\r\nb", which is 4 bytes for 3 given, and 3 is returned.
std::int64_t AbstractFile::write_text(const void* buffer, std::size_t count) {
  if (mode_ & io::OpenMode::untranslated) return write(buffer, count);
  const char* source = static_cast<const char*>(buffer);
  char local[1024];
  std::size_t consumed = 0;
  while (consumed < count) {
    std::size_t start = consumed;
    std::size_t filled = 0;
    while (consumed < count && filled + 2 <= sizeof local) {
      if (source[consumed] == kLineFeed) local[filled++] = kCarriageReturn;
      local[filled++] = source[consumed++];
    }
    std::int64_t written = write(local, filled);
    // On a short write the result counts the source bytes from all chunks before this one, plus
    // those in this chunk whose whole translation was written. Example: with chunk "a\r\nb" and 2
    // bytes written, 'a' counts but the LF needs 2 more bytes, so done ends at start + 1.
    if (written < static_cast<std::int64_t>(filled)) {
      // Count the source bytes whose whole translation reached the file.
      std::int64_t bytes = 0;
      std::size_t done = start;
      while (done < consumed) {
        std::int64_t need = source[done] == kLineFeed ? 2 : 1;
        if (bytes + need > written) break;
        bytes += need;
        ++done;
      }
      return static_cast<std::int64_t>(done);
    }
  }
  return static_cast<std::int64_t>(count);
}

// Each LF costs one extra byte unless the file is untranslated. Example: "a\nb" gives 3 + 1 = 4.
std::int64_t AbstractFile::text_length(const char* first, const char* last) const {
  std::int64_t length = last - first;
  if (!(mode_ & io::OpenMode::untranslated)) {
    for (const char* p = first; p < last; ++p) length += *p == kLineFeed;
  }
  return length;
}

// ---- File ----

// The record holds this file's own failures only, never an earlier one of the thread.
File::File() { lastError_.clear(); }

// A handle taken by adopt stays open, because ownsHandle_ is false and do_close only forgets it.
File::~File() { close(); }

bool File::do_open(const char* name, std::uint32_t mode) { return open_ex(name, mode, plat::FILE_ATTRIBUTE_NORMAL); }

// A second open of a File that holds a handle is refused. The at-end, untranslated, exclusive and
// regular bits are stripped before the table lookup, and the steps after opening apply them.
bool File::open_ex(const char* name, std::uint32_t mode, unsigned attributes) {
  if (handle_ != plat::kInvalidFile) return false;
  std::uint32_t core =
      mode & ~(io::OpenMode::at_end | io::OpenMode::untranslated | io::OpenMode::exclusive | io::OpenMode::regular);
  const ModeRow* row = nullptr;
  for (const ModeRow& candidate : kModeTable) {
    if (candidate.mode == core) row = &candidate;
  }
  if (!row) return false;

  plat::FileCreation creation = row->creation;
  // Exclusive changes only rows with write access. It turns creation into create-new, so output to
  // an existing name fails rather than opening it or emptying it.
  if ((mode & io::OpenMode::exclusive) && (row->access & plat::FILE_WRITE)) creation = plat::FileCreation::CreateNew;
  const unsigned wanted = row->access | ((mode & io::OpenMode::regular) ? plat::FILE_NO_LINK : 0u);
  plat::FileHandle handle = plat::OpenFile(name, wanted, creation,
                                           row->creation == plat::FileCreation::OpenExisting ? 0 : attributes);
  bool ok = handle != plat::kInvalidFile;
  if (ok && row->truncates) ok = plat::TruncateFile(handle);
  // The seek to the end comes after truncation. A failure of either step falls through to the
  // failure path with the handle still to be closed.
  if (ok && (mode & io::OpenMode::at_end)) ok = plat::SeekFile(handle, 0, plat::SeekOrigin::End) >= 0;
  if (ok) {
    handle_ = handle;
    ownsHandle_ = true;
    lastError_.clear();
    return true;
  }
  // The code is read before CloseFile below, so lastError_ keeps the open failure and not the
  // result of closing.
  lastError_.set_code(plat::LastError());
  // A failed input open is logged as a warning; a failed output open is logged as an error.
  LogMessage message = (mode & io::OpenMode::in) ? io::warning_log.message(1) : io::error_log.message();
  std::move(message) << "'" << name << "' open failed: " << lastError_ << std::endl;
  if (handle != plat::kInvalidFile) plat::CloseFile(handle);
  return false;
}

// Sets mode_ directly instead of going through open, so is_open becomes true at once.
bool File::adopt(plat::FileHandle handle, std::uint32_t mode) {
  if (is_open() || handle_ != plat::kInvalidFile || handle == plat::kInvalidFile) return false;
  handle_ = handle;
  ownsHandle_ = false;
  mode_ = mode;
  return true;
}

bool File::do_close() {
  if (!is_open()) return false;
  bool ok = true;
  if (ownsHandle_) {
    if (handle_ == plat::kInvalidFile) {
      ownsHandle_ = false;
      return false;
    }
    ok = plat::CloseFile(handle_);
    if (!ok) lastError_.set_code(plat::LastError());
  }
  handle_ = plat::kInvalidFile;
  ownsHandle_ = false;
  return ok;
}

// A failure reads as size 0, with its code left in lastError_.
std::int64_t File::size() {
  std::int64_t size = plat::FileSize(handle_);
  if (size < 0) {
    lastError_.set_code(plat::LastError());
    return 0;
  }
  return size;
}

// From the beginning a negative offset is refused. From the end a backward offset longer than the
// file is refused: with a size of 10 and an offset of -11, -1 is returned and the position is left
// unchanged.
std::int64_t File::seek(std::int64_t offset, int whence) {
  plat::SeekOrigin origin;
  switch (whence) {
    case SeekFrom::begin:
      if (offset < 0) return -1;
      origin = plat::SeekOrigin::Begin;
      break;
    case SeekFrom::current: origin = plat::SeekOrigin::Current; break;
    case SeekFrom::end:
      if (offset < 0 && size() < -offset) return -1;
      origin = plat::SeekOrigin::End;
      break;
    default: return -1;
  }
  std::int64_t position = plat::SeekFile(handle_, offset, origin);
  if (position < 0) {
    lastError_.set_code(plat::LastError());
    return -1;
  }
  return position;
}

// A failed read returns 0, so callers see it as the end of the file; the cause stays in
// error_info().
std::int64_t File::read_raw(void* buffer, std::size_t count) {
  std::int64_t got = plat::ReadFile(handle_, buffer, count);
  if (got < 0) {
    lastError_.set_code(plat::LastError());
    io::error_log << "reading failed: " << lastError_ << std::endl;
    return 0;
  }
  return got;
}

// Drops each CR of a CR LF pair (looking at the file's next byte for a CR that ends the bytes)
// and ends the text at a Ctrl-Z, leaving the file positioned at it. Returns the bytes kept.
std::size_t File::translate_text(char* buffer, std::size_t count, bool* textEnded) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = buffer[i];
    if (c == kCtrlZ) {
      // Steps the file back by the count - i bytes after the Ctrl-Z, so it is positioned at the
      // Ctrl-Z. Example: 100 bytes read with the Ctrl-Z at index 40 steps back 60 bytes, and every
      // later read meets the Ctrl-Z first and returns 0.
      plat::SeekFile(handle_, -static_cast<std::int64_t>(count - i), plat::SeekOrigin::Current);
      *textEnded = true;
      break;
    }
    if (c == kCarriageReturn) {
      if (i + 1 < count) {
        if (buffer[i + 1] == kLineFeed) continue;
      } else {
        // A CR that ends the bytes peeks at the file's next byte and steps back over it, so a CR
        // LF pair split between two reads still loses its CR.
        char next = 0;
        if (plat::ReadFile(handle_, &next, 1) == 1) {
          plat::SeekFile(handle_, -1, plat::SeekOrigin::Current);
          if (next == kLineFeed) continue;
        }
      }
    }
    buffer[kept++] = c;
  }
  return kept;
}

std::int64_t File::read(void* buffer, std::size_t count) {
  for (;;) {
    std::int64_t got = read_raw(buffer, count);
    if (got <= 0 || (mode_ & io::OpenMode::untranslated)) return got;
    bool textEnded = false;
    std::size_t kept = translate_text(static_cast<char*>(buffer), static_cast<std::size_t>(got), &textEnded);
    // A read whose bytes were all dropped CRs is not the end of the file: read on.
    if (kept > 0 || textEnded) return static_cast<std::int64_t>(kept);
  }
}

std::int64_t File::write(const void* buffer, std::size_t count) {
  const char* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // In append mode each write call is preceded by a seek to the end.
    if (mode_ & io::OpenMode::append) seek(0, SeekFrom::end);
    std::int64_t put = plat::WriteFile(handle_, bytes + done, count - done);
    // A platform write that returns 0 or fails ends the loop, and the bytes written so far are
    // returned.
    if (put <= 0) {
      lastError_.set_code(plat::LastError());
      io::error_log << "writing failed: " << lastError_ << std::endl;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  return static_cast<std::int64_t>(done);
}

bool File::flush() {
  if (handle_ == plat::kInvalidFile) return false;
  if (plat::FlushFile(handle_)) return true;
  lastError_.set_code(plat::LastError());
  io::error_log << "flush failed: " << lastError_ << std::endl;
  return false;
}

// ---- paths ----

bool file_exists(const char* path) { return plat::GetFileAttributes(path) != plat::INVALID_FILE_ATTRIBUTES; }

namespace {

// An empty text, or one that PathBuf can't hold, gives 0 and an empty path.
std::size_t take_path(PathBuf& path, const std::string& text) {
  if (text.empty() || !path.assign(text)) {
    path.clear();
    return 0;
  }
  return path.size();
}

}  // namespace

std::size_t module_file_name(PathBuf& path) { return take_path(path, plat::ExecutablePath()); }

std::size_t temp_path(PathBuf& path) { return take_path(path, plat::TempPath()); }

// Example: "dir/a.b.txt" gives folder "dir", name "a.b" and extension ".txt". "/x" gives an empty
// but present folder. A path without a separator has no folder. ".cfg" gives an empty name and
// extension ".cfg".
PathParts split_path(std::string_view path) {
  PathParts parts;
  std::string_view rest = path;
  std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string_view::npos) {
    parts.folder = path.substr(0, separator);
    rest = path.substr(separator + 1);
  }
  std::size_t dot = rest.rfind('.');
  if (dot != std::string_view::npos) {
    parts.name = rest.substr(0, dot);
    parts.extension = rest.substr(dot);
  } else {
    parts.name = rest;
  }
  return parts;
}

namespace {

// Tries folder + prefix + counter + extension for up to 101 counters.
bool open_numbered_file(AbstractFile& file, std::string path, std::string_view extension, std::uint32_t counter,
                        bool leadingZeros, std::uint32_t mode, std::string* opened) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::size_t keep = path.size();
  bool ok = false;
  // Each attempt writes counter in lowercase base 36 and then increments it. Counter 1 gives "1",
  // or "000001" with leadingZeros, and 36 gives "10". Only the leading six digits are kept. Every
  // attempt after the first is logged.
  for (int attempt = 0; attempt < 101 && !ok; ++attempt) {
    if (attempt > 0) info_log << "can't create unique file, trying again" << std::endl;
    path.resize(keep);
    char digits[16];
    std::size_t length = 0;
    std::uint32_t value = counter++;
    do {
      digits[length++] = kDigits[value % 36];
      value /= 36;
    } while (value != 0 && length < sizeof digits);
    std::string number(digits, length);
    number.assign(number.rbegin(), number.rend());
    if (number.size() > 6) number.resize(6);
    if (leadingZeros && number.size() < 6) number.insert(0, 6 - number.size(), '0');
    path += number;
    path += extension;
    ok = file.open(path.c_str(), mode);
  }
  // After a failure, opened receives the last numbered path tried.
  if (opened) *opened = path;
  return ok;
}

bool try_open_in_folder(AbstractFile& file, std::string_view folder, std::string_view base, std::string_view extension,
                        std::uint32_t mode, std::string* opened) {
  std::string path(folder);
  // An empty folder gets no separator, so the name stays relative.
  if (!path.empty() && !is_separator(path.back())) path += '/';
  std::size_t folderEnd = path.size();
  path += base;
  path += extension;
  const bool ok = file.open(path.c_str(), mode);
  if (opened) *opened = path;
  if (ok) return true;
  // Input stops after the plain name. Output retries as base_1.ext, base_2.ext and so on, counting
  // from 1 without leading zeros.
  if (mode & io::OpenMode::in) return false;
  path.resize(folderEnd);
  path += base;
  path += '_';
  return open_numbered_file(file, path, extension, 1, false, mode, opened);
}

}  // namespace

bool open_file(AbstractFile& file, const char* name, std::uint32_t mode, std::string* opened) {
  if (opened) opened->clear();
  // An open file or a null name is refused, with opened already cleared.
  if (file.is_open() || !name) return false;
  mode |= io::OpenMode::regular;
  PathParts parts = split_path(name);
  std::string_view extension = parts.extension.value_or(std::string_view());
  bool input = mode & io::OpenMode::in;

  if (parts.folder) {
    // A name directly below the root keeps its root.
    std::string_view folder = parts.folder->empty() ? std::string_view("/") : *parts.folder;
    if (try_open_in_folder(file, folder, parts.name, extension, mode, opened)) return true;
    // An input name that has a folder is looked for only in that folder.
    if (input) return false;
  }
  PathBuf executable;
  if (module_file_name(executable) != 0) {
    std::size_t separator = executable.find_last_of("\\/");
    if (separator != PathBuf::npos) {
      // The executable's folder is kept with its trailing separator.
      executable.erase(separator + 1);
      if (try_open_in_folder(file, executable.view(), parts.name, extension, mode, opened)) return true;
      if (input) return false;
    }
  }
  // The fallbacks are folders the program does not own (anyone may place names in the temporary
  // folder; the current one may hold another program's file of the same name): output there
  // only creates new files.
  const std::uint32_t fallbackMode = input ? mode : mode | io::OpenMode::exclusive;
  PathBuf temporary;
  if (temp_path(temporary) != 0) {
    if (try_open_in_folder(file, temporary.view(), parts.name, extension, fallbackMode, opened)) return true;
  }
  // The current folder is the last resort, and its result is returned as it is.
  return try_open_in_folder(file, "./", parts.name, extension, fallbackMode, opened);
}

}  // namespace tavol
