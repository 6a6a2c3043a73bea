// Input object streams: the header forms and what each leaves behind (registry, flags, payload
// start, position), every header error with its logged text and its failure text, packed
// payloads unpacked from data compressed by Python and by zlib, sizes that the data cannot back,
// the reading operations' state rules, and the memory buffer.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <sstream>
#include <string>

#include "archive_support.h"
#include "platform/error.h"
#include "tavol/exception.h"
#include "tavol/istream.h"
#include "tavol/registry.h"

namespace {

using tavol::io::IArcStream;
using tavol::io::IFStream;
using tavol::io::IStream;
using tavol::io::MemBuf;
using tavol::io::OpenMode;
using tavol::io::Q4RwRegistry1;
using tavol::io::Q4RwRegistry2;
using tavol::io::Registry1;
using tavol::io::Stream;
using tavol::io::StreamFlags;
using tavol::io::StreamState;
using tavol_test::le32;
using tavol_test::LogFixture;
using tavol_test::read_n;
using tavol_test::write_file;

// Exception mask that makes open and read failures raise tavol::io::Failure; tests that pass 0
// instead inspect state() after the fact.
constexpr std::uint32_t kThrow = StreamState::bad | StreamState::fail;
// One zero byte; built with std::string(1, '\0') because a "\0" literal would add no byte when
// concatenated onto a std::string.
const std::string kZero(1, '\0');

// Builds a header: the version text, a zero byte, then five little-endian 32-bit words (flags,
// packer, a fixed third word, packed size, unpacked size). A three-character version gives 3 + 1 +
// 20 = 24 bytes, which is why payload_start is 24 in the header-form rows.
std::string q4rw(const char* version, std::uint32_t flags, std::uint32_t packer, std::uint32_t packedSize,
                 std::uint32_t unpackedSize) {
  return std::string(version) + kZero + le32(flags) + le32(packer) + le32(0x5EED) + le32(packedSize) +
         le32(unpackedSize);
}

// Compresses at level 9 into a compressBound-sized string, then shrinks it to the length compress2
// wrote back; EXPECT_EQ is used because ASSERT_EQ cannot appear in a function that returns a
// value.
std::string zlib_pack(const std::string& bytes) {
  uLongf length = compressBound(bytes.size());
  std::string packed(length, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                      bytes.size(), 9),
            Z_OK);
  packed.resize(length);
  return packed;
}

enum class Kind { none, registry1, q4rw1, q4rw2 };

// The two q4rw types are tested before Registry1, so a q4rw registry is reported as q4rw even if
// it is also a Registry1; null and any other registry type give none.
Kind kind_of(const tavol::io::Registry* registry) {
  if (!registry) return Kind::none;
  if (dynamic_cast<const Q4RwRegistry1*>(registry)) return Kind::q4rw1;
  if (dynamic_cast<const Q4RwRegistry2*>(registry)) return Kind::q4rw2;
  if (dynamic_cast<const Registry1*>(registry)) return Kind::registry1;
  return Kind::none;
}

class IStreamTest : public LogFixture {
 protected:
  // Each call writes a fresh numbered file (f0.bin, f1.bin, ...) under dir_, so every table row
  // opens its own path.
  std::string file(const std::string& bytes) {
    std::string path = dir_ / ("f" + std::to_string(count_++) + ".bin");
    write_file(path, bytes);
    return path;
  }
  int count_ = 0;
};

// ---- header forms ----

