/*
 * Reads Standard MIDI Files and turns their events into 12-byte stream events. smf_LoadBytes
 * strips a RIFF RMID wrapper and copies the MIDI bytes. smf_BuildIndex then finds each MTrk chunk,
 * plays the whole file once through smf_NextEvent to check it and measure its length, and rewinds.
 * Playback merges the tracks through a heap of pending entries, each holding the already-read
 * delta of one track's next event: smf_NextEvent pops the earliest, TakeEvent parses it and
 * Requeue pushes the track back. smf_ReadEvents fills a buffer and can split a long
 * system-exclusive message across calls, while smf_Seek replays up to a tick into the shared
 * smf_SeekState.
 */
#include "engine/sound/smf.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/file.h"

// Shared by every loaded file, so after a seek it holds the state of the last file sought.
smfSeekStateTy smf_SeekState;

namespace {

constexpr std::uint32_t kLongMessage = 0x80000000u;
// Stream tempo events carry the type in the top byte and the 3 tempo data bytes in the low 24
// bits.
constexpr std::uint32_t kTempoEvent = plat::MEVT_TEMPO << 24;
// smf_NextEvent stops at times >= limit, so even with this limit an event at tick 0xFFFFFFFF or
// later yields smf_TICK_LIMIT.
constexpr std::uint32_t kNoTickLimit = 0xFFFFFFFFu;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr int kControllers = 120;  // 120..127 are channel-mode messages, never part of the state

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t Be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
// RIFF sizes are little-endian, unlike the big-endian sizes of the MIDI chunks.
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Program change (0xC0) and channel pressure (0xD0) carry one data byte, and every other channel
// message carries two. Only meaningful for status 0x80..0xEF.
bool TwoDataBytes(std::uint8_t status) {
  const std::uint8_t kind = status & 0xF0;
  return kind != 0xC0 && kind != 0xD0;
}

// Yields 0 rather than wrapping around when more is recorded than the buffer holds.
std::uint32_t Free(const plat::MidiHeader& h) {
  return h.bytesRecorded >= h.bufferLength ? 0 : h.bufferLength - h.bytesRecorded;
}

// Appends one 12-byte stream event; the caller has checked the room.
void PutEvent(plat::MidiHeader* h, std::uint32_t delta, std::uint32_t word) {
  std::uint8_t* p = h->data + h->bytesRecorded;
  // Delta, a zero field, then the event word, each stored little-endian.
  const std::uint32_t fields[3] = {delta, 0, word};
  for (std::uint32_t f : fields) {
    p[0] = static_cast<std::uint8_t>(f);
    p[1] = static_cast<std::uint8_t>(f >> 8);
    p[2] = static_cast<std::uint8_t>(f >> 16);
    p[3] = static_cast<std::uint8_t>(f >> 24);
    p += 4;
  }
  h->bytesRecorded += static_cast<std::uint32_t>(plat::kMidiEventHeaderBytes);
}

// Heap order of the pending tracks: the earliest next event on top, the lower track on equal ticks.
bool Later(const smfPendingTrack& a, const smfPendingTrack& b) {
  // The std heap functions put the greatest element under the comparator at the front, so "later"
  // as less-than puts the earliest event there. For two entries at tick 10 on tracks 2 and 0,
  // Later(track 2, track 0) is true, so track 0 comes first.
  return a.time != b.time ? a.time > b.time : a.track > b.track;
}

// The pending entry of a track that has not ended; false when its next delta cannot be read.
bool PendingOf(const smfFile* f, std::uint32_t index, smfPendingTrack* out) {
  const smfTrack& t = f->tracks[index];
  std::uint32_t delta = 0;
  const std::size_t used = smf_ReadVarLen(t.nextByte, &delta, t.left);
  if (used == 0) return false;
  *out = {std::uint64_t{t.time} + delta, index, delta, static_cast<std::uint32_t>(used)};
  return true;
}

// Puts a track back among the pending ones after it moved. The heap never holds more entries
// than there are tracks, and its room was reserved when the file was indexed.
void Requeue(smfFile* f, std::uint32_t index) {
  // A track marked ended by its end-of-track meta event is dropped, even if bytes remain, so the
  // heap empties once all tracks end.
  if (f->tracks[index].trackFlags & 1) return;
  smfPendingTrack p;
  if (!PendingOf(f, index, &p)) {
    // A nonzero count makes every later smf_NextEvent call fail until QueueAll resets it.
    ++f->unreadableTracks;
    return;
  }
  f->pending.push_back(p);
  std::push_heap(f->pending.begin(), f->pending.end(), Later);
}

// Builds the heap afresh after every track's position or time was set.
void QueueAll(smfFile* f) {
  f->pending.clear();
  f->unreadableTracks = 0;
  for (std::uint32_t i = 0; i < f->tracks.size(); ++i) {
    smfPendingTrack p;
    // After a seek, tracks that ended before the seek tick stay out of play.
    if (f->tracks[i].trackFlags & 1) continue;
    if (PendingOf(f, i, &p)) {
      f->pending.push_back(p);
    } else {
      ++f->unreadableTracks;
    }
  }
  std::make_heap(f->pending.begin(), f->pending.end(), Later);
}

// Back to the start of every track; a long message left pending by an interrupted play is dropped.
void Rewind(smfFile* f) {
  // Clears both the end flag and the pending-0xF0 flag.
  f->flags = 0;
  f->curTick = 0;
  f->longEvent = 0;
  f->longRemaining = 0;
  f->longData = nullptr;
  for (smfTrack& t : f->tracks) {
    t.left = t.length;
    t.time = 0;
    // Tracks point into image, so image must not be reallocated while they are in use.
    t.nextByte = f->image.data() + t.offset;
    t.runningStatus = 0;
    t.trackFlags = 0;
  }
  QueueAll(f);
}

// Takes the event of a track whose delta was read as `next`, leaving the track where the next
// delta starts (or where the event went wrong).
int TakeEvent(smfFile* f, smfTrack& t, const smfPendingTrack& next, smfEvent* e) {
  t.nextByte += next.deltaBytes;
  t.left -= next.deltaBytes;
  // At least 3 bytes must remain. That covers the unchecked reads below: a channel message reads
  // at most 3 bytes, and a meta event reads 2 before its bounded length.
  if (t.left < 3) return smf_ERR_INVALID;
  if (next.time > std::numeric_limits<std::uint32_t>::max()) return smf_ERR_INVALID;
  t.time = static_cast<std::uint32_t>(next.time);
  // Relative to the last event returned from any track. For example, track 0 at tick 100 followed
  // by track 1 at tick 120 gives a delta of 20.
  e->delta = t.time - f->curTick;
  f->curTick = t.time;

  const std::uint8_t* p = t.nextByte;
  const std::uint8_t* const end = p + t.left;
  e->data2 = 0;
  e->length = 0;
  e->data = nullptr;
  std::uint8_t status = *p;
  // Running status: this byte is already data, and the stored status is reused.
  if (status < 0x80) {
    if (!t.runningStatus) return smf_ERR_INVALID;
    status = t.runningStatus;
    e->data1 = *p++;
    if (TwoDataBytes(status)) e->data2 = *p++;  // at least 3 bytes were left
  } else if (status < 0xF0) {
    t.runningStatus = status;
    ++p;
    e->data1 = *p++;
    if (TwoDataBytes(status)) e->data2 = *p++;
  } else if (status == 0xFF || status == 0xF0 || status == 0xF7) {
    // Meta and system-exclusive events cancel running status, so a data byte after them is
    // rejected.
    t.runningStatus = 0;
    ++p;
    if (status == 0xFF) {
      e->data1 = *p++;
      if (e->data1 == kMetaEndOfTrack) t.trackFlags |= 1;
    } else {
      // System-exclusive events have no type byte, so data1 is 0 for them.
      e->data1 = 0;
    }
    std::uint32_t length = 0;
    const std::size_t used = smf_ReadVarLen(p, &length, static_cast<std::size_t>(end - p));
    if (used == 0) return smf_ERR_INVALID;
    p += used;
    // The payload must lie within the track's remaining bytes.
    if (length > static_cast<std::size_t>(end - p)) return smf_ERR_INVALID;
    e->length = length;
    e->data = p;
    p += length;
  } else {
    return smf_ERR_INVALID;
  }
  e->status = status;
  // Counts every byte from the event's first byte to its end, payload included.
  t.left -= static_cast<std::uint32_t>(p - t.nextByte);
  t.nextByte = p;
  return smf_OK;
}

// The bytes of the MIDI file inside a RIFF "RMID" form; the whole file otherwise. False when an
// RMID form has no "data" chunk that lies within the file.
bool MidiBytes(const std::uint8_t* bytes, std::size_t count, std::size_t* start, std::size_t* size) {
  *start = 0;
  *size = count;
  // Anything that is not a RIFF RMID form is taken as MIDI bytes from its first byte.
  if (count < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "RMID", 4) != 0) return true;
  // The RIFF size counts the bytes after the 8-byte header, and it is clamped to what the buffer
  // holds.
  const std::size_t end = std::min<std::size_t>(count, std::size_t{8} + Le32(bytes + 4));
  std::size_t pos = 12;
  // Loops while a whole chunk header fits; end >= pos guards the subtraction after a padding byte
  // moves pos past end.
  while (end >= pos && end - pos >= 8) {
    const std::size_t chunk = Le32(bytes + pos + 4);
    if (chunk > end - pos - 8) return false;
    if (std::memcmp(bytes + pos, "data", 4) == 0) {
      *start = pos + 8;
      *size = chunk;
      return true;
    }
    // Chunks are padded to even sizes: a 5-byte chunk advances pos by 8 + 5 + 1 = 14.
    pos += 8 + chunk + (chunk & 1);
  }
  return false;
}

}  // namespace

