// The General MIDI synthesiser: FluidSynth with a soundfont from the system. Its samples join the
// sound mix as the mix's music source (audio_music.h); the newest synthesiser is the one heard.
#pragma once

#include <memory>
#include <string>

#include "platform/midi_stream.h"

namespace plat {

// The system's General MIDI soundfont, empty when none is installed.
std::string MidiFindSoundFont();

// A synthesiser sink over the soundfont file (null: the system's), null when FluidSynth cannot
// start or the soundfont cannot be loaded. System-exclusive messages that come in pieces are put
// together before the synthesiser sees them.
std::shared_ptr<MidiSink> MidiCreateSynth(const char* soundFont);

}  // namespace plat
