// Zip archives that stand in for folders: entries of every size and form made by the zip tool
// and by Python's zipfile, the order in which a path is looked up, names without regard to case,
// forward-only positioning, entries that must be refused, and archives that are not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "archive_support.h"
#include "common/small_address_space.h"
#include "common/special_files.h"
#include "platform/error.h"
#include "tavol/exception.h"
#include "tavol/zip_file.h"

namespace {

using tavol::ZipFile;
using tavol::io::ArcFormat;
using tavol::io::BasicFileBuf;
using tavol::io::FileBuf;
using tavol::io::IArcStream;
using tavol::io::OpenMode;
using tavol::io::StreamFlags;
using tavol::io::StreamState;
using tavol::io::ZipFileBuf;
using tavol_test::ArchiveFixture;
using tavol_test::capture_in;
using tavol_test::compressible_bytes;
using tavol_test::le32;
using tavol_test::random_bytes;
using tavol_test::read_file;
using tavol_test::read_rest;
using tavol_test::slurp_buffer;
using tavol_test::write_file;

constexpr std::uint32_t kRawIn = OpenMode::in | OpenMode::untranslated;
constexpr std::uint32_t kThrow = StreamState::bad | StreamState::fail;

// What a raw stream (as the image decoders open it, raising on failure) reads from a path, which
// must hold exactly size bytes.
std::string load_raw(const char* path, std::size_t size) {
  IArcStream in;
  in.set_flags(in.flags() | StreamFlags::raw);
  in.open(path, OpenMode::in, kThrow);
  std::string bytes = tavol_test::read_n(in, size);
  EXPECT_TRUE(tavol_test::at_end(in)) << path;
  if (auto* entry = dynamic_cast<ZipFileBuf*>(in.buffer())) {
    EXPECT_FALSE(entry->zip_file().failed()) << path << ": " << tavol::describe(*entry->zip_file().error_info());
  }
  return bytes;
}

std::string load_raw(const char* path, const std::string& expected) { return load_raw(path, expected.size()); }

std::string what_of_open(const char* path, bool raw) {
  IArcStream in;
  if (raw) in.set_flags(in.flags() | StreamFlags::raw);
  try {
    in.open(path, OpenMode::in, kThrow);
    read_rest(in);
  } catch (const tavol::Exception& failure) {
    return failure.what();
  }
  return "";
}

// The general-purpose flag word of the first local header of an archive.
unsigned first_local_flags(const std::string& archive) {
  std::string bytes = read_file(archive);
  return bytes.size() < 8 ? 0 : static_cast<unsigned char>(bytes[6]) | static_cast<unsigned char>(bytes[7]) << 8;
}

// ---- entries ----

class ZipEntryTest : public ArchiveFixture {};

const std::size_t kEntrySizes[] = {0, 1, 4095, 4096, 4097, 3 * 1024 * 1024 + 17};

TEST_F(ZipEntryTest, StoredEntriesOfEverySizeReadWhole) {
  std::vector<std::string> contents;
  std::string names;
  for (std::size_t size : kEntrySizes) {
    contents.push_back(random_bytes(size, static_cast<unsigned>(size)));
    put("src/e" + std::to_string(size), contents.back());
    names += " e" + std::to_string(size);
  }
  run("zip -q -0 ../DATA.zip" + names, "src");
  // Python's reading of the archive is the reference for the method.
  EXPECT_EQ(capture_in(work(), "python3 -c \"import zipfile; print(set(i.compress_type for i in "
                               "zipfile.ZipFile('DATA.zip').infolist()))\""),
            "{0}\n");
  for (std::size_t i = 0; i < contents.size(); ++i) {
    std::string path = "DATA/e" + std::to_string(kEntrySizes[i]);
    EXPECT_EQ(load_raw(path.c_str(), contents[i]), contents[i]) << path;
  }
}

TEST_F(ZipEntryTest, DeflatedEntriesOfEverySizeReadWhole) {
  std::vector<std::string> contents;
  for (std::size_t size : kEntrySizes) {
    contents.push_back(compressible_bytes(size, static_cast<unsigned>(size)));
    put("src/e" + std::to_string(size), contents.back());
  }
  // zip stores what does not shrink; Python deflates every entry, the empty one too.
  python(
      "import zipfile, os\n"
      "with zipfile.ZipFile('DATA.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for n in sorted(os.listdir('src')): z.write('src/' + n, n)\n"
      "assert set(i.compress_type for i in zipfile.ZipFile('DATA.zip').infolist()) == {8}\n");
  for (std::size_t i = 0; i < contents.size(); ++i) {
    std::string path = "DATA/e" + std::to_string(kEntrySizes[i]);
    EXPECT_EQ(load_raw(path.c_str(), contents[i]), contents[i]) << path;
  }
  // The zip tool's own deflate, in nested folders.
  put("tree/img/sub/deep.bin", contents[4]);
  run("zip -q -9 -r ../TREE.zip img", "tree");
  std::filesystem::remove_all(work() + "/tree");
  EXPECT_EQ(load_raw("TREE/img/sub/deep.bin", contents[4]), contents[4]);
}

TEST_F(ZipEntryTest, Zip64AndDataDescriptorsRead) {
  std::string big = compressible_bytes(100000, 7);
  put("big.txt", big);
  run("zip -q -fz Z64.zip big.txt");
  EXPECT_NE(read_file(work() + "/Z64.zip").find("PK\x06\x06"), std::string::npos) << "no zip64 record";
  EXPECT_EQ(load_raw("Z64/big.txt", big), big);

  // Streamed through a pipe: sizes and CRC follow the data.
  run("cat big.txt | zip -q - - | cat > PIPE.zip");
  EXPECT_TRUE(first_local_flags(work() + "/PIPE.zip") & 8);
  EXPECT_EQ(load_raw("PIPE/-", big), big);
  run("cat big.txt | zip -q FILE.zip -");
  EXPECT_EQ(load_raw("FILE/-", big), big);

  python(
      "import zipfile, io\n"
      "class Pipe(io.RawIOBase):\n"
      "    def __init__(self, f): self.f = f\n"
      "    def writable(self): return True\n"
      "    def write(self, b): return self.f.write(b)\n"
      "with open('PY.zip', 'wb') as f, zipfile.ZipFile(Pipe(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    with z.open('big.txt', 'w') as e: e.write(open('big.txt', 'rb').read())\n");
  EXPECT_TRUE(first_local_flags(work() + "/PY.zip") & 8);
  EXPECT_EQ(load_raw("PY/big.txt", big), big);
}

TEST_F(ZipEntryTest, EntryNamesIgnoreCaseButNotSeparators) {
  put("src/IMG/A.BIN", "upper");
  run("zip -q -r ../data.zip IMG", "src");
  EXPECT_EQ(load_raw("DATA/img/a.bin", "upper"), "upper");  // archive and entry both found without case
  EXPECT_EQ(load_raw("Data/Img/A.bin", "upper"), "upper");
  std::string what = what_of_open("DATA\\img\\a.bin", true);
  EXPECT_NE(what.find(plat::ErrorText(ENOENT)), std::string::npos) << what;
}

TEST_F(ZipEntryTest, NamesOf256CharactersOrMoreAreNeverFound) {
  std::string longEntry = "d/" + std::string(254, 'n');  // 256 characters
  std::string fitting = "d/" + std::string(253, 'n');    // 255
  put("src/" + longEntry, "long");
  put("src/" + fitting, "just fits");
  run("zip -q ../L.zip " + longEntry + " " + fitting, "src");
  EXPECT_EQ(load_raw(("L/" + fitting).c_str(), "just fits"), "just fits");
  EXPECT_NE(what_of_open(("L/" + longEntry).c_str(), true), "");
}

// ---- lookup ----

class LookupTest : public ArchiveFixture {};

// Each row places DATA/img/a.bin in some of the places a lookup tries; the first listed wins.
TEST_F(LookupTest, PlainFileThenEachFolderFromTheDeepestUp) {
  struct Row {
    const char* name;
    bool plain, img, imgZip, data, dataZip;
    const char* expected;
  };
  const Row rows[] = {
      {"all", true, false, true, false, true, "plain"},
      {"archive named like the folder", false, true, true, false, true, "img"},
      {"folder.zip", false, false, true, false, true, "img.zip"},
      {"top archive", false, false, false, true, true, "DATA"},
      {"top zip", false, false, false, false, true, "DATA.zip"},
  };
  int n = 0;
  for (const Row& row : rows) {
    std::string case_ = "case" + std::to_string(n++);
    std::string base = work() + "/" + case_;
    std::filesystem::create_directories(base + "/src/img");
    // zip names its archive *.zip; the archives named like folders are renamed afterwards.
    auto archive = [&](const std::string& archivePath, const std::string& entry, const std::string& marker) {
      write_file(base + "/src/" + entry, marker);
      ASSERT_EQ(tavol_test::run_in(base + "/src", "zip -q ../made.zip " + entry), 0);
      std::filesystem::rename(base + "/made.zip", base + "/" + archivePath);
      std::filesystem::remove(base + "/src/" + entry);
    };
    if (row.plain) write_file(base + "/DATA/img/a.bin", "plain");
    if (row.img) {
      std::filesystem::create_directories(base + "/DATA");
      archive("DATA/img", "a.bin", "img");
    }
    if (row.imgZip) {
      std::filesystem::create_directories(base + "/DATA");
      archive("DATA/img.zip", "a.bin", "img.zip");
    }
    if (row.data) archive("DATA", "img/a.bin", "DATA");
    if (row.dataZip) archive("DATA.zip", "img/a.bin", "DATA.zip");
    tavol_test::CurrentDir here(base);
    EXPECT_EQ(load_raw("DATA/img/a.bin", row.expected), row.expected) << row.name;
  }
}

// A format that records what it is asked for and finds nothing.
class RecordingFormat : public ArcFormat {
 public:
  RecordingFormat() : ArcFormat(kExtensions, 2) {}
  BasicFileBuf* open(const char* archive, const char* entry) override {
    tries.push_back(std::string(archive) + " | " + entry);
    return nullptr;
  }
  std::vector<std::string> tries;

