/*
 * Maps files into memory for reading or writing, opens and closes stdio streams by mode flags,
 * runs a directory search and splits paths. Each successful map is pushed onto the list headed by
 * gOpenFiles, and the first push registers sup_CloseAllFiles to run at exit. The non-raising forms
 * leave their outcome in the thread's error state code; the raising wrappers pass that code with
 * the path to sup_RaiseFile and hand the verdict to sup_BreakOnRetry. A write that passes the end
 * of the mapping goes through Grow, which extends the file and then maps it again, and closing
 * cuts a write file back to the bytes written.
 */
#include "support/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "support/errors.h"
#include "support/helpers.h"
#include "support/memory.h"

namespace {

// Head of the open contexts, newest first: Link pushes, Unlink removes, and sup_CloseAllFiles
// drains it.
sup_MappedFile* gOpenFiles = nullptr;
// Makes the atexit registration happen once, on the first Link.
bool gExitHookSet = false;

void Link(sup_MappedFile* context) {
  if (!gExitHookSet) {
    gExitHookSet = true;
    std::atexit(sup_CloseAllFiles);
  }
  context->next = gOpenFiles;
  gOpenFiles = context;
}

// Walks with a pointer to each link, so removing the head needs no special case; a context not in
// the list is left alone.
void Unlink(sup_MappedFile* context) {
  for (sup_MappedFile** at = &gOpenFiles; *at; at = &(*at)->next) {
    if (*at == context) {
      *at = context->next;
      return;
    }
  }
}

// The raising wrappers read this code back from the same thread's error state, so it must be set
// on every return path of the non-raising forms.
void SetOutcome(sup_ErrCode code) { sup_State()->code = code; }

// Clears the given context or allocates one, and copies the path; null when memory runs out.
sup_MappedFile* Prepare(sup_MappedFile* context, const char* path, std::uint32_t flags) {
  bool allocated = false;
  if (!context) {
    context = static_cast<sup_MappedFile*>(sup_Allocator.allocForward(sizeof(sup_MappedFile)));
    if (!context) return nullptr;
    allocated = true;
  }
  // Clearing zeroes header, view and next; handle is then set to -1 because 0 is a valid
  // descriptor.
  std::memset(context, 0, sizeof *context);
  context->handle = -1;
  // The allocated flag tells Release to free the context itself, so a caller's context is never
  // freed.
  context->flags = flags | (allocated ? sup_MAPPED_ALLOCATED : 0);
  context->release = sup_Allocator.freeForward;
  const std::size_t length = std::strlen(path) + 1;
  context->name = static_cast<char*>(sup_Allocator.allocForward(length));
  // On failure only a context Prepare allocated is freed; a caller's context stays cleared.
  if (!context->name) {
    if (allocated) context->release(context);
    return nullptr;
  }
  std::memcpy(context->name, path, length);
  return context;
}

// Releases what a context holds without unlinking it; write contexts are cut to size first.
void Release(sup_MappedFile* context, std::uint32_t size) {
  if (context->view) munmap(context->view, context->mappedSize);
  context->view = nullptr;
  if (context->handle >= 0) {
    // The cut length is size when non-zero, else the highest offset written: after 100 bytes
    // written into a 4096-byte mapping, Release(c, 0) cuts the file to 100.
    if (context->flags & sup_MAPPED_WRITE) {
      // A write mapping is cut back to the bytes written.
      if (ftruncate(context->handle, size ? size : context->header[sup_MAPPED_SIZE]) != 0) {
      }
    }
    plat::CloseFile(context->handle);
    context->handle = -1;
  }
  // A null release falls back to the forward allocator's free.
  void (*release)(void*) = context->release ? context->release : sup_Allocator.freeForward;
  release(context->name);
  context->name = nullptr;
  // The context goes last, after its name and flags have been read.
  if (context->flags & sup_MAPPED_ALLOCATED) release(context);
}

// Maps length bytes of the context's file; false when the system refuses.
bool MapView(sup_MappedFile* context, std::uint32_t length, bool writable) {
  context->view = nullptr;
  context->mappedSize = length;
  // A zero length maps nothing and leaves view null (mmap refuses zero bytes), yet succeeds, so an
  // empty file still opens.
  if (length == 0) return true;
  // MAP_SHARED makes writes through the view reach the file.
  void* view = mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, context->handle, 0);
  if (view == MAP_FAILED) {
    context->mappedSize = 0;
    return false;
  }
  context->view = static_cast<std::uint8_t*>(view);
  return true;
}

