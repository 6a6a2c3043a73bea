// Archives that stand in for folders. Each archive format registers itself while it exists; a
// path is then found as the plain file or, failing that, as an entry of an archive named like
// one of its enclosing folders, from the deepest folder up: DATA/img/a.bmp is tried as the file,
// then as (archive, entry) DATA/img + a.bmp, DATA/img.zip + a.bmp, DATA + img/a.bmp and
// DATA.zip + img/a.bmp. The entry keeps the separators of the path as written.
//
// The program entry keeps one ZipFormat alive for the whole run.
#pragma once

#include <memory>
#include <vector>

#include "tavol/file_buf.h"

namespace tavol::io {

class ArcFormat {
 public:
  // extensions (without the dot) are borrowed and must outlive the format. Registers the format.
  ArcFormat(const char* const* extensions, int extensionCount);
  // Unregisters the format.
  virtual ~ArcFormat();
  ArcFormat(const ArcFormat&) = delete;
  ArcFormat& operator=(const ArcFormat&) = delete;

  // A new buffer at the start of the entry, owned by the caller; null when the archive or the
  // entry is not there. A buffer that is not open means the archive holds the entry but it
  // cannot be read; its error_info says why, and the lookup stops there.
  virtual BasicFileBuf* open(const char* archive, const char* entry) = 0;

  const char* const* extensions() const { return extensions_; }
  int extension_count() const { return extensionCount_; }

  // The registered formats in registration order (not owned).
  static std::vector<ArcFormat*> formats();
  static void add_format(ArcFormat* format);
  // Removes every occurrence.
  static void remove_format(ArcFormat* format);

  // The buffer for a path: the plain file when it opens, else the first archive entry found as
  // described above, else the closed plain-file buffer whose error_info tells why the file did
  // not open. Never null. Paths without a folder, or whose only separator is the first
  // character, are never looked up in archives.
  static std::unique_ptr<BasicFileBuf> open_path(const char* path);

 private:
  const char* const* extensions_;
  int extensionCount_;
};

// Zip archives, extension "zip".
class ZipFormat : public ArcFormat {
 public:
  ZipFormat();
  // Opens the entry "archive?entry" through a ZipFile (ZipFileBuf).
  BasicFileBuf* open(const char* archive, const char* entry) override;
};

}  // namespace tavol::io
