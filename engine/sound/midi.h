// The music player: plays a Standard MIDI File through the platform's MIDI stream device and starts
// it again whenever it ends. The reader converts the file on the fly into four buffers of stream
// events, which the device plays and hands back one by one; the device callback refills and
// resubmits each. When the last buffer of the piece is back, the callback posts midi_MSG_END to
// the window, whose procedure passes it to OnMessage, which plays the piece again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/smf.h"
#include "platform/midi_stream.h"
#include "platform/window.h"

// The message posted to the window when the music has ended: wParam the midiStream, lParam 1.
inline constexpr unsigned midi_MSG_END = 1044;  // WM_USER + 20

// Result codes (the multimedia control interface's numbers), besides 0 and device results.
inline constexpr int midi_ERR_OUT_OF_MEMORY = 264;
inline constexpr int midi_ERR_UNSUPPORTED = 274;  // an operation in the wrong state
inline constexpr int midi_ERR_NOT_READY = 276;
inline constexpr int midi_ERR_INVALID_FILE = 296;

// midiStream::state
enum : std::uint32_t {
  midi_CLOSED = 0,
  midi_OPEN = 1,       // file loaded, nothing playing
  midi_STARTING = 2,
  midi_PAUSED = 3,     // buffers queued, waiting for the restart
  midi_PLAYING = 4,
  midi_ENDING = 6,
  midi_RESETTING = 7,
};

// midiStream::flags
inline constexpr std::uint32_t midi_FLAG_END_READ = 1;  // the end of the piece is in a submitted buffer

struct midiStream {
  std::uint32_t bufferCount = 0;
  std::uint32_t bufferSize = 0;  // bytes of events per buffer
  const char* fileName = nullptr;  // the player's
  std::uint32_t device = 0;
  plat::WindowHandle window = nullptr;
  std::atomic<std::uint32_t> state{midi_CLOSED};
  std::uint32_t lengthTicks = 0;
  std::uint32_t trackCount = 0;
  smfFile* smf = nullptr;  // owned while open
  plat::MidiStreamHandle handle = nullptr;
  std::uint32_t timeDivision = 0;
  std::unique_ptr<plat::MidiHeader[]> headers;  // the buffer block: headers and their event bytes
  std::unique_ptr<std::uint8_t[]> block;
  plat::MidiHeader* freeHeaders = nullptr;  // not submitted, linked through `next`
  plat::MidiHeader* stateHeader = nullptr;  // the seek-state buffer; null until the first start
  plat::MidiHeader stateHeaderRecord;
  std::unique_ptr<std::uint8_t[]> stateBlock;
  std::uint32_t stateBytes = 0;  // 4096, doubled up to 32768 when needed (64 of them for the header)
  std::atomic<std::uint32_t> buffersOut{0};
  std::uint32_t startTick = 0;
  std::uint32_t endTick = 0;  // not included: lengthTicks + 1, so the last tick is played
  std::atomic<std::uint32_t> flags{0};
};

struct midiRangeTy {
  std::uint32_t startTick = 0;
  std::uint32_t endTick = 0;
};

class midiCTy {
 public:
  explicit midiCTy(plat::WindowHandle window);
  ~midiCTy();
  midiCTy(const midiCTy&) = delete;
  midiCTy& operator=(const midiCTy&) = delete;

  // Opens the file and starts the music.
  void Play(const char* fileName);
  // Plays the open file from tick 0 through its last tick; true on success.
  bool Start();
  // To be called with every window message: midi_MSG_END plays the piece again.
  void OnMessage(unsigned message);
  // Replaces the owned stream, deleting the old one.
  void SetState(midiStream* stream);
  void DeleteState();

  midiStream* streamState = nullptr;
  std::uint32_t device = 0;
  plat::WindowHandle window = nullptr;
  std::string fileName;
};

int midi_AllocBuffers(midiStream* s);  // 0 or 264
void midi_FreeBuffers(midiStream* s);
int midi_Open(midiStream* s);
int midi_Close(midiStream* s);
int midi_Play(midiStream* s, const midiRangeTy* range);
int midi_Restart(midiStream* s);
void midi_Callback(plat::MidiStreamHandle handle, unsigned message, std::uintptr_t instance, std::uintptr_t param1,
                   std::uintptr_t param2);
int midi_ErrorFromSmf(int code);

// Called with the file name of every midiCTy::Play (a seam for tests); empty to stop.
void midi_SetPlayHook(std::function<void(const char* name)> hook);
