// The part of the sdl backend that needs Xlib's own types, kept in a file of its own so that
// Xlib's names and macros stay out of the rest.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include "platform/gui_internal.h"

namespace plat::sdlgui {

bool X11PointerInWindow(SDL_Window* window, int* x, int* y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  // Xlib is already loaded by SDL's x11 video driver: it is only looked up, never linked.
  using Query = decltype(&XQueryPointer);
  static const Query query = [] {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return static_cast<Query>(nullptr);
    auto found = reinterpret_cast<Query>(dlsym(x11, "XQueryPointer"));
    dlclose(x11);
    return found;
  }();
  if (!query) return false;
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0;
  unsigned buttons = 0;
  return query(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY, x, y, &buttons) != 0;
}

}  // namespace plat::sdlgui
