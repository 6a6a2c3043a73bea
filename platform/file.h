// Files by path: open, read, write, seek, size, truncate, flush, close, attributes, and the
// case-insensitive resolution of paths. Every failing call leaves its errno value in LastError().
//
// Every file opened by path, by any part of the program, is opened here (OpenFile, or OpenStream
// for a stdio stream): only a regular file is accepted, checked on the open descriptor, and the
// open never waits. A FIFO, device or socket in place of a file (also through a symbolic link,
// such as a link to /dev/zero) fails at once with ENXIO, a folder with EISDIR, before anything
// is read or emptied.
//
// The data was made on a case-insensitive file system, so a path whose exact name does not exist
// is resolved component by component without regard to the case of ASCII letters; "\\" and "/"
// both separate components. Writers exclude each other: a file open for writing cannot be opened
// for writing again (EBUSY), while readers never conflict with anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace plat {

using FileHandle = int;
inline constexpr FileHandle kInvalidFile = -1;

// Access wanted from a file (flags).
inline constexpr unsigned FILE_READ = 1;
inline constexpr unsigned FILE_WRITE = 2;
// With either of the above: never through a symbolic link as the path's last component (ELOOP).
inline constexpr unsigned FILE_NO_LINK = 4;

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

// Opens a regular file; kInvalidFile on failure. Reads and writes of the handle block as usual.
FileHandle OpenFile(const char* path, unsigned wanted, FileCreation creation,
                    unsigned attributes = FILE_ATTRIBUTE_NORMAL);
// A stdio stream over OpenFile for a stdio mode ("r", "w", "a", each with "+", "b", "t"); "w"
// empties the file only once it is known to be a regular file. Null on failure.
std::FILE* OpenStream(const char* path, const char* mode);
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

// True when the name exists in any form (a dangling symbolic link and a FIFO included); nothing is
// opened. The name is resolved as OpenFile resolves it.
bool PathTaken(const char* path);

// A file written whole or not at all: the bytes go to a new file beside the target, and Commit
// renames it over the target, then synchronises the folder so that the new name survives a
// power loss. The target keeps its permission bits and its owner and group where the process may
// set them (its group alone when only that may be kept); when the path is a symbolic link the
// link stays, and the file it leads to is the one replaced (beside it). The new file is named
// "<target's name>.tmp<process id>_<serial>" (the target's name shortened where the folder's
// limit on a name needs it; a target whose path is as long as the system allows is replaced the
// same way), and Open removes every such file beside the target of a process that no longer
// exists (a save killed before its end), when it is a regular file of the process's own user.
// A target the process may not write (read-only to it) is not replaced: Open fails as opening it
// for writing does (EACCES). Anything other than a regular file under the name (a FIFO, a device,
// a folder) is never replaced: Open fails with ENXIO or EISDIR. A new target gets the permissions
// of any created file. Destroyed without a Commit, the new file is removed and the target is left
// as it was.
//
// Where the target may be written but not replaced, its bytes are written over it in place, as a
// plain save would: in a folder that refuses a new file (not writable to the process; the bytes
// wait in memory until Commit), and in a sticky folder (such as /tmp) over another user's file,
// which only its owner may replace. Written in place, the old bytes are read first and kept until
// the new ones are all through to storage: a failure at any step (a write, a full disk, the
// truncation, the synchronisation) writes the old bytes back at their old length before Commit
// reports it (tried a few times), so a failed save leaves the file as it was unless the storage
// refuses the old bytes too. This path is not safe against a crash or a power loss as the
// rename is: a process ended between its steps, or a machine stopped, may leave the file part
// new and part old. A target that may be written but not read cannot have its old bytes kept,
// and is not written in place (EACCES).
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the new file; false (errno in LastError()) when it cannot be made.
  bool Open(const char* path);
  // Where the bytes go: the descriptor, or a stdio stream over it (made on the first call; the
  // two are not to be mixed).
  FileHandle handle() const { return handle_; }
  std::FILE* Stream();
  // Writes the data through to storage and puts it in place of the target; false (errno in
  // LastError(), the first failure's) leaves the target as it was and removes the new file.
  // Written in place, the space for the bytes is taken before the old ones are overwritten, so
  // a full disk fails before the target changes where the file system can reserve space.
  bool Commit();

 private:
  void Discard();
  // Writes the bytes of handle_ over the target, the old bytes put back on any failure.
  bool WriteInPlace();

  std::string target_;
  std::string name_;       // the target's name within folder_
  std::string temporary_;  // the new file's name within folder_
  int folder_ = -1;        // the target's folder (a path-only descriptor)
  FileHandle handle_ = kInvalidFile;  // the new file, or a file in memory for a write in place
  std::FILE* stream_ = nullptr;
  FileHandle target_handle_ = kInvalidFile;  // the existing target, open for writing (and reading)
  bool readable_ = false;  // target_handle_ reads too
  bool in_place_ = false;
  bool existed_ = false;
  unsigned mode_ = 0;
  unsigned owner_ = 0;
  unsigned group_ = 0;
};

// The attributes of a file or folder; INVALID_FILE_ATTRIBUTES when the path does not exist.
unsigned GetFileAttributes(const char* path);

// The path that names what the given path means: the exact name when it exists; otherwise each
// component matched without regard to case, and the rest kept as written once a component is
// missing (so a file can be created beside its existing folders). Separators become "/".
std::string ResolvePath(const char* path);

}  // namespace plat
