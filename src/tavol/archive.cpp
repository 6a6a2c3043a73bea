/*
 * Keeps a process-wide list of archive formats and resolves paths through it. Each ArcFormat adds
 * itself to the list when constructed and removes itself when destroyed, both under one mutex.
 * When the plain file does not open, open_path copies the list and asks each format for (archive,
 * entry) pairs cut from the path at each separator, deepest first. ZipFormat answers by opening a
 * ZipFile on the name archive?entry.
 */
#include "tavol/archive.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>

#include "tavol/zip_file.h"

namespace tavol::io {
namespace {

constexpr std::uint32_t kRawInput = OpenMode::in | OpenMode::untranslated;

struct FormatList {
  std::mutex lock;
  std::vector<ArcFormat*> formats;
};

// A function-local static is built on first call, so formats constructed during static
// initialization find the list ready.
FormatList& format_list() {
  static FormatList list;
  return list;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The last separator before end; npos when there is none.
std::size_t last_separator(std::string_view text, std::size_t end) {
  for (std::size_t i = end; i-- > 0;) {
    if (is_separator(text[i])) return i;
  }
  return std::string_view::npos;
}

}  // namespace

ArcFormat::ArcFormat(const char* const* extensions, int extensionCount)
    : extensions_(extensions), extensionCount_(extensionCount) {
  add_format(this);
}

ArcFormat::~ArcFormat() { remove_format(this); }

// Returns a copy, so callers walk the list and call into formats without holding the lock.
std::vector<ArcFormat*> ArcFormat::formats() {
  FormatList& list = format_list();
  std::lock_guard<std::mutex> guard(list.lock);
  return list.formats;
}

void ArcFormat::add_format(ArcFormat* format) {
  FormatList& list = format_list();
  std::lock_guard<std::mutex> guard(list.lock);
  list.formats.push_back(format);
}

void ArcFormat::remove_format(ArcFormat* format) {
  FormatList& list = format_list();
  std::lock_guard<std::mutex> guard(list.lock);
  std::erase(list.formats, format);
}

std::unique_ptr<BasicFileBuf> ArcFormat::open_path(const char* path) {
  auto plain = std::make_unique<FileBuf>(path, kRawInput);
  if (plain->is_open() || !path) return plain;

  // A drive ("C:") stays in front of every archive path; the folder part runs up to and
  // including the last separator.
  std::string_view whole(path);
  // Example: "C:DATA/img/a.bmp" gives drive "C:", rest "DATA/img/a.bmp" and folderEnd 8.
  std::size_t driveLength = whole.size() >= 2 && whole[1] == ':' ? 2 : 0;
  std::string_view drive = whole.substr(0, driveLength);
  std::string_view rest = whole.substr(driveLength);
  std::size_t folderEnd = last_separator(rest, rest.size());
  if (folderEnd == std::string_view::npos || folderEnd == 0) return plain;

  for (ArcFormat* format : formats()) {
    if (format->extension_count() <= 0 || !format->extensions()) continue;
    for (int i = 0; i < format->extension_count(); ++i) {
      // last_separator searches strictly before at, so each pass moves one folder up. At 0 the
      // archive name would be empty, so the climb ends there.
      for (std::size_t at = folderEnd; at != std::string_view::npos && at != 0; at = last_separator(rest, at)) {
        std::string archive(drive);
        archive += rest.substr(0, at);
        std::string entry(rest.substr(at + 1));
        if (BasicFileBuf* found = format->open(archive.c_str(), entry.c_str())) return std::unique_ptr<BasicFileBuf>(found);
        archive += '.';
        archive += format->extensions()[i];
        if (BasicFileBuf* found = format->open(archive.c_str(), entry.c_str())) return std::unique_ptr<BasicFileBuf>(found);
      }
    }
  }
  return plain;
}

namespace {
const char* const kZipExtensions[] = {"zip"};
}  // namespace

ZipFormat::ZipFormat() : ArcFormat(kZipExtensions, 1) {}

BasicFileBuf* ZipFormat::open(const char* archive, const char* entry) {
  std::string name = std::string(archive) + "?" + entry;
  auto file = std::make_unique<ZipFile>();
  // A refused file still yields a buffer, which stops the lookup at this entry. Otherwise the
  // unique_ptr destroys the ZipFile, and null lets the search go on.
  if (file->open(name.c_str(), kRawInput) || file->refused()) return new ZipFileBuf(file.release());
  return nullptr;
}

}  // namespace tavol::io