// Takes 7 bits per byte, and a set high bit means another byte follows. For example, 0x81 0x00
// gives 128 with 2 bytes used. Four bytes allow values up to 28 bits.
std::size_t smf_ReadVarLen(const std::uint8_t* bytes, std::uint32_t* value, std::size_t available) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < available && i < 4; ++i) {
    v = v << 7 | (bytes[i] & 0x7F);
    if (!(bytes[i] & 0x80)) {
      *value = v;
      return i + 1;
    }
  }
  return 0;
}

std::uint32_t smf_MaxSeekStateBytes() { return 23256; }

int smf_LoadBytes(const char* name, const std::uint8_t* bytes, std::size_t count, smfFile** out) {
  *out = nullptr;
  std::size_t start = 0, size = 0;
  if (!MidiBytes(bytes, count, &start, &size)) return smf_ERR_INVALID;
  // Track offsets and lengths are kept in 32 bits.
  if (size > std::numeric_limits<std::uint32_t>::max()) return smf_ERR_INVALID;
  smfFile* f = new (std::nothrow) smfFile;
  if (!f) return smf_ERR_NOMEM;
  try {
    f->name = name ? name : "";
    f->image.assign(bytes + start, bytes + start + size);
  } catch (const std::bad_alloc&) {
    delete f;
    return smf_ERR_NOMEM;
  }
  f->imageBytes = static_cast<std::uint32_t>(size);
  // On failure the partly built file is freed here.
  const int r = smf_BuildIndex(&f);
  if (r != smf_OK) {
    smf_Free(f);
    return r;
  }
  *out = f;
  return smf_OK;
}

