// Platform files: opening by creation rule, writer exclusion, reading and writing, and the
// case-insensitive resolution of paths.
#include "platform/file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "common/as_user.h"
#include "common/special_files.h"
#include "platform/error.h"

// Every fsync, write, ftruncate and fallocate of this test program passes here first, so that a
// test can see what was written through to storage, and when, and can make a step fail as the
// storage would (EIO, a full disk); otherwise the call goes on to the kernel as usual.
namespace {
enum class Step { Write, Truncate, Fsync, Reserve };
// Answers the errno value the call fails with (0: it goes on); may shorten a write's count.
std::function<int(Step, int fd, std::size_t* count)> g_fault;
std::function<void(int)> g_onFsync;
}  // namespace

extern "C" int fsync(int fd) {
  if (g_onFsync) g_onFsync(fd);
  std::size_t none = 0;
  if (const int code = g_fault ? g_fault(Step::Fsync, fd, &none) : 0) {
    errno = code;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  if (const int code = g_fault ? g_fault(Step::Write, fd, &count) : 0) {
    errno = code;
    return -1;
  }
  return static_cast<ssize_t>(syscall(SYS_write, fd, buffer, count));
}

extern "C" int ftruncate(int fd, off_t length) noexcept {
  std::size_t none = 0;
  if (const int code = g_fault ? g_fault(Step::Truncate, fd, &none) : 0) {
    errno = code;
    return -1;
  }
  return static_cast<int>(syscall(SYS_ftruncate, fd, length));
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
  std::size_t none = 0;
  if (const int code = g_fault ? g_fault(Step::Reserve, fd, &none) : 0) {
    errno = code;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fallocate, fd, mode, offset, length));
}

namespace {

namespace fs = std::filesystem;
using namespace plat;

class PlatformFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "plat_file_XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  void make(const std::string& name, const std::string& bytes = "x") const {
    fs::create_directories(fs::path(at(name)).parent_path());
    std::ofstream(at(name), std::ios::binary) << bytes;
  }
  // A configuration file of its own folder, "<name>/pellimo.cfg", holding bytes, of that owner,
  // group and mode, in a folder of that mode; its path.
  std::string owned(const std::string& name, const std::string& bytes, uid_t owner, gid_t group, unsigned mode,
                    unsigned folderMode) const {
    const std::string folder = at(name);
    const std::string path = folder + "/pellimo.cfg";
    fs::create_directories(folder);
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(chown(path.c_str(), owner, group), 0);
    fs::permissions(path, static_cast<fs::perms>(mode));
    fs::permissions(folder, static_cast<fs::perms>(folderMode));
    return path;
  }

  std::string dir_;
};

TEST_F(PlatformFileTest, ResolvesPathsWithoutRegardToCase) {
  make("DATA/Big-Digits.fda");
  make("DATA/img/A.BMP");
  make("exact/Name.txt");
  make("exact/name.txt");
  struct Case {
    std::string path;
    std::string resolved;
  };
  const Case cases[] = {
      {at("DATA/Big-Digits.fda"), at("DATA/Big-Digits.fda")},
      {at("data/big-digits.fda"), at("DATA/Big-Digits.fda")},
      {at("data\\IMG\\a.bmp"), at("DATA/img/A.BMP")},
      {at("data//img/./a.bmp"), at("DATA/img/./A.BMP")},
      {at("exact/name.txt"), at("exact/name.txt")},  // the exact name wins
      {at("EXACT/NAME.TXT"), at("exact/Name.txt")},  // of several matches, the smallest name
      {at("data/new.txt"), at("DATA/new.txt")},      // a file to create keeps its own name
      {at("data/missing/deeper/x"), at("DATA/missing/deeper/x")},
      {at("data/img/"), at("DATA/img/")},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(c.path.c_str()), c.resolved) << c.path;
  EXPECT_EQ(ResolvePath(""), "");
  EXPECT_EQ(ResolvePath(nullptr), "");

  std::string saved = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(ResolvePath("data\\big-digits.FDA"), "DATA/Big-Digits.fda");
  EXPECT_EQ(ResolvePath(".\\Data\\IMG"), "./DATA/img");
  fs::current_path(saved);
}

