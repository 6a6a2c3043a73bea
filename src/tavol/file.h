// Files of the house library: the file interface (AbstractFile), its implementation over the
// platform's files (File), and the helpers around them: existence of a path, the executable's
// path, the temporary folder, path splitting and the opening routine that searches folders and
// falls back to numbered names for output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "tavol/error_info.h"
#include "tavol/path_buf.h"

namespace tavol {
namespace io {

// Open-mode bits of files and streams.
struct OpenMode {
  enum : std::uint32_t {
    append = 1,        // every write goes to the end of the file
    at_end = 2,        // the position is moved to the end right after opening
    untranslated = 4,  // no newline translation
    in = 8,            // open for reading
    out = 16,          // open for writing
    truncate = 32,     // the file is emptied on opening
    // Output only into a file that does not exist yet: never follows a symbolic link and never
    // empties a file someone else made (open_file uses it in shared folders).
    exclusive = 64,
    // Never reached through a symbolic link (every open accepts only a regular file and never
    // waits; open_file adds this bit for every name it tries).
    regular = 128,
  };
};

}  // namespace io

// Origins of AbstractFile::seek.
struct SeekFrom {
  enum : int { begin = 1, current = 2, end = 4 };
};

// The system page size, cached process-wide by the first AbstractFile (4096 when unknown).
std::size_t page_size();

class AbstractFile {
 public:
  AbstractFile();
  virtual ~AbstractFile();
  AbstractFile(const AbstractFile&) = delete;
  AbstractFile& operator=(const AbstractFile&) = delete;

  // do_open; records the mode on success.
  bool open(const char* name, std::uint32_t mode);
  // do_close when open; false when closed or when closing fails.
  bool close();
  bool is_open() const { return mode_ != 0; }
  std::uint32_t mode() const { return mode_; }

  // Writes bytes with every LF written as CR LF unless the untranslated bit is set; returns how
  // many of the given bytes were written.
  std::int64_t write_text(const void* buffer, std::size_t count);
  // The number of bytes the characters [first, last) take in the file.
  std::int64_t text_length(const char* first, const char* last) const;

  virtual std::int64_t size() = 0;
  // The bytes the file can give, when that is known without reading them; -1 otherwise. Readers
  // bound what a header claims by it (IStream::remaining), so it never raises.
  virtual std::int64_t known_size() { return -1; }
  virtual bool flush() = 0;
  // Bytes read, 0 at the end or on failure (a negative count is passed on from the source).
  virtual std::int64_t read(void* buffer, std::size_t count) = 0;
  virtual std::int64_t write(const void* buffer, std::size_t count) = 0;
  // whence is one of SeekFrom; the new position, or -1.
  virtual std::int64_t seek(std::int64_t offset, int whence) = 0;
  // The description of the last failure.
  virtual const ErrorInfo* error_info() = 0;

 protected:
  virtual bool do_open(const char* name, std::uint32_t mode) = 0;
  virtual bool do_close() = 0;

  std::uint32_t mode_ = 0;  // 0 while closed
};

// A file of the platform. Failures leave their code in error_info() and log one line on the
// "tavol.io" channel; none raises.
class File : public AbstractFile {
 public:
  File();
  ~File() override;

  bool open_ex(const char* name, std::uint32_t mode, unsigned attributes);
  // Takes a handle opened elsewhere without owning it.
  bool adopt(plat::FileHandle handle, std::uint32_t mode);
  plat::FileHandle handle() const { return handle_; }

  std::int64_t size() override;
  std::int64_t known_size() override { return size(); }
  bool flush() override;
  std::int64_t read(void* buffer, std::size_t count) override;
  std::int64_t write(const void* buffer, std::size_t count) override;
  std::int64_t seek(std::int64_t offset, int whence) override;
  const SystemErrorInfo* error_info() override { return &lastError_; }

 protected:
  bool do_open(const char* name, std::uint32_t mode) override;
  bool do_close() override;

 private:
  std::int64_t read_raw(void* buffer, std::size_t count);
  std::size_t translate_text(char* buffer, std::size_t count, bool* textEnded);

  plat::FileHandle handle_ = plat::kInvalidFile;
  bool ownsHandle_ = false;
  SystemErrorInfo lastError_;
};

// Whether a file or folder exists at the path.
bool file_exists(const char* path);

// The executable's full path; its length, or 0 (and an empty text) when it is unknown or longer
// than a PathBuf holds.
std::size_t module_file_name(PathBuf& path);
// The temporary folder, ending with a separator; its length, or 0.
std::size_t temp_path(PathBuf& path);

struct PathParts {
  std::optional<std::string_view> folder;     // up to the last separator, without it
  std::string_view name;                      // without extension
  std::optional<std::string_view> extension;  // from the last "." of the name, dot included
};
PathParts split_path(std::string_view path);

// Opens the file, searching folders: the name's own folder, the executable's folder, the
// temporary folder and the current folder (only the first two for input), falling back for
// output to numbered names (base_1.ext, base_2.ext, ...). In the temporary and the current folder
// output only creates new files, so a file someone else left there is never emptied. Only regular files are opened, never through a symbolic link: any other
// thing under a name sends the search on to the next name. Paths of any length are composed
// whole. When opened is given it receives the path that was opened, or after a failure the last
// path tried (empty when none was).
bool open_file(AbstractFile& file, const char* name, std::uint32_t mode, std::string* opened = nullptr);

}  // namespace tavol
