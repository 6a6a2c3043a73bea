/*
 * Plays timed MIDI events from owner-supplied buffers on one device thread per open stream. Run
 * takes the front queued header, parses its next event, waits until the event is due on the
 * platform clock, hands it to the stream's sink and returns each finished buffer through the
 * owner's callback. Due times come from a base pair (baseUs_, baseTick_) plus the tempo and
 * division, so a change only moves the base. All stream state is guarded by its mutex; resets are
 * counted with asked/done tickets so that other threads can wait for the device thread to carry
 * them out. The free functions check a handle against the registry of open streams before calling
 * into it.
 */
#include "platform/midi_stream.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/midi_synth.h"
#include "platform/sound_exit.h"

namespace plat {
namespace {

constexpr std::uint32_t kDefaultTempo = 500000;  // microseconds a quarter note: 120 beats a minute
// Ticks per quarter note until MidiStreamSetTimeDivision changes it.
constexpr std::uint32_t kDefaultDivision = 96;

// The open streams and the sinks. Never destroyed: a player held by a static object closes its
// stream after the other statics of the process may be gone.
struct Registry {
  std::mutex mutex;
  std::set<MidiStream*> streams;
  // Set by MidiSetSink; when present it wins over the synthesiser for new streams.
  std::shared_ptr<MidiSink> sink;
  // Weak so that the synthesiser goes away once no open stream holds it, and is made again for the
  // next one.
  std::weak_ptr<MidiSink> synth;  // the backend's synthesiser, shared by the open streams
};

Registry& Reg() {
  static Registry* registry = new Registry;
  return *registry;
}

// Bytes 0x60 0x00 0x00 0x00 give 96.
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// A set sink is shared as is. In the headless backend with no sink the stream gets null and plays
// nothing. Otherwise an existing synthesiser is reused, or a new one is made and remembered.
std::shared_ptr<MidiSink> SinkForNewStream() {
  std::lock_guard hold(Reg().mutex);
  if (Reg().sink) return Reg().sink;
  if (IsHeadless()) return nullptr;
  std::shared_ptr<MidiSink> synth = Reg().synth.lock();
  if (!synth) {
    synth = MidiCreateSynth(nullptr);
    Reg().synth = synth;
  }
  return synth;
}

}  // namespace

class MidiStream {
 public:
  MidiStream(MidiStreamCallback callback, std::uintptr_t instance, std::shared_ptr<MidiSink> sink)
      : callback_(callback), instance_(instance), sink_(std::move(sink)) {}

  // Launching a thread can throw; false lets MidiStreamOpen unregister and delete the stream.
  bool Start() {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (...) {
      return false;
    }
    return true;
  }

  // deviceId_ is set by Run under the mutex; before that it holds no thread's id, so this is
  // false.
  bool OnDeviceThread() const { return std::this_thread::get_id() == deviceId_; }

  // Example: 0xE728 has high byte 0xE7 (-25) and low byte 0x28, which is 25 frames a second at 40
  // ticks a frame. A positive high byte means ticks per quarter note. The base moves first so
  // ticks already counted keep their old timing.
  int SetDivision(std::uint32_t division) {
    const auto high = static_cast<std::int8_t>((division >> 8) & 0xFF);
    const std::uint32_t low = division & 0xFF;
    if (division == 0 || division > 0xFFFF) return MMSYSERR_INVALPARAM;
    if (high < 0 && (low == 0 || (high != -24 && high != -25 && high != -29 && high != -30))) {
      return MMSYSERR_INVALPARAM;
    }
    std::lock_guard hold(mutex_);
    Rebase();
    division_ = division;
    return MMSYSERR_NOERROR;
  }