int smf_Load(smfOpenTy* open) {
  if (!open) return smf_ERR_OPEN;
  open->smf = nullptr;
  if (!open->fileName) return smf_ERR_OPEN;
  const plat::FileHandle file =
      plat::OpenFile(open->fileName, plat::FILE_READ | plat::FILE_NO_LINK, plat::FileCreation::OpenExisting);
  if (file == plat::kInvalidFile) return smf_ERR_OPEN;
  const std::int64_t size = plat::FileSize(file);
  int r = smf_OK;
  std::vector<std::uint8_t> bytes;
  if (size < 0) {
    r = smf_ERR_OPEN;
  } else if (static_cast<std::uint64_t>(size) > std::numeric_limits<std::uint32_t>::max()) {
    r = smf_ERR_INVALID;
  } else {
    try {
      bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
      r = smf_ERR_NOMEM;
    }
    // A short read counts as a bad file.
    if (r == smf_OK && plat::ReadFile(file, bytes.data(), bytes.size()) != size) r = smf_ERR_INVALID;
  }
  // Closed on every path once the open succeeds. The bytes are copied again into the file's image.
  plat::CloseFile(file);
  if (r != smf_OK) return r;
  return smf_LoadBytes(open->fileName, bytes.data(), bytes.size(), &open->smf);
}

void smf_Free(smfFile* smf) { delete smf; }

// Neither pointer is checked for null.
int smf_GetInfo(const smfFile* smf, smfInfoTy* info) {
  info->trackCount = smf->trackCount;
  info->format = smf->format;
  info->division = smf->division;
  info->lengthTicks = smf->lengthTicks;
  return smf_OK;
}

