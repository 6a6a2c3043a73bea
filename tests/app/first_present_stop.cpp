// Preloaded into the game (LD_PRELOAD) by xvfb_drawn_test.sh: the process stops itself (SIGSTOP)
// on entering its first SDL_RenderPresent, so its window is shown and not yet drawn into for as
// long as the test keeps it stopped; once continued, it presents that frame and every later one as
// usual.
#include <dlfcn.h>

#include <csignal>
#include <cstring>

struct SDL_Renderer;

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
  using Present = void (*)(SDL_Renderer*);
  static Present real = [] {
    Present found = nullptr;
    void* symbol = dlsym(RTLD_NEXT, "SDL_RenderPresent");
    std::memcpy(&found, &symbol, sizeof found);
    return found;
  }();
  static bool stopped = false;
  if (!stopped) {
    stopped = true;
    std::raise(SIGSTOP);
  }
  real(renderer);
}
