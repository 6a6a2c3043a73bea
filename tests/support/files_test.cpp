// Support files: mapped read and write contexts (growth, cutting at close, the open list, writes
// through read contexts), stdio wrappers and their mode flags, directory search, path splitting
// and lower-casing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/special_files.h"
#include "fixture.h"
#include "image/report_catcher.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder that is the current directory while the test runs.
class FilesTest : public SupportTest {
 protected:
  // SetUp runs the base set-up first, so the error state and allocator are reset before any file
  // work. It then makes a fresh folder the working directory, so every bare name used below, such
  // as "out" or "Sub/one.wav", lands inside it.
  void SetUp() override {
    SupportTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "sup_files_XXXXXX").string();
    // mkdtemp writes the random suffix into the pattern's own buffer, which is why the writable
    // data() of the string is passed. dir_ keeps the finished name so TearDown can remove it.
    dir_ = mkdtemp(pattern.data());
    // The previous working directory is saved so TearDown can step back out of the folder before
    // deleting it.
    saved_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Contexts left open by a failed assertion are closed before the folder is removed; otherwise
    // the next test would find them at the head of sup_OpenFiles.
    sup_CloseAllFiles();
    fs::current_path(saved_);
    fs::remove_all(dir_);
    SupportTest::TearDown();
  }
  // Binary mode keeps line ends as written, so the byte counts the tests check match the text. The
  // temporary stream closes at the end of the statement.
  static void Put(const std::string& name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }
  static std::string Get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    // An empty-braced istreambuf_iterator is the end iterator, so the whole file is read; a
    // missing file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
  fs::path saved_;
};

TEST_F(FilesTest, ReadContextsMapTheWholeFile) {
  Put("Data.bin", "pair-matching");
  sup_MappedFile given;
  // The context keeps the name as asked ("DATA.BIN"), not as stored ("Data.bin"). Because storage
  // is given by the caller, the same pointer comes back and sup_MAPPED_ALLOCATED stays clear.
  sup_MappedFile* c = sup_MapFileRead(&given, "DATA.BIN");  // found without regard to case
  ASSERT_EQ(c, &given);
  EXPECT_EQ(sup_State()->code, 0);
  // 13 is the length of "pair-matching".
  EXPECT_EQ(c->size(), 13u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c->view), 13), "pair-matching");
  EXPECT_FALSE(c->flags & sup_MAPPED_ALLOCATED);
  EXPECT_STREQ(c->name, "DATA.BIN");
  EXPECT_EQ(sup_OpenFiles(), c);

  // An empty file maps without a view; the newest context heads the list.
  Put("empty", "");
  // With a null first argument the context is allocated, so sup_MAPPED_ALLOCATED is set, unlike
  // the caller-storage case above.
  sup_MappedFile* e = sup_MapFileRead(nullptr, "empty");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->view, nullptr);
  EXPECT_EQ(e->size(), 0u);
  EXPECT_TRUE(e->flags & sup_MAPPED_ALLOCATED);
  EXPECT_EQ(sup_OpenFiles(), e);
  // New contexts are pushed at the head of a linked list, so closing e makes c the head again.
  EXPECT_EQ(e->next, c);
  sup_CloseMapped(e, 0);
  EXPECT_EQ(sup_OpenFiles(), c);
  sup_CloseFile(c, 0);
  EXPECT_EQ(sup_OpenFiles(), nullptr);
}