// Grows a write mapping to at least end bytes; 0 or the system's error number.
int Grow(sup_MappedFile* context, std::uint64_t end) {
  // The caller ensures end > mappedSize. Growth is at least growStep: mappedSize 4096, end 5000,
  // growStep 65536 gives 904 raised to 65536, so newSize 69632.
  std::uint64_t wanted = end - context->mappedSize;
  if (wanted < context->growStep) wanted = context->growStep;
  const std::uint64_t newSize = context->mappedSize + wanted;
  // Checked before anything changes, so the old mapping is still in place on EFBIG.
  if (newSize > UINT32_MAX) return EFBIG;
  const std::uint32_t oldSize = context->mappedSize;
  // The view moves: any pointer into the old view is stale after Grow, whether it succeeds or
  // fails.
  if (context->view) munmap(context->view, oldSize);
  context->view = nullptr;
  // The file is extended before it is mapped: a mapping beyond its end cannot be written.
  int error = 0;
  if (ftruncate(context->handle, static_cast<off_t>(newSize)) != 0) {
    error = errno;
  } else if (!MapView(context, static_cast<std::uint32_t>(newSize), true)) {
    error = errno;
  }
  // The returned error is errno of the first step that failed.
  if (error) {
    // Back to the old size, so what was written stays reachable.
    if (ftruncate(context->handle, oldSize) != 0) {
    }
    MapView(context, oldSize, true);
  }
  return error;
}

}  // namespace

sup_MappedFile* sup_MapFileRead(sup_MappedFile* context, const char* path) {
  // A null path gives sup_ERR_OPEN without allocating; a failed Prepare gives sup_ERR_NO_MEMORY.
  sup_MappedFile* c = path ? Prepare(context, path, 0) : nullptr;
  if (!c) {
    SetOutcome(path ? sup_ERR_NO_MEMORY : sup_ERR_OPEN);
    return nullptr;
  }
  c->handle = plat::OpenFile(path, plat::FILE_READ, plat::FileCreation::OpenExisting);
  const std::int64_t length = c->handle >= 0 ? plat::FileSize(c->handle) : -1;
  // Mapping sizes are 32 bits, so longer files are refused along with failed opens and maps.
  if (length < 0 || length > UINT32_MAX || !MapView(c, static_cast<std::uint32_t>(length), false)) {
    // A read context is not truncated; Release frees the context only if Prepare allocated it.
    Release(c, 0);
    SetOutcome(sup_ERR_OPEN);
    return nullptr;
  }
  c->header[sup_MAPPED_SIZE] = static_cast<std::uint32_t>(length);
  // Only a fully opened context enters the list.
  Link(c);
  SetOutcome(0);
  return c;
}

sup_MappedFile* sup_OpenMapped(sup_MappedFile* context, const char* path) {
  sup_MappedFile* c = sup_MapFileRead(context, path);
  if (!c) sup_BreakOnRetry(sup_RaiseFile(sup_State()->code, path ? path : ""));
  return c;
}

