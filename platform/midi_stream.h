// MIDI output as a stream device: the owner fills buffers of timed events, submits them, and gets
// each buffer back through its callback (MOM_DONE) once its events have been played. Results,
// message numbers, event words and header flags keep the values of the system the engine was
// written for.
//
// Each open stream has a device thread that plays the events on the platform clock (the virtual
// clock in the headless backend) into a sink, and calls the owner's callback. A stream opens
// paused; MidiStreamRestart lets it play. The callback may ask for MidiStreamOut, MidiOutReset and
// MidiStreamClose on its own stream: a reset or close asked there takes effect when the callback
// returns (the device thread never waits for itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

inline constexpr std::uint32_t MIDI_MAPPER = 0xFFFFFFFFu;
inline constexpr unsigned MOM_DONE = 0x3C9;

// Results.
inline constexpr int MMSYSERR_NOERROR = 0;
inline constexpr int MMSYSERR_ERROR = 1;
inline constexpr int MMSYSERR_BADDEVICEID = 2;
inline constexpr int MMSYSERR_INVALHANDLE = 5;
inline constexpr int MMSYSERR_NOMEM = 7;
inline constexpr int MMSYSERR_INVALPARAM = 11;
inline constexpr int MIDIERR_UNPREPARED = 64;
inline constexpr int MIDIERR_STILLPLAYING = 65;

// Stream events in a buffer, little-endian: 32-bit delta in ticks, 32-bit stream id, 32-bit event
// word (type in the high byte, parameter in the low 24 bits); a long event (bit 31) is followed by
// its parameter's count of bytes, padded to a multiple of 4.
inline constexpr std::uint32_t MEVT_SHORTMSG = 0x00;
inline constexpr std::uint32_t MEVT_TEMPO = 0x01;
inline constexpr std::uint32_t MEVT_NOP = 0x02;
inline constexpr std::uint32_t MEVT_LONGMSG = 0x80;
inline constexpr std::uint32_t MEVT_F_LONG = 0x80000000u;
inline constexpr std::size_t kMidiEventHeaderBytes = 12;

// Header flags.
inline constexpr std::uint32_t MHDR_DONE = 1;
inline constexpr std::uint32_t MHDR_PREPARED = 2;
inline constexpr std::uint32_t MHDR_INQUEUE = 4;

// A buffer of stream events. The device keeps `flags` and `offset`; `next` is the owner's.
struct MidiHeader {
  std::uint8_t* data = nullptr;
  std::uint32_t bufferLength = 0;
  std::uint32_t bytesRecorded = 0;
  std::uintptr_t user = 0;
  std::uint32_t flags = 0;
  MidiHeader* next = nullptr;
  std::uint32_t offset = 0;  // bytes of the buffer already played
};

class MidiStream;
using MidiStreamHandle = MidiStream*;
// message: MOM_DONE with param1 the returned MidiHeader*. Called on the device thread.
using MidiStreamCallback = void (*)(MidiStreamHandle stream, unsigned message, std::uintptr_t instance,
                                    std::uintptr_t param1, std::uintptr_t param2);

// Where a stream's events go. Called on the device thread, in time order; timeUs is the time the
// event was due on the platform clock, in microseconds.
class MidiSink {
 public:
  virtual ~MidiSink() = default;
  virtual void ShortMessage(std::uint64_t timeUs, std::uint32_t message) = 0;
  // A long message as the stream carried it (a system-exclusive message may come in pieces).
  virtual void LongMessage(std::uint64_t timeUs, const std::uint8_t* bytes, std::size_t count) = 0;
  // The device was reset or closed: every note off.
  virtual void Reset(std::uint64_t timeUs) = 0;
};

// The sink of the streams opened from now on; null gives back the backend's own (the FluidSynth
// synthesiser in "sdl", nothing in "headless").
void MidiSetSink(std::shared_ptr<MidiSink> sink);

// The platform clock in microseconds (virtual in the headless backend).
std::uint64_t MidiClockMicros();

struct MidiOutCaps {
  char name[32] = {};
};
unsigned MidiOutGetNumDevs();
// device: 0 or MIDI_MAPPER.
int MidiOutGetDevCaps(std::uint32_t device, MidiOutCaps* caps);

// Opens a stream on *device (0 or MIDI_MAPPER), paused, 96 ticks a quarter note at 120 beats a
// minute.
int MidiStreamOpen(MidiStreamHandle* out, const std::uint32_t* device, MidiStreamCallback callback,
                   std::uintptr_t instance);
// Ticks per quarter note (1..32767), or SMPTE (high byte -24, -25, -29 or -30, low byte ticks per
// frame).
int MidiStreamSetTimeDivision(MidiStreamHandle stream, std::uint32_t division);
int MidiOutPrepareHeader(MidiStreamHandle stream, MidiHeader* header);
// MIDIERR_STILLPLAYING while the header is queued.
int MidiOutUnprepareHeader(MidiStreamHandle stream, MidiHeader* header);
// Queues a prepared header (its bytesRecorded bytes of events) behind those already queued.
int MidiStreamOut(MidiStreamHandle stream, MidiHeader* header);
int MidiStreamRestart(MidiStreamHandle stream);
// Returns every queued header through the callback, turns every note off and leaves the stream
// paused at tick 0 with the default tempo. From another thread it returns when that is done.
int MidiOutReset(MidiStreamHandle stream);
// MIDIERR_STILLPLAYING while headers are queued. From the stream's own callback the close is
// completed by the device thread after the callback returns.
int MidiStreamClose(MidiStreamHandle stream);

// A sink that keeps what it receives, for tests.
struct MidiRecord {
  enum Kind { Short, Long, Reset };
  Kind kind = Short;
  std::uint64_t timeUs = 0;
  std::uint32_t message = 0;         // Short
  std::vector<std::uint8_t> bytes;   // Long
};

class MidiRecorder : public MidiSink {
 public:
  MidiRecorder();
  ~MidiRecorder() override;
  void ShortMessage(std::uint64_t timeUs, std::uint32_t message) override;
  void LongMessage(std::uint64_t timeUs, const std::uint8_t* bytes, std::size_t count) override;
  void Reset(std::uint64_t timeUs) override;

  std::vector<MidiRecord> Records() const;
  std::size_t Count() const;
  void Clear();
  // Waits (in real time, at most timeoutMs) until at least `count` records were kept.
  bool WaitForCount(std::size_t count, int timeoutMs) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace plat
