/*
 * EndSoundAtExit registers EndSound with atexit once through call_once; EndSound closes device
 * outputs, then halts MIDI streams.
 */
#include "platform/sound_exit.h"

#include <cstdlib>
#include <mutex>

#include "platform/audio_internal.h"

namespace plat {

void EndSound() {
  ds::CloseOutputs();
  MidiHaltStreams();
}

void EndSoundAtExit() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit([] { EndSound(); }); });
}

}  // namespace plat