TEST_F(IStreamTest, EachHeaderFormLeavesItsRegistryFlagsAndPosition) {
  std::string payload = "PAYLOAD!";
  struct Row {
    const char* name;
    std::string bytes;
    Kind registry;
    std::uint32_t flags;
    std::uint32_t payloadStart;
    std::int64_t position;  // after the header
  };
  // Both header forms are fixed length: q4rw is 24 bytes and the text form is the 17 characters of
  // "tavol::io::Stream" plus a 4-byte word, so 21. The text form's flags are not the word itself:
  // 5 gives 2 | 4 = 6 and 0x101 gives 0x102. Unknown q4rw flag bits (0xF0) and packer 9 leave
  // flags 0. Every input that matches no form falls back to Registry1 at position 0.
  const Row rows[] = {
      {"rw1", q4rw("rw1", 0, 0, 0, 0) + payload, Kind::q4rw1, 0, 24, 24},
      {"rw2", q4rw("rw2", 0, 0, 0, 0) + payload, Kind::q4rw2, 0, 24, 24},
      {"rw2, unknown flag bits", q4rw("rw2", 0xF0, 9, 0, 0) + payload, Kind::q4rw2, 0, 24, 24},
      {"text header, word 5", "tavol::io::Stream" + le32(5) + payload, Kind::none, 2 | 4, 21, 21},
      {"text header, word 0x101", "tavol::io::Stream" + le32(0x101) + payload, Kind::none, 2 | 0x100, 21, 21},
      {"BMP", "BM" + std::string(60, 'x'), Kind::registry1, 0, 0, 0},
      {"3 bytes", "abc", Kind::registry1, 0, 0, 0},
      {"empty", "", Kind::registry1, 0, 0, 0},
      {"rw3", "rw3" + kZero + payload, Kind::registry1, 0, 0, 0},
      {"rw1 without its zero", "rw1 " + payload, Kind::registry1, 0, 0, 0},
      {"text header, wrong tail", "tavol::io::Strean" + le32(5), Kind::registry1, 0, 0, 0},
  };
  // Each row opens with kThrow, so a row misread as a header error would throw out of the loop
  // instead of reporting a mismatch.
  for (const Row& row : rows) {
    std::string path = file(row.bytes);
    IArcStream in(path.c_str(), OpenMode::in, kThrow);
    EXPECT_EQ(in.state(), StreamState::good) << row.name;
    EXPECT_EQ(kind_of(in.registry()), row.registry) << row.name;
    EXPECT_EQ(in.flags(), row.flags) << row.name;
    EXPECT_EQ(in.payload_start(), row.payloadStart) << row.name;
    EXPECT_EQ(in.tell(), row.position) << row.name;
  }
  EXPECT_EQ(log_text(), "") << "nothing is logged for a good header";
}

TEST_F(IStreamTest, RawStreamsReadNoHeader) {
  std::string bytes = q4rw("rw1", 0, 0, 0, 0) + "x";
  std::string path = file(bytes);
  IArcStream in;
  // The raw flag has to be set before open, because the header is read during open. With it set,
  // there is no registry and the header bytes come back as ordinary data.
  in.set_flags(in.flags() | StreamFlags::raw);
  in.open(path.c_str(), OpenMode::in, kThrow);
  EXPECT_EQ(in.registry(), nullptr);
  EXPECT_EQ(in.tell(), 0);
  EXPECT_EQ(read_n(in, bytes.size()), bytes);

  IFStream plain;
  plain.set_flags(plain.flags() | StreamFlags::raw);
  plain.open(path.c_str(), OpenMode::in, kThrow);
  EXPECT_EQ(plain.registry(), nullptr);
  EXPECT_EQ(read_n(plain, 4), bytes.substr(0, 4));
}

