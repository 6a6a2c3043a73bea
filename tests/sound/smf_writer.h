// Helpers of the MIDI tests: a small writer of Standard MIDI Files (and the RIFF "RMID" wrapper)
// from events given by absolute tick, the model of what the reader must make of them (tracks
// merged by tick, lower track first, meta events other than tempo dropped), a decoder of stream
// buffers, and the model schedule of ticks in microseconds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/midi_stream.h"

namespace smftest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes VarLen(std::uint32_t v) {
  Bytes out{static_cast<std::uint8_t>(v & 0x7F)};
  while (v >>= 7) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
  return out;
}

inline void Be(Bytes& out, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void Le(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One event of a track.
struct Ev {
  enum Kind { Channel, Tempo, Meta, SysEx, Escape };
  std::uint32_t tick = 0;
  Kind kind = Channel;
  std::uint8_t status = 0;  // Channel
  std::uint8_t d1 = 0, d2 = 0;
  bool running = false;       // Channel: written without its status byte
  std::uint32_t tempo = 0;    // Tempo: microseconds a quarter note
  std::uint8_t metaType = 1;  // Meta
  Bytes data;                 // Meta, SysEx (after 0xF0, usually ending in 0xF7), Escape
};

inline Ev Note(std::uint32_t tick, std::uint8_t status, std::uint8_t key, std::uint8_t velocity, bool running = false) {
  Ev e;
  e.tick = tick;
  e.status = status;
  e.d1 = key;
  e.d2 = velocity;
  e.running = running;
  return e;
}
inline Ev Program(std::uint32_t tick, std::uint8_t channel, std::uint8_t program) {
  Ev e;
  e.tick = tick;
  e.status = static_cast<std::uint8_t>(0xC0 | channel);
  e.d1 = program;
  return e;
}
inline Ev Control(std::uint32_t tick, std::uint8_t channel, std::uint8_t controller, std::uint8_t value) {
  return Note(tick, static_cast<std::uint8_t>(0xB0 | channel), controller, value);
}
inline Ev Tempo(std::uint32_t tick, std::uint32_t tempo) {
  Ev e;
  e.tick = tick;
  e.kind = Ev::Tempo;
  e.tempo = tempo;
  return e;
}
inline Ev Text(std::uint32_t tick, const std::string& text, std::uint8_t type = 1) {
  Ev e;
  e.tick = tick;
  e.kind = Ev::Meta;
  e.metaType = type;
  e.data.assign(text.begin(), text.end());
  return e;
}
inline Ev SysEx(std::uint32_t tick, Bytes data, Ev::Kind kind = Ev::SysEx) {
  Ev e;
  e.tick = tick;
  e.kind = kind;
  e.data = std::move(data);
  return e;
}

struct Track {
  std::vector<Ev> events;  // in tick order
  bool endOfTrack = true;  // an End of Track at the last event's tick (or endTick when later)
  std::uint32_t endTick = 0;
};

inline Bytes TrackBody(const Track& t) {
  Bytes out;
  std::uint32_t last = 0;
  for (const Ev& e : t.events) {
    Bytes d = VarLen(e.tick - last);
    out.insert(out.end(), d.begin(), d.end());
    last = e.tick;
    switch (e.kind) {
      case Ev::Channel: {
        if (!e.running) out.push_back(e.status);
        out.push_back(e.d1);
        const std::uint8_t kind = e.status & 0xF0;
        if (kind != 0xC0 && kind != 0xD0) out.push_back(e.d2);
        break;
      }
      case Ev::Tempo:
        out.insert(out.end(), {0xFF, 0x51, 0x03});
        Be(out, e.tempo, 3);
        break;
      case Ev::Meta: {
        out.push_back(0xFF);
        out.push_back(e.metaType);
        Bytes n = VarLen(static_cast<std::uint32_t>(e.data.size()));
        out.insert(out.end(), n.begin(), n.end());
        out.insert(out.end(), e.data.begin(), e.data.end());
        break;
      }
      case Ev::SysEx:
      case Ev::Escape: {
        out.push_back(e.kind == Ev::SysEx ? 0xF0 : 0xF7);
        Bytes n = VarLen(static_cast<std::uint32_t>(e.data.size()));
        out.insert(out.end(), n.begin(), n.end());
        out.insert(out.end(), e.data.begin(), e.data.end());
        break;
      }
    }
  }
  if (t.endOfTrack) {
    Bytes d = VarLen(std::max(t.endTick, last) - last);
    out.insert(out.end(), d.begin(), d.end());
    out.insert(out.end(), {0xFF, 0x2F, 0x00});
  }
  return out;
}

inline Bytes Chunk(const char* id, const Bytes& body) {
  Bytes out(id, id + 4);
  Be(out, static_cast<std::uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// headerExtra: bytes added to the header chunk beyond its 6.
inline Bytes Smf(int format, std::uint32_t division, const std::vector<Track>& tracks, std::size_t headerExtra = 0) {
  Bytes header;
  Be(header, static_cast<std::uint32_t>(format), 2);
  Be(header, static_cast<std::uint32_t>(tracks.size()), 2);
  Be(header, division, 2);
  header.insert(header.end(), headerExtra, 0xAA);
  Bytes out = Chunk("MThd", header);
  for (const Track& t : tracks) {
    Bytes c = Chunk("MTrk", TrackBody(t));
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

// The RIFF "RMID" form around a file, with an "INFO"-like chunk of odd size before "data".
inline Bytes Rmid(const Bytes& smf, bool withData = true) {
  Bytes body{'R', 'M', 'I', 'D'};
  Bytes info{'D', 'I', 'S', 'P'};
  Le(info, 3);
  info.insert(info.end(), {1, 2, 3, 0});  // 3 bytes and the pad byte
  body.insert(body.end(), info.begin(), info.end());
  if (withData) {
    body.insert(body.end(), {'d', 'a', 't', 'a'});
    Le(body, static_cast<std::uint32_t>(smf.size()));
    body.insert(body.end(), smf.begin(), smf.end());
  }
  Bytes out{'R', 'I', 'F', 'F'};
  Le(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// What the stream must carry, by absolute tick.
struct Item {
  enum Kind { Short, TempoChange, Long };
  Kind kind = Short;
  std::uint32_t tick = 0;
  std::uint32_t word = 0;  // Short: status | d1 << 8 | d2 << 16; TempoChange: the tempo
  Bytes bytes;             // Long: the whole message (0xF0 first for a system-exclusive event)
  friend bool operator==(const Item&, const Item&) = default;
  friend void PrintTo(const Item& it, std::ostream* os) {
    *os << "{" << (it.kind == Short ? "short" : it.kind == TempoChange ? "tempo" : "long") << " @" << it.tick << " "
        << std::hex << it.word << std::dec << " +" << it.bytes.size() << "}";
  }
};

inline std::vector<Item> Model(const std::vector<Track>& tracks) {
  struct Keyed {
    std::uint32_t tick;
    std::size_t track, order;
    Item item;
  };
  std::vector<Keyed> all;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    for (std::size_t i = 0; i < tracks[t].events.size(); ++i) {
      const Ev& e = tracks[t].events[i];
      Item it;
      it.tick = e.tick;
      if (e.kind == Ev::Channel) {
        it.word = e.status | std::uint32_t{e.d1} << 8;
        const std::uint8_t kind = e.status & 0xF0;
        if (kind != 0xC0 && kind != 0xD0) it.word |= std::uint32_t{e.d2} << 16;
      } else if (e.kind == Ev::Tempo) {
        it.kind = Item::TempoChange;
        it.word = e.tempo;
      } else if (e.kind == Ev::Meta) {
        continue;
      } else {
        it.kind = Item::Long;
        if (e.kind == Ev::SysEx) it.bytes.push_back(0xF0);
        it.bytes.insert(it.bytes.end(), e.data.begin(), e.data.end());
      }
      all.push_back({e.tick, t, i, it});
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const Keyed& a, const Keyed& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
  });
  std::vector<Item> out;
  for (Keyed& k : all) out.push_back(std::move(k.item));
  return out;
}

// Decodes stream buffers (in order) into items; a long event at the start of a buffer that
// follows a buffer ending in an unfinished long event continues that message.
class StreamDecoder {
 public:
  void Add(const std::uint8_t* data, std::uint32_t bytes) {
    std::uint32_t pos = 0;
    bool first = true;
    while (pos + 12 <= bytes) {
      const std::uint32_t delta = Get(data + pos);
      const std::uint32_t word = Get(data + pos + 8);
      tick_ += delta;
      pos += 12;
      if (word & plat::MEVT_F_LONG) {
        const std::uint32_t n = word & 0xFFFFFF;
        Bytes piece(data + pos, data + pos + n);
        pieces.push_back(n);
        // (A message that starts with 0xF0, or follows one that ended with 0xF7, is a new one.)
        if (first && lastWasLong_ && delta == 0 && !items.empty() && !piece.empty() && piece[0] != 0xF0 &&
            !items.back().bytes.empty() && items.back().bytes.back() != 0xF7) {
          items.back().bytes.insert(items.back().bytes.end(), piece.begin(), piece.end());
        } else {
          items.push_back({Item::Long, tick_, 0, piece});
        }
        pos += (n + 3) & ~3u;
        lastWasLong_ = true;
      } else {
        const std::uint32_t type = word >> 24;
        items.push_back({type == plat::MEVT_TEMPO ? Item::TempoChange : Item::Short, tick_, word & 0xFFFFFF, {}});
        lastWasLong_ = false;
      }
      first = false;
    }
  }

  std::vector<Item> items;
  std::vector<std::uint32_t> pieces;  // sizes of the long events

 private:
  static std::uint32_t Get(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  }
  std::uint32_t tick_ = 0;
  bool lastWasLong_ = false;
};

// Microseconds from tick 0 to `tick` under the tempo items (120 beats a minute before the first).
inline double ScheduleUs(const std::vector<Item>& items, std::uint32_t division, std::uint32_t tick) {
  double us = 0;
  std::uint32_t at = 0, tempo = 500000;
  for (const Item& it : items) {
    if (it.kind != Item::TempoChange || it.tick >= tick) continue;
    us += double(it.tick - at) * tempo / division;
    at = it.tick;
    tempo = it.word;
  }
  return us + double(tick - at) * tempo / division;
}

// A scratch folder removed with the object.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/smf_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "/tmp";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = File(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  std::string path_;
};

}  // namespace smftest