int smf_BuildIndex(smfFile** pf) {
  smfFile* f = *pf;
  const std::uint8_t* img = f->image.data();
  const std::size_t size = f->image.size();
  if (size < 8 || std::memcmp(img, "MThd", 4) != 0) return smf_ERR_INVALID;
  const std::uint32_t headerBytes = Be32(img + 4);
  // At least 6 header bytes hold format, track count and division, and longer headers are skipped.
  if (headerBytes < 6 || headerBytes > size - 8) return smf_ERR_INVALID;
  f->format = Be16(img + 8);
  f->trackCount = Be16(img + 10);
  f->division = Be16(img + 12);
  try {
    f->tracks.assign(f->trackCount, smfTrack{});
    // Reserving one slot per track keeps the heap's push_back from allocating during playback.
    f->pending.reserve(f->trackCount);
  } catch (const std::bad_alloc&) {
    return smf_ERR_NOMEM;
  }
  std::size_t pos = 8 + std::size_t{headerBytes};
  for (smfTrack& t : f->tracks) {
    // Track chunks must follow each other directly; any other chunk in between makes the file
    // invalid.
    if (size - pos < 8 || std::memcmp(img + pos, "MTrk", 4) != 0) return smf_ERR_INVALID;
    const std::uint32_t length = Be32(img + pos + 4);
    if (length > size - pos - 8) return smf_ERR_INVALID;
    t.smf = f;
    t.offset = static_cast<std::uint32_t>(pos + 8);
    t.length = length;
    pos += 8 + std::size_t{length};
  }
  Rewind(f);
  // A dry run over every event checks the whole file and finds the tick of its last event.
  for (;;) {
    smfEvent e;
    const int r = smf_NextEvent(f, &e, kNoTickLimit);
    if (r == smf_END) {
      f->lengthTicks = f->curTick;
      Rewind(f);
      return smf_OK;
    }
    if (r == smf_TICK_LIMIT) return smf_ERR_INVALID;  // a time beyond what ticks can count
    if (r != smf_OK) return r;
    // A tempo meta event must carry exactly 3 bytes.
    if (e.status == 0xFF && e.data1 == kMetaTempo && e.length != 3) return smf_ERR_INVALID;
  }
}

int smf_NextEvent(smfFile* f, smfEvent* e, std::uint32_t limit) {
  // The end flag stays set until Rewind clears it.
  if (f->flags & smf_FLAG_END) return smf_END;
  if (f->unreadableTracks) return smf_ERR_INVALID;
  if (f->pending.empty()) {
    f->flags |= smf_FLAG_END;
    return smf_END;
  }
  const smfPendingTrack next = f->pending.front();
  // The event is only peeked at, so a later call with a higher limit takes it then.
  if (next.time >= limit) return smf_TICK_LIMIT;
  std::pop_heap(f->pending.begin(), f->pending.end(), Later);
  f->pending.pop_back();
  const int r = TakeEvent(f, f->tracks[next.track], next, e);
  Requeue(f, next.track);
  return r;
}

int smf_PutLongEvent(smfFile* f, std::uint32_t delta, plat::MidiHeader* h) {
  const std::uint32_t free = Free(*h);
  // A piece needs 12 header bytes plus at least 4 data bytes. With less room it returns 0 when the
  // delta is 0, leaving the message for the next buffer, or 1 when a nonzero delta would be lost.
  if (free < 16) return delta ? 1 : 0;
  // Whole 4-byte units only, so the padded message never runs past the buffer.
  const std::uint32_t n = std::min((free - 12) & ~3u, f->longRemaining);
  // The top byte of longEvent is combined with this piece's byte count. For example, 30 free bytes
  // give (30 - 12) & ~3 = 16 data bytes at most.
  PutEvent(h, delta, (f->longEvent & 0xFF000000u) | n);
  std::uint8_t* p = h->data + h->bytesRecorded;
  std::uint32_t copy = n;
  // The stored data starts after the length, so the 0xF0 goes into the first piece; it was counted
  // into longRemaining when the message was set up.
  if ((f->flags & smf_FLAG_SYSEX_F0) && n > 0) {
    *p++ = 0xF0;
    f->flags &= ~smf_FLAG_SYSEX_F0;
    --copy;
    --f->longRemaining;
  }
  if (copy) std::memcpy(p, f->longData, copy);
  f->longData += copy;
  f->longRemaining -= copy;
  if (f->longRemaining == 0) f->longEvent = 0;
  // Data is padded to 4 bytes: a piece of 5 bytes advances by 8.
  h->bytesRecorded += (n + 3) & ~3u;
  return 0;
}

