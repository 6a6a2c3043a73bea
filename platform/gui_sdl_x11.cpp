// The part of the sdl backend that needs Xlib's own types, kept in a file of its own so that
// Xlib's names and macros stay out of the rest.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <dlfcn.h>

#include "platform/gui_internal.h"

namespace plat::sdlgui {
namespace {

// Xlib's function of that name, looked up in the library SDL's x11 video driver already loaded
// (never linked or loaded here); null when it is not there.
template <typename Function>
Function XlibFunction(const char* name) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) return nullptr;
  auto found = reinterpret_cast<Function>(dlsym(x11, name));
  dlclose(x11);
  return found;
}

}  // namespace

bool X11WithoutWindowManager(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  static const auto intern = XlibFunction<decltype(&XInternAtom)>("XInternAtom");
  static const auto property = XlibFunction<decltype(&XGetWindowProperty)>("XGetWindowProperty");
  static const auto root = XlibFunction<decltype(&XDefaultRootWindow)>("XDefaultRootWindow");
  static const auto release = XlibFunction<decltype(&XFree)>("XFree");
  if (!intern || !property || !root || !release) return false;
  ::Display* display = info.info.x11.display;
  // A window manager that follows the desktop conventions names its own window on the root.
  const Atom check = intern(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return true;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool named = property(display, root(display), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                              &after, &data) == Success &&
                     type == XA_WINDOW && format == 32 && count == 1;
  if (data) release(data);
  return !named;
}

bool X11PointerInWindow(SDL_Window* window, int* x, int* y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  static const auto query = XlibFunction<decltype(&XQueryPointer)>("XQueryPointer");
  if (!query) return false;
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0;
  unsigned buttons = 0;
  return query(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY, x, y, &buttons) != 0;
}

}  // namespace plat::sdlgui