TEST_F(IStreamTest, AHeaderFurtherInStartsWhereTheStreamIs) {
  // The header reader works from the current position; headerless data goes back there.
  std::string bytes = "skip" + q4rw("rw2", 0, 0, 0, 0) + "tail";
  std::string path = file(bytes);
  IFStream in;
  in.set_flags(in.flags() | StreamFlags::raw);
  in.open(path.c_str(), OpenMode::in, kThrow);
  // Consumes "skip", so read_header starts at offset 4 rather than 0.
  read_n(in, 4);
  in.read_header();
  EXPECT_EQ(kind_of(in.registry()), Kind::q4rw2);
  // For q4rw, payload_start is absolute: 4 skipped bytes + 24 header bytes = 28.
  EXPECT_EQ(in.payload_start(), 28u);
  EXPECT_EQ(read_n(in, 4), "tail");

  std::string legacy = "skip" + std::string("tavol::io::Stream") + le32(8) + "tail";
  IFStream text;
  text.set_flags(text.flags() | StreamFlags::raw);
  text.open(file(legacy).c_str(), OpenMode::in, kThrow);
  read_n(text, 4);
  text.read_header();
  EXPECT_EQ(text.payload_start(), 21u);  // relative to where the header began
  EXPECT_EQ(read_n(text, 4), "tail");

  IFStream none;
  none.set_flags(none.flags() | StreamFlags::raw);
  none.open(file("skipBMxx").c_str(), OpenMode::in, kThrow);
  read_n(none, 4);
  none.read_header();
  // Headerless data leaves the position at 4, where the header reader started, not at 0.
  EXPECT_EQ(none.tell(), 4);
  EXPECT_EQ(read_n(none, 4), "BMxx");
}

TEST_F(IStreamTest, TheFirstCharactersOfTheTextHeaderAlone) {
  // Four bytes: the rest of the text is not there at all, which fails when the mask says so.
  std::string path = file("tavo");
  // With mask 0, a truncated text header is treated as headerless data: state good, Registry1,
  // position 0.
  IArcStream quiet(path.c_str(), OpenMode::in, 0);
  EXPECT_EQ(quiet.state(), StreamState::good);
  EXPECT_EQ(kind_of(quiet.registry()), Kind::registry1);
  EXPECT_EQ(quiet.tell(), 0);
  EXPECT_THROW(IArcStream(path.c_str(), OpenMode::in, kThrow), tavol::io::Failure);
  // The whole text but a short flag word: read raises when masked, else headerless.
  std::string shortWord = file("tavol::io::Stream\1\2");
  IArcStream quietWord(shortWord.c_str(), OpenMode::in, 0);
  EXPECT_EQ(quietWord.state(), StreamState::good);
  EXPECT_EQ(quietWord.tell(), 0);
  EXPECT_THROW(IArcStream(shortWord.c_str(), OpenMode::in, kThrow), tavol::io::Failure);
}

// ---- header errors ----

struct ErrorRow {
  const char* name;
  std::string bytes;
  std::string logged;     // the whole log line after the prefix
  std::string described;  // what the failure text starts with
  std::uint32_t state;    // with mask 0
  bool consumed;          // the packed bytes were read
};

