#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace plat {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == '\0' || LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return b[i] == '\0';
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The entry of a folder that equals name without regard to case; the smallest such name when
// several do, so the choice does not depend on the folder's order. Empty when none does.
std::string FindNoCase(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string best;
  while (dirent* entry = readdir(dir)) {
    if (EqualNoCase(name, entry->d_name) && (best.empty() || best > entry->d_name)) best = entry->d_name;
  }
  closedir(dir);
  return best;
}

bool Fail(int code) {
  SetLastError(code);
  return false;
}

}  // namespace

std::string ResolvePath(const char* path) {
  if (!path || !*path) return {};
  std::string exact(path);
  if (Exists(exact)) return exact;

  std::string result = IsSeparator(exact.front()) ? "/" : "";
  bool resolving = true;
  std::size_t at = 0;
  while (at < exact.size()) {
    if (IsSeparator(exact[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < exact.size() && !IsSeparator(exact[end])) ++end;
    std::string component = exact.substr(at, end - at);
    at = end;

    std::string folder = result;
    if (!result.empty() && result.back() != '/') result += '/';
    if (resolving && component != "." && component != ".." && !Exists(result + component)) {
      std::string match = FindNoCase(folder, component);
      if (match.empty()) {
        resolving = false;  // nothing below a missing component can exist
      } else {
        component = match;
      }
    }
    result += component;
  }
  if (IsSeparator(exact.back()) && !result.empty() && result.back() != '/') result += '/';
  return result;
}

FileHandle OpenFile(const char* path, unsigned wanted, FileCreation creation, unsigned attributes) {
  if (!path || !*path || (wanted & (FILE_READ | FILE_WRITE)) == 0) {
    SetLastError(path && *path ? EINVAL : ENOENT);
    return kInvalidFile;
  }
  std::string resolved = ResolvePath(path);
  int flags = O_CLOEXEC;
  if ((wanted & FILE_READ) && (wanted & FILE_WRITE)) {
    flags |= O_RDWR;
  } else {
    flags |= (wanted & FILE_WRITE) ? O_WRONLY : O_RDONLY;
  }
  switch (creation) {
    case FileCreation::OpenExisting: break;
    case FileCreation::OpenAlways: flags |= O_CREAT; break;
    case FileCreation::CreateNew: flags |= O_CREAT | O_EXCL | O_NOFOLLOW; break;
  }
  if (wanted & FILE_NO_LINK) flags |= O_NOFOLLOW;
  // Opening a FIFO would wait for its other end, and some devices wait too: the open does not
  // block, and the file's kind is checked on the descriptor (a name can change between a stat
  // and an open).
  flags |= O_NONBLOCK;
  mode_t permissions = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  int fd;
  do {
    fd = open(resolved.c_str(), flags, permissions);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetLastError(errno);
    return kInvalidFile;
  }
  struct stat info;
  int statResult = fstat(fd, &info);
  if (statResult != 0 || !S_ISREG(info.st_mode)) {
    int code = statResult != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : ENXIO;
    close(fd);
    SetLastError(code);
    return kInvalidFile;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // later reads and writes block as usual
  if (wanted & FILE_WRITE) {
    // Another writer holds the file: refuse, as a file shared for reading only would.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      close(fd);
      SetLastError(EBUSY);
      return kInvalidFile;
    }
  }
  return fd;
}

std::FILE* OpenStream(const char* path, const char* mode) {
  if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
    SetLastError(EINVAL);
    return nullptr;
  }
  const bool update = std::strchr(mode, '+') != nullptr;
  unsigned wanted = mode[0] == 'r' ? FILE_READ : FILE_WRITE;
  if (update) wanted |= FILE_READ | FILE_WRITE;
  const FileCreation creation = mode[0] == 'r' ? FileCreation::OpenExisting : FileCreation::OpenAlways;
  const FileHandle fd = OpenFile(path, wanted, creation);
  if (fd == kInvalidFile) return nullptr;
  if (mode[0] == 'w' && ftruncate(fd, 0) != 0) {
    const int code = errno;
    close(fd);
    SetLastError(code);
    return nullptr;
  }
  // fdopen takes the mode without "t", which stdio has no use for; "a" makes every write append.
  char streamMode[4] = {mode[0], update ? '+' : '\0', '\0', '\0'};
  std::FILE* stream = fdopen(fd, streamMode);
  if (!stream) {
    const int code = errno;
    close(fd);
    SetLastError(code);
  }
  return stream;
}

bool PathTaken(const char* path) {
  const std::string resolved = ResolvePath(path);
  return !resolved.empty() && Exists(resolved);
}

namespace {

// The file that path names once every symbolic link of its last component is followed (each
// relative link read from the folder of the link); empty with errno ELOOP for a cycle.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::vector<char> text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = readlink(path.c_str(), text.data(), text.size());
    if (length < 0) return path;
    std::string link(text.data(), static_cast<std::size_t>(length));
    if (link.empty() || link[0] != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) link = path.substr(0, slash + 1) + link;
    }
    path = link;
  }
  errno = ELOOP;
  return {};
}