TEST_F(FilesTest, FailedOpensLeaveTheirCodeOrRaiseWithThePath) {
  ReportCatcher catcher;
  // A failed read map only leaves sup_ERR_OPEN and reports nothing. sup_OpenMapped and
  // sup_CreateMapped raise a report naming the path, as the two texts below show.
  EXPECT_EQ(sup_MapFileRead(nullptr, "missing"), nullptr);
  EXPECT_EQ(sup_State()->code, sup_ERR_OPEN);
  EXPECT_TRUE(catcher.reports.empty());
  EXPECT_EQ(sup_OpenMapped(nullptr, "missing"), nullptr);
  // "no/folder" does not exist in the fresh directory, so creation fails, and the report says
  // "create" rather than "open".
  EXPECT_EQ(sup_CreateMapped(nullptr, "no/folder/out", 16, 16, 0), nullptr);
  EXPECT_EQ(catcher.Texts(), (std::vector<std::string>{"Can't open file 'missing'", "Can't create file 'no/folder/out'"}));
  EXPECT_EQ(sup_OpenFiles(), nullptr);
}

// A FIFO or a link to /dev/zero under a file's name fails every opener at once with its usual
// error, and nothing is emptied or left open.
TEST_F(FilesTest, SpecialFilesFailEveryOpenerAtOnce) {
  testing_special::HangGuard guard;
  for (const auto& special : testing_special::kSpecialCases) {
    SCOPED_TRACE(special.label);
    // Each case puts its special entry under the same name, so every opener below meets the same
    // kind of file.
    testing_special::MakeSpecial("special", special.kind);
    ReportCatcher catcher;
    EXPECT_EQ(sup_MapFileRead(nullptr, "special"), nullptr);
    EXPECT_EQ(sup_State()->code, sup_ERR_OPEN);
    EXPECT_EQ(sup_OpenMapped(nullptr, "special"), nullptr);
    EXPECT_EQ(sup_CreateMapped(nullptr, "special", 16, 16, 0), nullptr);
    for (unsigned mode : {5u, 6u, 3u, 8u | 2u}) EXPECT_EQ(sup_FOpenRaw("special", mode), sup_FILE_FAILED) << mode;
    EXPECT_EQ(sup_FOpen("special", 5), sup_FILE_FAILED);
    // There are three texts: one each from sup_OpenMapped, sup_CreateMapped and sup_FOpen.
    // sup_MapFileRead and sup_FOpenRaw add none.
    EXPECT_EQ(catcher.Texts(), (std::vector<std::string>{"Can't open file 'special'", "Can't create file 'special'",
                                                         "Can't open file 'special'"}));
    EXPECT_EQ(sup_OpenFiles(), nullptr);
  }
}

