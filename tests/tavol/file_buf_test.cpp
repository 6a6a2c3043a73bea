// Stream buffers over house files: reading and writing through standard streams, positions,
// putback, buffer sizes, conversion through a codecvt facet, and seeking back inside what was
// read on a source that can only move forward.
#include <gtest/gtest.h>

#include <istream>
#include <locale>
#include <ostream>
#include <random>

#include "tavol/exception.h"
#include "tavol/file_buf.h"
#include "test_support.h"

namespace {

using tavol::io::BasicFileBuf;
using tavol::io::FileBuf;
using tavol::io::OpenMode;
using tavol_test::LogFixture;
using tavol_test::read_file;
using tavol_test::write_file;

// Input without text translation, for tests that need the file's bytes back exactly.
constexpr std::uint32_t kRawIn = OpenMode::in | OpenMode::untranslated;

// LogFixture gives each test the folder dir_ for its files.
class FileBufTest : public LogFixture {};

// The same seed always gives the same bytes, so a failing size repeats; each byte is the low eight
// bits of one mt19937 output.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xff);
  return bytes;
}

// Reads to end of file through istreambuf_iterator, so each character comes straight from the
// buffer's get area and its refills, with no formatting in between.
std::string slurp(std::streambuf& buffer) {
  std::istream in(&buffer);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(FileBufTest, ReadsWholeFilesOfEverySize) {
  // Sizes 0, 1, either side of 4096 and several times it put the end of file before, on and after
  // a 4096-byte boundary. The size is also the seed, so each file differs.
  for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 20000u}) {
    std::string path = dir_ / "data.bin";
    std::string bytes = random_bytes(size, static_cast<unsigned>(size));
    write_file(path, bytes);
    FileBuf buffer(path.c_str(), kRawIn);
    ASSERT_TRUE(buffer.is_open());
    EXPECT_EQ(slurp(buffer), bytes) << size;
    EXPECT_STREQ(buffer.name(), path.c_str());
  }
}

// Writing in text mode turns each newline into CR LF and reading turns them back, while tellg
// counts file bytes: after "one\r\n" it is 5, and seeking to 5 lands on "two".
TEST_F(FileBufTest, TextModeTranslatesBothWays) {
  std::string path = dir_ / "text.txt";
  {
    FileBuf buffer(path.c_str(), OpenMode::out | OpenMode::truncate);
    std::ostream out(&buffer);
    out << "one\ntwo\n" << 3 << '\n';
  }
  EXPECT_EQ(read_file(path), "one\r\ntwo\r\n3\r\n");
  FileBuf buffer(path.c_str(), OpenMode::in);
  std::istream in(&buffer);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "one");
  EXPECT_EQ(in.tellg(), 5) << "positions count the CR LF pair";
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "two");
  EXPECT_EQ(in.tellg(), 10);
  in.seekg(5);
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "two");
}

TEST_F(FileBufTest, BufferSizeIsAWholeNumberOfPages) {
  struct Case {
    std::size_t page;
    std::size_t size;
  };
  // Sizes round up to whole pages of at least 4096 bytes. A 1024-byte page gives 4096, a 3000-byte
  // page two pages (6000), and a page size of 0 gives 4096.
  const Case cases[] = {{4096, 4096}, {65536, 65536}, {1024, 4096}, {3000, 6000}, {8192, 8192}, {0, 4096}};
  for (const Case& c : cases) EXPECT_EQ(BasicFileBuf::buffer_size_for(c.page), c.size) << c.page;
  std::string path = dir_ / "any.bin";
  write_file(path, "abc");
  FileBuf buffer(path.c_str(), kRawIn);
  // No buffer exists until the first read; sgetc allocates one sized for the platform page.
  EXPECT_EQ(buffer.buffer_size(), 0u);
  buffer.sgetc();
  EXPECT_EQ(buffer.buffer_size(), BasicFileBuf::buffer_size_for(tavol::page_size()));
}