sup_MappedFile* sup_MapFileWrite(sup_MappedFile* context, const char* path, std::uint32_t initialSize,
                                 std::uint32_t growStep) {
  sup_MappedFile* c = path ? Prepare(context, path, sup_MAPPED_WRITE) : nullptr;
  if (!c) {
    SetOutcome(path ? sup_ERR_NO_MEMORY : sup_ERR_CREATE);
    return nullptr;
  }
  c->handle = plat::OpenFile(path, plat::FILE_READ | plat::FILE_WRITE, plat::FileCreation::OpenAlways);
  // Truncating to initialSize empties or extends a file that already exists. The recorded size
  // stays 0, so closing before any write cuts the file to 0.
  bool ok = c->handle >= 0 && ftruncate(c->handle, initialSize) == 0;
  ok = ok && MapView(c, initialSize, true);
  if (!ok) {
    Release(c, 0);
    SetOutcome(sup_ERR_CREATE);
    return nullptr;
  }
  c->growStep = growStep;
  Link(c);
  SetOutcome(0);
  return c;
}

sup_MappedFile* sup_CreateMapped(sup_MappedFile* context, const char* path, std::uint32_t initialSize,
                                 std::uint32_t growStep, std::uint32_t) {
  sup_MappedFile* c = sup_MapFileWrite(context, path, initialSize, growStep);
  if (!c) sup_BreakOnRetry(sup_RaiseFile(sup_State()->code, path ? path : ""));
  return c;
}

int sup_WriteMapped(sup_MappedFile* context, std::int64_t position, const void* data, std::uint32_t length) {
  int result = 0;
  // A read context with no view (an empty file) counts as not created; a write context with no
  // view (initialSize 0) goes on and grows.
  if (!context || (!context->view && !(context->flags & sup_MAPPED_WRITE))) {
    result = sup_ERR_NOT_CREATED;
  } else if (!(context->flags & sup_MAPPED_WRITE)) {
    result = sup_ERR_WRITE;  // a file mapped for reading is never written
  } else {
    // Position -1 continues at the recorded position: position 100, length 20 gives at 100 and end
    // 120.
    const std::uint64_t at = position == -1 ? context->header[sup_MAPPED_POSITION] : static_cast<std::uint64_t>(position);
    const std::uint64_t end = at + length;
    // Any position below -1 is refused here, after at was computed from it.
    if (position < -1 || end > UINT32_MAX) {
      result = sup_ERR_BAD_ARGUMENT;
    } else {
      if (end > context->mappedSize) {
        if (const int error = Grow(context, end)) {
          // The system's error number is reported here ("Error %^d") and once more below.
          result = error > 0 ? error : sup_ERR_UNKNOWN;
          sup_BreakOnRetry(sup_Raise(result));
        }
      }
      if (!result) {
        // With null data or zero length nothing is copied, but size and position still advance,
        // which reserves the bytes.
        if (data && length) std::memcpy(context->view + at, data, length);
        // The size keeps the highest end, so rewriting earlier bytes never shrinks it; the
        // position always moves to the end.
        if (end > context->header[sup_MAPPED_SIZE]) context->header[sup_MAPPED_SIZE] = static_cast<std::uint32_t>(end);
        context->header[sup_MAPPED_POSITION] = static_cast<std::uint32_t>(end);
        return 0;
      }
    }
  }
  // Every failure path ends here; with no context the name raised is "".
  sup_BreakOnRetry(sup_RaiseFile(result, context && context->name ? context->name : ""));
  return result;
}

void sup_CloseMapped(sup_MappedFile* context, std::uint32_t size) {
  if (!sup_IsReadable(context)) return;
  // munmap, ftruncate and close may change errno; the caller sees the value it had before the
  // close.
  const int savedErrno = errno;
  // Unlinked first, because Release may free the context's memory.
  Unlink(context);
  Release(context, size);
  errno = savedErrno;
}

void sup_CloseFile(sup_MappedFile* context, std::uint32_t size) { sup_CloseMapped(context, size); }

