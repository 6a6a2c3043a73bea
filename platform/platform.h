// The platform layer: the few operating-system services the engine uses, in our own terms.
// Two backends are chosen at start-up: "sdl" (a real window, input and audio through SDL2) and
// "headless" (virtual clock, scripted message boxes, no display or sound device) for tests.
#pragma once

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/ddraw.h"
#include "platform/debug.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/gui.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "platform/midi_stream.h"
#include "platform/midi_synth.h"