// The table covers every header error twice: with mask 0 it checks state and log, and with kThrow
// it checks the failure text. The rows show the checking order. Encryption (flag 2) is refused
// before any packed bytes are read, even when the packed flag is also set. A packed size over the
// limit is refused before reading, but an unpacked size over the limit is judged only after the
// packed bytes are read. Ten packed bytes claiming 20000 unpacked bytes count as out of range
// rather than as a zlib error.
TEST_F(IStreamTest, EveryHeaderErrorIsLoggedAndRaised) {
  std::string payload = tavol_test::compressible_bytes(5000, 1);
  std::string packed = zlib_pack(payload);
  auto size = [](const std::string& s) { return static_cast<std::uint32_t>(s.size()); };
  const ErrorRow rows[] = {
      {"short header", "rw1" + kZero + le32(0) + le32(1), "reading rw1 header failed", "i/o error",
       StreamState::eof | StreamState::fail, false},
      {"rw2 short header", "rw2" + kZero, "reading rw1 header failed", "i/o error",
       StreamState::eof | StreamState::fail, false},
      {"vexpack", q4rw("rw1", 1, 0, size(packed), size(payload)) + packed,
       "q4rw streams packed with vexpack are not supported", " q4rw streams packed with vexpack are not supported",
       StreamState::fail, true},
      {"encrypted", q4rw("rw1", 2, 1, 0, 0), "Encrypted q4rw streams are not supported",
       " Encrypted q4rw streams are not supported", StreamState::fail, false},
      {"packed and encrypted", q4rw("rw1", 3, 1, size(packed), size(payload)) + packed,
       "Encrypted q4rw streams are not supported", " Encrypted q4rw streams are not supported", StreamState::fail,
       false},
      {"unknown packer", q4rw("rw2", 1, 7, size(packed), size(payload)) + packed, "Unknown q4rw stream packer type",
       " Unknown q4rw stream packer type", StreamState::fail, true},
      {"unpacked size too small", q4rw("rw2", 1, 1, size(packed), size(payload) - 1) + packed,
       "z_uncompress() failed while opening q4rw stream: buffer error.",
       " z_uncompress() failed while opening q4rw stream", StreamState::fail, true},
      {"not zlib data", q4rw("rw2", 1, 1, 8, 100) + "notzlib!", "z_uncompress() failed while opening q4rw stream: data error.",
       " z_uncompress() failed while opening q4rw stream", StreamState::fail, true},
      {"packed size beyond the file", q4rw("rw1", 1, 1, size(packed) + 100, size(payload)) + packed,
       "q4rw stream payload is shorter than its packed size", " q4rw stream payload is shorter than its packed size",
       StreamState::eof | StreamState::fail, true},
      {"packed size far beyond the file", q4rw("rw1", 1, 1, 200u << 20, size(payload)) + packed,
       "q4rw stream payload is shorter than its packed size", " q4rw stream payload is shorter than its packed size",
       StreamState::eof | StreamState::fail, true},
      {"no payload at all", q4rw("rw1", 1, 1, 100, 100),
       "q4rw stream payload is shorter than its packed size", " q4rw stream payload is shorter than its packed size",
       StreamState::eof | StreamState::fail, true},
      {"packed size over the limit", q4rw("rw1", 1, 1, 0xFFFFFFFF, size(payload)) + packed,
       "q4rw stream payload size is out of range", " q4rw stream payload size is out of range", StreamState::fail,
       false},
      {"unpacked size over the limit", q4rw("rw1", 1, 1, size(packed), 0xFFFFFFF0) + packed,
       "q4rw stream payload size is out of range", " q4rw stream payload size is out of range", StreamState::fail,
       true},
      {"unpacked size more than zlib can make", q4rw("rw1", 1, 1, 10, 20000) + packed.substr(0, 10),
       "q4rw stream payload size is out of range", " q4rw stream payload size is out of range", StreamState::fail,
       true},
  };
  for (const ErrorRow& row : rows) {
    // "AFTER" follows each header, so consumed rows can show that the stream stops right after the
    // packed bytes.
    std::string path = file(row.bytes + "AFTER");
    tavol::reset_log_for_testing();
    {
      IArcStream in(path.c_str(), OpenMode::in, 0);
      EXPECT_EQ(in.state(), row.state) << row.name;
      // On every one of these errors, reading stays on the file buffer; no memory buffer takes its
      // place.
      EXPECT_NE(dynamic_cast<tavol::io::FileBuf*>(in.read_buffer()), nullptr) << row.name;
      EXPECT_NE(in.registry(), nullptr) << row.name;
      if (row.consumed) {
        // Clears the error state so the trailing bytes can be read. Rows that hit end of file have
        // nothing left, so they read "".
        in.clear();
        EXPECT_EQ(read_n(in, 5), row.state & StreamState::eof ? "" : "AFTER") << row.name;
      }
    }
    EXPECT_EQ(log_text(), "[tavol.io] error: " + row.logged + "\r\n") << row.name;
    try {
      // Sets a stale error code so the check below can prove the failure text does not pick it up.
      plat::SetLastError(EACCES);  // an earlier, unrelated failure of this thread
      IArcStream in(path.c_str(), OpenMode::in, kThrow);
      ADD_FAILURE() << row.name << " opened";
    } catch (const tavol::io::Failure& failure) {
      std::string what = failure.what();
      // rfind(prefix, 0) == 0 means the text starts with the expected description.
      EXPECT_EQ(what.rfind(row.described, 0), 0u) << row.name << ": " << what;
      // No system error stands behind these failures: no system text ("Success") joins them.
      EXPECT_EQ(what.find(plat::ErrorText(0)), std::string::npos) << row.name << ": " << what;
      EXPECT_EQ(what.find(plat::ErrorText(EACCES)), std::string::npos) << row.name << ": " << what;
      // The text ends in " ('<path>')", which is path.size() + 5 characters.
      EXPECT_EQ(what.substr(what.size() - path.size() - 5), " ('" + path + "')") << what;
    }
  }
}