TEST_F(PlatformFileTest, CreationRules) {
  make("existing", "old");
  fs::create_symlink(at("existing"), at("link"));
  fs::create_directories(at("folder"));
  struct Case {
    std::string name;
    unsigned access;
    FileCreation creation;
    int error;  // 0: opens
  };
  const Case cases[] = {
      {"existing", FILE_READ, FileCreation::OpenExisting, 0},
      {"missing", FILE_READ, FileCreation::OpenExisting, ENOENT},
      {"new1", FILE_WRITE, FileCreation::OpenAlways, 0},
      {"existing", FILE_WRITE, FileCreation::CreateNew, EEXIST},
      {"link", FILE_WRITE, FileCreation::CreateNew, EEXIST},
      {"new2", FILE_READ | FILE_WRITE, FileCreation::CreateNew, 0},
      {"folder", FILE_READ, FileCreation::OpenExisting, EISDIR},
      {"folder", FILE_WRITE, FileCreation::OpenAlways, EISDIR},
      {"no/such/folder", FILE_WRITE, FileCreation::OpenAlways, ENOENT},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    FileHandle file = OpenFile(at(c.name).c_str(), c.access, c.creation);
    EXPECT_EQ(file != kInvalidFile, c.error == 0) << c.name;
    if (file != kInvalidFile) {
      EXPECT_TRUE(CloseFile(file));
    } else {
      EXPECT_EQ(LastError(), c.error) << c.name;
    }
  }
  EXPECT_EQ(std::ifstream(at("existing")).rdbuf()->sgetc(), 'o') << "nothing was emptied";
}

// Every open refuses, without blocking and without emptying anything, every name that is not a
// regular file, also when a link leads to it; a regular file opens by every rule, also through a
// link, and its reads and writes block as usual. FILE_NO_LINK refuses the links themselves.
TEST_F(PlatformFileTest, OnlyRegularFilesOpenAndNeverBlock) {
  testing_special::HangGuard guard;
  make("regular", "old");
  make("target", "keep");
  fs::create_symlink(at("target"), at("link"));
  fs::create_symlink(at("absent"), at("dangling"));
  fs::create_symlink("/dev/zero", at("zero"));
  fs::create_directories(at("folder"));
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  fs::create_symlink(at("fifo"), at("to-fifo"));
  struct Case {
    std::string name;
    unsigned access;
    FileCreation creation;
    int error;  // 0: opens
  };
  const unsigned R = FILE_READ, W = FILE_WRITE, RN = FILE_READ | FILE_NO_LINK, WN = FILE_WRITE | FILE_NO_LINK;
  const Case cases[] = {
      {"regular", R, FileCreation::OpenExisting, 0},
      {"regular", WN, FileCreation::OpenAlways, 0},
      {"fresh", WN, FileCreation::OpenAlways, 0},
      {"link", R, FileCreation::OpenExisting, 0},
      {"link", RN, FileCreation::OpenExisting, ELOOP},
      {"link", WN, FileCreation::OpenAlways, ELOOP},
      {"dangling", WN, FileCreation::OpenAlways, ELOOP},
      {"zero", R, FileCreation::OpenExisting, ENXIO},
      {"zero", W, FileCreation::OpenAlways, ENXIO},
      {"zero", RN, FileCreation::OpenExisting, ELOOP},
      {"/dev/zero", R, FileCreation::OpenExisting, ENXIO},
      {"/dev/null", R | W, FileCreation::OpenExisting, ENXIO},
      {"fifo", R, FileCreation::OpenExisting, ENXIO},
      {"fifo", W, FileCreation::OpenAlways, ENXIO},
      {"fifo", R | W, FileCreation::OpenAlways, ENXIO},
      {"fifo", RN, FileCreation::OpenExisting, ENXIO},
      {"to-fifo", R, FileCreation::OpenExisting, ENXIO},
      {"folder", R, FileCreation::OpenExisting, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " access " + std::to_string(c.access));
    SetLastError(0);
    const std::string path = c.name[0] == '/' ? c.name : at(c.name);
    FileHandle file = OpenFile(path.c_str(), c.access, c.creation);
    EXPECT_EQ(file != kInvalidFile, c.error == 0);
    if (file != kInvalidFile) {
      if (c.access & FILE_WRITE) {
        EXPECT_EQ(WriteFile(file, "new", 3), 3);
      } else {
        char byte = 0;
        EXPECT_EQ(ReadFile(file, &byte, 1), 1);
      }
      EXPECT_TRUE(CloseFile(file));
    } else {
      EXPECT_EQ(LastError(), c.error);
    }
  }
  EXPECT_EQ(std::ifstream(at("target")).rdbuf()->sgetc(), 'k') << "nothing was written through a link";
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("absent")))) << "nothing was created through a link";
}