 private:
  static constexpr const char* kExtensions[] = {"zip", "pak"};
};

TEST_F(LookupTest, TriesEveryFolderWithEachExtensionInOrder) {
  zip_.reset();
  RecordingFormat format;
  struct Row {
    const char* path;
    std::vector<std::string> tries;
  };
  const Row rows[] = {
      {"DATA/img/a.bmp",
       {"DATA/img | a.bmp", "DATA/img.zip | a.bmp", "DATA | img/a.bmp", "DATA.zip | img/a.bmp", "DATA/img | a.bmp",
        "DATA/img.pak | a.bmp", "DATA | img/a.bmp", "DATA.pak | img/a.bmp"}},
      {"DATA\\img/a.bmp",
       {"DATA\\img | a.bmp", "DATA\\img.zip | a.bmp", "DATA | img/a.bmp", "DATA.zip | img/a.bmp",
        "DATA\\img | a.bmp", "DATA\\img.pak | a.bmp", "DATA | img/a.bmp", "DATA.pak | img/a.bmp"}},
      {"a.bmp", {}},
      {"/a.bmp", {}},
      {"/x/a.bmp", {"/x | a.bmp", "/x.zip | a.bmp", "/x | a.bmp", "/x.pak | a.bmp"}},
      {"C:/x/a.bmp", {"C:/x | a.bmp", "C:/x.zip | a.bmp", "C:/x | a.bmp", "C:/x.pak | a.bmp"}},
  };
  for (const Row& row : rows) {
    format.tries.clear();
    std::unique_ptr<BasicFileBuf> found = ArcFormat::open_path(row.path);
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(found->is_open());
    EXPECT_NE(dynamic_cast<FileBuf*>(found.get()), nullptr);
    EXPECT_EQ(format.tries, row.tries) << row.path;
  }
}

TEST_F(LookupTest, FormatsRegisterWhileTheyLive) {
  put("src/img/a.bin", "zipped");
  run("zip -q -r ../DATA.zip img", "src");
  EXPECT_EQ(load_raw("DATA/img/a.bin", "zipped"), "zipped");
  EXPECT_EQ(ArcFormat::formats().size(), 1u);
  zip_.reset();
  EXPECT_TRUE(ArcFormat::formats().empty());
  EXPECT_NE(what_of_open("DATA/img/a.bin", true), "");
  {
    tavol::io::ZipFormat again;
    EXPECT_EQ(load_raw("DATA/img/a.bin", "zipped"), "zipped");
  }
  EXPECT_NE(what_of_open("DATA/img/a.bin", true), "");
}

TEST_F(LookupTest, MissingPathsReportThePlainFilesError) {
  std::string expected = plat::ErrorText(ENOENT) + " ('DATA/img/none.bin')";
  EXPECT_EQ(what_of_open("DATA/img/none.bin", false), expected);
  // Archives that cannot serve: a folder named like an archive, a truncated archive, and a
  // file that is no archive at all.
  std::filesystem::create_directories(work() + "/DATA.zip/img");
  put("src/none.bin", random_bytes(50000, 3));
  run("zip -q ../img.zip none.bin && cd .. && mkdir DATA && head -c 25000 img.zip > DATA/img.zip && rm img.zip",
      "src");
  {
    IArcStream in("DATA/img/none.bin", OpenMode::in, 0);
    EXPECT_EQ(in.state(), StreamState::fail);
    EXPECT_NE(dynamic_cast<FileBuf*>(in.buffer()), nullptr);
  }
  EXPECT_EQ(what_of_open("DATA/img/none.bin", false), expected);
  std::filesystem::remove(work() + "/DATA/img.zip");
  put("DATA/img", "not an archive");
  EXPECT_EQ(what_of_open("DATA/img/none.bin", false), plat::ErrorText(ENOTDIR) + " ('DATA/img/none.bin')");
}

// A FIFO or a link to /dev/zero in place of a file or of an archive is refused at once: the
// lookup reports it as it reports a file that cannot be opened.
TEST_F(LookupTest, SpecialFilesInPlaceOfAFileOrAnArchiveAreRefusedAtOnce) {
  testing_special::HangGuard guard;
  std::filesystem::create_directories(work() + "/DATA");
  for (const auto& special : testing_special::kSpecialCases) {
    SCOPED_TRACE(special.label);
    testing_special::MakeSpecial(work() + "/DATA/special.bin", special.kind);
    EXPECT_EQ(what_of_open("DATA/special.bin", false), plat::ErrorText(ENXIO) + " ('DATA/special.bin')");
    std::filesystem::remove(work() + "/DATA/special.bin");
    testing_special::MakeSpecial(work() + "/DATA.zip", special.kind);
    EXPECT_EQ(what_of_open("DATA/special.bin", true), plat::ErrorText(ENOENT) + " ('DATA/special.bin')");
    std::filesystem::remove(work() + "/DATA.zip");
  }
}

// ---- positions ----

class ZipSeekTest : public ArchiveFixture {};

TEST_F(ZipSeekTest, ForwardOnlyOutsideWhatTheBufferHolds) {
  std::string bytes = random_bytes(20000, 11);
  put("src/a.bin", bytes);
  run("zip -q ../DATA.zip a.bin", "src");
  IArcStream in;
  in.set_flags(in.flags() | StreamFlags::raw);
  in.open("DATA/a.bin", OpenMode::in, kThrow);
  char got[10];
  ASSERT_EQ(in.read(got, 10), 10u);
  EXPECT_EQ(in.seek(3), 3);  // inside the buffer
  ASSERT_EQ(in.read(got, 4), 4u);
  EXPECT_EQ(std::string(got, 4), bytes.substr(3, 4));
  EXPECT_EQ(in.seek(9000), 9000);  // forward past the buffer: skipped
  EXPECT_EQ(in.tell(), 9000);
  ASSERT_EQ(in.read(got, 10), 10u);
  EXPECT_EQ(std::string(got, 10), bytes.substr(9000, 10));
  try {
    in.seek(100);
    FAIL() << "a seek back past the buffer went through";
  } catch (const tavol::Exception& e) {
    EXPECT_STREQ(e.what(), "NOT IMPLEMENTED");
  }
  EXPECT_EQ(in.state(), StreamState::bad | StreamState::fail);
}

TEST_F(ZipSeekTest, ZipFileOperations) {
  std::string bytes = random_bytes(3000, 5);
  put("src/a.bin", bytes);
  run("zip -q ../A.zip a.bin", "src");
  ZipFile file;
  ASSERT_TRUE(file.open("A.zip?a.bin", kRawIn));
  EXPECT_EQ(file.seek(0, tavol::SeekFrom::current), 0);
  EXPECT_EQ(file.seek(100, tavol::SeekFrom::begin), 100);
  EXPECT_EQ(file.seek(100, tavol::SeekFrom::current), 200);
  EXPECT_EQ(file.seek(0, 3), -1);  // no such origin
  EXPECT_EQ(file.seek(-1, tavol::SeekFrom::begin), -1);
  EXPECT_THROW(file.seek(0, tavol::SeekFrom::begin), tavol::Exception);
  EXPECT_THROW(file.seek(-1, tavol::SeekFrom::current), tavol::Exception);
  EXPECT_THROW(file.seek(0, tavol::SeekFrom::end), tavol::Exception);
  EXPECT_THROW(file.size(), tavol::Exception);
  EXPECT_THROW(file.flush(), tavol::Exception);
  EXPECT_THROW(file.write("x", 1), tavol::Exception);
  char got[100];
  ASSERT_EQ(file.read(got, 100), 100);
  EXPECT_EQ(std::string(got, 100), bytes.substr(200, 100));
  EXPECT_EQ(file.seek(5000, tavol::SeekFrom::begin), -1);  // past the end
  EXPECT_EQ(tavol::describe(*file.error_info()), "");
  EXPECT_TRUE(file.close());
  EXPECT_FALSE(file.close());

  ZipFile other;
  EXPECT_THROW(other.open("A.zip", kRawIn), tavol::Exception);
  EXPECT_THROW(other.open("A.zip?a.bin", OpenMode::in | OpenMode::out), tavol::Exception);
  EXPECT_FALSE(other.open("A.zip?missing", kRawIn));
  EXPECT_FALSE(other.refused());
  EXPECT_FALSE(other.open("B.zip?a.bin", kRawIn));
  EXPECT_FALSE(other.refused());
}

// An entry tells the bytes left from the archive's directory, as a plain file tells them from its
// size, so that readers can bound what a header claims (sizes that the entry's data cannot have
// are refused at open: see ZipRefusalTest).
TEST_F(ZipSeekTest, EntriesTellTheBytesLeftAsTheirDirectoryRecordsThem) {
  std::string bytes = compressible_bytes(20000, 3);
  put("src/a.bin", bytes);
  run("zip -q -0 ../STORED.zip a.bin && zip -q -9 ../DEFLATED.zip a.bin", "src");
  for (const char* path : {"STORED/a.bin", "DEFLATED/a.bin"}) {
    SCOPED_TRACE(path);
    IArcStream in;
    in.set_flags(in.flags() | StreamFlags::raw);
    in.open(path, OpenMode::in, kThrow);
    ASSERT_NE(dynamic_cast<ZipFileBuf*>(in.buffer()), nullptr);
    EXPECT_EQ(in.remaining(), 20000);
    EXPECT_EQ(tavol_test::read_n(in, 10), bytes.substr(0, 10));
    EXPECT_EQ(in.remaining(), 19990);
    EXPECT_EQ(in.seek(9000), 9000);
    EXPECT_EQ(in.remaining(), 11000);
    EXPECT_EQ(tavol_test::read_n(in, 11000), bytes.substr(9000));
    EXPECT_EQ(in.remaining(), 0);
  }
  // A ZipFile tells the same without being read; closed, it cannot tell.
  ZipFile file;
  EXPECT_EQ(file.known_size(), -1);
  ASSERT_TRUE(file.open("STORED.zip?a.bin", kRawIn));
  EXPECT_EQ(file.known_size(), 20000);
  EXPECT_THROW(file.size(), tavol::Exception);
  file.close();
  EXPECT_EQ(file.known_size(), -1);
}

// ---- refusals ----

class ZipRefusalTest : public ArchiveFixture {
 protected:
  void expect_refused(const char* path, const std::string& entry, const std::string& reason) {
    for (bool raw : {true, false}) EXPECT_EQ(what_of_open(path, raw), reason + " ('" + entry + "')");
    std::string line = "[tavol.io] error: '" + entry + "' open failed: " + reason + "\r\n";
    EXPECT_NE(log_text().find(line), std::string::npos) << log_text();
  }
};

TEST_F(ZipRefusalTest, OtherMethodsAndEncryptionAreRefusedAtOpen) {
  std::string text = compressible_bytes(20000, 1);
  put("src/a.bin", text);
  run("zip -q -Z bzip2 ../BZ.zip a.bin", "src");
  run("zip -q -P secret ../PW.zip a.bin", "src");
  python(
      "import zipfile\n"
      "with zipfile.ZipFile('LZ.zip', 'w', zipfile.ZIP_LZMA) as z: z.write('src/a.bin', 'a.bin')\n");
  expect_refused("BZ/a.bin", "BZ.zip?a.bin", "zip entries compressed with method 12 are not supported");
  expect_refused("LZ/a.bin", "LZ.zip?a.bin", "zip entries compressed with method 14 are not supported");
  expect_refused("PW/a.bin", "PW.zip?a.bin", "encrypted zip entries are not supported");

  // The archive that holds the entry decides: the lookup does not go on to the next one.
  std::filesystem::create_directories(work() + "/TOP/PW");
  std::filesystem::rename(work() + "/PW.zip", work() + "/TOP/PW.zip");
  put("top/PW/a.bin", "readable");
  run("zip -q -r ../TOP.zip PW", "top");
  EXPECT_NE(what_of_open("TOP/PW/a.bin", true).find("encrypted"), std::string::npos);
}

// Sets sizes of a named entry in its directory record and/or its local header, in the zip64
// extra field where the header's own field says 0xFFFFFFFF:
//   patch(source, target, entry name, 'central' / 'local' / 'both', u=uncompressed, c=compressed)
const char kPatchSizes[] = R"(
import struct, sys
def zip64_slot(d, extra_at, extra_len, u32, c32, field):
    at = extra_at
    while at + 4 <= extra_at + extra_len:
        kind, length = struct.unpack_from('<HH', d, at)
        if kind == 1:
            if field == 'u': return at + 4
            return at + 4 + (8 if u32 == 0xFFFFFFFF else 0)
        at += 4 + length
    sys.exit('no zip64 field')
def set_size(d, header, u_at, c_at, extra_at, extra_len, field, value):
    u32, c32 = struct.unpack_from('<I', d, header + u_at)[0], struct.unpack_from('<I', d, header + c_at)[0]
    own = header + (u_at if field == 'u' else c_at)
    if struct.unpack_from('<I', d, own)[0] == 0xFFFFFFFF:
        struct.pack_into('<Q', d, zip64_slot(d, extra_at, extra_len, u32, c32, field), value)
    else:
        struct.pack_into('<I', d, own, value)
def patch(source, target, name, where, **sizes):
    d = bytearray(open(source, 'rb').read())
    central = d.find(b'PK\x01\x02')
    while d[central + 46:central + 46 + struct.unpack_from('<H', d, central + 28)[0]] != name.encode():
        central = d.find(b'PK\x01\x02', central + 46)
        assert central > 0, name
    n, e = struct.unpack_from('<HH', d, central + 28)
    local = struct.unpack_from('<I', d, central + 42)[0]
    ln, le = struct.unpack_from('<HH', d, local + 26)
    for field, value in sizes.items():
        if where in ('central', 'both'): set_size(d, central, 24, 20, central + 46 + n, e, field, value)
        if where in ('local', 'both'): set_size(d, local, 22, 18, local + 30 + ln, le, field, value)
    open(target, 'wb').write(d)
)";

