// Files by path: open, read, write, seek, size, truncate, flush, close, attributes, and the
// case-insensitive resolution of paths. Every failing call leaves its errno value in LastError().
//
// The data was made on a case-insensitive file system, so a path whose exact name does not exist
// is resolved component by component without regard to the case of ASCII letters; "\\" and "/"
// both separate components. Writers exclude each other: a file open for writing cannot be opened
// for writing again (EBUSY), while readers never conflict with anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

using FileHandle = int;
inline constexpr FileHandle kInvalidFile = -1;

// Access wanted from a file (flags).
inline constexpr unsigned FILE_READ = 1;
inline constexpr unsigned FILE_WRITE = 2;
// With either of the above: only a regular file is opened, never through a symbolic link as the
// path's last component (ELOOP) and never a FIFO, device or socket (ENXIO), which is refused
// without blocking and before anything is emptied.
inline constexpr unsigned FILE_REGULAR_ONLY = 4;

// What opening does with a name that exists or not.
enum class FileCreation {
  OpenExisting,  // fails when the file is missing
  OpenAlways,    // creates the file when it is missing
  CreateNew,     // creates the file; fails when the name exists, even as a symbolic link
};

// Attributes of a path, and the attributes a created file gets.
inline constexpr unsigned FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr unsigned FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr unsigned FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr unsigned INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

enum class SeekOrigin { Begin, Current, End };

// Opens a file (never a folder); kInvalidFile on failure.
FileHandle OpenFile(const char* path, unsigned wanted, FileCreation creation,
                    unsigned attributes = FILE_ATTRIBUTE_NORMAL);
bool CloseFile(FileHandle file);

// Bytes transferred (fewer than asked only at the end of the file or on a failure after some
// bytes went through), or -1 when nothing could be transferred because of an error.
std::int64_t ReadFile(FileHandle file, void* buffer, std::size_t count);
std::int64_t WriteFile(FileHandle file, const void* buffer, std::size_t count);

// The new position, or -1.
std::int64_t SeekFile(FileHandle file, std::int64_t offset, SeekOrigin origin);
// The file's size in bytes, or -1.
std::int64_t FileSize(FileHandle file);
// Makes the current position the end of the file.
bool TruncateFile(FileHandle file);
// Writes the file's data through to the storage device.
bool FlushFile(FileHandle file);

// The attributes of a file or folder; INVALID_FILE_ATTRIBUTES when the path does not exist.
unsigned GetFileAttributes(const char* path);

// The path that names what the given path means: the exact name when it exists; otherwise each
// component matched without regard to case, and the rest kept as written once a component is
// missing (so a file can be created beside its existing folders). Separators become "/".
std::string ResolvePath(const char* path);

}  // namespace plat