// Streams by stdio mode follow the same rule; "w" empties only a regular file, "a" appends.
TEST_F(PlatformFileTest, StreamsOpenOnlyRegularFiles) {
  testing_special::HangGuard guard;
  for (const char* mode : {"r", "rb", "rt", "r+", "w", "wb", "w+", "a", "a+"}) {
    for (const auto& special : testing_special::kSpecialCases) {
      SCOPED_TRACE(std::string(mode) + " on " + special.label);
      testing_special::MakeSpecial(at("special"), special.kind);
      SetLastError(0);
      std::FILE* stream = OpenStream(at("special").c_str(), mode);
      EXPECT_EQ(stream, nullptr);
      if (stream) std::fclose(stream);
      EXPECT_EQ(LastError(), ENXIO);
    }
  }
  struct Case {
    const char* mode;
    const char* write;  // written through the stream, or null
    const char* read;   // read through the stream first, or null
    const char* after;  // the file's bytes afterwards
  };
  const Case cases[] = {
      {"r", nullptr, "old", "old"},
      {"r+", "N", "old", "oldN"},
      {"w", "new", nullptr, "new"},
      {"wb", "", nullptr, ""},
      {"a", "+", nullptr, "old+"},
      {"a+", "+", "old", "old+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    make("plain", "old");
    std::FILE* stream = OpenStream(at("plain").c_str(), c.mode);
    ASSERT_NE(stream, nullptr);
    if (c.read) {
      char text[8] = {};
      EXPECT_EQ(std::fread(text, 1, sizeof text - 1, stream), std::strlen(c.read));
      EXPECT_STREQ(text, c.read);
      std::fseek(stream, 0, SEEK_CUR);
    }
    if (c.write) std::fputs(c.write, stream);
    std::fclose(stream);
    std::ifstream in(at("plain"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.after);
  }
  EXPECT_EQ(OpenStream(at("missing").c_str(), "r"), nullptr);
  EXPECT_EQ(LastError(), ENOENT);
  EXPECT_EQ(OpenStream(at("plain").c_str(), "x"), nullptr);
  EXPECT_EQ(LastError(), EINVAL);
}

// A name is taken by anything that wears it, found without opening it.
TEST_F(PlatformFileTest, PathTakenByAnyKindOfName) {
  testing_special::HangGuard guard;
  make("Plain.txt");
  fs::create_symlink(at("absent"), at("dangling"));
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  fs::create_directories(at("folder"));
  for (const char* name : {"Plain.txt", "plain.TXT", "dangling", "fifo", "folder"}) EXPECT_TRUE(PathTaken(at(name).c_str())) << name;
  for (const char* name : {"free", "folder/free"}) EXPECT_FALSE(PathTaken(at(name).c_str())) << name;
  EXPECT_FALSE(PathTaken(""));
}

TEST_F(PlatformFileTest, WritersExcludeWriters) {
  FileHandle writer = OpenFile(at("w").c_str(), FILE_WRITE, FileCreation::OpenAlways);
  ASSERT_NE(writer, kInvalidFile);
  EXPECT_EQ(OpenFile(at("w").c_str(), FILE_READ | FILE_WRITE, FileCreation::OpenExisting), kInvalidFile);
  EXPECT_EQ(LastError(), EBUSY);
  FileHandle reader = OpenFile(at("w").c_str(), FILE_READ, FileCreation::OpenExisting);
  EXPECT_NE(reader, kInvalidFile);
  CloseFile(reader);
  CloseFile(writer);
  FileHandle again = OpenFile(at("w").c_str(), FILE_WRITE, FileCreation::OpenExisting);
  EXPECT_NE(again, kInvalidFile);
  CloseFile(again);
}

// ---- Files written whole ----

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
}

// Every kind of target: the bytes land in the file the name leads to, whose permissions stay;
// links stay links; nothing is left beside the target.
TEST_F(PlatformFileTest, ReplacingKeepsModeLinksAndNothingElse) {
  make("reference");  // a file created as any file is: what a new target's permissions must be
  const unsigned created = ModeOf(at("reference"));
  fs::create_directories(at("real"));
  struct Case {
    const char* name;     // what the writer is given
    const char* lands;    // the regular file that must hold the bytes afterwards
    const char* link;     // a link that must still be a link afterwards, or null
    unsigned mode;        // the target's permissions before (0: absent)
    std::function<void()> setUp;
  };
  const Case cases[] = {
      {"absent", "absent", nullptr, 0, [] {}},
      {"private", "private", nullptr, 0600, [&] { make("private", "old"); }},
      {"shared", "shared", nullptr, 0664, [&] { make("shared", "old"); }},
      {"odd", "odd", nullptr, 0751, [&] { make("odd", "old"); }},
      {"Upper.cfg", "upper.cfg", nullptr, 0640, [&] { make("upper.cfg", "old"); }},  // found without regard to case
      {"relative", "real/target", "relative", 0640,
       [&] {
         make("real/target", "old");
         fs::create_symlink("real/target", at("relative"));
       }},
      {"chain", "real/deep", "chain", 0604,
       [&] {
         make("real/deep", "old");
         fs::create_symlink(at("real/deep"), at("real/hop"));
         fs::create_symlink("real/hop", at("chain"));
       }},
      {"dangling", "real/new", "dangling", 0, [&] { fs::create_symlink(at("real/new"), at("dangling")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    if (c.mode) fs::permissions(at(c.lands), static_cast<fs::perms>(c.mode));
    ReplacingFile file;
    ASSERT_TRUE(file.Open(at(c.name).c_str()));
    ASSERT_EQ(WriteFile(file.handle(), "new bytes", 9), 9);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Bytes(at(c.lands)), "new bytes");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at(c.lands))));
    EXPECT_EQ(ModeOf(at(c.lands)), c.mode ? c.mode : created);
    if (c.link) {
      EXPECT_TRUE(fs::is_symlink(at(c.link)));
    }
  }
  // Only the targets, the links and the reference remain: no new file was left beside them.
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"absent", "chain", "dangling", "deep", "hop", "new", "odd", "private", "real",
                                             "reference", "relative", "shared", "target", "upper.cfg"}));
}