// An archive's directory may claim any size for an entry, and readers size a picture's memory by
// what the entry tells. Archives made by the zip tool (a TGA and a JPEG picture deflated, 2 MB
// stored beside them; a picture zipped from a pipe, whose sizes follow its data; a picture with
// zip64 sizes), then given sizes their data cannot have.
class ZipSizeTest : public ArchiveFixture {
 protected:
  struct Case {
    const char* path;   // as a reader opens it
    const char* entry;  // "archive?entry"
    const char* reason;
  };
  static constexpr const char* kRatio =
      "the archive's directory claims more bytes than the entry's compressed data can hold";
  static constexpr Case kCases[] = {
      {"TGA_CLAIM/pic.tga", "TGA_CLAIM.zip?pic.tga", kRatio},
      {"JPEG_CLAIM/pic.jpg", "JPEG_CLAIM.zip?pic.jpg", kRatio},
      // Where the local header records its sizes, minizip compares them first.
      {"DIRECTORY_CLAIM/pic.jpg", "DIRECTORY_CLAIM.zip?pic.jpg", "the entry's local header is corrupt"},
      {"PIPE_CLAIM/-", "PIPE_CLAIM.zip?-", kRatio},
      {"STORED_CLAIM/music.bin", "STORED_CLAIM.zip?music.bin",
       "the archive's directory records a stored entry's sizes unequal"},
      {"STORED_ONE_MORE/music.bin", "STORED_ONE_MORE.zip?music.bin",
       "the archive's directory records a stored entry's sizes unequal"},
      {"LOCAL_OTHER/pic.tga", "LOCAL_OTHER.zip?pic.tga",
       "the entry's local header records other sizes than the archive's directory"},
      {"PAST_THE_END/music.bin", "PAST_THE_END.zip?music.bin",
       "the entry's compressed data runs past the end of the archive"},
  };