TEST_F(IStreamTest, AnUncompressFailureNamesZlibsText) {
  std::string packed = zlib_pack("twelve bytes");
  // 12 bytes of data against a declared unpacked size of 4 makes zlib report a buffer error, and
  // its wording appears before the path.
  std::string path = file(q4rw("rw1", 1, 1, static_cast<std::uint32_t>(packed.size()), 4) + packed);
  try {
    IArcStream in(path.c_str(), OpenMode::in, kThrow);
    FAIL();
  } catch (const tavol::io::Failure& failure) {
    std::string what = failure.what();
    EXPECT_NE(what.find(": buffer error ('" + path + "')"), std::string::npos) << what;
  }
}

TEST_F(IStreamTest, FailureTextsOfPlainFiles) {
  std::string missing = dir_ / "missing.bin";
  std::string expected = plat::ErrorText(ENOENT) + " ('" + missing + "')";
  // Both stream types give the same failure text for a missing file: the system text for ENOENT
  // followed by the path.
  for (int kind = 0; kind < 2; ++kind) {
    try {
      if (kind == 0) IArcStream in(missing.c_str(), OpenMode::in, kThrow);
      if (kind == 1) IFStream in(missing.c_str(), OpenMode::in, kThrow);
      ADD_FAILURE();
    } catch (const tavol::io::Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), expected) << kind;
    }
  }
  // With mask 0, a failed open only sets fail; it does not set bad.
  IFStream quiet(missing.c_str(), OpenMode::in, 0);
  EXPECT_EQ(quiet.state(), StreamState::fail);

  // A two-byte file is headerless, so a three-byte read runs short. The failure names the file,
  // and the exception channel logs it as well.
  std::string path = file("BM");
  IArcStream in(path.c_str(), OpenMode::in, kThrow);
  char bytes[3];
  try {
    in.read(bytes, 3);
    FAIL();
  } catch (const tavol::io::Failure& failure) {
    EXPECT_EQ(std::string(failure.what()), "i/o error ('" + path + "')");
  }
  EXPECT_NE(log_text().find("[exception] error: tavol::io::Failure\r\n"), std::string::npos) << log_text();
  EXPECT_NE(log_text().find("tavol::io::Stream::throw_failure_ : "), std::string::npos) << log_text();
}

// ---- packed payloads ----