TEST_F(FilesTest, WriteContextsGrowTheFileAndAreCutToTheBytesWritten) {
  // Created with 1 and 1, the context grows to exactly 4 when four bytes are written at offset 0,
  // so growth covers at least the end of the write.
  sup_MappedFile* c = sup_CreateMapped(nullptr, "out", 1, 1, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->flags & sup_MAPPED_WRITE);
  EXPECT_EQ(sup_WriteMapped(c, 0, "abcd", 4), 0);
  EXPECT_EQ(c->mappedSize, 4u);
  sup_CloseMapped(c, 0);
  EXPECT_EQ(Get("out"), "abcd");

  // Writes at the current position follow each other; growth goes by the step; a null pointer
  // reserves zeros; the file ends at the highest offset written.
  c = sup_CreateMapped(nullptr, "out2", 2, 100, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(sup_WriteMapped(c, -1, "1234", 4), 0);
  EXPECT_EQ(sup_WriteMapped(c, -1, "5678", 4), 0);
  EXPECT_EQ(c->mappedSize, 102u);
  // A null source of length 3 reserves zero bytes at offsets 8 to 10, taking the size to 11.
  EXPECT_EQ(sup_WriteMapped(c, -1, nullptr, 3), 0);
  // The explicit offset 2 overwrites "34" and moves the position to 4, the end of this write. The
  // size stays 11 because it is the highest offset written.
  EXPECT_EQ(sup_WriteMapped(c, 2, "xy", 2), 0);
  EXPECT_EQ(c->position(), 4u);
  EXPECT_EQ(c->size(), 11u);
  // A write far beyond the mapping extends the file before it is touched.
  EXPECT_EQ(sup_WriteMapped(c, 100000, "z", 1), 0);
  // The size is the offset plus the one byte written, even though only 102 bytes were mapped.
  EXPECT_EQ(c->size(), 100001u);
  sup_CloseMapped(c, 0);
  const std::string written = Get("out2");
  ASSERT_EQ(written.size(), 100001u);
  // The length argument keeps the embedded zeros in the expected string.
  EXPECT_EQ(written.substr(0, 11), std::string("12xy5678\0\0\0", 11));
  EXPECT_EQ(written.back(), 'z');

  // A size given at close wins.
  c = sup_CreateMapped(nullptr, "out3", 64, 64, 0);
  EXPECT_EQ(sup_WriteMapped(c, 0, "abcdef", 6), 0);
  // A size of 3 given at close cuts the file to "abc" although six bytes were written.
  sup_CloseMapped(c, 3);
  EXPECT_EQ(Get("out3"), "abc");
}

TEST_F(FilesTest, WritesWithoutAWritableMappingAreErrors) {
  Put("ro", "keep");
  // sup_OpenMapped gives no writable mapping, so the write fails with sup_ERR_WRITE and a report,
  // and the file still holds "keep".
  sup_MappedFile* c = sup_OpenMapped(nullptr, "ro");
  ASSERT_NE(c, nullptr);
  ReportCatcher catcher;
  EXPECT_EQ(sup_WriteMapped(c, 0, "lost", 4), sup_ERR_WRITE);
  EXPECT_EQ(catcher.Texts(), std::vector<std::string>{"Can't write to file 'ro'"});
  sup_CloseMapped(c, 0);
  EXPECT_EQ(Get("ro"), "keep");

  Put("none", "");
  // An empty file opens without a mapping. A write to it, or to a null context, returns
  // sup_ERR_NOT_CREATED.
  c = sup_OpenMapped(nullptr, "none");
  EXPECT_EQ(sup_WriteMapped(c, 0, "x", 1), sup_ERR_NOT_CREATED);
  EXPECT_EQ(sup_WriteMapped(nullptr, 0, "x", 1), sup_ERR_NOT_CREATED);
  sup_CloseMapped(c, 0);
  EXPECT_EQ(Get("none"), "");

  c = sup_CreateMapped(nullptr, "w", 4, 4, 0);
  // The write would end at 0xFFFFFFF0 plus 100, past 2^32, and is refused as sup_ERR_BAD_ARGUMENT.
  // Since nothing was written, closing with 0 leaves the file empty.
  EXPECT_EQ(sup_WriteMapped(c, 0xFFFFFFF0ll, "x", 100), sup_ERR_BAD_ARGUMENT);
  sup_CloseMapped(c, 0);
  EXPECT_EQ(Get("w"), "");
}

TEST_F(FilesTest, CloseAllClosesEveryContext) {
  Put("a", "1");
  // The read context is left open here; only sup_CloseAllFiles closes it.
  sup_OpenMapped(nullptr, "a");
  sup_MappedFile* w = sup_CreateMapped(nullptr, "b", 16, 16, 0);
  sup_WriteMapped(w, 0, "xy", 2);
  // Closing all also cuts write contexts to the bytes written, so "b" holds "xy" rather than the
  // 16 bytes it was created with.
  sup_CloseAllFiles();
  EXPECT_EQ(sup_OpenFiles(), nullptr);
  EXPECT_EQ(Get("b"), "xy");
  // A context that is not in the list, or unreadable, is ignored.
  sup_CloseMapped(nullptr, 0);
}

TEST_F(FilesTest, ModeFlagsBuildTheModeText) {
  const struct {
    unsigned flags;
    const char* text;
  } cases[] = {{5, "rb"}, {6, "wb"}, {3, "r+t"}, {1, "rt"}, {2, "wt"}, {7, "r+b"}, {0xC, "ab"}, {0x1C, "a+b"}, {0x84, "wb"}};
  for (const auto& c : cases) {
    char text[8];
    // The table shows bit 4 choosing "b" over "t", 1 alone giving "r", 2 alone "w", both "r+", 8
    // giving "a" and 0x10 adding "+". 0x84 still yields "wb" although bit 2 is clear.
    sup_FModeText(c.flags, text);
    EXPECT_STREQ(text, c.text) << c.flags;
  }
}

TEST_F(FilesTest, StdioWrappersOpenFilesAndTheStandardStreams) {
  // Pointer values 1 and 2 and null select stdout, stderr and stdin. With both standard bits set
  // in the mode, stdout wins.
  EXPECT_EQ(sup_FOpenRaw(reinterpret_cast<const char*>(1), 0), stdout);
  EXPECT_EQ(sup_FOpenRaw(nullptr, 0), stdin);
  EXPECT_EQ(sup_FOpenRaw(reinterpret_cast<const char*>(2), 0), stderr);
  EXPECT_EQ(sup_FOpenRaw("whatever", sup_FMODE_STDERR | sup_FMODE_STDOUT), stdout);
  // Closing a standard stream, or the failure value, returns 0.
  EXPECT_EQ(sup_FClose(stdout), 0);
  EXPECT_EQ(sup_FClose(sup_FILE_FAILED), 0);

  // Mode 6 builds "wb". Reopening as "MADE.TXT" with mode 5 ("rb") shows that name lookup ignores
  // case.
  std::FILE* f = sup_FOpen("Made.txt", 6);
  ASSERT_NE(f, sup_FILE_FAILED);
  std::fputs("line", f);
  EXPECT_EQ(sup_FClose(f), 0);
  f = sup_FOpen("MADE.TXT", 5);
  ASSERT_NE(f, sup_FILE_FAILED);
  char text[8] = {};
  // Asking for 7 bytes returns the 4 written; the zeroed buffer keeps the text terminated.
  EXPECT_EQ(std::fread(text, 1, 7, f), 4u);
  EXPECT_STREQ(text, "line");
  sup_FClose(f);

  ReportCatcher catcher;
  // Like sup_MapFileRead, the raw opener fails without a report; sup_FOpen adds one.
  EXPECT_EQ(sup_FOpenRaw("missing", 5), sup_FILE_FAILED);
  EXPECT_TRUE(catcher.reports.empty());
  EXPECT_EQ(sup_FOpen("missing", 5), sup_FILE_FAILED);
  EXPECT_EQ(catcher.Texts(), std::vector<std::string>{"Can't open file 'missing'"});
}

TEST_F(FilesTest, DirectorySearchFindsEntries) {
  fs::create_directory("Sub");
  Put("Sub/one.wav", "12345");
  // The folder is found as "sub" although it was made as "Sub".
  sup_FindData* found = sup_FindFirst("sub");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->started[0], 1);
  EXPECT_EQ(found->started[1], 1);
  const std::string name = found->name;
  // Entry order is not fixed, so the first entry may be either dot entry or the file, and its size
  // is checked only for the file.
  EXPECT_TRUE(name == "." || name == ".." || name == "one.wav") << name;
  if (name == "one.wav") {
    EXPECT_EQ(found->size, 5u);
  }
  sup_FindClose(found);
  // A missing folder yields null, and sup_FindClose accepts null.
  EXPECT_EQ(sup_FindFirst("nowhere"), nullptr);
  sup_FindClose(nullptr);
}

