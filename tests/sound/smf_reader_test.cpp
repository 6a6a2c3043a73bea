/*
 * Tests the Standard MIDI File reader against files built in memory by the smftest writer, and
 * against a model of what the reader should produce. Files are loaded with smf_LoadBytes or
 * smf_Load. They are read either one event at a time through smf_NextEvent, or as stream buffers
 * through smf_Seek followed by repeated smf_ReadEvents. The buffers are decoded by StreamDecoder
 * and compared item by item with smftest::Model. Further cases cover refused malformed input, tick
 * overflow, variable-length numbers, the state written by a seek, and the order of merged tracks.
 * When csvmidi and midicsv are installed, the reader is also cross-checked against files those
 * tools write and read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <tuple>

#include "engine/sound/smf.h"
#include "smf_writer.h"

namespace {

using smftest::Bytes;
using smftest::Ev;
using smftest::Item;
using smftest::Track;

// Lets unique_ptr release a loaded file with smf_Free, so every exit from a test frees it,
// including an early return from a failed ASSERT.
struct SmfDeleter {
  void operator()(smfFile* f) const { smf_Free(f); }
};
using SmfPtr = std::unique_ptr<smfFile, SmfDeleter>;

// Hands whatever pointer smf_LoadBytes left in f to out even when the load fails, so a caller can
// check that a refused file yields a null pointer. The load result is returned unchanged.
int Load(const Bytes& bytes, SmfPtr* out) {
  smfFile* f = nullptr;
  const int r = smf_LoadBytes("test.mid", bytes.data(), bytes.size(), &f);
  out->reset(f);
  return r;
}

// A failed load only records a non-fatal failure and returns a null pointer, so callers that go on
// to use the file first check it with ASSERT_TRUE.
SmfPtr MustLoad(const Bytes& bytes) {
  SmfPtr f;
  EXPECT_EQ(Load(bytes, &f), smf_OK);
  return f;
}

// A buffer of stream events of the given size.
struct Buffer {
  // The header points at this object's own vector, so bufferLength is the room the reader may fill
  // and bytesRecorded is how much it wrote.
  explicit Buffer(std::uint32_t size) : bytes(size) {
    header.data = bytes.data();
    header.bufferLength = size;
  }
  Bytes bytes;
  plat::MidiHeader header;
};

// Collects one playthrough: items and pieces come from the decoder after every buffer has been
// added, and buffers counts the smf_ReadEvents calls.
struct Played {
  std::vector<Item> items;
  std::vector<std::uint32_t> pieces;
  int last = 0;  // the result that ended the reading
  int buffers = 0;
};

// Reads the whole piece as the player does: a seek to tick 0, then buffers until the end.
Played ReadAll(smfFile* f, std::uint32_t bufferSize, std::uint32_t endTick) {
  Played out;
  // A seek needs a state buffer; a start at tick 0 has no state in force, so this one is expected
  // to stay empty.
  Buffer state(4032);
  EXPECT_EQ(smf_Seek(f, 0, &state.header), smf_OK);
  EXPECT_EQ(state.header.bytesRecorded, 0u) << "a start at tick 0 writes no state";
  smftest::StreamDecoder decoder;
  // The guard bounds the loop, so a reader that never stops returning smf_OK fails the test
  // instead of hanging it.
  for (int guard = 0; guard < 100000; ++guard) {
    // Each round gets a new zero-filled buffer of the requested size, so nothing from the previous
    // buffer can be decoded twice.
    Buffer b(bufferSize);
    // Events at or past endTick are held back, so callers pass lengthTicks + 1 to hear the last
    // tick.
    out.last = smf_ReadEvents(f, &b.header, endTick);
    EXPECT_LE(b.header.bytesRecorded, bufferSize);
    // One decoder is fed every buffer in order, so a long message that is split across buffers is
    // joined back into one item.
    decoder.Add(b.bytes.data(), b.header.bytesRecorded);
    ++out.buffers;
    // The loop stops at the first result other than smf_OK, whether that is smf_END or an error,
    // and last keeps that result for the caller's checks.
    if (out.last != smf_OK) break;
  }
  out.items = decoder.items;
  out.pieces = decoder.pieces;
  return out;
}

// Two tracks with running status, tempos, a program, a pitch bend, text between notes and a
// system-exclusive message.
std::vector<Track> Piece() {
  // The conductor track carries three tempos and a title text, which the model drops because it is
  // a meta event other than tempo.
  Track conductor;
  conductor.events = {smftest::Tempo(0, 400000), smftest::Text(0, "title"), smftest::Tempo(192, 600000),
                      smftest::Tempo(300, 250000)};
  // An End of Track at 400 matches the melody's last tick, so the file's length is 400 ticks.
  conductor.endTick = 400;
  Track melody;
  // The second note is written under running status, the text at tick 50 is of meta type 5, and a
  // note-on and a note-off share tick 400 so that the last tick can be tested.
  melody.events = {smftest::Program(0, 1, 5),
                   smftest::Note(0, 0x91, 60, 100),
                   smftest::Note(0, 0x91, 64, 90, true),
                   smftest::Text(50, "lyric", 5),
                   smftest::SysEx(96, {0x41, 0x10, 0x42, 0xF7}),
                   smftest::Note(96, 0x81, 60, 0),
                   smftest::Note(100, 0xE1, 0x28, 0x46),
                   smftest::Control(192, 1, 7, 90),
                   smftest::Note(300, 0x81, 64, 0),
                   smftest::Note(400, 0x91, 67, 80),
                   smftest::Note(400, 0x81, 67, 0)};
  return {conductor, melody};
}

TEST(SmfReader, MergesTracksIntoTheModelStreamAtEveryBufferSize) {
  const std::vector<Track> tracks = Piece();
  const std::vector<Item> model = smftest::Model(tracks);
  // Both formats are read with two tracks, so the merge of tracks does not depend on the header's
  // format field.
  for (int format : {0, 1}) {
    SmfPtr f = MustLoad(smftest::Smf(format, 96, tracks));
    ASSERT_TRUE(f);
    smfInfoTy info;
    smf_GetInfo(f.get(), &info);
    EXPECT_EQ(info.trackCount, 2u);
    EXPECT_EQ(info.format, static_cast<std::uint32_t>(format));
    EXPECT_EQ(info.division, 96u);
    // The length is the tick of the latest End of Track, here 400 in both tracks.
    EXPECT_EQ(info.lengthTicks, 400u);
    // Each short event takes 12 bytes, so a 16-byte buffer holds only one, and the smaller sizes
    // force every long message to split across buffers.
    for (std::uint32_t size : {16u, 28u, 64u, 1024u}) {
      const Played p = ReadAll(f.get(), size, info.lengthTicks + 1);
      EXPECT_EQ(p.last, smf_END) << size;
      EXPECT_EQ(p.items, model) << "buffer " << size;
    }
  }
}

TEST(SmfReader, EndTickExcludesLaterEventsAndIncludesTheLastTickWhenOnePast) {
  SmfPtr f = MustLoad(smftest::Smf(1, 96, Piece()));
  const std::vector<Item> model = smftest::Model(Piece());
  // An end tick of exactly 400 must leave out both events at tick 400, yet the reading still ends
  // with smf_END rather than smf_OK.
  const Played upTo400 = ReadAll(f.get(), 1024, 400);
  std::vector<Item> before;
  for (const Item& it : model) {
    if (it.tick < 400) before.push_back(it);
  }
  EXPECT_EQ(upTo400.items, before);
  EXPECT_EQ(upTo400.last, smf_END);
  const Played all = ReadAll(f.get(), 1024, 401);
  ASSERT_FALSE(all.items.empty());
  // 0x004381 decodes as status 0x81, key 0x43 (67) and velocity 0: the note-off at tick 400, which
  // arrives only with an end tick of 401.
  EXPECT_EQ(all.items.back().word, 0x004381u) << "the note-off of the last tick is played";
}

TEST(SmfReader, RunningStatusGivesTwoEventsOfTheSameStatus) {
  // 90 3C 40 00 3E 40: a note on, then a delta of 0 and two data bytes under running status.
  Bytes body{0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  // The header body gives format 0, one track and a division of 96.
  Bytes file = smftest::Chunk("MThd", {0, 0, 0, 1, 0, 96});
  Bytes track = smftest::Chunk("MTrk", body);
  file.insert(file.end(), track.begin(), track.end());
  SmfPtr f = MustLoad(file);
  smfEvent a, b;
  // 0xFFFFFFFF as the end tick holds no event back.
  ASSERT_EQ(smf_NextEvent(f.get(), &a, 0xFFFFFFFF), smf_OK);
  ASSERT_EQ(smf_NextEvent(f.get(), &b, 0xFFFFFFFF), smf_OK);
  EXPECT_EQ(a.status, 0x90);
  EXPECT_EQ(b.status, 0x90);
  EXPECT_EQ(b.data1, 0x3E);
  EXPECT_EQ(b.data2, 0x40);
}

// The text at tick 96 is not sent to the stream, but its 96 ticks must still be added to the next
// note's delta, or that note would play at tick 96.
TEST(SmfReader, DroppedMetaEventsKeepTheirDelta) {
  Track t;
  t.events = {smftest::Note(0, 0x90, 60, 100), smftest::Text(96, "text"), smftest::Note(192, 0x90, 62, 100)};
  SmfPtr f = MustLoad(smftest::Smf(0, 96, {t}));
  Buffer state(64), b(1024);
  ASSERT_EQ(smf_Seek(f.get(), 0, &state.header), smf_OK);
  ASSERT_EQ(smf_ReadEvents(f.get(), &b.header, 193), smf_END);
  // 24 bytes are exactly two 12-byte short events, which shows the text took no room in the
  // buffer.
  ASSERT_EQ(b.header.bytesRecorded, 24u);
  std::uint32_t delta;
  // Offset 12 is the second event's delta: 96 ticks before the text plus 96 after it gives 192.
  std::memcpy(&delta, b.bytes.data() + 12, 4);
  EXPECT_EQ(delta, 192u);
}

TEST(SmfReader, SystemExclusiveSplitsAcrossBuffers) {
  // 9 data bytes, 10 with the 0xF0, into a buffer with 20 bytes free: 8 now, 2 in the next.
  Track t;
  t.events = {smftest::Note(0, 0x90, 60, 100),
              smftest::SysEx(0, {1, 2, 3, 4, 5, 6, 7, 8, 0xF7}), smftest::Note(10, 0x80, 60, 0)};
  SmfPtr f = MustLoad(smftest::Smf(0, 96, {t}));
  // The 32-byte first buffer takes the note (12 bytes) and the long event's header (12 bytes),
  // leaving 8 bytes for data.
  Buffer state(64), first(32), second(64);
  ASSERT_EQ(smf_Seek(f.get(), 0, &state.header), smf_OK);
  // smf_OK means the message is unfinished and the reading must go on.
  ASSERT_EQ(smf_ReadEvents(f.get(), &first.header, 11), smf_OK);
  ASSERT_EQ(first.header.bytesRecorded, 32u);
  std::uint32_t word;
  std::memcpy(&word, first.bytes.data() + 20, 4);
  // The word at offset 20 (12 + 8) has the long-event flag in its high byte and 8 data bytes in
  // its low 24 bits.
  EXPECT_EQ(word, 0x80000008u);
  EXPECT_EQ(Bytes(first.bytes.begin() + 24, first.bytes.begin() + 32), (Bytes{0xF0, 1, 2, 3, 4, 5, 6, 7}));
  // The rest of the message comes at the start of the next buffer: its word at offset 8 gives 2
  // bytes, namely the 8 and the closing 0xF7. An end tick of 11 lets the note-off at tick 10
  // follow.
  ASSERT_EQ(smf_ReadEvents(f.get(), &second.header, 11), smf_END);
  std::memcpy(&word, second.bytes.data() + 8, 4);
  EXPECT_EQ(word, 0x80000002u);
  EXPECT_EQ(second.bytes[12], 8);
  EXPECT_EQ(second.bytes[13], 0xF7);
}

TEST(SmfReader, LongSystemExclusiveAndEscapesArriveWhole) {
  Bytes big(3000);
  // Taking i % 127 keeps every data byte below 0x80; the 0xF7 pushed next ends the message.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 127);
  big.push_back(0xF7);
  Track t;
  // An escape carrying 0xF8 and an empty system-exclusive event at tick 7 must both arrive as long
  // items; the empty one holds only the 0xF0.
  t.events = {smftest::SysEx(0, big), smftest::Note(5, 0x90, 60, 1), smftest::SysEx(6, {0xF8}, Ev::Escape),
              smftest::SysEx(7, {}, Ev::SysEx), smftest::Note(8, 0x80, 60, 0)};
  const std::vector<Item> model = smftest::Model({t});
  SmfPtr f = MustLoad(smftest::Smf(0, 96, {t}));
  const Played p = ReadAll(f.get(), 1024, 9);
  EXPECT_EQ(p.items, model);
  // A 1024-byte buffer less its 12-byte event header leaves 1012 bytes for the first piece of the
  // 3001-byte message.
  EXPECT_EQ(p.pieces.front(), 1012u) << "a full buffer holds 1012 bytes of a long message";
}

TEST(SmfReader, LowerTrackFirstOnTies) {
  Track a, b, c;
  // At tick 10 all three tracks have a note, so after key 2 at tick 5 the keys must come in track
  // order: 1, 3, 4.
  a.events = {smftest::Note(10, 0x90, 1, 1)};
  b.events = {smftest::Note(5, 0x91, 2, 1), smftest::Note(10, 0x91, 3, 1)};
  c.events = {smftest::Note(10, 0x92, 4, 1)};
  SmfPtr f = MustLoad(smftest::Smf(1, 96, {a, b, c}));
  std::vector<int> keys;
  smfEvent e;
  while (smf_NextEvent(f.get(), &e, 0xFFFFFFFF) == smf_OK) {
    // Status 0xFF marks meta events, here the End of Track of each track, which carry no key.
    if (e.status != 0xFF) keys.push_back(e.data1);
  }
  EXPECT_EQ(keys, (std::vector<int>{2, 1, 3, 4}));
}

TEST(SmfReader, HeaderLengthBeyondSixIsSkipped) {
  Track t;
  t.events = {smftest::Note(3, 0x90, 60, 100)};
  // Four extra bytes make a 10-byte header chunk; a length of 3 ticks shows the track was still
  // found after them.
  SmfPtr f = MustLoad(smftest::Smf(0, 96, {t}, 4));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->lengthTicks, 3u);
}

TEST(SmfReader, RiffRmidWrapperIsUnwrapped) {
  const Bytes smf = smftest::Smf(1, 120, Piece());
  SmfPtr f = MustLoad(smftest::Rmid(smf));
  ASSERT_TRUE(f);
  // imageBytes equals the inner file's size, so the image holds only the data chunk. Reaching it
  // also means the odd-sized DISP chunk and its pad byte were skipped.
  EXPECT_EQ(f->imageBytes, smf.size());
  EXPECT_EQ(f->division, 120u);
  EXPECT_EQ(ReadAll(f.get(), 1024, f->lengthTicks + 1).items, smftest::Model(Piece()));
}

struct BadFile {
  const char* what;
  Bytes bytes;
  int code;
};

// Writes a format-1 header claiming the given number of tracks, but only one MTrk chunk, so
// passing 2 makes the header promise a chunk that is not there.
Bytes WithTrackBody(const Bytes& body, std::uint16_t tracks = 1) {
  Bytes file = smftest::Chunk("MThd", {0, 1, static_cast<std::uint8_t>(tracks >> 8), static_cast<std::uint8_t>(tracks), 0, 96});
  Bytes track = smftest::Chunk("MTrk", body);
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

TEST(SmfReader, MalformedFilesAreRefused) {
  Bytes riffOther = smftest::Rmid(smftest::Smf(0, 96, Piece()));
  // Offset 8 is the RIFF form type, after "RIFF" and the 4-byte size.
  std::memcpy(riffOther.data() + 8, "WAVE", 4);
  Bytes shortHeader = smftest::Smf(0, 96, Piece());
  // Byte 7 is the low byte of the header's length, after "MThd" and three zero bytes; 5 is shorter
  // than the 6 bytes a header needs.
  shortHeader[7] = 5;
  Bytes headerPast = smftest::Smf(0, 96, Piece());
  headerPast[7] = 200;
  Bytes trackPast = smftest::Smf(0, 96, Piece());
  // Dropping the last byte leaves the final track chunk shorter than its declared length.
  trackPast.pop_back();
  Bytes otherChunk = smftest::Smf(0, 96, Piece());
  // Offset 14 is the first track chunk's id: 8 bytes of chunk header plus the 6-byte header body.
  std::memcpy(otherChunk.data() + 14, "XTrk", 4);
  Track noEnd;
  noEnd.events = {smftest::Note(0, 0x90, 60, 100)};
  noEnd.endOfTrack = false;
  Track badTempo;
  // A meta event of type 0x51 is a tempo, and here it has two data bytes instead of three.
  badTempo.events = {smftest::Text(0, "ab", 0x51)};
  // Among these cases, 0xF1 is a system common status that a file may not hold. The unterminated
  // length keeps the high bit set on every byte until the track ends, and the five-byte delta runs
  // past the four-byte limit.
  const std::vector<BadFile> cases = {
      {"empty", {}, smf_ERR_INVALID},
      {"RIFF that is not RMID", riffOther, smf_ERR_INVALID},
      {"RMID without data", smftest::Rmid(smftest::Smf(0, 96, Piece()), false), smf_ERR_INVALID},
      {"header length 5", shortHeader, smf_ERR_INVALID},
      {"header past the end", headerPast, smf_ERR_INVALID},
      {"track past the end", trackPast, smf_ERR_INVALID},
      {"another chunk among the tracks", otherChunk, smf_ERR_INVALID},
      {"more tracks than chunks", WithTrackBody({0x00, 0xFF, 0x2F, 0x00}, 2), smf_ERR_INVALID},
      {"no End of Track", smftest::Smf(0, 96, {noEnd}), smf_ERR_INVALID},
      {"tempo of two bytes", smftest::Smf(0, 96, {badTempo}), smf_ERR_INVALID},
      {"running status without a status", WithTrackBody({0x00, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}), smf_ERR_INVALID},
      {"system common status", WithTrackBody({0x00, 0xF1, 0x00, 0x00, 0xFF, 0x2F, 0x00}), smf_ERR_INVALID},
      {"event past its track", WithTrackBody({0x00, 0x90, 0x3C}), smf_ERR_INVALID},
      {"meta data past its track", WithTrackBody({0x00, 0xFF, 0x01, 0x09, 'a', 0x00, 0xFF, 0x2F, 0x00}), smf_ERR_INVALID},
      {"sysex length unterminated", WithTrackBody({0x00, 0xF0, 0x81, 0x82, 0x83}), smf_ERR_INVALID},
      {"delta of five bytes", WithTrackBody({0x81, 0x80, 0x80, 0x80, 0x00, 0xFF, 0x2F, 0x00}), smf_ERR_INVALID},
  };
  for (const BadFile& c : cases) {
    SmfPtr f;
    EXPECT_EQ(Load(c.bytes, &f), c.code) << c.what;
    // A refused load must also leave no file behind.
    EXPECT_FALSE(f) << c.what;
  }
}

TEST(SmfReader, TicksBeyondThirtyTwoBitsAreRefused) {
  Bytes body;
  // Each delta FF FF FF 7F is 0x0FFFFFFF, or 268435455 ticks. Sixteen of them reach 4294967280,
  // which still fits in 32 bits, but seventeen reach 4563402735, past 4294967295.
  for (int i = 0; i < 17; ++i) body.insert(body.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40});
  body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
  SmfPtr f;
  EXPECT_EQ(Load(WithTrackBody(body), &f), smf_ERR_INVALID);
}

TEST(SmfReader, ReadErrorWhilePlayingIsReportedNotSwallowed) {
  // Valid when indexed, then spoilt in memory: the buffer read must answer the error.
  Track t;
  t.events = {smftest::Text(0, "a"), smftest::Note(10, 0x90, 60, 100)};
  SmfPtr f = MustLoad(smftest::Smf(0, 96, {t}));
  ASSERT_TRUE(f);
  // Index 6 of the track body is the note's status byte: delta 00, FF 01 01 'a' for the text, then
  // delta 0A.
  const std::size_t status = f->tracks[0].offset + 6;  // 00 FF 01 01 'a' 0A [90] 3C 64
  ASSERT_EQ(f->image[status], 0x90);
  f->image[status] = 0x20;  // a data byte with no running status in force
  Buffer state(64), b(1024);
  ASSERT_EQ(smf_Seek(f.get(), 0, &state.header), smf_OK);
  // The fault is found only when the events are read, and it must come back as smf_ERR_INVALID
  // rather than ending the piece with smf_END.
  EXPECT_EQ(smf_ReadEvents(f.get(), &b.header, 100), smf_ERR_INVALID);
}

TEST(SmfReader, VarLenReadsUpToFourBytes) {
  struct Case {
    Bytes bytes;
    std::size_t available, used;
    std::uint32_t value;
  };
  // A read returns how many bytes it used, and 0 when the number needs more bytes than are
  // available or runs to a fifth byte.
  const std::vector<Case> cases = {
      {{0x00}, 1, 1, 0},
      {{0x7F}, 1, 1, 0x7F},
      {{0x81, 0x00}, 2, 2, 0x80},
      {{0xFF, 0xFF, 0xFF, 0x7F}, 4, 4, 0x0FFFFFFF},
      {{0x81, 0x00}, 1, 0, 0},
      {{0x80, 0x80, 0x80, 0x80, 0x00}, 5, 0, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t v = 0;
    EXPECT_EQ(smf_ReadVarLen(c.bytes.data(), &v, c.available), c.used);
    // The value is checked only when bytes were used, because a refused read leaves nothing to
    // compare.
    if (c.used) {
      EXPECT_EQ(v, c.value);
    }
  }
  // These values sit on both sides of each point where the encoding grows by a byte (127/128,
  // 16383/16384, 2097151/2097152), plus the four-byte maximum, and are round-tripped through the
  // writer's VarLen.
  for (std::uint32_t v : {0u, 1u, 127u, 128u, 16383u, 16384u, 2097151u, 2097152u, 0x0FFFFFFFu}) {
    const Bytes b = smftest::VarLen(v);
    std::uint32_t out = 0;
    EXPECT_EQ(smf_ReadVarLen(b.data(), &out, b.size()), b.size());
    EXPECT_EQ(out, v);
  }
}

TEST(SmfReader, SeekWritesTheStateInForceAndTimesTracksFromTheTick) {
  Track t;
  // Before tick 10, program 40 and volume 100 are replaced by 41 and 50, controller 121 on channel
  // 3 is a channel-mode message, and controller 119 on channel 15 is ordinary. The note at tick 20
  // is not state.
  t.events = {smftest::Tempo(0, 300000),     smftest::Program(0, 2, 40), smftest::Control(0, 2, 7, 100),
              smftest::Control(5, 2, 7, 50), smftest::Control(5, 3, 121, 0), smftest::Control(6, 15, 119, 1),
              smftest::Program(6, 2, 41),    smftest::Note(20, 0x92, 60, 100)};
  SmfPtr f = MustLoad(smftest::Smf(0, 96, {t}));
  Buffer b(4032);
  ASSERT_EQ(smf_Seek(f.get(), 10, &b.header), smf_OK);
  smftest::StreamDecoder d;
  d.Add(b.bytes.data(), b.header.bytesRecorded);
  // Only the last value in force of each item is written, all with a delta of 0, in the order
  // tempo, program, controllers.
  const std::vector<Item> want = {{Item::TempoChange, 0, 300000, {}},
                                  {Item::Short, 0, 0xC2 | 41 << 8, {}},
                                  {Item::Short, 0, 0xB2 | 7 << 8 | 50 << 16, {}},
                                  {Item::Short, 0, 0xBF | 119 << 8 | 1 << 16, {}}};
  EXPECT_EQ(d.items, want) << "channel-mode controllers are not part of the state";
  // After a seek every track's time is the seek tick, including tracks whose next event lies
  // later.
  for (const smfTrack& tr : f->tracks) EXPECT_EQ(tr.time, 10u);
  Buffer small(24);
  // 24 bytes hold only two of the four 12-byte state events, so the seek must report
  // smf_ERR_NOMEM.
  EXPECT_EQ(smf_Seek(f.get(), 10, &small.header), smf_ERR_NOMEM);
}

TEST(SmfReader, FullSeekStateFitsTheLargestBuffer) {
  Track t;
  t.events.push_back(smftest::Tempo(0, 500000));
  // 16 channels, each with a program and controllers 0 to 119, make 16 × 121 = 1936 state events;
  // the tempo makes 1937.
  for (std::uint8_t ch = 0; ch < 16; ++ch) {
    t.events.push_back(smftest::Program(0, ch, ch));
    for (std::uint8_t c = 0; c < 120; ++c) t.events.push_back(smftest::Control(0, ch, c, 1));
  }
  t.events.push_back(smftest::Note(1, 0x90, 60, 1));
  SmfPtr f = MustLoad(smftest::Smf(0, 96, {t}));
  Buffer b(smf_MaxSeekStateBytes());
  ASSERT_EQ(smf_Seek(f.get(), 1, &b.header), smf_OK);
  // 1937 events of 12 bytes are 23244 bytes, which must fit in the size that smf_MaxSeekStateBytes
  // reports.
  EXPECT_EQ(b.header.bytesRecorded, 1937u * 12);
}

TEST(SmfReader, LongNamesAndManyTracksWork) {
  smftest::TempDir dir;
  // The name is 200 'n' characters plus ".mid", inside the scratch folder.
  const std::string longName = dir.File(std::string(300, 'n') .substr(0, 200) + ".mid");
  std::vector<Track> tracks(3000);
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    // Each of the 3000 tracks holds one note at a tick from 0 to 6, so many tracks tie on every
    // tick.
    tracks[i].events = {smftest::Note(static_cast<std::uint32_t>(i % 7), 0x90, static_cast<std::uint8_t>(i % 128), 1)};
  }
  // Write takes a name relative to the folder, so the folder prefix, which is what File("")
  // returns, is cut off the full path.
  dir.Write(longName.substr(dir.File("").size()), smftest::Smf(1, 96, tracks));
  smfOpenTy open;
  open.fileName = longName.c_str();
  ASSERT_EQ(smf_Load(&open), smf_OK);
  SmfPtr f(open.smf);
  EXPECT_EQ(f->name, longName);
  EXPECT_EQ(f->trackCount, 3000u);
  EXPECT_EQ(ReadAll(f.get(), 1024, f->lengthTicks + 1).items, smftest::Model(tracks));
}

TEST(SmfReader, MissingFileCannotBeOpened) {
  smfOpenTy open;
  open.fileName = "/nonexistent/music.mid";
  EXPECT_EQ(smf_Load(&open), smf_ERR_OPEN);
  // A failed open must leave no file in open.smf.
  EXPECT_EQ(open.smf, nullptr);
}

TEST(SmfReader, RandomPiecesMatchTheModel) {
  // A fixed seed makes every round repeat exactly from run to run.
  std::mt19937 rng(1234);
  for (int round = 0; round < 40; ++round) {
    std::vector<Track> tracks(1 + rng() % 4);
    for (Track& t : tracks) {
      std::uint32_t tick = 0;
      std::uint8_t last = 0;
      const int n = static_cast<int>(rng() % 60);
      for (int i = 0; i < n; ++i) {
        // About a third of events share the previous event's tick, which tests ties within a
        // track.
        tick += rng() % 3 == 0 ? 0 : rng() % 500;
        switch (rng() % 8) {
          // After a tempo, a text or a system-exclusive event, last is reset to 0, so a
          // running-status event never follows one of them.
          case 0: t.events.push_back(smftest::Tempo(tick, 100000 + rng() % 900000)); last = 0; break;
          case 1: t.events.push_back(smftest::Text(tick, std::string(rng() % 200, 't'), static_cast<std::uint8_t>(1 + rng() % 7))); last = 0; break;
          case 2: {
            Bytes data(rng() % 1500, 0x11);
            data.push_back(0xF7);
            t.events.push_back(smftest::SysEx(tick, data));
            last = 0;
            break;
          }
          default: {
            const std::uint8_t kinds[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
            const auto status = static_cast<std::uint8_t>(kinds[rng() % 7] | rng() % 16);
            // Running status is used only when the status equals the previous channel event's
            // status, and then only half the time.
            const bool running = status == last && rng() % 2;
            t.events.push_back(smftest::Note(tick, status, rng() % 128, rng() % 128, running));
            last = status;
          }
        }
      }
    }
    SmfPtr f = MustLoad(smftest::Smf(1, 96, tracks));
    ASSERT_TRUE(f);
    // Buffer sizes are multiples of 4 from 16 to 1212.
    const std::uint32_t size = 16 + 4 * (rng() % 300);
    const Played p = ReadAll(f.get(), size, f->lengthTicks + 1);
    EXPECT_EQ(p.last, smf_END);
    const std::vector<Item> model = smftest::Model(tracks);
    EXPECT_EQ(p.items.size(), model.size()) << "round " << round;
    // The items are compared one by one so the first mismatch reports its round, buffer size and
    // index; ASSERT stops the test there.
    for (std::size_t i = 0; i < std::min(p.items.size(), model.size()); ++i) {
      ASSERT_EQ(p.items[i], model[i]) << "round " << round << " buffer " << size << " item " << i;
    }
  }
}

// An event as smf_NextEvent gives it, with where it came from for the model's order.
struct Expected {
  std::uint32_t tick;
  // track and order serve only the sort of the expected list; equality ignores them because the
  // events read back carry 0 in both.
  std::size_t track, order;
  std::uint8_t status, data1, data2;
  friend bool operator==(const Expected& a, const Expected& b) {
    return a.tick == b.tick && a.status == b.status && a.data1 == b.data1 && a.data2 == b.data2;
  }
  friend void PrintTo(const Expected& e, std::ostream* os) {
    *os << "{@" << e.tick << " " << std::hex << int{e.status} << " " << int{e.data1} << " " << int{e.data2} << std::dec
        << "}";
  }
};

// Many tracks whose events fall on a few ticks: every event (meta events and ends of track
// included) comes in tick order, the lower track first on equal ticks, and in file order within a
// track. A seek times each track's next event from the tick of the seek, by its own delta.
TEST(SmfReader, ManyTracksMergeByTickThenTrackAlsoAfterASeek) {
  // Sorting by tick, then track, then position within the track gives the full merge order,
  // because order is unique within each track.
  auto ordered = [](std::vector<Expected> v) {
    std::sort(v.begin(), v.end(), [](const Expected& a, const Expected& b) {
      return std::tie(a.tick, a.track, a.order) < std::tie(b.tick, b.track, b.order);
    });
    return v;
  };
  // Each event's tick is read from f->curTick right after smf_NextEvent returns it, and the
  // reading must end with smf_END.
  auto readAll = [](smfFile* f) {
    std::vector<Expected> out;
    smfEvent e;
    int r;
    while ((r = smf_NextEvent(f, &e, 0xFFFFFFFF)) == smf_OK) out.push_back({f->curTick, 0, 0, e.status, e.data1, e.data2});
    EXPECT_EQ(r, smf_END);
    return out;
  };
  std::mt19937 rng(2929);
  for (int round = 0; round < 12; ++round) {
    // With up to 400 tracks, the keys (t % 128) repeat, so only the order of the list tells the
    // tracks apart.
    std::vector<Track> tracks(1 + rng() % 400);
    std::vector<std::vector<Expected>> perTrack(tracks.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      std::uint32_t tick = 0;
      const int n = static_cast<int>(rng() % 7);
      for (int i = 0; i < n; ++i) {
        tick += rng() % 4;
        if (rng() % 5 == 0) {
          tracks[t].events.push_back(smftest::Text(tick, "m", static_cast<std::uint8_t>(1 + rng() % 7)));
          // Meta events are expected with status 0xFF and their type in data1.
          perTrack[t].push_back({tick, t, perTrack[t].size(), 0xFF, tracks[t].events.back().metaType, 0});
        } else {
          const auto status = static_cast<std::uint8_t>(0x90 | rng() % 16);
          const auto key = static_cast<std::uint8_t>(t % 128), velocity = static_cast<std::uint8_t>(rng() % 128);
          tracks[t].events.push_back(smftest::Note(tick, status, key, velocity));
          perTrack[t].push_back({tick, t, perTrack[t].size(), status, key, velocity});
        }
      }
      // The End of Track lands 0 to 2 ticks after the track's last event and is expected as FF 2F.
      tracks[t].endTick = tick + rng() % 3;
      perTrack[t].push_back({tracks[t].endTick, t, perTrack[t].size(), 0xFF, 0x2F, 0});
    }
    SmfPtr f = MustLoad(smftest::Smf(1, 96, tracks));
    ASSERT_TRUE(f);

    std::vector<Expected> whole;
    for (const auto& events : perTrack) whole.insert(whole.end(), events.begin(), events.end());
    ASSERT_EQ(readAll(f.get()), ordered(whole)) << "round " << round;

    // Ticks reach at most 6 × 3 + 2 = 20, so a seek from 1 to 12 falls inside or just past most
    // tracks.
    const std::uint32_t at = 1 + rng() % 12;
    std::vector<Expected> afterSeek;
    for (const auto& events : perTrack) {
      // If no event lies before the seek, last stays 0 and an event at tick e moves to at + e.
      std::uint32_t last = 0;  // the tick of the track's last event before the seek
      for (const Expected& e : events) {
        if (e.tick < at) last = e.tick;
      }
      for (const Expected& e : events) {
        if (e.tick < at) continue;
        Expected moved = e;
        // For events at 2, 5 and 9 and a seek to 6, last is 5 and the event at 9 moves to 6 + 4 =
        // 10. Later events shift by the same amount, so their spacing is kept.
        moved.tick = at + (e.tick - last);
        afterSeek.push_back(moved);
      }
    }
    // The largest state buffer lets any state fit, whatever the seek tick.
    Buffer state(smf_MaxSeekStateBytes());
    ASSERT_EQ(smf_Seek(f.get(), at, &state.header), smf_OK);
    ASSERT_EQ(readAll(f.get()), ordered(afterSeek)) << "round " << round << ", seek to " << at;
  }
}

// ---- Files made by midicsv's csvmidi, and read back by midicsv ----

std::string Output(const std::string& command) {
  // Collects the command's standard output 512 bytes at a time, and returns an empty string when
  // popen fails.
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) out += line;
    pclose(p);
  }
  return out;
}

// command -v succeeds for both tools only when both are on the path, and std::system then returns
// 0.
bool HaveMidicsv() { return std::system("command -v csvmidi >/dev/null 2>&1 && command -v midicsv >/dev/null 2>&1") == 0; }

TEST(SmfReader, ReadsWhatCsvmidiWrites) {
  if (!HaveMidicsv()) GTEST_SKIP() << "midicsv is not installed";
  smftest::TempDir dir;
  // The header line declares format 1, three tracks and 240 ticks per quarter note.
  const std::string csv =
      "0, 0, Header, 1, 3, 240\n"
      "1, 0, Start_track\n1, 0, Tempo, 400000\n1, 0, Title_t, \"tune\"\n1, 480, Tempo, 750000\n"
      "1, 1000, Tempo, 300000\n1, 1200, End_track\n"
      "2, 0, Start_track\n2, 0, Program_c, 0, 11\n2, 0, Note_on_c, 0, 60, 100\n2, 0, Note_on_c, 0, 64, 100\n"
      "2, 120, Text_t, \"between\"\n2, 240, Note_off_c, 0, 60, 0\n2, 240, Note_off_c, 0, 64, 0\n"
      "2, 480, System_exclusive, 5, 65, 16, 66, 18, 247\n2, 700, Pitch_bend_c, 0, 9000\n"
      "2, 1200, Note_on_c, 0, 67, 90\n2, 1200, End_track\n"
      "3, 0, Start_track\n3, 0, Control_c, 9, 7, 100\n3, 240, Note_on_c, 9, 36, 127\n"
      "3, 240, Note_on_c, 9, 38, 127\n3, 480, Note_off_c, 9, 36, 0\n3, 480, Note_off_c, 9, 38, 0\n"
      "3, 1200, End_track\n0, 0, End_of_file\n";
  // The temporary stream is flushed and closed at the end of this statement, before csvmidi reads
  // the file.
  std::ofstream(dir.File("in.csv")) << csv;
  ASSERT_EQ(std::system(("csvmidi " + dir.File("in.csv") + " " + dir.File("out.mid")).c_str()), 0);
  // The same piece through our writer gives the model.
  Track t1, t2, t3;
  t1.events = {smftest::Tempo(0, 400000), smftest::Tempo(480, 750000), smftest::Tempo(1000, 300000)};
  // A pitch bend of 9000 splits into 9000 & 0x7F = 40 and 9000 >> 7 = 70, since 70 × 128 + 40 =
  // 9000.
  t2.events = {smftest::Program(0, 0, 11), smftest::Note(0, 0x90, 60, 100), smftest::Note(0, 0x90, 64, 100),
               smftest::Note(240, 0x80, 60, 0), smftest::Note(240, 0x80, 64, 0),
               smftest::SysEx(480, {65, 16, 66, 18, 247}), smftest::Note(700, 0xE0, 9000 & 0x7F, 9000 >> 7),
               smftest::Note(1200, 0x90, 67, 90)};
  // Track 3 plays on channel 9, so its statuses are 0x99 and 0x89.
  t3.events = {smftest::Control(0, 9, 7, 100), smftest::Note(240, 0x99, 36, 127), smftest::Note(240, 0x99, 38, 127),
               smftest::Note(480, 0x89, 36, 0), smftest::Note(480, 0x89, 38, 0)};
  smfOpenTy open;
  const std::string path = dir.File("out.mid");
  open.fileName = path.c_str();
  ASSERT_EQ(smf_Load(&open), smf_OK);
  SmfPtr f(open.smf);
  EXPECT_EQ(f->division, 240u);
  EXPECT_EQ(f->lengthTicks, 1200u);
  EXPECT_EQ(ReadAll(f.get(), 1024, f->lengthTicks + 1).items, smftest::Model({t1, t2, t3}));
}

TEST(SmfReader, MergedOrderAgreesWithMidicsv) {
  if (!HaveMidicsv()) GTEST_SKIP() << "midicsv is not installed";
  smftest::TempDir dir;
  const std::vector<Track> tracks = Piece();
  const std::string path = dir.Write("piece.mid", smftest::Smf(1, 96, tracks));
  // midicsv lists each track in turn: merge its channel events by (time, track) ourselves.
  struct Row {
    std::uint32_t tick, track, order;
    std::string text;
  };
  std::vector<Row> rows;
  std::istringstream csv(Output("midicsv " + path));
  std::string line;
  std::uint32_t order = 0;
  while (std::getline(csv, line)) {
    std::istringstream fields(line);
    std::string track, tick, type;
    std::getline(fields, track, ',');
    std::getline(fields, tick, ',');
    std::getline(fields, type, ',');
    // Only rows whose type contains "_c" are channel events; headers, meta and system-exclusive
    // rows are skipped.
    if (type.find("_c") == std::string::npos) continue;
    std::string rest;
    std::getline(fields, rest);
    std::string text = type + "," + rest;
    // Spaces and carriage returns are removed so the row text matches the form built from our
    // events.
    std::erase_if(text, [](char c) { return c == ' ' || c == '\r'; });
    rows.push_back({static_cast<std::uint32_t>(std::stoul(tick)), static_cast<std::uint32_t>(std::stoul(track)), order++,
                    text});
  }
  // The stable sort keeps file order within an equal tick and track, because rows arrive one track
  // at a time.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.tick != b.tick ? a.tick < b.tick : a.track < b.track; });
  SmfPtr f = MustLoad(smftest::Smf(1, 96, tracks));
  // Indexed by (status >> 4) - 8: 0x8 gives Note_off_c and 0xE gives Pitch_bend_c.
  const char* names[] = {"Note_off_c", "Note_on_c", "Poly_aftertouch_c", "Control_c",
                         "Program_c", "Channel_aftertouch_c", "Pitch_bend_c"};
  std::vector<Row> ours;
  smfEvent e;
  while (smf_NextEvent(f.get(), &e, 0xFFFFFFFF) == smf_OK) {
    // Meta and system events (status 0xF0 and up) have no counterpart among the kept rows.
    if (e.status >= 0xF0) continue;
    const int kind = (e.status >> 4) - 8;
    std::string text = std::string(names[kind]) + "," + std::to_string(e.status & 0x0F) + ",";
    // A pitch bend is printed as its 14-bit value, data1 | data2 << 7, like the rows it is
    // compared with.
    if (kind == 6) {
      text += std::to_string(e.data1 | e.data2 << 7);
    } else {
      text += std::to_string(e.data1);
      // Program changes (4) and channel aftertouch (5) carry a single data byte.
      if (kind != 4 && kind != 5) text += "," + std::to_string(e.data2);
    }
    ours.push_back({f->curTick, 0, 0, text});
  }
  // Equal sizes are asserted first so the indexed comparison below stays in range.
  ASSERT_EQ(ours.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(ours[i].tick, rows[i].tick) << rows[i].text;
    EXPECT_EQ(ours[i].text, rows[i].text);
  }
}

}  // namespace