TEST_F(IStreamTest, PackedPayloadsUnpackIntoMemory) {
  // 300000 bytes are unpacked here, from a stream written by Python's zlib (rw2, third word 0) and
  // from one written by this process's zlib (rw1).
  std::string payload = tavol_test::compressible_bytes(300000, 5);
  write_file(dir_ / "payload.bin", payload);
  // Python's zlib writes one stream; zlib in this process another.
  ASSERT_EQ(tavol_test::python_in(dir_.path(),
                                  "import zlib, struct\n"
                                  "p = open('payload.bin', 'rb').read()\n"
                                  "z = zlib.compress(p, 6)\n"
                                  "open('py.rw', 'wb').write(b'rw2\\0' + struct.pack('<5I', 1, 1, 0, len(z), len(p)) + z)\n"),
            0);
  std::string packed = zlib_pack(payload);
  std::string ours =
      file(q4rw("rw1", 1, 1, static_cast<std::uint32_t>(packed.size()), static_cast<std::uint32_t>(payload.size())) +
           packed);
  for (const std::string& path : {dir_ / "py.rw", ours}) {
    IArcStream in(path.c_str(), OpenMode::in, kThrow);
    ASSERT_EQ(in.state(), StreamState::good) << path;
    // After unpacking, reads come from the memory buffer. There is no described buffer, so a
    // failure names the MemBuf type instead of a path.
    EXPECT_EQ(in.read_buffer(), in.mem_buffer());
    EXPECT_EQ(in.described_buffer(), nullptr);
    // Positions count from the start of the unpacked payload, not the file, so seek(100) lands on
    // payload byte 100.
    EXPECT_EQ(in.tell(), 0);
    EXPECT_EQ(read_n(in, payload.size()), payload);
    EXPECT_TRUE(tavol_test::at_end(in));
    EXPECT_EQ(in.seek(100), 100);
    EXPECT_EQ(read_n(in, 10), payload.substr(100, 10));
    // A short read on memory names the buffer's type.
    in.seek(static_cast<std::int64_t>(payload.size()) - 1);
    try {
      char two[2];
      in.read(two, 2);
      FAIL();
    } catch (const tavol::io::Failure& failure) {
      EXPECT_STREQ(failure.what(), "i/o error ('tavol::io::MemBuf')");
    }
    // close() points the read and described buffers back at the stream's own buffer and drops the
    // memory buffer.
    in.close();
    EXPECT_EQ(in.read_buffer(), in.buffer());
    EXPECT_EQ(in.described_buffer(), in.buffer());
    EXPECT_EQ(in.mem_buffer(), nullptr);
  }
}

TEST_F(IStreamTest, AnEmptyPackedPayload) {
  // A packed empty string with an unpacked size of 0 is accepted and opens already at end.
  std::string packed = zlib_pack("");
  IArcStream in(file(q4rw("rw1", 1, 1, static_cast<std::uint32_t>(packed.size()), 0) + packed).c_str(), OpenMode::in,
                kThrow);
  EXPECT_EQ(in.state(), StreamState::good);
  EXPECT_EQ(in.read_buffer(), in.mem_buffer());
  EXPECT_TRUE(tavol_test::at_end(in));
}

TEST_F(IStreamTest, ReopeningAfterAPackedPayload) {
  std::string packed = zlib_pack("inner");
  std::string first = file(q4rw("rw1", 1, 1, static_cast<std::uint32_t>(packed.size()), 5) + packed);
  std::string second = file(q4rw("rw2", 0, 0, 0, 0) + "plain");
  IFStream in(first.c_str(), OpenMode::in, kThrow);
  EXPECT_EQ(read_n(in, 5), "inner");
  // Reopening a stream that held an unpacked payload returns it to its file buffer. The header of
  // the second file is then read as usual, and going back to the packed file works too.
  in.open(second.c_str(), OpenMode::in, kThrow);
  EXPECT_EQ(in.read_buffer(), &in.file_buffer());
  EXPECT_EQ(kind_of(in.registry()), Kind::q4rw2);
  EXPECT_EQ(read_n(in, 5), "plain");
  IArcStream arc(first.c_str(), OpenMode::in, kThrow);
  arc.open(second.c_str(), OpenMode::in, kThrow);
  EXPECT_EQ(read_n(arc, 5), "plain");
  arc.open(first.c_str(), OpenMode::in, kThrow);
  EXPECT_EQ(read_n(arc, 5), "inner");
}

// ---- reading operations ----

