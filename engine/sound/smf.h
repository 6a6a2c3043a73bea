// The Standard MIDI File reader: loads a file (plain, or wrapped in a RIFF "RMID" form) into
// memory whole, indexes its tracks, and turns its events into the stream events of the MIDI
// stream device on demand: tracks merged by time (the lower track first on ties), running status
// resolved, tempo changes and system-exclusive messages passed on, other meta events dropped with
// their delta kept. It can also produce the tempo, programs and controllers in force at a tick.
//
// A loaded file is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/midi_stream.h"

// Reader codes.
enum : int {
  smf_OK = 0,
  smf_ERR_INVALID = 1,      // not a valid file, or bad data
  smf_ERR_NOMEM = 2,        // out of memory, or no room for the seek state
  smf_ERR_OPEN = 3,         // the file cannot be opened
  smf_END = 11,             // the end of the piece
  smf_TICK_LIMIT = 12,      // the tick limit was reached
};

// smfFile::flags
inline constexpr std::uint32_t smf_FLAG_END = 1;        // every track has ended, or the tick limit was met
inline constexpr std::uint32_t smf_FLAG_SYSEX_F0 = 2;   // the pending message still needs its 0xF0

struct smfFile;

struct smfTrack {
  smfFile* smf = nullptr;
  std::uint32_t offset = 0;  // of the track's events in the image
  std::uint32_t time = 0;    // absolute tick of the last event consumed
  std::uint32_t left = 0;    // bytes left in the track
  const std::uint8_t* nextByte = nullptr;
  std::uint8_t runningStatus = 0;  // 0: none
  std::uint32_t trackFlags = 0;    // bit 0: ended
  std::uint32_t length = 0;        // from the chunk header
};

// A track that has not ended, keyed by the absolute tick of its next event; the delta in front of
// that event is read once, when the track moves, and kept here until the event is taken.
struct smfPendingTrack {
  std::uint64_t time = 0;    // the track's time plus the delta
  std::uint32_t track = 0;   // index in smfFile::tracks
  std::uint32_t delta = 0;
  std::uint32_t deltaBytes = 0;
};

struct smfFile {
  std::string name;
  std::vector<std::uint8_t> image;  // the file's MIDI bytes
  std::uint32_t imageBytes = 0;
  std::uint32_t curTick = 0;      // absolute time of the last event returned
  std::uint32_t lengthTicks = 0;  // absolute time of the last event of the file
  std::uint32_t format = 0;
  std::uint32_t trackCount = 0;
  std::uint32_t division = 0;
  std::uint32_t flags = 0;
  std::uint32_t longEvent = 0;  // 0x80000000 while a long message is pending
  std::uint32_t longRemaining = 0;
  const std::uint8_t* longData = nullptr;
  std::vector<smfTrack> tracks;
  // Min-heap on (time, track) of the tracks still playing, so that each event costs a logarithm
  // of the track count; tracks whose next delta cannot be read are counted instead.
  std::vector<smfPendingTrack> pending;
  std::uint32_t unreadableTracks = 0;
};

struct smfEvent {
  std::uint32_t delta = 0;  // ticks since the previous event returned, over all tracks
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;  // first data byte, or the meta type
  std::uint8_t data2 = 0;
  std::uint32_t length = 0;  // of meta or system-exclusive data
  const std::uint8_t* data = nullptr;
};

struct smfOpenTy {
  const char* fileName = nullptr;  // in
  std::uint32_t reserved = 0;
  smfFile* smf = nullptr;  // out, owned by the caller (smf_Free)
};

struct smfInfoTy {
  std::uint32_t trackCount = 0;
  std::uint32_t format = 0;
  std::uint32_t division = 0;
  std::uint32_t lengthTicks = 0;
};

// The tempo, programs and controllers in force at the tick of the last seek; 0xFF: not set.
struct smfSeekStateTy {
  std::uint8_t tempo[3];
  std::uint8_t program[16];
  std::uint8_t controller[16][120];
};
extern smfSeekStateTy smf_SeekState;

int smf_Load(smfOpenTy* open);
// As smf_Load, over the bytes of a file already in memory (copied).
int smf_LoadBytes(const char* name, const std::uint8_t* bytes, std::size_t count, smfFile** out);
void smf_Free(smfFile* smf);
int smf_GetInfo(const smfFile* smf, smfInfoTy* info);
int smf_BuildIndex(smfFile** smf);
// 0, smf_ERR_INVALID, smf_END or smf_TICK_LIMIT (nothing consumed: the next event is at or after limit).
int smf_NextEvent(smfFile* smf, smfEvent* event, std::uint32_t limit);
// Fills the header's buffer with stream events before the tick limit: 0, smf_ERR_INVALID or smf_END.
int smf_ReadEvents(smfFile* smf, plat::MidiHeader* header, std::uint32_t limit);
// Writes (a piece of) the pending long message: 0, or 1 when no room was left for a nonzero delta.
int smf_PutLongEvent(smfFile* smf, std::uint32_t delta, plat::MidiHeader* header);
// Rewinds, and writes the state in force at the tick as stream events: 0, 1, or 2 (no room).
int smf_Seek(smfFile* smf, std::uint32_t tick, plat::MidiHeader* header);
// Bytes used (at most 4), or 0 when the bytes ran out or the number is longer than 4 bytes.
std::size_t smf_ReadVarLen(const std::uint8_t* bytes, std::uint32_t* value, std::size_t available);
// The room that always holds a seek state.
std::uint32_t smf_MaxSeekStateBytes();
