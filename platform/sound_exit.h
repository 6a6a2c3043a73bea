// The end of the sound when the process ends. The sound device's mixing callback (SDL's audio
// thread) and the MIDI streams' device threads read what their owners made, and an owner held by
// a static object may be destroyed, in any order with everything else, while those threads still
// run. So the first sound device or MIDI stream opened arranges for EndSound to run as the
// process begins to end (exit, or a return from main), before the static objects that existed
// then are destroyed; and what those threads read in the platform itself is never destroyed.
// An end through ExitProcess destroys nothing, and needs none of this.
#pragma once

namespace plat {

// Closes the output of every open sound device (its callback has returned and never runs again)
// and halts every open MIDI stream (its queued buffers come back through its callback, it plays
// nothing more and takes no more buffers). Owners still release, reset and close them as usual.
void EndSound();

// Arranges for EndSound to run when the process ends; once, however often it is called.
void EndSoundAtExit();

// The MIDI half of EndSound (midi_stream.cpp).
void MidiHaltStreams();

}  // namespace plat