TEST_F(IStreamTest, ReadAndReadSomeStateRules) {
  struct Row {
    bool some;
    std::size_t have, want;
    std::uint32_t state;
  };
  // read() sets eof and fail on any short read. read_some() sets only eof when some bytes arrived,
  // and eof and fail when none did. Both return the count actually read, min(have, want).
  const Row rows[] = {
      {false, 10, 10, StreamState::good},
      {false, 10, 11, StreamState::eof | StreamState::fail},
      {false, 0, 1, StreamState::eof | StreamState::fail},
      {true, 10, 10, StreamState::good},
      {true, 10, 11, StreamState::eof},
      {true, 0, 1, StreamState::eof | StreamState::fail},
  };
  for (const Row& row : rows) {
    std::stringbuf buffer(std::string(row.have, 'x'));
    IStream in(&buffer);
    in.exceptions(0);
    std::string bytes(row.want, '\0');
    std::size_t got = row.some ? in.read_some(bytes.data(), row.want) : in.read(bytes.data(), row.want);
    EXPECT_EQ(got, row.have < row.want ? row.have : row.want);
    EXPECT_EQ(in.state(), row.state) << row.some << " " << row.have << " " << row.want;
  }
  // A stream with no buffer starts bad. A read then adds eof and fail, and tell and seek answer
  // -1.
  IStream none;
  EXPECT_EQ(none.state(), StreamState::bad);
  none.exceptions(0);
  char c;
  EXPECT_EQ(none.read(&c, 1), 0u);
  EXPECT_EQ(none.state(), StreamState::bad | StreamState::eof | StreamState::fail);
  EXPECT_EQ(none.tell(), -1);
  EXPECT_EQ(none.seek(0), -1);
}

TEST_F(IStreamTest, TellAndSeekWithFailSetAskNothing) {
  std::stringbuf buffer("abcdef");
  IStream in(&buffer);
  in.exceptions(0);
  EXPECT_EQ(in.seek(3), 3);
  EXPECT_EQ(in.tell(), 3);
  // A negative seek answers -1 and leaves the position at 3, as the final tell shows.
  EXPECT_EQ(in.seek(-1), -1);
  in.setstate(StreamState::fail);
  // With fail set, tell and seek answer -1 without touching the buffer, so after clear() the
  // position is still 3, not 0.
  EXPECT_EQ(in.tell(), -1);
  EXPECT_EQ(in.seek(0), -1);
  in.clear();
  EXPECT_EQ(in.tell(), 3);
}

// A buffer whose reads throw.
class ThrowingBuf : public std::streambuf {
 protected:
  // Any read that reaches underflow throws, which simulates a device failing mid-read.
  int_type underflow() override { throw std::runtime_error("device gone"); }
};

TEST_F(IStreamTest, ABufferThatThrowsLeavesBadAndFail) {
  ThrowingBuf buffer;
  IStream in(&buffer);
  in.exceptions(0);
  char c;
  // The buffer's exception escapes even with mask 0, but the stream still records bad and fail
  // first.
  EXPECT_THROW(in.read(&c, 1), std::runtime_error);
  EXPECT_EQ(in.state(), StreamState::bad | StreamState::fail);
}

TEST_F(IStreamTest, WritesPutBytesWhileTheStateIsGood) {
  std::stringbuf buffer;
  Stream out(&buffer);
  EXPECT_EQ(out.write("abc", 3), 3u);
  EXPECT_EQ(buffer.str(), "abc");
  out.exceptions(0);
  // eof alone is enough to stop writes: nothing reaches the buffer and 0 is returned.
  out.setstate(StreamState::eof);
  EXPECT_EQ(out.write("d", 1), 0u);
  EXPECT_EQ(buffer.str(), "abc");
  Stream nowhere;
  nowhere.exceptions(0);
  EXPECT_EQ(nowhere.write("x", 1), 0u);
  EXPECT_EQ(nowhere.state(), StreamState::bad | StreamState::fail);
  Stream raising;
  // A default-constructed stream with its default mask raises Failure on the write, because it has
  // no buffer.
  EXPECT_THROW(raising.write("x", 1), tavol::io::Failure);
}