  // Makes the archives; false (the test skipped) without ImageMagick.
  bool make_archives() {
    if (tavol_test::run_in(work(), "command -v convert") != 0) return false;
    put("src/music.bin", random_bytes(2 << 20, 21));
    run("convert -size 160x120 gradient:red-blue pic.tga && convert -size 160x120 gradient:red-blue pic.jpg", "src");
    run("zip -q -9 ../DATA.zip pic.tga pic.jpg && zip -q -0 ../DATA.zip music.bin", "src");
    run("cat pic.tga | zip -q - - | cat > ../PIPE.zip && zip -q -fz ../Z64.zip pic.tga", "src");
    python(std::string(kPatchSizes) +
           "import zipfile\n"
           "methods = {i.filename: i.compress_type for i in zipfile.ZipFile('DATA.zip').infolist()}\n"
           "assert methods == {'pic.tga': 8, 'pic.jpg': 8, 'music.bin': 0}, methods\n"
           "stored = zipfile.ZipFile('DATA.zip').getinfo('music.bin').compress_size\n"
           "z64 = zipfile.ZipFile('Z64.zip').getinfo('pic.tga').file_size\n"
           "patch('DATA.zip', 'TGA_CLAIM.zip', 'pic.tga', 'both', u=2147395600)\n"
           "patch('DATA.zip', 'JPEG_CLAIM.zip', 'pic.jpg', 'both', u=2028000000)\n"
           "patch('DATA.zip', 'DIRECTORY_CLAIM.zip', 'pic.jpg', 'central', u=2028000000)\n"
           "patch('PIPE.zip', 'PIPE_CLAIM.zip', '-', 'central', u=2147395600)\n"
           "patch('DATA.zip', 'STORED_CLAIM.zip', 'music.bin', 'both', u=0x7FFFFFFF)\n"
           "patch('DATA.zip', 'STORED_ONE_MORE.zip', 'music.bin', 'both', u=stored + 1)\n"
           "patch('Z64.zip', 'LOCAL_OTHER.zip', 'pic.tga', 'central', u=z64 + 1)\n"
           "patch('DATA.zip', 'PAST_THE_END.zip', 'music.bin', 'both', u=0x7FFFFFFF, c=0x7FFFFFFF)\n");
    return !HasFatalFailure();
  }
};