// Where the process may give files away, the owner and group stay too.
TEST_F(PlatformFileTest, ReplacingKeepsTheOwnerWherePermitted) {
  if (geteuid() != 0) GTEST_SKIP() << "only a privileged process can give a file away";
  make("owned", "old");
  ASSERT_EQ(chown(at("owned").c_str(), 1234, 4321), 0);
  ReplacingFile file;
  ASSERT_TRUE(file.Open(at("owned").c_str()));
  ASSERT_TRUE(file.Commit());
  struct stat info;
  ASSERT_EQ(stat(at("owned").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 1234u);
  EXPECT_EQ(info.st_gid, 4321u);
}

// A name that is not a regular file is never replaced; a write that fails or is given up leaves
// the old file whole and nothing beside it.
TEST_F(PlatformFileTest, ReplacingNeverLeavesAHalfWrittenFile) {
  testing_special::HangGuard guard;
  fs::create_directories(at("folder"));
  for (const auto& special : testing_special::kSpecialCases) {
    SCOPED_TRACE(special.label);
    testing_special::MakeSpecial(at("special"), special.kind);
    ReplacingFile file;
    EXPECT_FALSE(file.Open(at("special").c_str()));
    EXPECT_EQ(LastError(), ENXIO);
  }
  {
    ReplacingFile file;
    EXPECT_FALSE(file.Open(at("folder").c_str()));
    EXPECT_EQ(LastError(), EISDIR);
  }
  make("kept", "old contents");
  {
    ReplacingFile abandoned;
    ASSERT_TRUE(abandoned.Open(at("kept").c_str()));
    ASSERT_EQ(WriteFile(abandoned.handle(), "half", 4), 4);
  }
  EXPECT_EQ(Bytes(at("kept")), "old contents");
  {
    // The buffered bytes pass the file size limit only when Commit flushes them.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    ReplacingFile file;
    const bool opened = file.Open(at("kept").c_str());
    std::FILE* stream = file.Stream();
    const std::string big(100000, 'x');
    if (stream) std::fwrite(big.data(), 1, big.size(), stream);
    const bool committed = opened && file.Commit();
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(committed);
  }
  EXPECT_EQ(Bytes(at("kept")), "old contents");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "kept", "special"}));
}

// The new name survives a power loss: once it is in place, the folder that holds it (the one a
// link leads to) is synchronised too.
TEST_F(PlatformFileTest, ReplacingSynchronisesTheFolderAfterTheRename) {
  fs::create_directories(at("real"));
  make("real/target", "old");
  fs::create_symlink("real/target", at("link"));
  struct Case {
    const char* name;   // what the writer is given
    const char* lands;  // the file that must hold the bytes
    const char* folder;  // the folder that must be synchronised
  };
  const Case cases[] = {{"link", "real/target", "real"}, {"fresh", "fresh", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat folder;
    ASSERT_EQ(stat(at(c.folder).c_str(), &folder), 0);
    int syncs = 0;
    std::string heldThen;  // what the target held when its folder was synchronised
    g_onFsync = [&](int fd) {
      struct stat info;
      if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == folder.st_dev &&
          info.st_ino == folder.st_ino) {
        ++syncs;
        heldThen = Bytes(at(c.lands));
      }
    };
    ReplacingFile file;
    const bool done = file.Open(at(c.name).c_str()) && WriteFile(file.handle(), "new", 3) == 3 && file.Commit();
    g_onFsync = nullptr;
    ASSERT_TRUE(done);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(heldThen, "new");
  }
}

