#include "engine/sound/midi.h"

#include <new>
#include <thread>
#include <utility>

#include "platform/gui.h"

namespace {

constexpr std::uint32_t kBufferCount = 4;
constexpr std::uint32_t kBufferSize = 1024;
constexpr std::uint32_t kHeaderBytes = 64;  // what a header takes of a buffer block's bytes
constexpr std::uint32_t kStateBytes = 4096;
constexpr std::uint32_t kMaxStateBytes = 32768;

std::function<void(const char*)> g_playHook;

void PushFree(midiStream* s, plat::MidiHeader* h) {
  if (h == s->stateHeader) return;
  h->next = s->freeHeaders;
  s->freeHeaders = h;
}

// Points the seek-state header at its block.
void AimStateHeader(midiStream* s) {
  plat::MidiHeader* h = &s->stateHeaderRecord;
  h->data = s->stateBlock.get();
  h->bufferLength = s->stateBytes - kHeaderBytes;
  h->bytesRecorded = 0;
  h->flags = 0;
  h->user = reinterpret_cast<std::uintptr_t>(s);
  s->stateHeader = h;
}

void FreeStateBlock(midiStream* s) {
  s->stateBlock.reset();
  s->stateHeader = nullptr;
  s->stateBytes = 0;
}

// Stops a stream that is open: every buffer comes back (the callback puts them on the free list)
// before this returns.
void ResetStream(midiStream* s) {
  s->state.store(midi_RESETTING);
  plat::MidiOutReset(s->handle);
  while (s->buffersOut.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

// The callback's end of the piece: every buffer is back. The stream stays open (the main thread
// reuses or closes it), so the callback never touches the handle the main thread owns.
void EndPiece(midiStream* s) {
  s->state.store(midi_OPEN);
  plat::PostMessage(s->window, midi_MSG_END, reinterpret_cast<std::uintptr_t>(s), 1);
}

// A buffer that will not be submitted again: back on the free list, and the end of the piece
// when it was the last one out.
void Retire(plat::MidiStreamHandle handle, midiStream* s, plat::MidiHeader* h) {
  PushFree(s, h);
  plat::MidiOutUnprepareHeader(handle, h);
  // The decrement comes last: the main thread takes the free list once it sees no buffer out.
  if (s->buffersOut.fetch_sub(1, std::memory_order_acq_rel) == 1) EndPiece(s);
}

}  // namespace

int midi_ErrorFromSmf(int code) {
  switch (code) {
    case smf_OK: return 0;
    case smf_ERR_INVALID:
    case smf_ERR_OPEN:
    case 4: return midi_ERR_INVALID_FILE;
    case smf_ERR_NOMEM: return midi_ERR_OUT_OF_MEMORY;
    default: return midi_ERR_UNSUPPORTED;
  }
}

int midi_AllocBuffers(midiStream* s) {
  s->state.store(midi_CLOSED);
  s->freeHeaders = nullptr;
  s->smf = nullptr;
  s->headers.reset(new (std::nothrow) plat::MidiHeader[s->bufferCount]);
  s->block.reset(new (std::nothrow) std::uint8_t[std::size_t{s->bufferCount} * s->bufferSize]());
  if (!s->headers || !s->block) {
    midi_FreeBuffers(s);
    return midi_ERR_OUT_OF_MEMORY;
  }
  for (std::uint32_t i = 0; i < s->bufferCount; ++i) {
    plat::MidiHeader& h = s->headers[i];
    h.data = s->block.get() + std::size_t{i} * s->bufferSize;
    h.bufferLength = s->bufferSize;
    h.bytesRecorded = 0;
    h.user = reinterpret_cast<std::uintptr_t>(s);
    h.flags = 0;
    h.next = s->freeHeaders;
    s->freeHeaders = &h;
  }
  return 0;
}

void midi_FreeBuffers(midiStream* s) {
  s->freeHeaders = nullptr;
  s->headers.reset();
  s->block.reset();
}

int midi_Open(midiStream* s) {
  if (s->state.load() != midi_CLOSED) return midi_ERR_UNSUPPORTED;
  smfOpenTy open;
  open.fileName = s->fileName;
  const int r = smf_Load(&open);
  if (r != smf_OK) return midi_ErrorFromSmf(r);
  s->smf = open.smf;
  smfInfoTy info;
  smf_GetInfo(s->smf, &info);
  s->timeDivision = info.division;
  s->lengthTicks = info.lengthTicks;
  s->trackCount = info.trackCount;
  s->state.store(midi_OPEN);
  return 0;
}

int midi_Close(midiStream* s) {
  if (s->state.load() != midi_OPEN) return midi_ERR_UNSUPPORTED;
  smf_Free(s->smf);
  s->smf = nullptr;
  if (s->handle) {
    for (plat::MidiHeader* h = s->freeHeaders; h; h = h->next) plat::MidiOutUnprepareHeader(s->handle, h);
    if (s->stateHeader) plat::MidiOutUnprepareHeader(s->handle, s->stateHeader);
    plat::MidiStreamClose(s->handle);
    s->handle = nullptr;
  }
  s->state.store(midi_CLOSED);
  return 0;
}

namespace {

// Steps 5 to 9 of a start: the seek state and the first buffers, submitted to the paused stream.
int SubmitBuffers(midiStream* s) {
  if (!s->stateHeader) {
    s->stateBlock.reset(new (std::nothrow) std::uint8_t[kStateBytes - kHeaderBytes]);
    if (!s->stateBlock) return midi_ERR_OUT_OF_MEMORY;
    s->stateBytes = kStateBytes;
  }
  AimStateHeader(s);
  for (;;) {
    const int r = smf_Seek(s->smf, s->startTick, s->stateHeader);
    if (r == smf_OK) break;
    if (r == smf_ERR_NOMEM && s->stateBytes < kMaxStateBytes) {
      const std::uint32_t bytes = s->stateBytes * 2;
      std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[bytes - kHeaderBytes]);
      if (!grown) {
        FreeStateBlock(s);
        return midi_ERR_OUT_OF_MEMORY;
      }
      s->stateBlock = std::move(grown);
      s->stateBytes = bytes;
      AimStateHeader(s);
      continue;
    }
    FreeStateBlock(s);
    return midi_ErrorFromSmf(r);
  }
  if (plat::MidiOutPrepareHeader(s->handle, s->stateHeader) != 0) return midi_ERR_NOT_READY;
  s->buffersOut.fetch_add(1);
  if (plat::MidiStreamOut(s->handle, s->stateHeader) != 0) {
    s->buffersOut.fetch_sub(1);
    return midi_ERR_NOT_READY;
  }
  s->flags.fetch_and(~midi_FLAG_END_READ);
  while (s->freeHeaders) {
    plat::MidiHeader* h = s->freeHeaders;
    s->freeHeaders = h->next;
    const int r = smf_ReadEvents(s->smf, h, s->endTick);
    int result = r == smf_OK || r == smf_END ? 0 : midi_ErrorFromSmf(r);
    if (result == 0) result = plat::MidiOutPrepareHeader(s->handle, h);
    if (result == 0) {
      s->buffersOut.fetch_add(1);
      result = plat::MidiStreamOut(s->handle, h);
      if (result != 0) s->buffersOut.fetch_sub(1);
    }
    if (result != 0) {
      PushFree(s, h);  // not lost: the next start takes it again
      return result;
    }
    if (r == smf_END) {
      s->flags.fetch_or(midi_FLAG_END_READ);
      break;
    }
  }
  return 0;
}

}  // namespace

int midi_Play(midiStream* s, const midiRangeTy* range) {
  const std::uint32_t state = s->state.load();
  if (state != midi_OPEN && state != midi_PAUSED) return midi_ERR_UNSUPPORTED;
  s->startTick = range->startTick;
  s->endTick = range->endTick;
  if (s->handle) ResetStream(s);
  s->buffersOut.store(0);
  s->state.store(midi_STARTING);
  if (!s->handle) {
    const int r = plat::MidiStreamOpen(&s->handle, &s->device, &midi_Callback, 0);
    if (r != 0) {
      s->handle = nullptr;
      s->state.store(midi_OPEN);
      return r;
    }
    if (plat::MidiStreamSetTimeDivision(s->handle, s->timeDivision) != 0) {
      plat::MidiStreamClose(s->handle);
      s->handle = nullptr;
      s->state.store(midi_OPEN);
      return midi_ERR_NOT_READY;
    }
  }
  const int r = SubmitBuffers(s);
  if (r != 0) {
    // Buffers already queued stay with the paused stream until the next start resets it.
    s->state.store(midi_OPEN);
    return r;
  }
  s->state.store(midi_PAUSED);
  return 0;
}

int midi_Restart(midiStream* s) {
  if (s->state.load() != midi_PAUSED) return midi_ERR_UNSUPPORTED;
  s->state.store(midi_PLAYING);
  return plat::MidiStreamRestart(s->handle);
}

void midi_Callback(plat::MidiStreamHandle handle, unsigned message, std::uintptr_t, std::uintptr_t param1,
                   std::uintptr_t) {
  if (message != plat::MOM_DONE) return;
  auto* h = reinterpret_cast<plat::MidiHeader*>(param1);
  auto* s = reinterpret_cast<midiStream*>(h->user);
  const std::uint32_t state = s->state.load();
  if (state == midi_RESETTING) {
    PushFree(s, h);
    s->buffersOut.fetch_sub(1, std::memory_order_acq_rel);
    return;
  }
  if (state == midi_ENDING || (s->flags.load() & midi_FLAG_END_READ)) {
    Retire(handle, s, h);
    return;
  }
  int r = smf_ReadEvents(s->smf, h, s->endTick);
  if (r == smf_END) {
    s->flags.fetch_or(midi_FLAG_END_READ);
    r = smf_OK;
  }
  if (r == smf_OK && plat::MidiStreamOut(handle, h) == 0) return;  // out again: the count stands
  // A read or device error ends the piece early, also when this was the last buffer out.
  s->state.store(midi_ENDING);
  Retire(handle, s, h);
}

// ---- The player ----

midiCTy::midiCTy(plat::WindowHandle hWnd) : window(hWnd) {
  auto* s = new (std::nothrow) midiStream;
  if (s) {
    s->bufferCount = kBufferCount;
    s->bufferSize = kBufferSize;
    if (midi_AllocBuffers(s) != 0) {
      delete s;
      s = nullptr;
    }
  }
  streamState = s;
  plat::MidiOutCaps caps;
  if (plat::MidiOutGetNumDevs() >= 1 && plat::MidiOutGetDevCaps(plat::MIDI_MAPPER, &caps) == 0) {
    device = plat::MIDI_MAPPER;
  }
  if (streamState) streamState->window = window;
}

midiCTy::~midiCTy() { DeleteState(); }

void midiCTy::DeleteState() {
  midiStream* s = streamState;
  streamState = nullptr;
  if (!s) return;
  if (s->handle) {
    ResetStream(s);
    for (plat::MidiHeader* h = s->freeHeaders; h; h = h->next) plat::MidiOutUnprepareHeader(s->handle, h);
    if (s->stateHeader) plat::MidiOutUnprepareHeader(s->handle, s->stateHeader);
    plat::MidiStreamClose(s->handle);  // joins the device thread: no callback runs after this
    s->handle = nullptr;
  }
  smf_Free(s->smf);
  s->smf = nullptr;
  midi_FreeBuffers(s);
  FreeStateBlock(s);
  delete s;
}

void midiCTy::SetState(midiStream* stream) {
  DeleteState();
  streamState = stream;
}

void midiCTy::Play(const char* name) {
  if (!name) return;
  if (g_playHook) g_playHook(name);
  fileName = name;
  if (!streamState) return;
  streamState->fileName = fileName.c_str();
  if (midi_Open(streamState) == 0 && Start()) midi_Restart(streamState);
}

bool midiCTy::Start() {
  if (!streamState) return false;
  streamState->device = device;
  const midiRangeTy range{0, streamState->lengthTicks + 1};
  return midi_Play(streamState, &range) == 0;
}

void midiCTy::OnMessage(unsigned message) {
  if (message != midi_MSG_END) return;
  if (Start()) midi_Restart(streamState);
}

void midi_SetPlayHook(std::function<void(const char* name)> hook) { g_playHook = std::move(hook); }