TEST(SupportPaths, SplitPathGivesDirectoryNameAndExtension) {
  const struct {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"DATA\\snd\\click.wav", "DATA\\snd\\", "click", ".wav"},
      {"click", "", "click", ""},
      {"a\\b.c\\d", "a\\b.c\\", "d", ""},
      {"C:pic.bmp", "C:", "pic", ".bmp"},
      {"dir/.", "dir/", "", "."},
      {"a/b..", "a/", "b.", "."},
      {"a.b/c", "a.b/", "c", ""},
      {"../up", "../", "up", ""},
      {"x.tar.gz", "", "x.tar", ".gz"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    char dir[sup_PATH_SIZE], name[sup_PATH_SIZE], ext[sup_PATH_SIZE];
    // Both separators and a drive colon end the directory part. The extension starts at the last
    // dot after it, so "a\\b.c\\d" has no extension, "x.tar.gz" gives ".gz", and "dir/." gives an
    // empty name with "." as the extension.
    sup_SplitPath(c.path, dir, name, ext);
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
    // Null directory and extension pointers are skipped while the name is still filled.
    sup_SplitPath(c.path, nullptr, name, nullptr);
    EXPECT_STREQ(name, c.name);
  }
  // Outputs longer than the buffers are cut, never overrun (exact-size buffers on the heap).
  const std::string longPath = std::string(300, 'd') + "/" + std::string(300, 'n') + "." + std::string(300, 'e');
  std::vector<char> dir(sup_PATH_SIZE), name(sup_PATH_SIZE), ext(sup_PATH_SIZE);
  sup_SplitPath(longPath.c_str(), dir.data(), name.data(), ext.data());
  // Each part keeps 259 characters plus its terminator; the dot counts toward the extension,
  // leaving 258 'e'.
  EXPECT_EQ(std::string(dir.data()), std::string(259, 'd'));
  EXPECT_EQ(std::string(name.data()), std::string(259, 'n'));
  EXPECT_EQ(std::string(ext.data()), "." + std::string(258, 'e'));
}

