/*
 * Wraps a FluidSynth synthesiser as a MidiSink whose samples become the mix's music source.
 * MidiCreateSynth takes the given soundfont or the first system one found, builds settings and a
 * synth at the mix rate, loads the font and hands both to a FluidSink, which owns and frees them.
 * Constructing a sink registers it as the music source under g_sourceMutex, taking the place of
 * any earlier one. Short messages go to FluidSynth by status nibble; long messages are collected
 * into one system-exclusive message before the synth sees it.
 */
#include "platform/midi_synth.h"

#include <fluidsynth.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/audio_music.h"
#include "platform/file.h"

namespace plat {
namespace {

// Debian's General MIDI soundfonts: the alternatives link first, then the packages' own files.
constexpr const char* kSoundFonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf3/default-GM.sf3",
};

// A system-exclusive message longer than this is not a General MIDI message: it is dropped.
constexpr std::size_t kMaxSysEx = 65536;

class FluidSink;
std::mutex g_sourceMutex;
// Read and written only under g_sourceMutex; it lets a destructor tell whether a newer sink has
// since taken the music source, so that destroying an older sink leaves the newer one playing.
FluidSink* g_source = nullptr;  // the synthesiser registered with the mix

class FluidSink : public MidiSink {
 public:
  FluidSink(fluid_settings_t* settings, fluid_synth_t* synth) : settings_(settings), synth_(synth) {
    std::lock_guard hold(g_sourceMutex);
    g_source = this;
    audio_SetMusicSource(&FluidSink::Render, this);
  }

  ~FluidSink() override {
    {
      std::lock_guard hold(g_sourceMutex);
      if (g_source == this) {
        g_source = nullptr;
        audio_SetMusicSource(nullptr, nullptr);
      }
    }
    // The synth goes before the settings it was created from.
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }

  FluidSink(const FluidSink&) = delete;
  FluidSink& operator=(const FluidSink&) = delete;

  void ShortMessage(std::uint64_t, std::uint32_t message) override {
    // The status is the low byte and the two data bytes the next two, each cut to 7 bits: 0x7F3C90
    // is a note on, channel 0, key 0x3C, velocity 0x7F.
    const int status = static_cast<int>(message & 0xFF);
    const int channel = status & 0x0F;
    const int data1 = static_cast<int>((message >> 8) & 0x7F);
    const int data2 = static_cast<int>((message >> 16) & 0x7F);
    switch (status & 0xF0) {
      case 0x80: fluid_synth_noteoff(synth_, channel, data1); break;
      case 0x90: fluid_synth_noteon(synth_, channel, data1, data2); break;  // velocity 0 is a note off
      case 0xA0: fluid_synth_key_pressure(synth_, channel, data1, data2); break;
      case 0xB0: fluid_synth_cc(synth_, channel, data1, data2); break;
      case 0xC0: fluid_synth_program_change(synth_, channel, data1); break;
      case 0xD0: fluid_synth_channel_pressure(synth_, channel, data1); break;
      // The 14-bit bend takes data1 as its low seven bits: data1 0 and data2 0x40 give 0x2000, the
      // centre.
      case 0xE0: fluid_synth_pitch_bend(synth_, channel, data1 | data2 << 7); break;
      default: break;
    }
  }

  // A buffer starting with 0xF0 begins a new message, dropping any unfinished one; any other
  // buffer is appended only while a message is open, and ignored otherwise.
  void LongMessage(std::uint64_t, const std::uint8_t* bytes, std::size_t count) override {
    if (count == 0) return;
    if (bytes[0] == 0xF0) {
      sysex_.assign(bytes, bytes + count);
    } else if (!sysex_.empty()) {
      sysex_.insert(sysex_.end(), bytes, bytes + count);  // the rest of a message split across buffers
    } else {
      return;
    }
    if (sysex_.size() > kMaxSysEx) {
      sysex_.clear();
      return;
    }
    // Only the bytes between F0 and F7 are passed: F0 7E 7F 09 01 F7 gives FluidSynth the four
    // bytes from 7E.
    if (sysex_.back() == 0xF7) {
      if (sysex_.size() >= 2) {
        fluid_synth_sysex(synth_, reinterpret_cast<const char*>(sysex_.data() + 1),
                          static_cast<int>(sysex_.size() - 2), nullptr, nullptr, nullptr, 0);
      }
      sysex_.clear();
    }
  }

  void Reset(std::uint64_t) override {
    sysex_.clear();
    // The sustain controller (64) is set to 0 on each of the 16 channels before every channel's
    // notes (-1) are turned off.
    for (int channel = 0; channel < 16; ++channel) fluid_synth_cc(synth_, channel, 64, 0);  // sustain up
    fluid_synth_all_notes_off(synth_, -1);
  }

 private:
  static void Render(void* user, std::int16_t* out, int frames) {
    auto* self = static_cast<FluidSink*>(user);
    // The left samples go at offset 0 and the right at offset 1, each with a stride of
    // kMixChannels; a failed write leaves the buffer silent.
    if (fluid_synth_write_s16(self->synth_, frames, out, 0, kMixChannels, out, 1, kMixChannels) != FLUID_OK) {
      std::fill(out, out + static_cast<std::size_t>(frames) * kMixChannels, std::int16_t{0});
    }
  }

  fluid_settings_t* settings_;
  fluid_synth_t* synth_;
  std::vector<std::uint8_t> sysex_;  // the system-exclusive message being put together
};

// FluidSynth opens the sound font itself: the name is first opened as every file is, so that a
// FIFO or device there is refused instead of blocking the synthesizer's load.
bool IsFile(const char* path) {
  const FileHandle file = OpenFile(path, FILE_READ, FileCreation::OpenExisting);
  if (file == kInvalidFile) return false;
  CloseFile(file);
  return true;
}

}  // namespace

std::string MidiFindSoundFont() {
  for (const char* path : kSoundFonts) {
    // The first readable entry of kSoundFonts, in order, wins.
    if (IsFile(path)) return path;
  }
  return {};
}

std::shared_ptr<MidiSink> MidiCreateSynth(const char* soundFont) {
  // A null soundFont means the system search; an empty result gives no synth.
  const std::string path = soundFont ? std::string(soundFont) : MidiFindSoundFont();
  if (path.empty() || !IsFile(path.c_str())) return nullptr;
  // FluidSynth's warning, info and debug messages get no log function.
  for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
  fluid_settings_t* settings = new_fluid_settings();
  if (!settings) return nullptr;
  fluid_settings_setnum(settings, "synth.sample-rate", kMixRate);
  fluid_settings_setnum(settings, "synth.gain", 0.5);
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (!synth) {
    delete_fluid_settings(settings);
    return nullptr;
  }
  if (fluid_synth_sfload(synth, path.c_str(), 1) == FLUID_FAILED) {
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return nullptr;
  }
  // The settings and synth are not owned by anything until the sink exists, so a throw here must
  // free them.
  try {
    return std::make_shared<FluidSink>(settings, synth);
  } catch (...) {
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return nullptr;
  }
}

}  // namespace plat