// A name as long as the folder allows leaves no room for a suffix: the new file beside it gets
// a shorter name, and nothing is left beside the target.
TEST_F(PlatformFileTest, ReplacingAFileWhoseNameIsAsLongAsAllowed) {
  const long limit = pathconf(dir_.c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 0);
  const std::string name(static_cast<std::size_t>(limit), 'n');
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "over an existing file" : "a new file");
    fs::remove(at(name));
    if (existed) make(name, "old contents");
    ReplacingFile file;
    ASSERT_TRUE(file.Open(at(name).c_str())) << std::strerror(LastError());
    ASSERT_EQ(WriteFile(file.handle(), "new", 3), 3);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Bytes(at(name)), "new");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{name});
  }
}

// What an unprivileged player meets: a file shared through its group stays in the group; a
// writable file in a folder closed to new files, or another's in a sticky folder (which refuses
// to let it be replaced), is written in place; a file its owner made read-only (or any file the
// player may not write) is not replaced, and the open says why.
TEST_F(PlatformFileTest, ReplacingFollowsThePermissionsOfAnUnprivilegedWriter) {
  using namespace testing_user;
  if (!CanSwitchUsers()) GTEST_SKIP() << "only a privileged process can become another user";
  constexpr uid_t kOwner = 1234;   // the player who shared the file
  constexpr gid_t kShared = 4321;  // the group it is shared through
  const std::string kOld = "old contents, longer than the new";
  struct Case {
    const char* label;
    unsigned folderMode;  // a folder of root's
    uid_t fileOwner;
    gid_t fileGroup;
    unsigned fileMode;
    std::string old;   // the file's bytes before
    bool viaStream;    // the bytes go through Stream() rather than handle()
    bool commit;       // false: the write is given up
    int refused;       // the error Open must fail with; 0: it must succeed
    std::string after;  // the file's bytes afterwards
    uid_t ownerAfter;   // (uid_t)-1: any
    gid_t groupAfter;
  };
  const uid_t any = static_cast<uid_t>(-1);
  const std::string kNew = "new bytes";
  const Case cases[] = {
      {"shared through its group", 0777, kOwner, kShared, 0660, kOld, false, true, 0, kNew, any, kShared},
      {"shared, written through a stream", 0777, kOwner, kShared, 0660, kOld, true, true, 0, kNew, any, kShared},
      {"a folder closed to new files", 0755, 0, 0, 0666, kOld, false, true, 0, kNew, 0, 0},
      {"a folder closed, more bytes than before", 0755, 0, 0, 0666, "x", true, true, 0, kNew, 0, 0},
      {"a folder closed, the write given up", 0755, 0, 0, 0666, kOld, false, false, 0, kOld, 0, 0},
      {"made read-only by its owner", 0777, kNobody, kNoGroup, 0444, kOld, false, true, EACCES, kOld, kNobody,
       kNoGroup},
      {"neither folder nor file writable", 0755, 0, 0, 0644, kOld, false, true, EACCES, kOld, 0, 0},
      // Written in place, the old bytes must be kept until the new are down: they must be read.
      {"a folder closed, the file writable but not readable", 0755, 0, 0, 0222, kOld, false, true, EACCES, kOld, 0, 0},
      // A shared folder such as /tmp: anyone may add a name, but only a file's owner may replace it.
      {"a sticky folder, another's file writable to all", 01777, kOwner, kShared, 0666, kOld, false, true, 0, kNew,
       kOwner, kShared},
      {"a sticky folder, another's file shared through its group", 01777, kOwner, kShared, 0660, kOld, true, true, 0,
       kNew, kOwner, kShared},
      {"a sticky folder, another's file, more bytes than before", 01777, kOwner, kShared, 0666, "x", false, true, 0,
       kNew, kOwner, kShared},
      {"a sticky folder, another's file, the write given up", 01777, kOwner, kShared, 0666, kOld, false, false, 0, kOld,
       kOwner, kShared},
      {"a sticky folder, another's file read-only", 01777, kOwner, kShared, 0644, kOld, false, true, EACCES, kOld,
       kOwner, kShared},
  };
  fs::permissions(dir_, static_cast<fs::perms>(0755));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "case" + std::to_string(++n);
    const std::string folder = at(name);
    const std::string path = owned(name, c.old, c.fileOwner, c.fileGroup, c.fileMode, c.folderMode);
    const std::string failure = RunAs(kNobody, kNoGroup, {kNoGroup, kShared}, [&]() -> std::string {
      ReplacingFile file;
      if (!file.Open(path.c_str())) {
        if (c.refused == LastError()) return "";
        return std::string("Open failed: ") + std::strerror(LastError());
      }
      if (c.refused) return "opened";
      bool written;
      if (c.viaStream) {
        std::FILE* stream = file.Stream();
        written = stream && std::fwrite(kNew.data(), 1, kNew.size(), stream) == kNew.size();
      } else {
        written = WriteFile(file.handle(), kNew.data(), kNew.size()) == static_cast<std::int64_t>(kNew.size());
      }
      if (!written) return "not written";
      if (c.commit && !file.Commit()) return std::string("Commit failed: ") + std::strerror(LastError());
      return "";
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(Bytes(path), c.after);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.fileMode);
    if (c.ownerAfter != any) {
      EXPECT_EQ(info.st_uid, c.ownerAfter);
    }
    EXPECT_EQ(info.st_gid, c.groupAfter);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"pellimo.cfg"}) << "nothing is left beside the file";
  }
}