TEST(SupportPaths, SmallPathHelpers) {
  char out[sup_PATH_SIZE];
  // A bare drive and empty text get no slash. A missing separator is added as a backslash, and an
  // existing '/' is kept.
  EXPECT_STREQ(sup_DirWithSlash(out, "C:"), "C:");
  EXPECT_STREQ(sup_DirWithSlash(out, "DATA"), "DATA\\");
  EXPECT_STREQ(sup_DirWithSlash(out, "DATA/"), "DATA/");
  EXPECT_STREQ(sup_DirWithSlash(out, ""), "");
  const std::string longDir(400, 'x');
  std::vector<char> exact(sup_PATH_SIZE);
  // The 400 characters are cut to 259 inside the exact-size buffer.
  EXPECT_EQ(std::strlen(sup_DirWithSlash(exact.data(), longDir.c_str())), 259u);

  // The name part starts after the last '\\', '/' or ':', and the whole text is returned when none
  // appears.
  EXPECT_STREQ(sup_FileNamePart("DATA\\img/a.bmp"), "a.bmp");
  EXPECT_STREQ(sup_FileNamePart("C:a"), "a");
  EXPECT_STREQ(sup_FileNamePart("plain"), "plain");
  EXPECT_EQ(sup_FileNamePart(nullptr), nullptr);
  const char* text = "a.b.c";
  // The result points at the last match, offset 3 in "a.b.c", or is null when there is none.
  EXPECT_EQ(sup_LastOf(text, "."), text + 3);
  EXPECT_EQ(sup_LastOf(text, "/"), nullptr);
}

TEST(SupportPaths, LowerCasingFollowsCodePage866) {
  std::string all;
  // Byte 0 is left out because it would end the string before sup_StrLower reached the rest.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  sup_StrLower(all.data());
  for (int c = 1; c < 256; ++c) {
    int expected = c;
    if (c >= 'A' && c <= 'Z') expected = c + 32;
    // Only three ranges change: 'A' to 'Z' go up by 32, 0x80 to 0x8F by 0x20, and 0x90 to 0x9F by
    // 0x50.
    if (c >= 0x80 && c <= 0x8F) expected = c + 0x20;
    if (c >= 0x90 && c <= 0x9F) expected = c + 0x50;
    EXPECT_EQ(static_cast<unsigned char>(all[c - 1]), expected) << c;
  }
}

}  // namespace
