// The end of the sound as the process ends through exit() (a report's way out, a return from
// main): the sound device's mixing callback and the MIDI streams are stopped before the static
// objects that existed when the first of them opened are destroyed. Each test runs a fresh child
// process (GoogleTest's threadsafe death tests run the test again from main), makes a static
// object, then opens the sound and ends with exit(0); the object checks the sound as it is
// destroyed, as a game's objects would be while the threads still read them.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "common/exit_bound.h"
#include "platform/audio.h"
#include "platform/audio_music.h"
#include "platform/midi_stream.h"

namespace {

namespace ds = plat::ds;

// What the destroyed object found, as the child's status.
constexpr int kStillRunning = 3;

void Say(const char* text) {
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
}

// Whether the value reaches `wanted` within a minute (a bound for a hang, not a timing).
bool WaitFor(const std::atomic<int>& value, int wanted) {
  for (int i = 0; i < 60000 && value.load() < wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return value.load() >= wanted;
}

std::atomic<int> g_mixes{0};

void CountMixes(void*, std::int16_t* out, int frames) {
  std::memset(out, 0, static_cast<std::size_t>(frames) * 2 * sizeof(std::int16_t));
  g_mixes.fetch_add(1);
}

// Made before the device opens: destroyed after the end of the sound, which has closed SDL's
// audio (the callback has returned and runs no more).
struct AudioWatch {
  ~AudioWatch() {
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) {
      Say("the sound device's output still runs as the static objects are destroyed\n");
      std::_Exit(kStillRunning);
    }
  }
};

TEST(SoundExit, TheMixingCallbackStopsBeforeTheStaticObjectsGo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing_exit::BoundTheChild(60);
        static AudioWatch watch;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ds::Device* device = nullptr;
        if (ds::Create(&device, plat::Backend::Sdl) != ds::DS_OK) std::_Exit(90);
        plat::audio_SetMusicSource(&CountMixes, nullptr);
        if (!WaitFor(g_mixes, 2)) std::_Exit(91);  // the callback runs
        std::exit(0);  // the device is still open, as a device held by a static object is
      },
      testing::ExitedWithCode(0), "");
}

// Stream events written by hand: {delta, 0, word}.
std::vector<std::uint8_t> Events(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> events) {
  std::vector<std::uint8_t> bytes;
  for (const auto& [delta, word] : events) {
    for (std::uint32_t v : {delta, 0u, word}) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  }
  return bytes;
}

// A stream's owner held by a static object: its buffers, and the count of those given back. Made
// before the stream opens: destroyed after the end of the sound, which has halted the stream (every
// buffer back through the callback, no new one taken).
struct StreamWatch {
  std::vector<std::uint8_t> long_note = Events({{0, 0x403C90}, {96 * 100, 0x3C80}});
  std::vector<std::uint8_t> next = Events({{0, 0x403E90}});
  plat::MidiHeader headers[2];
  std::atomic<int> returned{0};

  ~StreamWatch() {
    if (returned.load() != 2) {
      Say("a MIDI stream still holds its buffers as the static objects are destroyed\n");
      std::_Exit(kStillRunning);
    }
  }
};

void CountReturned(plat::MidiStreamHandle, unsigned message, std::uintptr_t instance, std::uintptr_t, std::uintptr_t) {
  if (message == plat::MOM_DONE) reinterpret_cast<StreamWatch*>(instance)->returned.fetch_add(1);
}

TEST(SoundExit, TheMidiStreamsHaltBeforeTheStaticObjectsGo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing_exit::BoundTheChild(60);
        static StreamWatch watch;
        auto recorder = std::make_shared<plat::MidiRecorder>();
        plat::MidiSetSink(recorder);
        plat::MidiStreamHandle h = nullptr;
        const std::uint32_t device = plat::MIDI_MAPPER;
        if (plat::MidiStreamOpen(&h, &device, &CountReturned, reinterpret_cast<std::uintptr_t>(&watch)) != 0) {
          std::_Exit(90);
        }
        plat::MidiStreamSetTimeDivision(h, 96);
        // The note lasts 100 beats of the virtual clock, which stands still: the first buffer
        // stays queued, and the second behind it, until something halts the stream.
        for (int i = 0; i < 2; ++i) {
          std::vector<std::uint8_t>& bytes = i == 0 ? watch.long_note : watch.next;
          plat::MidiHeader& header = watch.headers[i];
          header.data = bytes.data();
          header.bufferLength = header.bytesRecorded = static_cast<std::uint32_t>(bytes.size());
          if (plat::MidiOutPrepareHeader(h, &header) != 0 || plat::MidiStreamOut(h, &header) != 0) std::_Exit(91);
        }
        plat::MidiStreamRestart(h);
        if (!recorder->WaitForCount(1, 60000)) std::_Exit(92);  // the stream plays
        std::exit(0);  // the stream is still open, as a stream held by a static object is
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