// A write in place that fails at any step, the write of the new bytes, the truncation to their
// length, their synchronisation, or the same steps of writing the old bytes back, leaves the old
// bytes in the file, at their old length, and Commit reports the first failure. Each step fails
// as the storage would make it fail: a write that puts down some bytes and then meets an error.
TEST_F(PlatformFileTest, ReplacingInPlaceKeepsTheOldBytesWhenAStepFails) {
  using namespace testing_user;
  if (!CanSwitchUsers()) GTEST_SKIP() << "only a privileged process can become another user";
  constexpr uid_t kOwner = 1234;
  constexpr int kShort = -1;  // the call puts down half of its bytes and goes through
  struct Fault {
    Step step;
    int first, last;  // the calls on the target that fail, counted from 1 by step
    int code;         // the errno value, or kShort
  };
  struct Case {
    const char* label;
    unsigned folderMode;  // a folder of root's: closed to new files, or sticky
    uid_t fileOwner;
    std::string newBytes;
    std::vector<Fault> faults;
    int reported;     // the errno value Commit must report
    bool restorable;  // false: the old bytes can never be written back; only the report is checked
  };
  const std::string kOld = "the old contents, line after line of them";
  const std::string kLonger = "brand new contents, all of them different, and longer than the old ones";
  const std::string kShorter = "new";
  const Case cases[] = {
      {"the write fails after some bytes", 0755, 0, kLonger, {{Step::Write, 1, 1, kShort}, {Step::Write, 2, 2, EIO}},
       EIO, true},
      {"the write meets a full disk", 0755, 0, kLonger, {{Step::Write, 1, 1, kShort}, {Step::Write, 2, 2, ENOSPC}},
       ENOSPC, true},
      {"the write fails at once", 0755, 0, kShorter, {{Step::Write, 1, 1, EIO}}, EIO, true},
      {"the space cannot be reserved", 0755, 0, kLonger, {{Step::Reserve, 1, 1, ENOSPC}}, ENOSPC, true},
      {"the truncation fails", 0755, 0, kShorter, {{Step::Truncate, 1, 1, EIO}}, EIO, true},
      {"the truncation meets a full disk", 0755, 0, kShorter, {{Step::Truncate, 1, 1, ENOSPC}}, ENOSPC, true},
      {"the synchronisation fails", 0755, 0, kShorter, {{Step::Fsync, 1, 1, EIO}}, EIO, true},
      {"the synchronisation of more bytes fails", 0755, 0, kLonger, {{Step::Fsync, 1, 1, EIO}}, EIO, true},
      {"the write-back fails once too", 0755, 0, kLonger,
       {{Step::Write, 1, 1, kShort}, {Step::Write, 2, 3, EIO}}, EIO, true},
      {"the write-back's truncation fails once too", 0755, 0, kShorter, {{Step::Truncate, 1, 2, EIO}}, EIO, true},
      {"the write-back's synchronisation fails once too", 0755, 0, kShorter, {{Step::Fsync, 1, 2, EIO}}, EIO, true},
      {"the write-back never succeeds", 0755, 0, kLonger,
       {{Step::Write, 1, 1, kShort}, {Step::Write, 2, 1000, EIO}}, EIO, false},
      {"another's file in a sticky folder, the write fails", 01777, kOwner, kLonger,
       {{Step::Write, 1, 1, kShort}, {Step::Write, 2, 2, EIO}}, EIO, true},
      {"another's file in a sticky folder, the synchronisation fails", 01777, kOwner, kShorter,
       {{Step::Fsync, 1, 1, EIO}}, EIO, true},
  };
  fs::permissions(dir_, static_cast<fs::perms>(0755));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "case" + std::to_string(++n);
    const std::string folder = at(name);
    const std::string path = owned(name, kOld, c.fileOwner, c.fileOwner, 0666, c.folderMode);
    struct stat target;
    ASSERT_EQ(stat(path.c_str(), &target), 0);
    int calls[4] = {};
    g_fault = [&](Step step, int fd, std::size_t* count) {
      struct stat info;
      if (fstat(fd, &info) != 0 || info.st_dev != target.st_dev || info.st_ino != target.st_ino) return 0;
      const int call = ++calls[static_cast<int>(step)];
      for (const Fault& f : c.faults) {
        if (f.step != step || call < f.first || call > f.last) continue;
        if (f.code != kShort) return f.code;
        *count = *count > 1 ? *count / 2 : *count;
      }
      return 0;
    };
    const std::string failure = RunAs(kNobody, kNoGroup, {kNoGroup}, [&]() -> std::string {
      ReplacingFile file;
      if (!file.Open(path.c_str())) return std::string("Open failed: ") + std::strerror(LastError());
      std::FILE* stream = file.Stream();
      if (!stream || std::fwrite(c.newBytes.data(), 1, c.newBytes.size(), stream) != c.newBytes.size()) {
        return "not written";
      }
      if (file.Commit()) return "committed";
      if (LastError() != c.reported) return std::string("Commit reported: ") + std::strerror(LastError());
      return "";
    });
    g_fault = nullptr;
    EXPECT_EQ(failure, "");
    if (c.restorable) {
      EXPECT_EQ(Bytes(path), kOld);
    }
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_ino, target.st_ino);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
    EXPECT_EQ(info.st_uid, c.fileOwner);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"pellimo.cfg"}) << "nothing is left beside the file";
  }
}

