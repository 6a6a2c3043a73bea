// Backend selection. The choice is made once, on first use, from the environment variable
// ENGINE_BACKEND ("sdl" or "headless"; "sdl" when unset) unless a program selects one first.
#pragma once

namespace plat {

enum class Backend { Sdl, Headless };

Backend CurrentBackend();
void SelectBackend(Backend backend);
inline bool IsHeadless() { return CurrentBackend() == Backend::Headless; }

}  // namespace plat