int smf_ReadEvents(smfFile* f, plat::MidiHeader* h, std::uint32_t limit) {
  h->bytesRecorded = 0;
  // Any unfinished long message goes out first with delta 0, because its delta went out with its
  // first piece.
  if (f->longEvent) {
    const int r = smf_PutLongEvent(f, 0, h);
    if (r) return r;
  }
  if (f->flags & smf_FLAG_END) return smf_END;
  std::uint32_t carried = 0;  // deltas of the meta events dropped since the last event written
  while (Free(*h) >= 16) {
    smfEvent e;
    const int r = smf_NextEvent(f, &e, limit);
    // The end flag is set here while the event stays unread, so later calls return smf_END until a
    // seek or rewind.
    if (r == smf_TICK_LIMIT) {
      f->flags |= smf_FLAG_END;
      break;
    }
    if (r == smf_END) break;
    if (r != smf_OK) return r;
    const std::uint32_t delta = carried + e.delta;
    if (e.status < 0xF0) {
      PutEvent(h, delta, std::uint32_t{e.status} | std::uint32_t{e.data1} << 8 | std::uint32_t{e.data2} << 16);
      carried = 0;
    } else if (e.status == 0xFF) {
      if (e.data1 != kMetaTempo) {
        // A dropped meta event's delta is added to the next written event, e.g. 10 then 5 writes
        // 15.
        carried = delta;
        continue;
      }
      if (e.length != 3) return smf_ERR_INVALID;
      PutEvent(h, delta, kTempoEvent | std::uint32_t{e.data[0]} << 16 | std::uint32_t{e.data[1]} << 8 | e.data[2]);
      carried = 0;
    } else {
      f->longData = e.data;
      f->longRemaining = e.length;
      // 0xF0 messages get their status byte restored, and 0xF7 data is sent as stored.
      if (e.status == 0xF0) {
        f->flags |= smf_FLAG_SYSEX_F0;
        ++f->longRemaining;
      }
      f->longEvent = kLongMessage;
      carried = 0;
      const int put = smf_PutLongEvent(f, delta, h);
      if (put) return put;
    }
  }
  return (f->flags & smf_FLAG_END) ? smf_END : smf_OK;
}

int smf_Seek(smfFile* f, std::uint32_t tick, plat::MidiHeader* h) {
  // 0xFF marks every entry unset.
  std::memset(&smf_SeekState, 0xFF, sizeof smf_SeekState);
  Rewind(f);
  for (;;) {
    smfEvent e;
    // Only events before the tick are applied; those at the tick remain for playback.
    const int r = smf_NextEvent(f, &e, tick);
    if (r == smf_TICK_LIMIT) break;
    if (r != smf_OK) return r;
    if (e.status == 0xFF && e.data1 == kMetaTempo) {
      if (e.length != 3) return smf_ERR_INVALID;
      std::memcpy(smf_SeekState.tempo, e.data, 3);
    } else if ((e.status & 0xF0) == 0xB0 && e.status < 0xF0) {
      if (e.data1 < kControllers) smf_SeekState.controller[e.status & 0x0F][e.data1] = e.data2;
    } else if ((e.status & 0xF0) == 0xC0 && e.status < 0xF0) {
      smf_SeekState.program[e.status & 0x0F] = e.data1;
    }
  }
  // The state goes out as delta-0 events at the buffer's start, and smf_ERR_NOMEM is returned once
  // 12 bytes no longer fit.
  h->bytesRecorded = 0;
  auto put = [h](std::uint32_t word) {
    if (Free(*h) < plat::kMidiEventHeaderBytes) return false;
    PutEvent(h, 0, word);
    return true;
  };
  const std::uint8_t* tempo = smf_SeekState.tempo;
  if (tempo[0] != 0xFF || tempo[1] != 0xFF || tempo[2] != 0xFF) {
    if (!put(kTempoEvent | std::uint32_t{tempo[0]} << 16 | std::uint32_t{tempo[1]} << 8 | tempo[2])) {
      return smf_ERR_NOMEM;
    }
  }
  for (std::uint32_t ch = 0; ch < 16; ++ch) {
    const std::uint8_t program = smf_SeekState.program[ch];
    if (program != 0xFF && !put(0xC0 | ch | std::uint32_t{program} << 8)) return smf_ERR_NOMEM;
  }
  for (std::uint32_t ch = 0; ch < 16; ++ch) {
    for (std::uint32_t c = 0; c < kControllers; ++c) {
      const std::uint8_t value = smf_SeekState.controller[ch][c];
      if (value != 0xFF && !put(0xB0 | ch | c << 8 | std::uint32_t{value} << 16)) return smf_ERR_NOMEM;
    }
  }
  // QueueAll then rereads each playing track's next delta and keys it from the seek tick.
  for (smfTrack& t : f->tracks) t.time = tick;
  QueueAll(f);
  return smf_OK;
}