// A save that was killed before its end leaves its new file beside the target; the next save of
// that target removes every such file of a process that has ended, and nothing else: not the
// files of a running process, nor names that only look alike, nor links, folders, FIFOs or
// another user's files.
TEST_F(PlatformFileTest, ReplacingRemovesWhatEndedSavesLeft) {
  const long limit = pathconf(dir_.c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 0);
  const std::string kLong(static_cast<std::size_t>(limit), 'n');  // its new file's name is shortened
  make("pellimo.cfg", "old");
  make(kLong, "old");
  make("elsewhere", "kept");
  // A save of each target killed between its steps, its new file written but not yet renamed.
  const pid_t killed = fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    ReplacingFile first, second;
    const bool opened = first.Open(at("pellimo.cfg").c_str()) && second.Open(at(kLong).c_str()) &&
                        WriteFile(first.handle(), "half", 4) == 4;
    if (opened) raise(SIGKILL);
    std::_Exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the killed save could not open its files";
  const std::string dead = std::to_string(killed);
  const std::string alive = std::to_string(getpid());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp" + dead + "_") != std::string::npos) left.push_back(name);
  }
  ASSERT_EQ(left.size(), 2u) << "the killed save left its two new files";

  const std::string stem = "pellimo.cfg.tmp";
  // Files of an ended process, as that process named them: removed.
  const std::vector<std::string> removed = {stem + dead + "_9", stem + dead + "_4294967295"};
  for (const std::string& name : removed) make(name, "dead");
  // Everything else that wears a like name: kept.
  std::vector<std::string> kept = {
      stem + alive + "_7",                     // a save still running
      stem + "1_3",                            // the first process runs as long as the system
      stem + dead + "_x", stem + dead + "_1.bak", stem + "0" + dead + "_1", stem + dead, stem + "_1",
      stem + dead + "_", stem + "-" + dead + "_1", stem + "99999999999999999999_1",
      "other.cfg.tmp" + dead + "_1", "pellimo.cfg.TMP" + dead + "_1", "xpellimo.cfg.tmp" + dead + "_1",
  };
  for (const std::string& name : kept) make(name, "live");
  fs::create_symlink(at("elsewhere"), at(stem + dead + "_2"));
  kept.push_back(stem + dead + "_2");
  fs::create_directories(at(stem + dead + "_3"));
  kept.push_back(stem + dead + "_3");
  ASSERT_EQ(mkfifo(at(stem + dead + "_5").c_str(), 0600), 0);
  kept.push_back(stem + dead + "_5");
  if (geteuid() == 0) {
    make(stem + dead + "_6", "another's");
    ASSERT_EQ(chown(at(stem + dead + "_6").c_str(), 1234, 1234), 0);
    kept.push_back(stem + dead + "_6");
  }

  for (const std::string& target : {std::string("pellimo.cfg"), kLong}) {
    ReplacingFile file;
    ASSERT_TRUE(file.Open(at(target).c_str())) << std::strerror(LastError());
    ASSERT_EQ(WriteFile(file.handle(), "new", 3), 3);
    ASSERT_TRUE(file.Commit()) << std::strerror(LastError());
    EXPECT_EQ(Bytes(at(target)), "new");
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"pellimo.cfg", kLong, "elsewhere"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(Bytes(at("elsewhere")), "kept") << "a link's file is not touched";
}