// The folder that holds path ("." for a bare name), and the name within it.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest name the folder takes.
std::size_t NameLimit(int folder) {
  const long limit = fpathconf(folder, _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// The suffix that names a process's new file beside a target: ".tmp<process id>_<serial>".
std::string TemporarySuffix(unsigned long long process, unsigned long long serial) {
  return ".tmp" + std::to_string(process) + "_" + std::to_string(serial);
}

// A name for a new file beside a file of the given name: the name and the suffix, the name
// shortened where the folder's limit on names needs it (a name may already be as long as it).
std::string NameBeside(std::string name, const std::string& suffix, std::size_t most) {
  if (name.size() + suffix.size() > most) name.resize(most > suffix.size() ? most - suffix.size() : 0);
  return name + suffix;
}

// The value of text made of 1 to 18 decimal digits and nothing else.
bool ParseDigits(std::string_view text, unsigned long long* value) {
  if (text.empty() || text.size() > 18) return false;
  *value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// Removes the new files that saves of the named file left beside it when their process ended
// before the save did (killed, or a power loss): a name exactly as such a save made it, of a
// process that no longer exists, a regular file of the process's own user. Nothing else is
// touched: not a running process's file, nor a link, a folder or another user's file of that
// name. Best effort: what cannot be listed or removed stays.
void RemoveLeftovers(int folder, const std::string& name) {
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  const std::size_t most = NameLimit(fd);
  const pid_t self = getpid();
  std::vector<std::string> ended;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view text(entry->d_name);
    const std::size_t mark = text.rfind(".tmp");
    if (mark == std::string_view::npos) continue;
    const std::size_t underscore = text.find('_', mark);
    unsigned long long process = 0, serial = 0;
    if (underscore == std::string_view::npos || !ParseDigits(text.substr(mark + 4, underscore - mark - 4), &process) ||
        !ParseDigits(text.substr(underscore + 1), &serial) || process == 0 ||
        process > static_cast<unsigned long long>(INT_MAX) || static_cast<pid_t>(process) == self) {
      continue;
    }
    if (NameBeside(name, TemporarySuffix(process, serial), most) != text) continue;
    if (kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH) continue;
    struct stat info;
    if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != geteuid()) {
      continue;
    }
    ended.emplace_back(text);
  }
  for (const std::string& leftover : ended) unlinkat(fd, leftover.c_str(), 0);
  closedir(dir);
}

// Writes a folder's entries through to storage, so that a name just given survives a power loss.
// Best effort: the name is in place whatever this answers.
void SyncFolder(int folder) {
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Every byte of a file, from its start whatever its position; false (errno in LastError()) when
// it cannot be read.
bool ReadWhole(FileHandle file, std::vector<char>* bytes) {
  bytes->clear();
  struct stat info;
  if (fstat(file, &info) != 0) return Fail(errno);
  bytes->reserve(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0);
  char chunk[65536];
  for (off_t at = 0;;) {
    const ssize_t got = pread(file, chunk, sizeof chunk, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(errno);
    if (got == 0) return true;
    bytes->insert(bytes->end(), chunk, chunk + got);
    at += got;
  }
}

// Makes a file hold exactly the given bytes, through to storage; false (errno in LastError()) at
// the first step that fails, with the file in any state between the old and the new.
bool PutWhole(FileHandle file, const std::vector<char>& bytes, bool reserve) {
  if (reserve && !bytes.empty()) {
    // Space first: where the file system reserves it, a full disk fails here, before the file
    // changes. File systems that cannot reserve go on as a plain write does.
    if (fallocate(file, 0, 0, static_cast<off_t>(bytes.size())) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
      return Fail(errno);
    }
  }
  return SeekFile(file, 0, SeekOrigin::Begin) == 0 &&
         WriteFile(file, bytes.data(), bytes.size()) == static_cast<std::int64_t>(bytes.size()) &&
         TruncateFile(file) && FlushFile(file);
}

}  // namespace

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Open(const char* path) {
  Discard();
  std::string resolved = ResolvePath(path);
  if (resolved.empty()) {
    SetLastError(ENOENT);
    return false;
  }
  target_ = FollowLinks(resolved);
  if (target_.empty()) return Fail(errno);
  struct stat info;
  existed_ = stat(target_.c_str(), &info) == 0;
  if (!existed_ && errno != ENOENT) return Fail(errno);
  if (existed_) {
    if (!S_ISREG(info.st_mode)) return Fail(S_ISDIR(info.st_mode) ? EISDIR : ENXIO);
    mode_ = info.st_mode & 07777;
    owner_ = info.st_uid;
    group_ = info.st_gid;
    // A file the process may not write is not to be replaced either (a player pins a
    // configuration by making it read-only); the check is the open a plain save would make. The
    // old bytes are read too where they may be, to be kept through a write in place.
    target_handle_ = OpenFile(target_.c_str(), FILE_READ | FILE_WRITE, FileCreation::OpenExisting);
    readable_ = target_handle_ != kInvalidFile;
    if (!readable_ && LastError() == EACCES) {
      target_handle_ = OpenFile(target_.c_str(), FILE_WRITE, FileCreation::OpenExisting);
    }
    if (target_handle_ == kInvalidFile) return false;
  }
  // The new file is named within the open folder, so that its name is bounded by the longest
  // name alone, never by the longest path (the target's may already be as long as that).
  name_ = NameOf(target_);
  folder_ = open(FolderOf(target_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  int refused = folder_ < 0 ? errno : 0;
  if (folder_ >= 0) {
    RemoveLeftovers(folder_, name_);
    const std::size_t most = NameLimit(folder_);
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
      temporary_ = NameBeside(name_, TemporarySuffix(static_cast<unsigned long long>(getpid()), ++serial), most);
      // Readable too: where the folder refuses the rename, the bytes are read back from it.
      handle_ = openat(folder_, temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (handle_ != kInvalidFile) return true;
      refused = errno;
      if (refused != EEXIST) break;
    }
    temporary_.clear();
  }
  // A folder closed to new names, over a file the process may write: the bytes wait in memory
  // and go over the target in place at Commit. Other failures (a full disk) would put the old
  // bytes at risk for nothing, and fail here; so does a file that may not be read, whose old
  // bytes could not be kept through the write.
  if (existed_ && (refused == EACCES || refused == EPERM)) {
    if (!readable_) {
      refused = EACCES;
    } else {
      handle_ = memfd_create("replacing", MFD_CLOEXEC);
      if (handle_ != kInvalidFile) {
        in_place_ = true;
        return true;
      }
      refused = errno;
    }
  }
  Discard();
  return Fail(refused);
}

std::FILE* ReplacingFile::Stream() {
  if (!stream_ && handle_ != kInvalidFile) {
    stream_ = fdopen(handle_, "wb");
    if (!stream_) SetLastError(errno);
  }
  return stream_;
}

bool ReplacingFile::Commit() {
  if (handle_ == kInvalidFile) return Fail(EBADF);
  bool ok = true;
  int code = 0;
  auto check = [&](bool done) {
    if (!done && ok) {
      ok = false;
      code = errno;
    }
  };
  if (stream_) check(std::fflush(stream_) == 0 && !std::ferror(stream_));
  if (in_place_) {
    const bool written = ok && WriteInPlace();
    if (!written && !ok) SetLastError(code);
    Discard();
    return written;
  }
  if (existed_ && (owner_ != geteuid() || group_ != getegid())) {
    // The owner first, as changing it may clear the set-user and set-group bits. Where the
    // process may not give the file away, the new file is its own, but a member of the group
    // keeps the group, so the file stays shared with whoever shared it.
    if (fchown(handle_, owner_, group_) != 0 && group_ != getegid()) {
      [[maybe_unused]] const int kept = fchown(handle_, static_cast<uid_t>(-1), group_);
    }
  }
  if (existed_) check(fchmod(handle_, static_cast<mode_t>(mode_)) == 0);
  if (ok && !FlushFile(handle_)) {
    ok = false;
    code = LastError();
  }
  if (ok && renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
    const int refused = errno;
    // A sticky folder (such as /tmp) lets anyone add a name but only a file's owner, or the
    // folder's, replace one: another's file that the process may write is written in place, as
    // a plain save would.
    if ((refused == EPERM || refused == EACCES) && existed_ && readable_) {
      const bool written = WriteInPlace();
      Discard();
      return written;
    }
    ok = false;
    code = refused;
  }
  if (!ok) {
    Discard();
    return Fail(code);
  }
  // The new name is in place; its bytes are through to storage already, so closing the file has
  // nothing left to report.
  temporary_.clear();
  SyncFolder(folder_);
  Discard();
  return true;
}

bool ReplacingFile::WriteInPlace() {
  std::vector<char> bytes;
  std::vector<char> old;
  if (!ReadWhole(handle_, &bytes) || !ReadWhole(target_handle_, &old)) return false;
  if (PutWhole(target_handle_, bytes, true)) return true;
  const int code = LastError();
  // Any step may have left the target part new, or at a new length: the old bytes go back at
  // their old length. A failure to put them back may pass (a device that recovers, space freed
  // meanwhile), so it is tried a few times before the target is left as it is.
  for (int attempt = 0; attempt < 3 && !PutWhole(target_handle_, old, false); ++attempt) {
  }
  return Fail(code);
}

void ReplacingFile::Discard() {
  if (stream_) {
    std::fclose(stream_);
  } else if (handle_ != kInvalidFile) {
    close(handle_);
  }
  stream_ = nullptr;
  handle_ = kInvalidFile;
  if (target_handle_ != kInvalidFile) close(target_handle_);
  target_handle_ = kInvalidFile;
  in_place_ = false;
  readable_ = false;
  if (!temporary_.empty() && folder_ >= 0) unlinkat(folder_, temporary_.c_str(), 0);
  temporary_.clear();
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
}

bool CloseFile(FileHandle file) {
  if (file < 0) return Fail(EBADF);
  // The descriptor is released even when close reports an error, so it is never retried.
  if (close(file) != 0 && errno != EINTR) return Fail(errno);
  return true;
}

std::int64_t ReadFile(FileHandle file, void* buffer, std::size_t count) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = read(file, bytes + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      SetLastError(errno);
      return done ? static_cast<std::int64_t>(done) : -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t WriteFile(FileHandle file, const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t put = write(file, bytes + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      SetLastError(errno);
      return done ? static_cast<std::int64_t>(done) : -1;
    }
    if (put == 0) {
      SetLastError(ENOSPC);
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t SeekFile(FileHandle file, std::int64_t offset, SeekOrigin origin) {
  int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  off_t position = lseek(file, static_cast<off_t>(offset), whence);
  if (position < 0) {
    SetLastError(errno);
    return -1;
  }
  return position;
}

std::int64_t FileSize(FileHandle file) {
  struct stat info;
  if (fstat(file, &info) != 0) {
    SetLastError(errno);
    return -1;
  }
  return info.st_size;
}

bool TruncateFile(FileHandle file) {
  off_t position = lseek(file, 0, SEEK_CUR);
  if (position < 0) return Fail(errno);
  if (ftruncate(file, position) != 0) return Fail(errno);
  return true;
}

bool FlushFile(FileHandle file) {
  if (fsync(file) != 0) {
    // Files that cannot be synchronised (pipes, some special files) have nothing to flush.
    if (errno == EINVAL || errno == EROFS) return true;
    return Fail(errno);
  }
  return true;
}

unsigned GetFileAttributes(const char* path) {
  std::string resolved = ResolvePath(path);
  struct stat info;
  if (resolved.empty() || stat(resolved.c_str(), &info) != 0) {
    SetLastError(resolved.empty() ? ENOENT : errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return access(resolved.c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

}  // namespace plat
