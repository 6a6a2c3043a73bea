// Files: the open-mode table on real files, text-mode reading and writing, seeking, the path
// helpers and the folder search of open_file with its numbered fallbacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/error.h"
#include "platform/file.h"
#include "tavol/file.h"
#include "test_support.h"

namespace {

using tavol::File;
using tavol::io::OpenMode;
using tavol_test::LogFixture;
using tavol_test::read_file;
using tavol_test::split_lines;
using tavol_test::write_file;

// LogFixture gives dir_ and log_text(), the text logged during the test.
class FileTest : public LogFixture {};

// What a mode does to a file, from the open-mode table: whether it opens, and the file's bytes
// after "ab" is written at the position it opens with (when it can write).
struct ModeOutcome {
  bool opens;
  std::optional<std::string> contents;  // none: the file does not exist
};

// Predicts a mode's outcome on a file holding "0123456789". at_end and untranslated are removed
// first, since neither changes whether the file opens. Only the listed combinations open; any
// other leaves an existing file untouched and a missing one absent.
ModeOutcome model(std::uint32_t mode, bool existed) {
  const std::string old = "0123456789";
  std::uint32_t core = mode & ~(OpenMode::at_end | OpenMode::untranslated);
  bool creates, truncates;
  switch (core) {
    case 8: creates = false, truncates = false; break;
    case 16:
    case 17: creates = true, truncates = false; break;
    case 24: creates = false, truncates = false; break;
    case 48:
    case 56: creates = true, truncates = true; break;
    default: return {false, existed ? std::optional<std::string>(old) : std::nullopt};
  }
  // A missing file with a mode that does not create fails to open and stays missing.
  if (!existed && !creates) return {false, std::nullopt};
  std::string contents = existed ? old : "";
  if (truncates) contents.clear();
  // Writing "ab" replaces the first two bytes, or adds them after the last with at_end or append.
  // An existing file ends as "ab23456789" or "0123456789ab", and a truncated or new one as "ab".
  if (mode & OpenMode::out) {
    std::size_t position = (mode & (OpenMode::at_end | OpenMode::append)) ? contents.size() : 0;
    contents.replace(position, std::min<std::size_t>(2, contents.size() - position), "ab");
  }
  return {true, contents};
}

TEST_F(FileTest, EveryOpenModeOnRealFiles) {
  // The list includes values the table refuses, so refusal is tested too; each mode runs on an
  // existing and on a missing file.
  const std::uint32_t modes[] = {0,  1,  2,  4,  8,  9,  10, 12, 14, 16, 17, 18, 19, 20, 21, 24,
                                 25, 26, 28, 32, 33, 40, 48, 49, 50, 52, 56, 57, 58, 60, 63};
  for (std::uint32_t mode : modes) {
    for (bool existed : {true, false}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + (existed ? " on an existing file" : " on a missing file"));
      // A name per mode and case keeps one case's file from being seen by another.
      std::string path = dir_ / ("mode" + std::to_string(mode) + (existed ? "e" : "m"));
      if (existed) write_file(path, "0123456789");
      ModeOutcome expected = model(mode, existed);
      {
        File file;
        ASSERT_EQ(file.open(path.c_str(), mode), expected.opens);
        // mode() reports the mode exactly as given, or 0 when the open failed.
        EXPECT_EQ(file.mode(), expected.opens ? mode : 0u);
        if (expected.opens && (mode & OpenMode::out)) {
          EXPECT_EQ(file.write("ab", 2), 2);
        }
        // Only modes that read without writing check the first bytes; at_end opens at the end, so
        // that read finds nothing.
        if (expected.opens && (mode & OpenMode::in) && !(mode & OpenMode::out)) {
          char first[3] = {};
          std::int64_t got = file.read(first, 3);
          std::string wanted = (mode & OpenMode::at_end) ? "" : "012";
          EXPECT_EQ(std::string(first, static_cast<std::size_t>(got)), wanted);
        }
      }
      // The File closed at the end of the block above, so its bytes are on disk.
      if (expected.contents) {
        EXPECT_EQ(read_file(path), *expected.contents);
      } else {
        EXPECT_FALSE(tavol_test::exists(path));
      }
    }
  }
}