void sup_CloseAllFiles() {
  // Each pass closes the head, which sup_CloseMapped unlinks, so the loop advances.
  while (gOpenFiles && sup_IsReadable(gOpenFiles)) {
    sup_MappedFile* c = gOpenFiles;
    // For a write context flagged to store its header and mapped over at least 64 bytes, the free
    // word is taken from the file's first 16 words, bit 0 of the header flags is set, and the
    // context's header is written over those bytes.
    if ((c->flags & sup_MAPPED_STORE_HEADER) && (c->flags & sup_MAPPED_WRITE) && c->view &&
        c->mappedSize >= sizeof c->header) {
      std::uint32_t stored[16];
      std::memcpy(stored, c->view, sizeof stored);
      c->header[sup_MAPPED_FREE] = stored[sup_MAPPED_FREE];
      c->header[sup_MAPPED_HDR_FLAGS] |= 1;
      std::memcpy(c->view, c->header, sizeof c->header);
    }
    sup_CloseMapped(c, 0);
  }
}

sup_MappedFile* sup_OpenFiles() { return gOpenFiles; }

// ---- stdio ----

void sup_FModeText(unsigned flags, char out[8]) {
  // Read plus write (3) means update and write alone (2) means a new file: 6 gives "wb", 3 gives
  // "r+t", 5 gives "rb"; append wins over both.
  if ((flags & 3) == 3) flags |= sup_FMODE_UPDATE;
  if ((flags & 3) == 2) flags |= sup_FMODE_WRITE_NEW;
  int n = 0;
  out[n++] = (flags & sup_FMODE_APPEND) ? 'a' : (flags & sup_FMODE_WRITE_NEW) ? 'w' : 'r';
  if (flags & sup_FMODE_UPDATE) out[n++] = '+';
  out[n++] = (flags & sup_FMODE_BINARY) ? 'b' : 't';
  out[n] = '\0';
}

std::FILE* sup_FOpenRaw(const char* name, unsigned flags) {
  const auto value = reinterpret_cast<std::uintptr_t>(name);
  // Name values 0, 1 and 2 select standard streams; flags are tested in order, so the stdout flag
  // wins over the stdin flag.
  if ((flags & sup_FMODE_STDOUT) || value == 1) return stdout;
  if ((flags & sup_FMODE_STDIN) || value == 0) return stdin;
  if ((flags & sup_FMODE_STDERR) || value == 2) return stderr;
  char mode[8];
  sup_FModeText(flags, mode);
  std::FILE* stream = plat::OpenStream(name, mode);
  // A failed open is reported as sup_FILE_FAILED, not null.
  return stream ? stream : sup_FILE_FAILED;
}

std::FILE* sup_FOpen(const char* name, unsigned flags) {
  std::FILE* stream = sup_FOpenRaw(name, flags);
  if (stream == sup_FILE_FAILED) sup_BreakOnRetry(sup_RaiseFile(sup_ERR_OPEN, name));
  return stream;
}

int sup_FClose(std::FILE* stream) {
  // Standard streams, null and the failure value are not closed and give 0.
  if (!stream || stream == sup_FILE_FAILED || stream == stdin || stream == stdout || stream == stderr) return 0;
  if (std::fclose(stream) == 0) return 0;
  sup_BreakOnRetry(sup_Raise(sup_ERR_IO));
  return sup_ERR_IO;
}

// ---- Directory search ----

namespace {
bool Fill(sup_FindData* data, const std::string& directory) {
  const dirent* entry = readdir(static_cast<DIR*>(data->handle));
  if (!entry) return false;
  // Longer entry names are cut to fit the 260-byte name.
  std::snprintf(data->name, sizeof data->name, "%s", entry->d_name);
  struct stat info {};
  const std::string full = directory + "/" + entry->d_name;
  // When stat fails, attributes, size and time keep their earlier values (zero for the first
  // entry, from the cleared allocation).
  if (stat(full.c_str(), &info) == 0) {
    data->attributes = S_ISDIR(info.st_mode) ? 0x10 : 0x80;
    data->size = static_cast<std::uint64_t>(info.st_size);
    data->writeTime = info.st_mtime;
  }
  return true;
}
}  // namespace

