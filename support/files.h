// Files of the support layer: whole files mapped into memory for reading, created files mapped
// for writing with a growing mapping (every open context is kept in a list and closed when the
// process exits), stdio streams by mode flags, a directory search, path splitting and
// lower-casing in code page 866.
//
// Failures that reach a caller are raised with the file name as the error argument
// ("Can't open file '%^s'"); the non-raising forms leave their outcome in the error state's code.
#pragma once

#include <cstdint>
#include <cstdio>

// Flags of sup_MappedFile::flags.
inline constexpr std::uint32_t sup_MAPPED_ALLOCATED = 0x400000;  // the close frees the context
inline constexpr std::uint32_t sup_MAPPED_WRITE = 0x800000;      // created for writing
inline constexpr std::uint32_t sup_MAPPED_STORE_HEADER = 0x1000000;  // header stored at exit

// Words of sup_MappedFile::header.
inline constexpr int sup_MAPPED_SIZE = 2;       // read: the length; write: highest offset written
inline constexpr int sup_MAPPED_FREE = 3;       // first free block of the record store
inline constexpr int sup_MAPPED_POSITION = 4;   // the current write position
inline constexpr int sup_MAPPED_HDR_FLAGS = 5;  // bit 0: closed at exit
inline constexpr int sup_MAPPED_RECORD = 6;
inline constexpr int sup_MAPPED_RECORD_LENGTH = 7;

// A file context.
struct sup_MappedFile {
  sup_MappedFile* next;
  char* name;
  std::uint32_t flags;
  int handle;  // file descriptor, -1 when none
  std::uint32_t header[16];
  std::uint8_t* view;  // null for an empty file
  std::uint32_t mappedSize;
  std::uint32_t growStep;
  void* record;
  void (*release)(void* block);

  std::uint32_t size() const { return header[sup_MAPPED_SIZE]; }
  std::uint32_t position() const { return header[sup_MAPPED_POSITION]; }
};

// Maps a whole file for reading. The context (null: one is allocated and freed by the close)
// or null; the error state's code is 0, sup_ERR_NO_MEMORY or sup_ERR_OPEN. Raises nothing.
sup_MappedFile* sup_MapFileRead(sup_MappedFile* context, const char* path);
// sup_MapFileRead; a failure is raised with the path and gives null.
sup_MappedFile* sup_OpenMapped(sup_MappedFile* context, const char* path);
// Creates (or empties) a file and maps initialSize bytes of it for writing; growth by at least
// growStep. Outcome codes: 0, sup_ERR_NO_MEMORY, sup_ERR_CREATE. Raises nothing.
sup_MappedFile* sup_MapFileWrite(sup_MappedFile* context, const char* path, std::uint32_t initialSize,
                                 std::uint32_t growStep);
// sup_MapFileWrite; flags is accepted and not used; a failure is raised with the path.
sup_MappedFile* sup_CreateMapped(sup_MappedFile* context, const char* path, std::uint32_t initialSize,
                                 std::uint32_t growStep, std::uint32_t flags);
// Writes length bytes at position (-1: the current position), growing the file and its mapping
// when needed; null data only reserves the bytes. 0, or a code raised with the context's name:
// sup_ERR_NOT_CREATED (no context or mapping), sup_ERR_WRITE (a read context), the growth's error.
int sup_WriteMapped(sup_MappedFile* context, std::int64_t position, const void* data, std::uint32_t length);
// Closes a context: a write context's file is cut to size (0: the recorded size).
void sup_CloseMapped(sup_MappedFile* context, std::uint32_t size);
void sup_CloseFile(sup_MappedFile* context, std::uint32_t size);
// Closes every open context (registered to run at exit by the first open).
void sup_CloseAllFiles();
// The open contexts, newest first.
sup_MappedFile* sup_OpenFiles();

// Mode flags of sup_FOpenRaw.
inline constexpr unsigned sup_FMODE_READ = 1;
inline constexpr unsigned sup_FMODE_WRITE = 2;
inline constexpr unsigned sup_FMODE_BINARY = 4;
inline constexpr unsigned sup_FMODE_APPEND = 8;
inline constexpr unsigned sup_FMODE_UPDATE = 0x10;
inline constexpr unsigned sup_FMODE_WRITE_NEW = 0x80;
inline constexpr unsigned sup_FMODE_STDIN = 0x1000;
inline constexpr unsigned sup_FMODE_STDOUT = 0x2000;
inline constexpr unsigned sup_FMODE_STDERR = 0x4000;
inline constexpr unsigned sup_FMODE_DENY_SHARE = 0x10000;

// The failure value of the stdio wrappers.
inline std::FILE* const sup_FILE_FAILED = reinterpret_cast<std::FILE*>(-1);

// The stdio mode text for mode flags ("rb" for 5, "wb" for 6, "r+t" for 3).
void sup_FModeText(unsigned flags, char out[8]);
// A stdio stream, a standard stream (name values 0, 1, 2 or the flags 0x1000 to 0x4000) or
// sup_FILE_FAILED. sup_FOpen also raises sup_ERR_OPEN with the name on failure.
std::FILE* sup_FOpenRaw(const char* name, unsigned flags);
std::FILE* sup_FOpen(const char* name, unsigned flags);
// 0, or sup_ERR_IO (raised) when fclose fails; the standard streams and failure values stay open.
int sup_FClose(std::FILE* stream);

// A running directory search.
struct sup_FindData {
  std::uint32_t attributes;  // 0x10 for a folder, 0x80 otherwise
  std::int64_t writeTime;    // seconds since 1970
  std::uint64_t size;
  char name[260];
  void* handle;
  std::uint8_t started[2];
};
// The first entry of the directory (pattern "*.*"), or null when there is none.
sup_FindData* sup_FindFirst(const char* directory);
void sup_FindClose(sup_FindData* data);

// Paths are handled in buffers of this many characters; longer outputs are cut to fit.
inline constexpr int sup_PATH_SIZE = 260;

// Directory (with its final separator), name and extension (with its dot) of a path; each output
// (sup_PATH_SIZE characters) may be null.
void sup_SplitPath(const char* path, char* directory, char* name, char* extension);
// The text after the last backslash, slash or colon; the path itself when there is none.
const char* sup_FileNamePart(const char* path);
// Copies the directory into destination (sup_PATH_SIZE characters) with a backslash appended
// unless it is empty or ends in a separator; returns destination.
char* sup_DirWithSlash(char* destination, const char* directory);
// The last character of text that is in set, or null.
const char* sup_LastOf(const char* text, const char* set);
// Lower-cases text in place (code page 866) and returns it.
char* sup_StrLower(char* text);
