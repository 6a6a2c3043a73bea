// What the two window backends share: the window record and the hooks between the common
// window code (gui.cpp) and the SDL backend (gui_sdl.cpp). Not part of the platform's interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui.h"

struct SDL_Window;

namespace plat {

// The picture a window's client area shows, as last handed on (rows of width x bytes per pixel).
struct ShownPicture {
  std::vector<std::uint8_t> pixels;
  int width = 0, height = 0;
  int bytesPerPixel = 0;
  std::uint32_t greenMask = 0;
};

struct Window {
  std::string className;
  std::string title;
  WindowProc proc = nullptr;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  Window* parent = nullptr;  // the parent of a child window (WS_CHILD), else the owner or null
  Rect rect;    // outer rectangle: screen coordinates, a child's in its parent's client area
  Rect normal;  // outer rectangle kept while full screen
  bool visible = false;
  bool iconic = false;
  bool fullScreen = false;
  bool hasUpdate = false;
  Rect update;  // client coordinates
  bool trackLeave = false;
  bool mouseInside = false;
  void* native = nullptr;  // the sdl backend's state of this window
  ShownPicture shown;
};

namespace gui {

// The frame that a style adds around the client area: left, top, right, bottom widths.
Rect FrameOf(std::uint32_t style);
Point ClientOrigin(const Window& window);  // screen coordinates
Rect ScreenRect(const Window& window);
int ClientWidth(const Window& window);
int ClientHeight(const Window& window);

// Input reported by a backend: key and button changes, the mouse over a window (client
// coordinates; out of the client area it counts as left), activation, closing.
void KeyChange(int key, bool down);
void MouseOver(Window* window, int x, int y, bool inside);
void Activate(Window* window);  // null: another application took the front
void Minimise(Window* window, bool minimised);
void RequestClose(Window* window);
void Invalidate(Window* window);
void WindowMoved(Window* window, int left, int top);  // the window's outer corner, screen coordinates

// Close signals (CloseOnSignals): whether one came since the last call; whether one ever came.
bool TakeCloseSignal();
bool CloseSignalled();
// Marks a message box as shown for its life: a close signal meanwhile ends the process that shows
// it (the box then ends with no button pressed).
class BoxShown {
 public:
  BoxShown();
  ~BoxShown();
  // The box is shown by this process, started for it: a close signal ends it (at once when one
  // came already).
  void Started(int process);
  // That process has ended; called before it is reaped, so that a close signal never ends
  // another process given its pid.
  void Ended();
  BoxShown(const BoxShown&) = delete;
  BoxShown& operator=(const BoxShown&) = delete;
};

}  // namespace gui

namespace sdlgui {

// Called by gui.cpp only while the sdl backend is selected.
bool Create(Window& window);
void Destroy(Window& window);
void Geometry(Window& window);
void Show(Window& window);
// Full screen for a picture of width x height (a display mode of that size where there is one,
// else the whole display, the picture scaled), or back to the window's own geometry.
void FullScreen(Window& window, bool on, int width, int height);
void Raise(Window& window);
void CursorVisible(bool visible);
// Uploads the changed part of the picture, to be presented at the next drain.
void Present(Window& window, const ClientPicture& picture, const Rect& changed);
// Presents what changed, then turns pending SDL events into input and messages.
void Pump();
// Waits `milliseconds`, then pumps (Pump) what came meanwhile.
void WaitAndPump(int milliseconds);
// Every display SDL knows, the first first (the desktop and work area the program reads).
bool Displays(std::vector<Display>* out);
// Where the pointer is now, relative to the window's client area (the picture's pixels when the
// picture is scaled); false when the window has no SDL window.
bool PointerInClient(Window& window, Point* out);
// The same asked of the X server, relative to the SDL window; false when it is not an X window.
// (SDL's own global position is only refreshed by the mouse's raw motion, so a pointer moved by
// a program, as by xdotool, would be missed.)
bool X11PointerInWindow(SDL_Window* window, int* x, int* y);
// Whether the window is an X window on a display that no window manager runs: nothing then
// acts on a request for full screen, and the window must be placed over the display itself.
bool X11WithoutWindowManager(SDL_Window* window);

}  // namespace sdlgui
}  // namespace plat