TEST_F(IStreamTest, StreamErrorDescriptions) {
  std::stringbuf memory("x");
  IStream in(&memory);
  Stream::Error error(in);
  // Code 0 describes as an empty string. Codes 1 to 8 describe as a space followed by their
  // stream_error_text.
  EXPECT_EQ(tavol::describe(error), "");
  for (std::uint32_t code = 1; code <= 8; ++code) {
    error.set(code, nullptr);
    EXPECT_EQ(tavol::describe(error), std::string(" ") + tavol::io::stream_error_text(code));
  }
  tavol::io::ZipError zip(Z_DATA_ERROR);
  // A zip error attached to code 5 appends zlib's wording after a colon.
  error.set(5, &zip);
  EXPECT_EQ(tavol::describe(error), " z_uncompress() failed while opening q4rw stream: data error");
  char small[10];
  // A 10-byte buffer holds 9 characters and the terminator; format returns the 9 written.
  EXPECT_EQ(error.format(small, sizeof small), 9u);
  EXPECT_STREQ(small, " z_uncomp");
}

// ---- memory buffer ----

TEST_F(IStreamTest, MemBufReadsWritesAndSeeksInsideItsData) {
  MemBuf buffer;
  char* block = static_cast<char*>(std::malloc(8));
  std::memcpy(block, "abcdefgh", 8);
  // Data length 5, capacity 8. Seeks may reach only the end of the data (5), not the spare room.
  buffer.set_buffer(block, 5, 8);  // "abcde" is data; three bytes of room follow
  EXPECT_EQ(tavol_test::slurp_buffer(buffer), "abcde");
  EXPECT_EQ(buffer.pubseekpos(6, std::ios_base::in), std::streampos(-1));  // past the data
  EXPECT_EQ(buffer.pubseekpos(-1, std::ios_base::in), std::streampos(-1));
  // End minus 2 is position 3, so the next read returns "de".
  EXPECT_EQ(buffer.pubseekoff(-2, std::ios_base::end, std::ios_base::in), std::streampos(3));
  EXPECT_EQ(tavol_test::slurp_buffer(buffer), "de");
  std::string more(10000, 'z');
  // Writes start at the end of the data (5), not at the capacity (8), and grow the block: 5 +
  // 10000 = 10005. The read area then extends over the new bytes.
  EXPECT_EQ(buffer.sputn(more.data(), static_cast<std::streamsize>(more.size())), 10000);
  EXPECT_EQ(buffer.size(), 10005u);
  EXPECT_EQ(tavol_test::slurp_buffer(buffer), more);  // the read area follows the writes
  EXPECT_EQ(buffer.pubseekpos(0, std::ios_base::in), std::streampos(0));
  EXPECT_EQ(tavol_test::slurp_buffer(buffer), "abcde" + more);
  EXPECT_EQ(buffer.pubseekoff(0, std::ios_base::cur, std::ios_base::out), std::streampos(10005));
  EXPECT_EQ(buffer.pubseekoff(0, std::ios_base::cur, std::ios_base::in | std::ios_base::out), std::streampos(10005));
  // Moving the put position back to 1 overwrites in place: sputc changes 'b' to 'B' and leaves the
  // size at 10005.
  EXPECT_EQ(buffer.pubseekpos(1, std::ios_base::out), std::streampos(1));
  buffer.sputc('B');
  EXPECT_EQ(buffer.size(), 10005u);
  EXPECT_EQ(std::string(buffer.data(), 3), "aBc");

  // An empty MemBuf reads nothing, accepts a seek to 0 and grows on its first sputc.
  MemBuf empty;
  EXPECT_EQ(tavol_test::slurp_buffer(empty), "");
  EXPECT_EQ(empty.pubseekpos(0, std::ios_base::in), std::streampos(0));
  EXPECT_EQ(empty.sputc('q'), 'q');
  EXPECT_EQ(tavol_test::slurp_buffer(empty), "q");
}

}  // namespace