// Opens an entry as the picture readers do, sizes memory for all of it by what the entry tells and
// reads it: "" when it all came, else the failure's text.
std::string size_by_entry(const char* path) {
  IArcStream in;
  in.set_flags(in.flags() | StreamFlags::raw);
  try {
    in.open(path, OpenMode::in, kThrow);
    std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(in.remaining(), 0)), '\0');
    in.read(bytes.data(), bytes.size());
    if (!tavol_test::at_end(in)) return "more bytes than the entry told";
  } catch (const tavol::Exception& failure) {
    return failure.what();
  }
  return "";
}

// Each is refused at open, naming the entry (in the log too); the archives as the zip tool made
// them read whole, telling their length.
TEST_F(ZipSizeTest, SizesTheEntrysDataCannotHaveAreRefusedAtOpen) {
  if (!make_archives()) GTEST_SKIP() << "ImageMagick's convert is missing";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    for (bool raw : {true, false}) EXPECT_EQ(what_of_open(c.path, raw), std::string(c.reason) + " ('" + c.entry + "')");
    const std::string line = std::string("[tavol.io] error: '") + c.entry + "' open failed: " + c.reason + "\r\n";
    EXPECT_NE(log_text().find(line), std::string::npos) << log_text();
    ZipFile file;
    EXPECT_FALSE(file.open((std::string(c.entry)).c_str(), kRawIn));
    EXPECT_TRUE(file.refused());
  }
  const struct {
    const char* path;
    const char* source;
  } valid[] = {{"DATA/pic.tga", "pic.tga"}, {"DATA/pic.jpg", "pic.jpg"}, {"DATA/music.bin", "music.bin"},
               {"PIPE/-", "pic.tga"},       {"Z64/pic.tga", "pic.tga"}};
  for (const auto& v : valid) {
    SCOPED_TRACE(v.path);
    const std::string bytes = read_file(work() + "/src/" + v.source);
    IArcStream in;
    in.set_flags(in.flags() | StreamFlags::raw);
    in.open(v.path, OpenMode::in, kThrow);
    EXPECT_EQ(in.remaining(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(load_raw(v.path, bytes), bytes);
    EXPECT_EQ(size_by_entry(v.path), "");
  }
}

// Where memory is short, a reader that sizes its memory by the entry gets the refusal, never an
// allocation of what the directory claims.
TEST_F(ZipSizeTest, SizesTheEntrysDataCannotHaveSizeNothingInSmallAddressSpace) {
  if (!make_archives()) GTEST_SKIP() << "ImageMagick's convert is missing";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const char* path = c.path;
    testing_memory::expect_in_small_address_space([path] { return size_by_entry(path); },
                                                  std::string(c.reason) + " ('" + c.entry + "')");
  }
}