// A failed input open is logged as a warning and a failed output open as an error. append alone is
// refused without a log line, since only two lines are expected.
TEST_F(FileTest, FailedOpensAreLoggedOnceAsWarningForInputAndErrorForOutput) {
  std::string missing = dir_ / "missing.txt";
  std::string noFolder = dir_ / "no/such/folder.txt";
  File input, output, badMode;
  EXPECT_FALSE(input.open(missing.c_str(), OpenMode::in));
  // The error_info of a failed open keeps the system code.
  EXPECT_EQ(input.error_info()->code(), ENOENT);
  EXPECT_FALSE(output.open(noFolder.c_str(), OpenMode::out));
  EXPECT_FALSE(badMode.open(missing.c_str(), OpenMode::append));
  const std::string noEntry = plat::ErrorText(ENOENT);
  EXPECT_EQ(log_text(), "[tavol.io] warning: '" + missing + "' open failed: " + noEntry + "\r\n" +
                            "[tavol.io] error: '" + noFolder + "' open failed: " + noEntry + "\r\n");
}

// While a writer has the file, a second writer is refused with EBUSY but a reader may open it.
// Once the writer closes, the second writer succeeds.
TEST_F(FileTest, AWriterExcludesOtherWriters) {
  std::string path = dir_ / "shared.txt";
  File writer, second, reader;
  ASSERT_TRUE(writer.open(path.c_str(), OpenMode::out));
  EXPECT_FALSE(second.open(path.c_str(), OpenMode::out | OpenMode::truncate));
  EXPECT_EQ(second.error_info()->code(), EBUSY);
  EXPECT_TRUE(reader.open(path.c_str(), OpenMode::in));
  writer.close();
  EXPECT_TRUE(second.open(path.c_str(), OpenMode::out));
}