TEST_F(FileBufTest, SetBuf) {
  std::string path = dir_ / "setbuf.bin";
  std::string bytes = random_bytes(100, 7);
  write_file(path, bytes);
  {
    FileBuf buffer(path.c_str(), kRawIn);
    // Asking for no buffer leaves a one-character buffer, which still reads the whole file.
    buffer.pubsetbuf(nullptr, 0);
    EXPECT_EQ(slurp(buffer), bytes);
    EXPECT_EQ(buffer.buffer_size(), 1u);
  }
  {
    char own[16];
    FileBuf buffer(path.c_str(), kRawIn);
    buffer.pubsetbuf(own, sizeof own);
    EXPECT_EQ(slurp(buffer), bytes);
    EXPECT_EQ(buffer.buffer_size(), 16u);
    char other[32];
    // The earlier slurp made the 16-byte buffer current, so this request is ignored.
    buffer.pubsetbuf(other, sizeof other);
    EXPECT_EQ(buffer.buffer_size(), 16u) << "ignored once a buffer exists";
  }
}

TEST_F(FileBufTest, PositionsAndSeeks) {
  std::string path = dir_ / "seek.bin";
  std::string bytes = random_bytes(10000, 3);
  write_file(path, bytes);
  FileBuf buffer(path.c_str(), kRawIn);
  std::istream in(&buffer);
  char chunk[10];
  struct Step {
    std::streamoff seek;  // -1: no seek
    std::streamoff position;
  };
  // Each step reads 10 bytes in two reads of 5, so a step without a seek expects the previous
  // position plus 10: after seeking to 5000 the next step is at 5010. The seeks go forward and
  // back, near the end at 9990 and onto 4096.
  const Step steps[] = {{-1, 0}, {-1, 10}, {5000, 5000}, {-1, 5010}, {3, 3}, {9990, 9990}, {0, 0}, {4096, 4096}};
  for (const Step& step : steps) {
    if (step.seek >= 0) in.seekg(step.seek);
    ASSERT_EQ(in.tellg(), step.position);
    in.read(chunk, 5);
    EXPECT_EQ(std::string(chunk, 5), bytes.substr(static_cast<std::size_t>(step.position), 5));
    in.read(chunk, 5);
  }
  in.seekg(-3, std::ios_base::end);
  in.read(chunk, 3);
  EXPECT_EQ(std::string(chunk, 3), bytes.substr(9997));
  // After the last three bytes are read the position is 10000, so -4 from there is 9996.
  in.seekg(-4, std::ios_base::cur);
  EXPECT_EQ(in.tellg(), 9996);
  // A buffer with no file answers a seek with pos_type(-1).
  EXPECT_EQ(FileBuf().pubseekoff(0, std::ios_base::cur), std::streampos(-1)) << "no file";
}

TEST_F(FileBufTest, PutbackUsesAnEightCharacterArea) {
  std::string path = dir_ / "putback.txt";
  write_file(path, "abcdef");
  FileBuf buffer(path.c_str(), kRawIn);
  EXPECT_EQ(buffer.sbumpc(), 'a');
  EXPECT_EQ(buffer.sbumpc(), 'b');
  EXPECT_EQ(buffer.sputbackc('b'), 'b') << "the same character steps back in the buffer";
  EXPECT_EQ(buffer.sungetc(), 'a');
  // Putting back the character just read moves back inside the buffer. 'Q' goes before the first
  // byte, so it enters the separate area, which takes seven more and refuses the ninth. in_avail
  // counts only those eight, and they come back last-put first, "7654321Q", before the file's
  // "abcdef".
  EXPECT_EQ(buffer.sputbackc('Q'), 'Q') << "before the buffer's start: the putback area";
  for (char c : std::string("1234567")) EXPECT_EQ(buffer.sputbackc(c), c);
  EXPECT_EQ(buffer.sputbackc('9'), std::char_traits<char>::eof()) << "the area holds eight";
  EXPECT_EQ(buffer.in_avail(), 8);
  std::string rest = slurp(buffer);
  EXPECT_EQ(rest, "7654321Qabcdef");
}

TEST_F(FileBufTest, InputThenOutputWritesWhereReadingStopped) {
  std::string path = dir_ / "both.bin";
  write_file(path, "0123456789");
  {
    FileBuf buffer(path.c_str(), OpenMode::in | OpenMode::out | OpenMode::untranslated);
    EXPECT_EQ(buffer.sbumpc(), '0');
    EXPECT_EQ(buffer.sbumpc(), '1');
    // After two bytes are read, the write lands at file position 2, not at the end of what was
    // read ahead, and leaves the position at 4. By the end of the block the bytes are in the file.
    buffer.sputn("XY", 2);
    EXPECT_EQ(buffer.pubseekoff(0, std::ios_base::cur), std::streampos(4));
    EXPECT_EQ(buffer.sbumpc(), '4');
  }
  EXPECT_EQ(read_file(path), "01XY456789");
}

