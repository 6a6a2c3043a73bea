// The WAV reader and the silent file: a table of RIFF layouts built here, byte by byte.
#include <sys/stat.h>

#include "engine/sound/snd_wav.h"
#include "snd_test_util.h"
#include "support/errors.h"
#include "support/files.h"
#include "support/memory.h"

namespace {

using namespace sndtest;
using Bytes = std::vector<std::uint8_t>;

// Writes v little-endian, lowest byte first, as RIFF stores every size: 22050 (0x5622) becomes 22
// 56 00 00.
void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The 16-bit form of Put32, low byte first.
void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Builds one chunk: four id bytes, a 32-bit size, the contents, and a zero pad byte when the
// contents have an odd length. The size is the contents' length unless declared is zero or more,
// which lets a case state a false size. The pad is never counted, so "LIST" with 3 bytes is 12
// bytes long but declares 3.
Bytes Chunk(const char* id, const Bytes& contents, std::int64_t declared = -1) {
  Bytes b(id, id + 4);
  Put32(b, declared < 0 ? static_cast<std::uint32_t>(contents.size()) : static_cast<std::uint32_t>(declared));
  b.insert(b.end(), contents.begin(), contents.end());
  if (contents.size() & 1) b.push_back(0);
  return b;
}

// Builds a format chunk's contents, deriving average bytes per second and block align from the
// rest: 22050 Hz, 2 channels and 16 bits give 88200 and 4. size then cuts the 16 bytes short (14
// drops the bits field) or pads them with 0x55 (18 adds 2 bytes, 40 adds 24).
Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::size_t size = 16) {
  Bytes f;
  Put16(f, tag);
  Put16(f, channels);
  Put32(f, rate);
  Put32(f, rate * channels * bits / 8);
  Put16(f, static_cast<std::uint16_t>(channels * bits / 8));
  Put16(f, bits);
  f.resize(size, 0x55);
  return f;
}