// Flips one byte of the first entry's data.
void flip_data_byte(const std::string& archive, std::size_t offsetInData) {
  std::string bytes = read_file(archive);
  std::size_t nameLength = static_cast<unsigned char>(bytes[26]) | static_cast<unsigned char>(bytes[27]) << 8;
  std::size_t extraLength = static_cast<unsigned char>(bytes[28]) | static_cast<unsigned char>(bytes[29]) << 8;
  bytes[30 + nameLength + extraLength + offsetInData] ^= 0x20;
  write_file(archive, bytes);
}

TEST_F(ZipRefusalTest, CorruptDataFailsInsteadOfBeingRead) {
  struct Row {
    const char* name;
    std::size_t size;
    const char* options;
    std::size_t flipAt;
  };
  const Row rows[] = {
      {"SMALL_STORED", 1000, "-0", 500},
      {"BIG_STORED", 50000, "-0", 40000},
      {"SMALL_DEFLATED", 1000, "-9", 30},
      {"BIG_DEFLATED", 200000, "-9", 200},
  };
  for (const Row& row : rows) {
    put("src/a.bin", compressible_bytes(row.size, 9));
    run(std::string("zip -q ") + row.options + " ../" + row.name + ".zip a.bin", "src");
    flip_data_byte(work() + "/" + row.name + ".zip", row.flipAt);
    std::string path = std::string(row.name) + "/a.bin";
    for (bool raw : {true, false}) {
      std::string what = what_of_open(path.c_str(), raw);
      EXPECT_NE(what, "") << path << " read without complaint";
      EXPECT_EQ(what.find("NOT IMPLEMENTED"), std::string::npos) << what;
    }
    // Without a mask the state carries the failure.
    IArcStream in(path.c_str(), OpenMode::in, 0);
    read_rest(in);
    EXPECT_TRUE(in.state() & StreamState::fail) << path;
  }
  EXPECT_NE(log_text().find("zip entry data is corrupt"), std::string::npos) << log_text();
}

