// Platform files: opening by creation rule, writer exclusion, reading and writing, and the
// case-insensitive resolution of paths.
#include "platform/file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/error.h"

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

// Regular-only opens refuse, without blocking and without emptying anything, every name that is
// not a regular file; a regular file opens by every rule and its reads and writes block as usual.
TEST_F(PlatformFileTest, RegularOnlyRefusesLinksFifosAndDevices) {
  make("regular", "old");
  make("target", "keep");
  fs::create_symlink(at("target"), at("link"));
  fs::create_symlink(at("absent"), at("dangling"));
  fs::create_symlink("/dev/zero", at("zero"));
  fs::create_directories(at("folder"));
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  struct Case {
    std::string name;
    unsigned access;
    FileCreation creation;
    int error;  // 0: opens
  };
  const unsigned R = FILE_READ | FILE_REGULAR_ONLY, W = FILE_WRITE | FILE_REGULAR_ONLY;
  const Case cases[] = {
      {"regular", R, FileCreation::OpenExisting, 0},
      {"regular", W, FileCreation::OpenAlways, 0},
      {"fresh", W, FileCreation::OpenAlways, 0},
      {"link", R, FileCreation::OpenExisting, ELOOP},
      {"link", W, FileCreation::OpenAlways, ELOOP},
      {"dangling", W, FileCreation::OpenAlways, ELOOP},
      {"zero", R, FileCreation::OpenExisting, ELOOP},
      {"fifo", R, FileCreation::OpenExisting, ENXIO},
      {"fifo", W, FileCreation::OpenAlways, ENXIO},
      {"fifo", R | FILE_WRITE, FileCreation::OpenAlways, ENXIO},
      {"folder", R, FileCreation::OpenExisting, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " access " + std::to_string(c.access));
    SetLastError(0);
    FileHandle file = OpenFile(at(c.name).c_str(), c.access, c.creation);
    EXPECT_EQ(file != kInvalidFile, c.error == 0);
    if (file != kInvalidFile) {
      if (c.access & FILE_WRITE) {
        EXPECT_EQ(WriteFile(file, "new", 3), 3);
      }
      EXPECT_TRUE(CloseFile(file));
    } else {
      EXPECT_EQ(LastError(), c.error);
    }
  }
  EXPECT_EQ(std::ifstream(at("target")).rdbuf()->sgetc(), 'k') << "nothing was written through a link";
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("absent")))) << "nothing was created through a link";
  // Without the restriction the same device opens, as it always did.
  FileHandle device = OpenFile("/dev/zero", FILE_READ, FileCreation::OpenExisting);
  EXPECT_NE(device, kInvalidFile);
  CloseFile(device);
  EXPECT_EQ(OpenFile("/dev/zero", FILE_READ | FILE_REGULAR_ONLY, FileCreation::OpenExisting), kInvalidFile);
  EXPECT_EQ(LastError(), ENXIO);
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