// Puts the chunks after "WAVE" under a "RIFF" header. Its size counts "WAVE" and the chunks but
// not the 8 header bytes, unless declared overrides it. With the default format and data chunks
// the body is 4 + 24 + 16 = 44 bytes and the file is 52.
Bytes Riff(const std::vector<Bytes>& chunks, std::int64_t declared = -1) {
  Bytes body = {'W', 'A', 'V', 'E'};
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b = {'R', 'I', 'F', 'F'};
  Put32(b, declared < 0 ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(declared));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// One layout fed to the parser. dataBytes is the data size the parser should report, and
// dataOffset is where the first data byte lies from the start of the file.
struct ParseCase {
  const char* name;
  Bytes file;
  bool accepted;
  std::uint32_t dataBytes;   // when accepted
  std::size_t dataOffset;    // when accepted
  std::uint16_t channels;
};

// Lets gtest name a case in its failure messages.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

const Bytes kPcm = {1, 2, 3, 4, 5, 6, 7, 8};

// The offsets follow from the chunk sizes. The 12 header bytes, the 24-byte format chunk and the
// data chunk's 8-byte header put the data at 44. A padded 3-byte LIST chunk adds 12 (56), an
// 18-byte format adds 2 (46) and a 40-byte one adds 24 (68).
std::vector<ParseCase> Cases() {
  const Bytes fmt = Chunk("fmt ", Fmt(1, 2, 22050, 16));
  const Bytes data = Chunk("data", kPcm);
  std::vector<ParseCase> c;
  c.push_back({"canonical", Riff({fmt, data}), true, 8, 44, 2});
  c.push_back({"odd_list_between", Riff({fmt, Chunk("LIST", {'a', 'b', 'c'}), data}), true, 8, 56, 2});
  c.push_back({"fmt_of_18", Riff({Chunk("fmt ", Fmt(1, 1, 11025, 8, 18)), data}), true, 8, 46, 1});
  c.push_back({"extensible_tag", Riff({Chunk("fmt ", Fmt(0xFFFE, 1, 8000, 16, 40)), data}), true, 8, 68, 1});
  c.push_back({"data_before_fmt", Riff({data, fmt}), false, 0, 0, 0});
  c.push_back({"fmt_of_14", Riff({Chunk("fmt ", Fmt(1, 2, 22050, 16, 14)), data}), false, 0, 0, 0});
  c.push_back({"no_data", Riff({fmt}), false, 0, 0, 0});
  c.push_back({"no_fmt", Riff({data}), false, 0, 0, 0});
  // Byte 0 is the R of "RIFF" and byte 8 is the W of "WAVE"; each of these two cases spoils one of
  // them.
  c.push_back({"not_riff", [&] { Bytes b = Riff({fmt, data}); b[0] = 'X'; return b; }(), false, 0, 0, 0});
  c.push_back({"not_wave", [&] { Bytes b = Riff({fmt, data}); b[8] = 'X'; return b; }(), false, 0, 0, 0});
  c.push_back({"empty", {}, false, 0, 0, 0});
  // One byte short of the 12-byte RIFF header.
  c.push_back({"eleven_bytes", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V'}, false, 0, 0, 0});
  // Sizes that run past the end of the buffer are accepted while the bytes present still hold the
  // data. The reported data size is then the 8 bytes actually there.
  c.push_back({"data_longer_than_file", Riff({fmt, Chunk("data", kPcm, 1000)}), true, 8, 44, 2});
  c.push_back({"riff_longer_than_file", Riff({fmt, data}, 100000), true, 8, 44, 2});
  // A size of 4 + 24 covers "WAVE" and the format chunk only, so the data chunk lies past the
  // declared end.
  c.push_back({"riff_ends_before_data", Riff({fmt, data}, 4 + 24), false, 0, 0, 0});
  c.push_back({"riff_size_wraps", Riff({fmt, data}, 0xFFFFFFFF), true, 8, 44, 2});
  // A LIST chunk declaring 0xFFFFFFFF bytes makes its offset plus size wrap past 32 bits. This is
  // refused, while the wrapping RIFF size just above is accepted.
  c.push_back({"chunk_size_wraps", Riff({fmt, Chunk("LIST", {1, 2}, 0xFFFFFFFF), data}), false, 0, 0, 0});
  c.push_back({"fmt_claims_more_than_file", Riff({Chunk("fmt ", Fmt(1, 2, 22050, 16), 0xFFFFFFF0)}), false, 0, 0, 0});
  // The 36-byte file is cut to 30, leaving 10 of the format chunk's 16 bytes.
  c.push_back({"fmt_cut_short", [&] { Bytes b = Riff({Chunk("fmt ", Fmt(1, 2, 22050, 16))}); b.resize(30); return b; }(),
               false, 0, 0, 0});
  c.push_back({"three_channels", Riff({Chunk("fmt ", Fmt(1, 3, 22050, 16)), data}), false, 0, 0, 0});
  c.push_back({"24_bits", Riff({Chunk("fmt ", Fmt(1, 2, 22050, 24)), data}), false, 0, 0, 0});
  c.push_back({"rate_0", Riff({Chunk("fmt ", Fmt(1, 2, 0, 16)), data}), false, 0, 0, 0});
  c.push_back({"empty_data", Riff({fmt, Chunk("data", {})}), true, 0, 44, 2});
  return c;
}

class WavParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(WavParseTest, FollowsTheChunks) {
  const ParseCase& c = GetParam();
  sndWavInfo info{};
  sndWavInfo* result = nullptr;
  // sup_Catch runs the parse and returns the code of any error it raised, or 0. result is assigned
  // only when the parse returns.
  const int code = sup_Catch([&] { result = snd_ParseWav(&info, c.file.data(), static_cast<std::uint32_t>(c.file.size())); });
  if (!c.accepted) {
    EXPECT_EQ(code, sup_ERR_DATA);
    EXPECT_EQ(result, nullptr);
    // Each refusal is a data error with no result, and the caught error is cleared before the next
    // case runs.
    sup_ClearError();
    return;
  }
  ASSERT_EQ(code, 0);
  ASSERT_EQ(result, &info);
  EXPECT_EQ(info.dataBytes, c.dataBytes);
  // The data pointer must point into the caller's own buffer at the expected offset.
  EXPECT_EQ(info.data, c.file.data() + c.dataOffset);
  EXPECT_EQ(info.channels, c.channels);
  // Expected to stay 0 even for the 18- and 40-byte format chunks.
  EXPECT_EQ(info.extraSize, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WavParseTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ParseCase>& p) { return std::string(p.param.name); });

TEST(WavParse, AllocatesADescriptionWhenNoneIsGiven) {
  const Bytes file = Riff({Chunk("fmt ", Fmt(1, 1, 44100, 16)), Chunk("data", kPcm)});
  sndWavInfo* info = nullptr;
  // When no description is passed, the parser returns one of its own, which is freed below with
  // sup_Free.
  ASSERT_EQ(sup_Catch([&] { info = snd_ParseWav(nullptr, file.data(), static_cast<std::uint32_t>(file.size())); }), 0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->samplesPerSec, 44100u);
  EXPECT_EQ(info->bitsPerSample, 16);
  // 44100 Hz times 1 channel times 16 bits, over 8, gives 88200 bytes per second and a block align
  // of 2.
  EXPECT_EQ(info->avgBytesPerSec, 88200u);
  EXPECT_EQ(info->blockAlign, 2);
  sup_Free(info);
}

// The silent file, as its table gives it.
Bytes SilentTable() {
  // 50 bytes in all, so the RIFF size 42 is 50 less the 8-byte header. The format chunk holds 18
  // bytes: mono 16-bit at 22050 Hz (44100 bytes per second, block align 2), then a 16-bit 18. The
  // data chunk holds 4 zero bytes.
  Bytes b = {'R', 'I', 'F', 'F'};
  Put32(b, 42);
  for (char ch : std::string("WAVEfmt ")) b.push_back(static_cast<std::uint8_t>(ch));
  Put32(b, 18);
  Put16(b, 1);
  Put16(b, 1);
  Put32(b, 22050);
  Put32(b, 44100);
  Put16(b, 2);
  Put16(b, 16);
  Put16(b, 18);
  for (char ch : std::string("data")) b.push_back(static_cast<std::uint8_t>(ch));
  Put32(b, 4);
  Put32(b, 0);
  return b;
}

TEST(WavLoad, AMissingFileBecomesTheSilentWav) {
  TempDir dir;
  const std::string path = dir / "missing.wav";
  sndWavSource* source = nullptr;
  // Loading a name with no file behind it succeeds: the silent file is written at that path and
  // then loaded.
  ASSERT_EQ(sup_Catch([&] { source = snd_LoadWav(path.c_str()); }), 0);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->channel, -1);
  EXPECT_EQ(source->flags & snd_WAV_OWNS_FILE, snd_WAV_OWNS_FILE);
  EXPECT_EQ(source->info.dataBytes, 4u);
  EXPECT_EQ(source->info.samplesPerSec, 22050u);
  snd_FreeWav(source);
  // Both the file written to disk and the engine's snd_SilentWav bytes must equal the table built
  // here.
  EXPECT_EQ(ReadAll(path), SilentTable());
  EXPECT_EQ(Bytes(snd_SilentWav, snd_SilentWav + snd_SILENT_WAV_BYTES), SilentTable());
}

TEST(WavLoad, AnExistingFileIsNeverReplaced) {
  TempDir dir;
  // A bad file: refused with a data error, left as it was.
  const std::string bad = dir / "bad.wav";
  const Bytes garbage = {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '!', '!', '!'};
  WriteAll(bad, garbage);
  // The file exists, so it is parsed and refused rather than replaced by the silent file.
  EXPECT_EQ(sup_Catch([&] { snd_LoadWav(bad.c_str()); }), sup_ERR_DATA);
  sup_ClearError();
  EXPECT_EQ(ReadAll(bad), garbage);
  // An empty file maps to nothing: refused, still empty.
  const std::string empty = dir / "empty.wav";
  WriteAll(empty, {});
  EXPECT_EQ(sup_Catch([&] { snd_LoadWav(empty.c_str()); }), sup_ERR_DATA);
  sup_ClearError();
  EXPECT_EQ(fs::file_size(empty), 0u);
  // A name that exists but cannot be opened as a file: the open error goes on, nothing is made.
  const std::string folder = dir / "folder.wav";
  fs::create_directory(folder);
  // A directory under the name gives an open error, and it is left a directory.
  EXPECT_EQ(sup_Catch([&] { snd_LoadWav(folder.c_str()); }), sup_ERR_OPEN);
  sup_ClearError();
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(WavLoad, ASilentFileThatCannotBeCreatedIsAnError) {
  TempDir dir;
  // The parent folder does not exist, so writing the silent file fails with a create error and
  // leaves no file.
  const std::string path = (dir.path() / "no_such_folder" / "x.wav").string();
  EXPECT_EQ(sup_Catch([&] { snd_LoadWav(path.c_str()); }), sup_ERR_CREATE);
  sup_ClearError();
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