TEST_F(ZipRefusalTest, FailuresAreDescribedWithoutRaising) {
  put("src/a.bin", compressible_bytes(1000, 2));
  run("zip -q -0 ../C.zip a.bin", "src");
  flip_data_byte(work() + "/C.zip", 10);
  ZipFile file;
  ASSERT_TRUE(file.open("C.zip?a.bin", kRawIn));
  EXPECT_EQ(tavol::describe(*file.error_info()), "");
  char got[2000];
  EXPECT_LT(file.read(got, sizeof got), 0);
  EXPECT_LT(file.read(got, sizeof got), 0);
  EXPECT_EQ(tavol::describe(*file.error_info()), "zip entry data is corrupt (CRC mismatch)");
  EXPECT_EQ(file.seek(0, tavol::SeekFrom::begin), -1);  // not "NOT IMPLEMENTED": the entry is lost
  EXPECT_NE(log_text().find("[tavol.io] error: 'C.zip?a.bin' reading failed: zip entry data is corrupt (CRC mismatch)"),
            std::string::npos)
      << log_text();
}

// ---- loading through IArcStream ----

class ArchiveLoadTest : public ArchiveFixture {};

TEST_F(ArchiveLoadTest, HeaderlessFilesOnlyInAnArchiveStartAtTheirFirstByte) {
  for (std::size_t size : {2u, 54u, 4096u, 70000u}) {
    std::string bmp = "BM" + random_bytes(size - 2, static_cast<unsigned>(size));
    put("src/img/pic.bmp", bmp);
    run("rm -f ../DATA.zip && zip -q -r ../DATA.zip img", "src");
    IArcStream in("DATA/img/pic.bmp", OpenMode::in, 0);
    ASSERT_EQ(in.state(), StreamState::good) << size;
    EXPECT_NE(dynamic_cast<ZipFileBuf*>(in.buffer()), nullptr);
    EXPECT_NE(dynamic_cast<tavol::io::Registry1*>(in.registry()), nullptr);
    EXPECT_EQ(in.tell(), 0);
    EXPECT_EQ(tavol_test::read_n(in, bmp.size()), bmp) << size;
    EXPECT_TRUE(tavol_test::at_end(in));
  }
}