TEST_F(FileBufTest, OpenCloseAndFailures) {
  std::string missing = dir_ / "missing.bin";
  // A failed open keeps its error: the reason reads "No such file or directory", in_avail is -1,
  // sgetc gives end of file and close returns nullptr.
  FileBuf failed(missing.c_str(), kRawIn);
  EXPECT_FALSE(failed.is_open());
  ASSERT_NE(failed.error_info(), nullptr);
  EXPECT_EQ(tavol::describe(*failed.error_info()), "No such file or directory");
  EXPECT_EQ(failed.in_avail(), -1);
  EXPECT_EQ(failed.sgetc(), std::char_traits<char>::eof());
  EXPECT_EQ(failed.close(), nullptr);

  std::string path = dir_ / "later.bin";
  write_file(path, "later");
  // open on the same object succeeds and returns it, yet name() still gives the first path;
  // in_avail reports all 5 bytes before any reading.
  EXPECT_EQ(failed.open(path.c_str(), kRawIn), &failed);
  EXPECT_STREQ(failed.name(), missing.c_str()) << "open leaves the name";
  EXPECT_EQ(failed.in_avail(), 5);
  EXPECT_EQ(slurp(failed), "later");
  EXPECT_EQ(failed.close(), &failed);
  EXPECT_FALSE(failed.is_open());

  BasicFileBuf detached;
  EXPECT_EQ(detached.error_info(), nullptr);
  EXPECT_FALSE(detached.is_open());
}

TEST_F(FileBufTest, OutputToAReadOnlyFileFails) {
  std::string path = dir_ / "ro.bin";
  write_file(path, "abc");
  FileBuf buffer(path.c_str(), kRawIn);
  // A buffer opened for input only refuses to put; one opened for output only refuses to get, and
  // its in_avail is -1.
  EXPECT_EQ(buffer.sputc('x'), std::char_traits<char>::eof());
  std::string other = dir_ / "wo.bin";
  FileBuf writer(other.c_str(), OpenMode::out);
  EXPECT_EQ(writer.sgetc(), std::char_traits<char>::eof());
  EXPECT_EQ(writer.sputc('w'), 'w');
  EXPECT_EQ(writer.in_avail(), -1) << "in output mode";
}

// Swaps the case of ASCII letters on the way in and out: a facet that converts.
class SwapCase : public std::codecvt<char, char, std::mbstate_t> {
 protected:
  static char swap(char c) {
    // ASCII upper and lower case letters differ by 32.
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
    return c;
  }
  // Copies one swapped character at a time until input or output space runs out. With 5 input
  // characters and room for 3, it converts 3, sets fromNext after them and returns partial; room
  // for all 5 returns ok.
  result convert(const char* from, const char* fromEnd, const char*& fromNext, char* to, char* toEnd,
                 char*& toNext) const {
    while (from < fromEnd && to < toEnd) *to++ = swap(*from++);
    fromNext = from;
    toNext = to;
    return from == fromEnd ? ok : partial;
  }
  result do_in(std::mbstate_t&, const char* from, const char* fromEnd, const char*& fromNext, char* to, char* toEnd,
               char*& toNext) const override {
    return convert(from, fromEnd, fromNext, to, toEnd, toNext);
  }
  result do_out(std::mbstate_t&, const char* from, const char* fromEnd, const char*& fromNext, char* to, char* toEnd,
                char*& toNext) const override {
    return convert(from, fromEnd, fromNext, to, toEnd, toNext);
  }
  // Returning false reports that the facet converts, so bytes must pass through do_in and do_out.
  // An encoding of 1 declares one file byte per character, and the position check below expects
  // the plain byte count.
  bool do_always_noconv() const noexcept override { return false; }
  int do_encoding() const noexcept override { return 1; }
};