// Reads chunk-sized pieces until read gives 0 or less; the guard caps the loop at 1000 reads.
std::string read_all(File& file, std::size_t chunk) {
  std::string text;
  std::vector<char> buffer(chunk);
  for (int guard = 0; guard < 1000; ++guard) {
    std::int64_t got = file.read(buffer.data(), chunk);
    if (got <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return text;
}

TEST_F(FileTest, TextModeReading) {
  struct Case {
    std::string bytes;
    std::size_t chunk;
    std::string text;
  };
  // Text mode drops a CR only right before an LF and stops at Ctrl-Z, so "x\r\r\ny" keeps its
  // first CR. Small chunks put a CR at a chunk's end, where the next byte decides. Untranslated
  // reads must give every byte back.
  const Case cases[] = {
      {"a\r\nb", 64, "a\nb"},
      {"a\rb", 64, "a\rb"},
      {"a\x1a"
       "b",
       64, "a"},
      {"a\r\nb", 2, "a\nb"},  // the chunk ends on the CR: the next byte decides
      {"a\r", 2, "a\r"},
      {"\r\n\r\n", 1, "\n\n"},  // a read whose only byte is a dropped CR reads on
      {"x\r\r\ny", 3, "x\r\ny"},
      {"line\r\n\x1a\r\nafter", 4, "line\n"},
      {std::string(5000, 'q') + "\r\n", 4096, std::string(5000, 'q') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + " in chunks of " + std::to_string(c.chunk));
    std::string path = dir_ / "text.txt";
    write_file(path, c.bytes);
    File text, raw;
    ASSERT_TRUE(text.open(path.c_str(), OpenMode::in));
    EXPECT_EQ(read_all(text, c.chunk), c.text);
    ASSERT_TRUE(raw.open(path.c_str(), OpenMode::in | OpenMode::untranslated));
    EXPECT_EQ(read_all(raw, c.chunk), c.bytes);
  }
}

// Reading stops before the Ctrl-Z and leaves the position at 2. The next read gives 0 rather than
// the bytes after it.
TEST_F(FileTest, ReadingStopsAtCtrlZAndStaysThere) {
  std::string path = dir_ / "ctrlz.txt";
  write_file(path, "ab\x1a" "cd");
  File file;
  ASSERT_TRUE(file.open(path.c_str(), OpenMode::in));
  char buffer[8];
  EXPECT_EQ(file.read(buffer, 8), 2);
  EXPECT_EQ(file.seek(0, tavol::SeekFrom::current), 2);
  EXPECT_EQ(file.read(buffer, 8), 0);
}

TEST_F(FileTest, TextModeWriting) {
  struct Case {
    std::uint32_t mode;
    std::string text;
    std::string bytes;
  };
  std::string many(3000, '\n');
  // Each LF gets a CR before it, even one already after a CR, so "x\r\n" becomes "x\r\r\n".
  // write_text returns the characters taken and text_length the bytes written: for "a\n" these are
  // 2 and 3.
  const Case cases[] = {
      {OpenMode::out | OpenMode::truncate, "a\n", "a\r\n"},
      {OpenMode::out | OpenMode::truncate, "\n\nx\r\n", "\r\n\r\nx\r\r\n"},
      {OpenMode::out | OpenMode::truncate, many, std::string(3000, ' ')},
      {OpenMode::out | OpenMode::truncate | OpenMode::untranslated, "a\n", "a\n"},
  };
  for (const Case& c : cases) {
    std::string path = dir_ / "written.txt";
    std::string expected = c.bytes;
    // The 3000-newline case expects 3000 CR LF pairs, 6000 bytes, built here.
    if (c.text == many) {
      expected.clear();
      for (int i = 0; i < 3000; ++i) expected += "\r\n";
    }
    {
      File file;
      ASSERT_TRUE(file.open(path.c_str(), c.mode));
      EXPECT_EQ(file.write_text(c.text.data(), c.text.size()), static_cast<std::int64_t>(c.text.size()));
      EXPECT_EQ(file.text_length(c.text.data(), c.text.data() + c.text.size()),
                static_cast<std::int64_t>(expected.size()));
    }
    EXPECT_EQ(read_file(path), expected);
  }
}

TEST_F(FileTest, SeekSizeAndAppend) {
  std::string path = dir_ / "seek.bin";
  write_file(path, "0123456789");
  File file;
  ASSERT_TRUE(file.open(path.c_str(), OpenMode::in | OpenMode::out | OpenMode::untranslated));
  EXPECT_EQ(file.size(), 10);
  struct Case {
    std::int64_t offset;
    int whence;
    std::int64_t result;
  };
  // The cases run in order on one file, each from where the last left it. 3, then a refused -1
  // that leaves 3, then +2 to 5, -5 to 0, and 2 before the end at 8. A seek before the start, or
  // with the raw whence values 3 and 0, gives -1; one past the end is allowed, so 4 after it gives
  // 14.
  const Case cases[] = {
      {3, tavol::SeekFrom::begin, 3},  {-1, tavol::SeekFrom::begin, -1}, {2, tavol::SeekFrom::current, 5},
      {-5, tavol::SeekFrom::current, 0}, {-2, tavol::SeekFrom::end, 8},  {-11, tavol::SeekFrom::end, -1},
      {-10, tavol::SeekFrom::end, 0},  {4, tavol::SeekFrom::end, 14},    {0, 3, -1},
      {0, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file.seek(c.offset, c.whence), c.result) << c.offset << " from " << c.whence;
  }
  file.close();

  File appender;
  // In append mode a write goes to the end even after seeking to 0, so "xy" follows the 10 bytes
  // and the size is 12.
  ASSERT_TRUE(appender.open(path.c_str(), OpenMode::out | OpenMode::append));
  appender.seek(0, tavol::SeekFrom::begin);
  appender.write("xy", 2);
  EXPECT_EQ(appender.size(), 12);
  EXPECT_TRUE(appender.flush());
  appender.close();
  EXPECT_EQ(read_file(path), "0123456789xy");
}

TEST_F(FileTest, CloseAndAdopt) {
  std::string path = dir_ / "adopted.txt";
  File file;
  // Closing or flushing a File that is not open returns false.
  EXPECT_FALSE(file.close()) << "closing a closed file";
  EXPECT_FALSE(file.flush());
  plat::FileHandle handle = plat::OpenFile(path.c_str(), plat::FILE_WRITE, plat::FileCreation::OpenAlways);
  ASSERT_NE(handle, plat::kInvalidFile);
  // An invalid handle is refused. Once a valid one is adopted, both adopt and open refuse because
  // the file is open.
  EXPECT_FALSE(file.adopt(plat::kInvalidFile, OpenMode::out));
  ASSERT_TRUE(file.adopt(handle, OpenMode::out | OpenMode::untranslated));
  EXPECT_FALSE(file.adopt(handle, OpenMode::out)) << "already open";
  EXPECT_FALSE(file.open(path.c_str(), OpenMode::out)) << "already open";
  // The mode is untranslated, so "x\n" is written as two bytes.
  file.write("x\n", 2);
  EXPECT_TRUE(file.close());
  // The handle was not the file's to close.
  EXPECT_EQ(plat::WriteFile(handle, "y", 1), 1);
  EXPECT_TRUE(plat::CloseFile(handle));
  EXPECT_EQ(read_file(path), "x\ny");
}

TEST(PathTest, SplitPath) {
  struct Case {
    const char* path;
    std::optional<std::string> folder;
    std::string name;
    std::optional<std::string> extension;
  };
  // The folder is absent without a separator and empty for a leading one, and either slash
  // separates. The extension starts at the name's last dot, and a dot in the folder never gives
  // one.
  const Case cases[] = {
      {"game.log", std::nullopt, "game", ".log"},
      {"game.log.ini", std::nullopt, "game.log", ".ini"},
      {"DATA/img/a.bmp", "DATA/img", "a", ".bmp"},
      {"DATA\\img\\a", "DATA\\img", "a", std::nullopt},
      {"/a.bmp", "", "a", ".bmp"},
      {"dir.d/noext", "dir.d", "noext", std::nullopt},
      {"", std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    tavol::PathParts parts = tavol::split_path(c.path);
    EXPECT_EQ(parts.folder ? std::optional<std::string>(*parts.folder) : std::nullopt, c.folder) << c.path;
    EXPECT_EQ(std::string(parts.name), c.name) << c.path;
    EXPECT_EQ(parts.extension ? std::optional<std::string>(*parts.extension) : std::nullopt, c.extension) << c.path;
  }
}

TEST(PathTest, PathBufRefusesWhatDoesNotFit) {
  tavol::PathBuf path;
  // The buffer holds at most 260 characters: 250 plus "/123456789" fills it, and one more is
  // refused.
  EXPECT_TRUE(path.assign(std::string(250, 'a')));
  EXPECT_TRUE(path.append("/123456789"));
  EXPECT_EQ(path.size(), 260u);
  EXPECT_FALSE(path.append("x"));
  EXPECT_TRUE(path.overflowed());
  EXPECT_EQ(path.size(), 260u) << "a refused change leaves the text as it was";
  // The last separator is the slash at 250.
  EXPECT_EQ(path.find_last_of("\\/"), 250u);
  path.erase(250);
  EXPECT_EQ(path.view(), std::string(250, 'a'));
  // From 250 characters, 11 more would make 261 and are refused, while 10 fit.
  EXPECT_FALSE(path.append(11, 'z'));
  EXPECT_TRUE(path.append(10, 'z'));
  // A refused assign leaves the buffer empty, unlike a refused append, and sets overflowed; clear
  // resets the flag.
  EXPECT_FALSE(path.assign(std::string(261, 'b')));
  EXPECT_TRUE(path.empty());
  EXPECT_TRUE(path.overflowed());
  path.clear();
  EXPECT_FALSE(path.overflowed());
}

TEST_F(FileTest, ExecutableAndTemporaryPaths) {
  tavol::PathBuf path;
  // These expectations rely on the executable at dir_/bin/game and the temporary folder dir_/tmp/;
  // each call returns the length it wrote.
  EXPECT_EQ(tavol::module_file_name(path), (dir_ / "bin/game").size());
  EXPECT_EQ(path.view(), dir_ / "bin/game");
  EXPECT_EQ(tavol::temp_path(path), (dir_ / "tmp/").size());
  EXPECT_EQ(path.view(), dir_ / "tmp/");
  // An executable path of 301 characters does not fit the 260-character buffer, so the length is 0
  // and the buffer is empty.
  plat::headless::SetExecutablePath("/" + std::string(300, 'x'));
  EXPECT_EQ(tavol::module_file_name(path), 0u);
  EXPECT_TRUE(path.empty());
}

TEST_F(FileTest, FileExists) {
  // Lookups ignore case, take a backslash as a separator and count folders as existing.
  write_file(dir_ / "Data/Big-Digits.FDA", "x");
  EXPECT_TRUE(tavol::file_exists((dir_ / "Data/Big-Digits.FDA").c_str()));
  EXPECT_TRUE(tavol::file_exists((dir_ / "data/big-digits.fda").c_str()));
  EXPECT_TRUE(tavol::file_exists((dir_ / "DATA\\big-digits.fda").c_str()));
  EXPECT_TRUE(tavol::file_exists((dir_ / "data").c_str())) << "folders count";
  EXPECT_FALSE(tavol::file_exists((dir_ / "data/missing").c_str()));
}

// ---- open_file ----

TEST_F(FileTest, OpenFileSearchesFolders) {
  // The test files sit in the executable's folder, in the temporary folder and in a folder of
  // their own.
  write_file(dir_ / "bin/settings.ini", "bin");
  write_file(dir_ / "tmp/onlytemp.ini", "tmp");
  write_file(dir_ / "sub/own.ini", "own");
  struct Case {
    std::string name;
    std::uint32_t mode;
    bool opens;
    std::string where;  // the path opened, or the last one tried
  };
  // A bare name is looked for in the executable's folder, input looks nowhere else, and a name
  // with a folder is used as given. opened receives the path that opened, or the last one tried
  // when nothing opens.
  const Case cases[] = {
      {"settings.ini", OpenMode::in, true, dir_ / "bin/settings.ini"},
      {"onlytemp.ini", OpenMode::in, false, dir_ / "bin/onlytemp.ini"},  // input looks in the executable's folder only
      {dir_ / "sub/own.ini", OpenMode::in, true, dir_ / "sub/own.ini"},
      {dir_ / "sub/settings.ini", OpenMode::in, false, dir_ / "sub/settings.ini"},  // input stops at the name's own folder
      {"fresh.out", OpenMode::out | OpenMode::truncate, true, dir_ / "bin/fresh.out"},
      {dir_ / "sub/fresh.out", OpenMode::out, true, dir_ / "sub/fresh.out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File file;
    std::string opened;
    EXPECT_EQ(tavol::open_file(file, c.name.c_str(), c.mode, &opened), c.opens);
    EXPECT_EQ(opened, c.where);
    // An already open File is refused, with no opened path asked for.
    EXPECT_FALSE(tavol::open_file(file, c.name.c_str(), c.mode)) << "an open file is not opened again";
  }
}

TEST_F(FileTest, OpenFileNumbersOutputNamesInBase36) {
  // out.txt and out_1.txt to out_z.txt exist as folders, so none can be opened as a file. After
  // out_z comes out_10, which is 36 written in base 36.
  std::filesystem::create_directories(dir_ / "bin/out.txt");
  // The 35 digits from 1 to z, without 0.
  const char* digits = "123456789abcdefghijklmnopqrstuvwxyz";
  for (const char* d = digits; *d; ++d) std::filesystem::create_directories(dir_ / ("bin/out_" + std::string(1, *d) + ".txt"));
  File file;
  std::string opened;
  ASSERT_TRUE(tavol::open_file(file, "out.txt", OpenMode::out | OpenMode::truncate, &opened));
  EXPECT_EQ(opened, dir_ / "bin/out_10.txt");
  std::string log = log_text();
  std::size_t retries = 0;
  // 35 retry lines are expected in the log.
  for (const std::string& line : split_lines(log)) retries += line == "can't create unique file, trying again";
  EXPECT_EQ(retries, 35u);
}

TEST_F(FileTest, OpenFileOnlyCreatesNewFilesInTheTemporaryFolder) {
  // With the executable's folder missing, output goes to the temporary folder. There an existing
  // out.txt and out_1.txt, a symlink to another file, are both passed over even with truncate. So
  // out_2.txt is created and neither earlier file changes.
  plat::headless::SetExecutablePath(dir_ / "nowhere/game");
  write_file(dir_ / "tmp/out.txt", "theirs");
  write_file(dir_ / "target", "keep");
  std::filesystem::create_symlink(dir_ / "target", dir_ / "tmp/out_1.txt");
  File file;
  std::string opened;
  ASSERT_TRUE(tavol::open_file(file, "out.txt", OpenMode::out | OpenMode::truncate, &opened));
  EXPECT_EQ(opened, dir_ / "tmp/out_2.txt");
  file.write("mine", 4);
  file.close();
  EXPECT_EQ(read_file(dir_ / "tmp/out.txt"), "theirs");
  EXPECT_EQ(read_file(dir_ / "target"), "keep");
  EXPECT_EQ(read_file(dir_ / "tmp/out_2.txt"), "mine");
}

// With the executable's and the temporary folder unusable, output ends in the current folder,
// where it too only creates new files: another program's file of the name keeps its bytes, and
// the next numbered name is taken (the log opens this way, emptying what it creates).
TEST_F(FileTest, OpenFileEndsInTheCurrentFolderWithoutEmptyingAnything) {
  plat::headless::SetExecutablePath(dir_ / "nowhere/game");
  // TMPDIR also points at a missing folder, which leaves the current folder as the last choice.
  setenv("TMPDIR", (dir_ / "nowhere/tmp").c_str(), 1);
  write_file(dir_ / "taken.txt", "theirs");
  std::string saved = std::filesystem::current_path();
  // The current folder is changed to dir_ for the cases and restored below.
  std::filesystem::current_path(dir_.path());
  struct Case {
    const char* name;
    std::uint32_t mode;
    const char* opened;
  };
  // The cases share the folder in order. The append case finds taken_1.txt made by the case before
  // it, so it opens taken_2.txt; opened paths start with "./".
  const Case cases[] = {
      {"here.txt", OpenMode::out, "./here.txt"},
      {"taken.txt", OpenMode::out | OpenMode::truncate, "./taken_1.txt"},
      {"taken.txt", OpenMode::out | OpenMode::append, "./taken_2.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File file;
    std::string opened;
    ASSERT_TRUE(tavol::open_file(file, c.name, c.mode, &opened));
    EXPECT_EQ(opened, c.opened);
    file.write("mine", 4);
  }
  std::filesystem::current_path(saved);
  EXPECT_EQ(read_file(dir_ / "taken.txt"), "theirs");
  EXPECT_EQ(read_file(dir_ / "taken_1.txt"), "mine");
  EXPECT_TRUE(tavol_test::exists(dir_ / "here.txt"));
}

TEST_F(FileTest, LongPathsAreOpenedWhole) {
  // After dir_ the name runs to 506 characters, far beyond 260.
  std::string deep = dir_ / (std::string(200, 'a') + "/" + std::string(200, 'b'));
  std::filesystem::create_directories(deep);
  std::string name = deep + "/" + std::string(100, 'c') + ".txt";
  File file;
  std::string opened;
  ASSERT_TRUE(tavol::open_file(file, name.c_str(), OpenMode::out, &opened));
  EXPECT_EQ(opened, name);
  file.close();
  EXPECT_TRUE(tavol_test::exists(name));
  // A name one character longer is another file, never the cut-down one.
  File other;
  std::string longer = name + "x";
  ASSERT_TRUE(tavol::open_file(other, longer.c_str(), OpenMode::out, &opened));
  EXPECT_EQ(opened, longer);
}

}  // namespace