sup_FindData* sup_FindFirst(const char* directory) {
  auto* data = static_cast<sup_FindData*>(sup_Calloc(sizeof(sup_FindData)));
  if (!data) return nullptr;
  // A null or empty directory searches the current one.
  const std::string resolved = plat::ResolvePath(directory && *directory ? directory : ".");
  data->handle = opendir(resolved.c_str());
  data->started[0] = data->started[1] = 1;
  // An unopenable or empty directory frees the search and gives null.
  if (!data->handle || !Fill(data, resolved)) {
    sup_FindClose(data);
    return nullptr;
  }
  return data;
}

void sup_FindClose(sup_FindData* data) {
  if (!data) return;
  if (data->handle) closedir(static_cast<DIR*>(data->handle));
  sup_Free(data);
}

// ---- Paths ----

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

void CopyCut(char* out, const char* from, std::size_t length) {
  if (!out) return;
  // Outputs are cut to 259 characters plus the terminator; a null output is skipped.
  if (length > static_cast<std::size_t>(sup_PATH_SIZE - 1)) length = sup_PATH_SIZE - 1;
  std::memcpy(out, from, length);
  out[length] = '\0';
}
}  // namespace

void sup_SplitPath(const char* path, char* directory, char* name, char* extension) {
  if (!path) path = "";
  std::size_t end = std::strlen(path);
  std::size_t extStart = end;
  // Scans back to the last separator or dot; a dot starts the extension only if not followed by a
  // slash, backslash or dot, so "dir/a.txt" gives ".txt" and "a/b" none.
  for (std::size_t i = end; i-- > 0;) {
    if (IsSeparator(path[i]) || path[i] == '.') {
      const char next = path[i + 1];
      if (path[i] == '.' && next != '/' && next != '\\' && next != '.') extStart = i;
      break;
    }
  }
  CopyCut(extension, path + extStart, end - extStart);
  end = extStart;
  std::size_t nameStart = 0;
  // The name runs back from the extension to a separator; the directory keeps that separator:
  // "C:\dir\a.txt" gives "C:\dir\", "a", ".txt".
  for (std::size_t i = end; i-- > 0;) {
    if (IsSeparator(path[i])) {
      nameStart = i + 1;
      break;
    }
  }
  CopyCut(name, path + nameStart, end - nameStart);
  CopyCut(directory, path, nameStart);
}

const char* sup_FileNamePart(const char* path) {
  if (!path) return nullptr;
  const char* last = sup_LastOf(path, "\\/:");
  return last ? last + 1 : path;
}

char* sup_DirWithSlash(char* destination, const char* directory) {
  const std::size_t length = directory ? std::strlen(directory) : 0;
  CopyCut(destination, directory ? directory : "", length);
  const std::size_t copied = std::strlen(destination);
  // The backslash is added only while there is room: at most 258 characters copied.
  if (copied && !IsSeparator(destination[copied - 1]) && copied + 1 < static_cast<std::size_t>(sup_PATH_SIZE)) {
    destination[copied] = '\\';
    destination[copied + 1] = '\0';
  }
  return destination;
}

const char* sup_LastOf(const char* text, const char* set) {
  const char* last = nullptr;
  // A null text gives null.
  for (; text && *text; ++text) {
    if (std::strchr(set, *text)) last = text;
  }
  return last;
}

char* sup_StrLower(char* text) {
  for (auto* p = reinterpret_cast<unsigned char*>(text); p && *p; ++p) {
    // Besides ASCII A to Z, the bytes 0x80 to 0x8F and 0x90 to 0x9F are moved to their lower-case
    // places in code page 866.
    if (*p >= 'A' && *p <= 'Z') {
      *p = static_cast<unsigned char>(*p + 32);
    } else if (*p >= 0x80 && *p <= 0x8F) {
      *p = static_cast<unsigned char>(*p + 0x20);
    } else if (*p >= 0x90 && *p <= 0x9F) {
      *p = static_cast<unsigned char>(*p + 0x50);
    }
  }
  return text;
}