  int Out(MidiHeader* header) {
    std::lock_guard hold(mutex_);
    if (halted_) return MMSYSERR_ERROR;
    if (!(header->flags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
    if (header->flags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
    if (header->bytesRecorded > header->bufferLength) return MMSYSERR_INVALPARAM;
    // offset goes back to 0 so the buffer plays from its start even if it was played before.
    header->flags = (header->flags & ~MHDR_DONE) | MHDR_INQUEUE;
    header->offset = 0;
    queue_.push_back(header);
    wake_.notify_all();
    return MMSYSERR_NOERROR;
  }

  int Restart() {
    std::lock_guard hold(mutex_);
    // A running stream is left alone. Setting the base to now makes the next event due its delta
    // after the restart.
    if (paused_) {
      paused_ = false;
      baseUs_ = MidiClockMicros();
      baseTick_ = tick_;
      wake_.notify_all();
    }
    return MMSYSERR_NOERROR;
  }

  int Reset() {
    std::unique_lock hold(mutex_);
    if (halted_) return MMSYSERR_NOERROR;  // nothing is queued or plays any more
    // A later ticket than every reset already asked; DoReset records the count it serves, so one
    // pass can satisfy several callers.
    const std::uint64_t ticket = ++resetsAsked_;
    wake_.notify_all();
    if (OnDeviceThread()) return MMSYSERR_NOERROR;  // done when the callback returns
    // A close also ends the wait, since the thread may leave before serving the ticket.
    wake_.wait(hold, [&] { return resetsDone_ >= ticket || closing_; });
    return MMSYSERR_NOERROR;
  }

  bool Unprepare(MidiHeader* header) {
    std::lock_guard hold(mutex_);
    if (header->flags & MHDR_INQUEUE) return false;
    header->flags &= ~MHDR_PREPARED;
    return true;
  }

  // Stops the stream for good as the process ends: the queued headers come back through the
  // callback, which cannot queue them again, and the device thread ends without playing anything
  // more. The stream stays open for its owner, whose reset returns at once and whose close frees it.
  void Halt() {
    std::unique_lock hold(mutex_);
    if (halted_ || closing_) return;
    // With halted_ set, Out refuses new headers, and Run stops after the reset that returns the
    // queued ones.
    halted_ = true;
    const std::uint64_t ticket = ++resetsAsked_;
    wake_.notify_all();
    if (OnDeviceThread()) return;  // the thread ends when the callback it is in returns
    wake_.wait(hold, [&] { return resetsDone_ >= ticket || closing_; });
  }

  // Closes the stream: false while headers are queued. From the device thread the thread deletes
  // the stream itself once the callback has returned.
  bool Close() {
    {
      std::lock_guard hold(mutex_);
      // The caller has already taken the stream out of the registry and puts it back on false.
      if (!queue_.empty()) return false;
      closing_ = true;
      wake_.notify_all();
      // A thread cannot join itself: it is detached, and Run deletes the stream once its loop
      // ends.
      if (OnDeviceThread()) {
        selfDelete_ = true;
        thread_.detach();
        return true;
      }
    }
    // Joined outside the lock, because Run needs the mutex to see closing_. The sink is reset only
    // after the thread has ended, so no event follows the reset.
    thread_.join();
    if (sink_) sink_->Reset(MidiClockMicros());
    delete this;
    return true;
  }

 private:
  struct Event {
    std::uint32_t delta = 0;
    std::uint32_t word = 0;
    const std::uint8_t* bytes = nullptr;  // long events
    std::uint32_t count = 0;
    std::uint32_t next = 0;  // offset of the following event
  };

  // The next event of the header, false when it has none left (a truncated event ends it).
  static bool Parse(const MidiHeader& h, Event* e) {
    const std::uint32_t end = h.bytesRecorded;
    // Fewer than 12 bytes left ends the header. The 32-bit stream id at p + 4 is skipped.
    if (h.offset >= end || end - h.offset < kMidiEventHeaderBytes) return false;
    const std::uint8_t* p = h.data + h.offset;
    e->delta = Le32(p);
    e->word = Le32(p + 8);
    e->next = h.offset + static_cast<std::uint32_t>(kMidiEventHeaderBytes);
    if (e->word & MEVT_F_LONG) {
      e->count = e->word & 0xFFFFFF;
      if (e->count > end - e->next) return false;
      e->bytes = h.data + e->next;
      const std::uint32_t padded = (e->count + 3) & ~3u;
      // Example: 5 bytes pad to 8, so next = 12 + 8 = 20. If the buffer ends at 17, next becomes
      // 17 and the header has nothing left.
      e->next = padded > end - e->next ? end : e->next + padded;
    }
    return true;
  }

  // Microseconds from the base to tick t.
  std::uint64_t Span(std::uint64_t ticks) const {
    const auto high = static_cast<std::int8_t>((division_ >> 8) & 0xFF);
    if (high < 0) {
      // SMPTE: frames a second (29 stands for 29.97) times ticks a frame.
      const std::uint64_t perFrame = division_ & 0xFF;
      const std::uint64_t fps100 = high == -29 ? 2997 : static_cast<std::uint64_t>(-high) * 100;
      const std::uint64_t perSecond100 = fps100 * perFrame;
      // Example at -30 with 40 ticks a frame: perSecond100 = 120000, and 1200 ticks give 1200 *
      // 100000000 / 120000 = 1000000 microseconds. Splitting into quotient and remainder keeps the
      // products small for large tick counts.
      return ticks / perSecond100 * 100'000'000 + ticks % perSecond100 * 100'000'000 / perSecond100;
    }
    // Example: 48 ticks at division 96 and tempo 500000 give 48 * 500000 / 96 = 250000
    // microseconds.
    return ticks / division_ * tempo_ + ticks % division_ * tempo_ / division_;
  }

  std::uint64_t TimeOf(std::uint64_t tick) const { return baseUs_ + Span(tick - baseTick_); }

  // Moves the base to the current tick so that a change of tempo or division applies from here.
  void Rebase() {
    // While paused the base is left as it is; Restart sets it anew from the clock.
    if (paused_) return;
    baseUs_ = TimeOf(tick_);
    baseTick_ = tick_;
  }

  // The sink is called with the lock released, so the owner can queue or reset meanwhile. The
  // shared_ptr copy keeps the sink alive through the call.
  void Deliver(std::unique_lock<std::mutex>& hold, const Event& e, std::uint64_t due) {
    const std::uint32_t type = (e.word >> 24) & 0xFF;
    std::shared_ptr<MidiSink> sink = sink_;
    if (e.word & MEVT_F_LONG) {
      if ((type & 0x3F) != 0 || !sink) return;  // only long messages are played
      hold.unlock();
      sink->LongMessage(due, e.bytes, e.count);
      hold.lock();
      return;
    }
    switch (type & 0x3F) {
      case MEVT_SHORTMSG:
        if (!sink) return;
        hold.unlock();
        sink->ShortMessage(due, e.word & 0xFFFFFF);
        hold.lock();
        return;
      case MEVT_TEMPO:
        if ((e.word & 0xFFFFFF) == 0) return;
        // The base moves to this event's due time, so the events after it are timed with the new
        // tempo from here. A tempo of zero is ignored.
        baseUs_ = due;
        baseTick_ = tick_;
        tempo_ = e.word & 0xFFFFFF;
        return;
      // NOP and other event types play nothing; their delta still advances tick_ in Run.
      default:
        return;
    }
  }

  // DONE is set before the callback runs, so the callback may unprepare or queue the header again.
  // The lock is released so the callback can call back into the stream.
  void ReturnHeader(std::unique_lock<std::mutex>& hold, MidiHeader* h) {
    h->flags = (h->flags & ~MHDR_INQUEUE) | MHDR_DONE;
    hold.unlock();
    if (callback_) callback_(this, MOM_DONE, instance_, reinterpret_cast<std::uintptr_t>(h), 0);
    hold.lock();
  }

  // The ticket is taken first; a reset asked while the headers come back raises resetsAsked_ past
  // it, and Run comes back here again. Headers a callback queues again land in the fresh queue and
  // wait there, paused.
  void DoReset(std::unique_lock<std::mutex>& hold) {
    const std::uint64_t ticket = resetsAsked_;
    std::deque<MidiHeader*> returned;
    returned.swap(queue_);
    paused_ = true;
    tick_ = baseTick_ = 0;
    tempo_ = kDefaultTempo;
    std::shared_ptr<MidiSink> sink = sink_;
    if (sink) {
      hold.unlock();
      sink->Reset(MidiClockMicros());
      hold.lock();
    }
    for (MidiHeader* h : returned) ReturnHeader(hold, h);
    resetsDone_ = ticket;
    wake_.notify_all();
  }

  void WaitUntil(std::unique_lock<std::mutex>& hold, std::uint64_t due, std::uint64_t now) {
    // The virtual clock moves only when someone sleeps: look at it again every millisecond.
    const std::uint64_t wait = IsHeadless() ? 1000 : due - now;
    // Any notify (new header, restart, reset, close) ends the wait early; Run then computes the
    // due time again.
    wake_.wait_for(hold, std::chrono::microseconds(wait));
  }

  void Run() {
    std::unique_lock hold(mutex_);
    deviceId_ = std::this_thread::get_id();
    while (!closing_) {
      // Resets come before the halted check, so the reset asked by Halt is served before the loop
      // ends.
      if (resetsAsked_ != resetsDone_) {
        DoReset(hold);
        continue;
      }
      if (halted_) break;
      if (paused_ || queue_.empty()) {
        wake_.wait(hold);
        continue;
      }
      MidiHeader* h = queue_.front();
      Event e;
      // A header with no event left, or a truncated one, goes back to its owner.
      if (!Parse(*h, &e)) {
        queue_.pop_front();
        ReturnHeader(hold, h);
        continue;
      }
      // Computed again on each pass, not kept, so a tempo or division change while waiting retimes
      // the event.
      const std::uint64_t due = TimeOf(tick_ + e.delta);
      const std::uint64_t now = MidiClockMicros();
      if (now < due) {
        WaitUntil(hold, due, now);
        continue;
      }
      // tick_ and offset advance only once the event is due, so a reset while waiting drops the
      // event.
      tick_ += e.delta;
      h->offset = e.next;
      Deliver(hold, e, due);
    }
    // Read under the lock; without self-deletion, Close is joining, and the object is not touched
    // after the unlock.
    const bool selfDelete = selfDelete_;
    hold.unlock();
    if (selfDelete) {
      if (sink_) sink_->Reset(MidiClockMicros());
      delete this;
    }
  }

  // May be null; headers then come back with only their flags changed.
  MidiStreamCallback callback_;
  std::uintptr_t instance_;
  std::shared_ptr<MidiSink> sink_;
  std::thread thread_;
  std::thread::id deviceId_;

  std::mutex mutex_;
  std::condition_variable wake_;
  // The headers belong to the owner; the stream never frees them.
  std::deque<MidiHeader*> queue_;
  // A stream starts paused and goes back to paused on every reset; only Restart clears it.
  bool paused_ = true;
  bool closing_ = false;
  bool halted_ = false;
  bool selfDelete_ = false;
  // Reset and Halt raise resetsAsked_; DoReset sets resetsDone_ to the count it served. A
  // difference means a reset is due.
  std::uint64_t resetsAsked_ = 0;
  std::uint64_t resetsDone_ = 0;
  std::uint32_t division_ = kDefaultDivision;
  std::uint32_t tempo_ = kDefaultTempo;
  std::uint64_t tick_ = 0;      // ticks of the events played since the last reset
  std::uint64_t baseTick_ = 0;  // the tick at baseUs_
  std::uint64_t baseUs_ = 0;
};

namespace {

// The stream behind a handle, or null for a handle that is not open.
MidiStream* Live(MidiStreamHandle handle) {
  std::lock_guard hold(Reg().mutex);
  // The handle is compared as a pointer only and is not dereferenced until it is found among the
  // open streams.
  return Reg().streams.count(handle) ? handle : nullptr;
}

}  // namespace

// Only later streams are affected: each stream keeps the sink it got at open.
void MidiSetSink(std::shared_ptr<MidiSink> sink) {
  std::lock_guard hold(Reg().mutex);
  Reg().sink = std::move(sink);
}

std::uint64_t MidiClockMicros() {
  const auto counter = static_cast<std::uint64_t>(PerfCounter());
  const auto frequency = static_cast<std::uint64_t>(PerfFrequency());
  // Example: counter 2500000 at frequency 1000000 gives 2 * 1000000 + 500000 = 2500000
  // microseconds. The split avoids multiplying the whole counter by a million.
  return counter / frequency * 1'000'000 + counter % frequency * 1'000'000 / frequency;
}

unsigned MidiOutGetNumDevs() { return 1; }

int MidiOutGetDevCaps(std::uint32_t device, MidiOutCaps* caps) {
  if (device != 0 && device != MIDI_MAPPER) return MMSYSERR_BADDEVICEID;
  if (!caps) return MMSYSERR_INVALPARAM;
  *caps = MidiOutCaps{};
  // The zeroed caps and the size minus one leave the name terminated.
  std::strncpy(caps->name, "General MIDI synthesiser", sizeof caps->name - 1);
  return MMSYSERR_NOERROR;
}

int MidiStreamOpen(MidiStreamHandle* out, const std::uint32_t* device, MidiStreamCallback callback,
                   std::uintptr_t instance) {
  if (!out) return MMSYSERR_INVALPARAM;
  *out = nullptr;
  if (device && *device != 0 && *device != MIDI_MAPPER) return MMSYSERR_BADDEVICEID;
  EndSoundAtExit();
  // Allocation failure gives MMSYSERR_NOMEM instead of an exception.
  auto* stream = new (std::nothrow) MidiStream(callback, instance, SinkForNewStream());
  if (!stream) return MMSYSERR_NOMEM;
  {
    std::lock_guard hold(Reg().mutex);
    Reg().streams.insert(stream);
  }
  // On failure the registration is undone and *out stays null.
  if (!stream->Start()) {
    {
      std::lock_guard hold(Reg().mutex);
      Reg().streams.erase(stream);
    }
    delete stream;
    return MMSYSERR_NOMEM;
  }
  *out = stream;
  return MMSYSERR_NOERROR;
}

int MidiStreamSetTimeDivision(MidiStreamHandle handle, std::uint32_t division) {
  MidiStream* s = Live(handle);
  return s ? s->SetDivision(division) : MMSYSERR_INVALHANDLE;
}

int MidiOutPrepareHeader(MidiStreamHandle handle, MidiHeader* header) {
  if (!Live(handle)) return MMSYSERR_INVALHANDLE;
  if (!header || !header->data) return MMSYSERR_INVALPARAM;
  // Only the flag is set; the buffer is not looked at until Out.
  header->flags |= MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

int MidiOutUnprepareHeader(MidiStreamHandle handle, MidiHeader* header) {
  MidiStream* s = Live(handle);
  if (!s) return MMSYSERR_INVALHANDLE;
  if (!header) return MMSYSERR_INVALPARAM;
  return s->Unprepare(header) ? MMSYSERR_NOERROR : MIDIERR_STILLPLAYING;
}

int MidiStreamOut(MidiStreamHandle handle, MidiHeader* header) {
  MidiStream* s = Live(handle);
  if (!s) return MMSYSERR_INVALHANDLE;
  if (!header || !header->data) return MMSYSERR_INVALPARAM;
  return s->Out(header);
}

int MidiStreamRestart(MidiStreamHandle handle) {
  MidiStream* s = Live(handle);
  return s ? s->Restart() : MMSYSERR_INVALHANDLE;
}

int MidiOutReset(MidiStreamHandle handle) {
  MidiStream* s = Live(handle);
  return s ? s->Reset() : MMSYSERR_INVALHANDLE;
}

int MidiStreamClose(MidiStreamHandle handle) {
  MidiStream* s = nullptr;
  {
    std::lock_guard hold(Reg().mutex);
    if (!Reg().streams.count(handle)) return MMSYSERR_INVALHANDLE;
    s = handle;
    // Taken out first, so other calls see an invalid handle while the close runs; the stream goes
    // back in if headers are still queued.
    Reg().streams.erase(handle);
  }
  if (!s->Close()) {
    std::lock_guard hold(Reg().mutex);
    Reg().streams.insert(s);
    return MIDIERR_STILLPLAYING;
  }
  return MMSYSERR_NOERROR;
}

void MidiHaltStreams() {
  // A copy, so the registry lock is released before any Halt runs.
  std::vector<MidiStream*> open;
  {
    std::lock_guard hold(Reg().mutex);
    open.assign(Reg().streams.begin(), Reg().streams.end());
  }
  // The callbacks that return the headers look handles up in the registry: it is not held.
  for (MidiStream* s : open) s->Halt();
}

// ---- Recording sink ----

struct MidiRecorder::State {
  // Mutable so that the const readers can lock and wait.
  mutable std::mutex mutex;
  mutable std::condition_variable added;
  std::vector<MidiRecord> records;

  void Add(MidiRecord record) {
    std::lock_guard hold(mutex);
    records.push_back(std::move(record));
    added.notify_all();
  }
};

MidiRecorder::MidiRecorder() : state_(std::make_unique<State>()) {}
MidiRecorder::~MidiRecorder() = default;

void MidiRecorder::ShortMessage(std::uint64_t timeUs, std::uint32_t message) {
  state_->Add({MidiRecord::Short, timeUs, message, {}});
}

void MidiRecorder::LongMessage(std::uint64_t timeUs, const std::uint8_t* bytes, std::size_t count) {
  // The bytes are copied because the stream's buffer may be reused once it comes back.
  state_->Add({MidiRecord::Long, timeUs, 0, std::vector<std::uint8_t>(bytes, bytes + count)});
}

void MidiRecorder::Reset(std::uint64_t timeUs) { state_->Add({MidiRecord::Reset, timeUs, 0, {}}); }

std::vector<MidiRecord> MidiRecorder::Records() const {
  std::lock_guard hold(state_->mutex);
  // A copy, taken under the lock.
  return state_->records;
}

std::size_t MidiRecorder::Count() const {
  std::lock_guard hold(state_->mutex);
  return state_->records.size();
}

void MidiRecorder::Clear() {
  std::lock_guard hold(state_->mutex);
  state_->records.clear();
}

bool MidiRecorder::WaitForCount(std::size_t count, int timeoutMs) const {
  std::unique_lock hold(state_->mutex);
  // The predicate is checked first, so enough records already kept return true at once; a timeout
  // with too few returns false.
  return state_->added.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                [&] { return state_->records.size() >= count; });
}

}  // namespace plat