// A target whose path is as long as the system allows, or nearly, leaves no room to name a new
// file beside it by a longer path; it is still replaced whole, new or existing, whatever the
// length of its own name.
TEST_F(PlatformFileTest, ReplacingATargetWhosePathIsNearlyTheLongestAllowed) {
  struct Case {
    std::size_t shortOfLimit;  // how many bytes the target's path is shorter than the longest
    std::size_t nameLength;    // its last component's
    bool existed;
  };
  const Case cases[] = {
      {0, 11, true}, {0, 11, false}, {1, 11, true}, {3, 11, false}, {5, 11, true}, {0, 1, true}, {0, 1, false},
      {0, 200, true}, {2, 200, false},
  };
  constexpr std::size_t kLongest = PATH_MAX - 1;  // PATH_MAX counts the terminating null
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.shortOfLimit) + " short, a name of " + std::to_string(c.nameLength) +
                 (c.existed ? ", existing" : ", new"));
    // Folders of up to 200 bytes a name down to the length wanted.
    std::string folder = at("case" + std::to_string(++n));
    const std::size_t length = kLongest - c.shortOfLimit;
    ASSERT_LT(folder.size() + 1 + c.nameLength, length);
    std::size_t need = length - c.nameLength - 1 - folder.size();
    while (need > 0) {
      const std::size_t step = need > 255 ? 201 : need;
      folder += "/" + std::string(step - 1, 'd');
      need -= step;
    }
    fs::create_directories(folder);
    const std::string path = folder + "/" + std::string(c.nameLength, 'c');
    ASSERT_EQ(path.size(), length);
    ino_t before = 0;
    if (c.existed) {
      std::ofstream(path, std::ios::binary) << "old contents";
      ASSERT_EQ(Bytes(path), "old contents");
      fs::permissions(path, static_cast<fs::perms>(0640));
      struct stat info;
      ASSERT_EQ(stat(path.c_str(), &info), 0);
      before = info.st_ino;
    }
    ReplacingFile file;
    ASSERT_TRUE(file.Open(path.c_str())) << std::strerror(LastError());
    ASSERT_EQ(WriteFile(file.handle(), "new", 3), 3);
    ASSERT_TRUE(file.Commit()) << std::strerror(LastError());
    EXPECT_EQ(Bytes(path), "new");
    if (c.existed) {
      struct stat info;
      ASSERT_EQ(stat(path.c_str(), &info), 0);
      EXPECT_NE(info.st_ino, before) << "replaced by a rename, not written over";
      EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{std::string(c.nameLength, 'c')});
  }
}

TEST_F(PlatformFileTest, ReadWriteSeekSizeTruncate) {
  FileHandle file = OpenFile(at("rw").c_str(), FILE_READ | FILE_WRITE, FileCreation::OpenAlways);
  ASSERT_NE(file, kInvalidFile);
  EXPECT_EQ(WriteFile(file, "0123456789", 10), 10);
  EXPECT_EQ(FileSize(file), 10);
  EXPECT_EQ(SeekFile(file, 4, SeekOrigin::Begin), 4);
  EXPECT_EQ(SeekFile(file, 2, SeekOrigin::Current), 6);
  EXPECT_EQ(SeekFile(file, -3, SeekOrigin::End), 7);
  EXPECT_EQ(SeekFile(file, -30, SeekOrigin::End), -1);
  EXPECT_EQ(LastError(), EINVAL);
  char buffer[8] = {};
  EXPECT_EQ(ReadFile(file, buffer, 8), 3);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(ReadFile(file, buffer, 8), 0);
  SeekFile(file, 5, SeekOrigin::Begin);
  EXPECT_TRUE(TruncateFile(file));
  EXPECT_EQ(FileSize(file), 5);
  EXPECT_TRUE(FlushFile(file));
  EXPECT_TRUE(CloseFile(file));
  EXPECT_EQ(ReadFile(file, buffer, 1), -1);
  EXPECT_EQ(LastError(), EBADF);
}

TEST_F(PlatformFileTest, Attributes) {
  make("Sub/File.txt");
  EXPECT_EQ(GetFileAttributes(at("sub").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes(at("SUB/file.TXT").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributes(at("sub/none").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(PlatformErrorTest, TextsAndThreadLocalLastError) {
  EXPECT_EQ(ErrorText(ENOENT), "No such file or directory");
  EXPECT_FALSE(ErrorText(123456).empty());
  SetLastError(ENOSPC);
  int seenByOther = -1;
  std::thread([&] { seenByOther = LastError(); }).join();
  EXPECT_EQ(seenByOther, 0);
  EXPECT_EQ(LastError(), ENOSPC);
}

}  // namespace