// Short entries are read to their end while the header is looked for; the start is still there.
TEST_F(ArchiveLoadTest, ShortEntriesThatOnlyBeginLikeAHeaderAreHeaderless) {
  const std::string contents[] = {"", "t", "tavo", "tavol::io::Str", "tavol::io::Stream" + std::string(2, '\1'),
                                  "rw"};
  int n = 0;
  for (const std::string& bytes : contents) {
    std::string name = "s" + std::to_string(n++);
    put("src/" + name, bytes);
    run("zip -q ../SHORT.zip " + name, "src");
    std::string path = "SHORT/" + name;
    IArcStream in(path.c_str(), OpenMode::in, 0);
    EXPECT_EQ(in.state(), StreamState::good) << path;
    EXPECT_NE(dynamic_cast<tavol::io::Registry1*>(in.registry()), nullptr) << path;
    EXPECT_EQ(in.tell(), 0) << path;
    EXPECT_EQ(read_rest(in), bytes) << path;
  }
}

TEST_F(ArchiveLoadTest, ObjectStreamsOnlyInAnArchiveAreRecognised) {
  std::string payload = compressible_bytes(30000, 4);
  std::string plainStream = "rw2" + std::string(1, '\0') + le32(0) + le32(1) + le32(0) + le32(0) + le32(0) + payload;
  put("src/plain.rw", plainStream);
  python(
      "import zlib, struct\n"
      "p = open('src/plain.rw', 'rb').read()[24:]\n"
      "z = zlib.compress(p, 9)\n"
      "open('src/packed.rw', 'wb').write(b'rw1\\0' + struct.pack('<5I', 1, 1, 0, len(z), len(p)) + z)\n");
  run("zip -q ../OBJ.zip plain.rw packed.rw", "src");

  IArcStream plainIn("OBJ/plain.rw", OpenMode::in, kThrow);
  EXPECT_NE(dynamic_cast<tavol::io::Q4RwRegistry2*>(plainIn.registry()), nullptr);
  EXPECT_EQ(plainIn.payload_start(), 24u);
  EXPECT_EQ(tavol_test::read_n(plainIn, payload.size()), payload);
  EXPECT_TRUE(tavol_test::at_end(plainIn));

  IArcStream packedIn("OBJ/packed.rw", OpenMode::in, kThrow);
  EXPECT_NE(dynamic_cast<tavol::io::Q4RwRegistry1*>(packedIn.registry()), nullptr);
  EXPECT_EQ(packedIn.read_buffer(), packedIn.mem_buffer());
  EXPECT_EQ(packedIn.tell(), 0);
  EXPECT_EQ(tavol_test::read_n(packedIn, payload.size()), payload);
  EXPECT_TRUE(tavol_test::at_end(packedIn));
  packedIn.close();
  EXPECT_EQ(packedIn.read_buffer(), packedIn.buffer());
}

TEST_F(ArchiveLoadTest, ReopeningReplacesTheBuffer) {
  put("src/a.bin", "first");
  put("src/b.bin", "second");
  run("zip -q ../R.zip a.bin b.bin", "src");
  python(
      "import zlib, struct\n"
      "z = zlib.compress(b'unpacked')\n"
      "open('P.rw', 'wb').write(b'rw1\\0' + struct.pack('<5I', 1, 1, 0, len(z), 8) + z)\n");
  IArcStream in("P.rw", OpenMode::in, kThrow);
  EXPECT_EQ(tavol_test::read_n(in, 8), "unpacked");
  in.set_flags(in.flags() | StreamFlags::raw);
  in.open("R/a.bin", OpenMode::in, kThrow);
  EXPECT_EQ(tavol_test::read_n(in, 5), "first");
  in.open("R/b.bin", OpenMode::in, kThrow);
  EXPECT_EQ(tavol_test::read_n(in, 6), "second");
  EXPECT_EQ(slurp_buffer(*in.buffer()), "");
}

}  // namespace