TEST_F(FileBufTest, ConvertsThroughTheImbuedFacet) {
  // The locale takes ownership of the new facet. Each buffer is imbued before its first read or
  // write.
  std::locale swapping(std::locale::classic(), new SwapCase);
  std::string path = dir_ / "swap.txt";
  std::string bytes = "Hello, World! " + std::string(9000, 'x');
  write_file(path, bytes);
  FileBuf reader(path.c_str(), kRawIn);
  reader.pubimbue(swapping);
  std::string expected = "hELLO, wORLD! " + std::string(9000, 'X');
  EXPECT_EQ(slurp(reader), expected);
  // After conversion the position is still the file's byte count.
  EXPECT_EQ(reader.pubseekoff(0, std::ios_base::cur), std::streampos(static_cast<std::streamoff>(bytes.size())));

  std::string written = dir_ / "swapped.txt";
  {
    FileBuf writer(written.c_str(), OpenMode::out | OpenMode::truncate | OpenMode::untranslated);
    writer.pubimbue(swapping);
    std::ostream out(&writer);
    out << expected;
  }
  // Swapping the already swapped text on the way out gives back the original bytes.
  EXPECT_EQ(read_file(written), bytes);
}

// A source that, like an archive entry, can only move forward and does not know its size.
class ForwardOnlyFile : public tavol::AbstractFile {
 public:
  explicit ForwardOnlyFile(std::string bytes) : bytes_(std::move(bytes)) {}
  ~ForwardOnlyFile() override { close(); }
  // A call to any of these throws, so the test fails if the buffer asks for size, flush, write or
  // error_info.
  std::int64_t size() override { tavol::throw_not_implemented(); }
  bool flush() override { tavol::throw_not_implemented(); }
  // Copies at most what is left and counts each call in reads, which tells the test whether a seek
  // was answered from the buffer.
  std::int64_t read(void* buffer, std::size_t count) override {
    std::size_t n = std::min(count, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    ++reads;
    return static_cast<std::int64_t>(n);
  }
  std::int64_t write(const void*, std::size_t) override { tavol::throw_not_implemented(); }
  // A seek from the start becomes a move relative to the current position. A move from the end or
  // backwards throws, and a forward move stops at the end of the bytes. Example: at 100, seek(10,
  // begin) becomes -90 and throws, while seek(20, current) moves to 120.
  std::int64_t seek(std::int64_t offset, int whence) override {
    std::int64_t current = static_cast<std::int64_t>(position_);
    if (whence == tavol::SeekFrom::begin) offset -= current;
    if (whence == tavol::SeekFrom::end || offset < 0) tavol::throw_not_implemented();
    position_ = std::min(bytes_.size(), position_ + static_cast<std::size_t>(offset));
    return static_cast<std::int64_t>(position_);
  }
  const tavol::ErrorInfo* error_info() override { tavol::throw_not_implemented(); }
  int reads = 0;

 protected:
  // Opening and closing succeed without doing anything, since the bytes were given to the
  // constructor.
  bool do_open(const char*, std::uint32_t) override { return true; }
  bool do_close() override { return true; }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

TEST_F(FileBufTest, SeeksBackInsideTheBufferOnAForwardOnlySource) {
  // Four bytes of header, then 10000 random ones. The test reads the header, rereads it from 0,
  // then jumps to 6000.
  std::string bytes = "rw2" + std::string(1, '\0') + random_bytes(10000, 11);
  ForwardOnlyFile file(bytes);
  ASSERT_TRUE(file.open("archive.zip?entry", kRawIn));
  BasicFileBuf buffer;
  buffer.attach(&file, nullptr);
  std::istream in(&buffer);
  char magic[4];
  in.read(magic, 4);
  EXPECT_EQ(std::string(magic, 4), bytes.substr(0, 4));
  // Back to the start after the magic: served from the buffer.
  ASSERT_EQ(in.seekg(0).tellg(), 0);
  // The source has been read only once: the first fill held the header, and going back to 0 was
  // answered inside it.
  EXPECT_EQ(file.reads, 1);
  in.read(magic, 4);
  EXPECT_EQ(std::string(magic, 4), bytes.substr(0, 4));
  // Forward past the buffer goes to the source.
  in.seekg(6000);
  EXPECT_EQ(in.tellg(), 6000);
  in.read(magic, 4);
  EXPECT_EQ(std::string(magic, 4), bytes.substr(6000, 4));
  // Back before the buffer is refused by the source.
  EXPECT_THROW(buffer.pubseekpos(10), tavol::Exception);
  // Attached with nullptr as the second argument, the buffer gives an empty name().
  EXPECT_EQ(std::string(buffer.name()), "");
}

}  // namespace
