// The sdl backend of the windows: one SDL window per window, whose client area is the window's
// client area, with a renderer and a streaming texture that shows the window's picture.
#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gui_internal.h"

namespace plat::sdlgui {
namespace {

struct Native {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  Uint32 textureFormat = 0;
  int textureW = 0, textureH = 0;
  int presentedW = 0, presentedH = 0;  // the renderer's output size at the last present
  bool dirty = false;  // to be presented at the next drain: the texture changed, or the system asked
};

bool g_videoReady = false;
std::vector<Window*> g_windows;

// Xlib ends the process with exit() when the connection to the X server breaks, and exit() runs
// the static destructors while the audio and music threads still use what they destroy. The
// process ends at once instead, with Xlib's status 1, after saying why.
int DisplayLost(void*) {
  static constexpr char kText[] = "the connection to the display is lost\n";
  [[maybe_unused]] const auto written = write(STDERR_FILENO, kText, sizeof kText - 1);
  _exit(1);
}

// Sets DisplayLost as Xlib's handler of a broken connection: Xlib is already loaded by SDL's x11
// video driver, so it is only looked up, never linked or loaded here.
void EndAtOnceWhenTheDisplayIsLost() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) return;
  using Handler = int (*)(void*);
  using SetHandler = Handler (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetIOErrorHandler"))) set(&DisplayLost);
  dlclose(x11);
}

// Whether the video drivers asked for (SDL_VIDEODRIVER, a comma-separated list) name `driver`.
bool AskedFor(const char* driver) {
  const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (!hint) return false;
  const std::size_t length = std::strlen(driver);
  for (const char* p = hint; *p;) {
    const char* end = std::strchr(p, ',');
    const std::size_t n = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    if (n == length && SDL_strncasecmp(p, driver, n) == 0) return true;
    p += end ? n + 1 : n;
  }
  return false;
}

// Without a display SDL falls back on drivers whose windows nobody can see: a window there is a
// failed window, unless such a driver was asked for by name.
bool UnseenDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return true;
  for (const char* unseen : {"offscreen", "dummy"}) {
    if (std::strcmp(driver, unseen) == 0) return !AskedFor(unseen);
  }
  return false;
}

bool EnsureVideo() {
  if (g_videoReady) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  if (UnseenDriver()) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  EndAtOnceWhenTheDisplayIsLost();
  g_videoReady = true;
  return true;
}

Native* NativeOf(Window& w) { return static_cast<Native*>(w.native); }

Window* FromId(Uint32 id) {
  for (Window* w : g_windows) {
    Native* n = NativeOf(*w);
    if (n && n->window && SDL_GetWindowID(n->window) == id) return w;
  }
  return nullptr;
}

int VirtualKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    default: return -1;
  }
}

int ButtonKey(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return VK_LBUTTON;
    case SDL_BUTTON_RIGHT: return VK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return VK_MBUTTON;
    default: return -1;
  }
}

Uint32 TextureFormat(const ClientPicture& p) {
  switch (p.bytesPerPixel) {
    case 2: return p.greenMask == 0x03E0 ? SDL_PIXELFORMAT_RGB555 : SDL_PIXELFORMAT_RGB565;
    case 3: return SDL_PIXELFORMAT_BGR24;
    default: return SDL_PIXELFORMAT_RGB888;
  }
}

// A display mode of exactly width x height on that display, when it has one.
bool ModeOfSize(int display, int width, int height, SDL_DisplayMode* out) {
  const int count = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(display, i, &mode) == 0 && mode.w == width && mode.h == height) {
      *out = mode;
      return true;
    }
  }
  return false;
}

void DrawAndPresent(Native& n) {
  SDL_SetRenderDrawColor(n.renderer, 0, 0, 0, 255);
  SDL_RenderClear(n.renderer);
  SDL_RenderCopy(n.renderer, n.texture, nullptr, nullptr);
  SDL_RenderPresent(n.renderer);
}

void PresentNow(Native& n) {
  if (!n.renderer || !n.texture) return;
  DrawAndPresent(n);
  // A GL drawable's buffers take the window's new size only at the swap that follows a size
  // change (Mesa under X): the first frame after it is drawn at the old size, cut at the top and
  // short at the bottom. Since only changes are presented, nothing would present it again, so
  // it is drawn once more at once, into buffers of the new size.
  int width = 0, height = 0;
  if (SDL_GetRendererOutputSize(n.renderer, &width, &height) == 0 &&
      (width != n.presentedW || height != n.presentedH)) {
    n.presentedW = width;
    n.presentedH = height;
    DrawAndPresent(n);
  }
  n.dirty = false;
}

// Frames that change nothing present nothing, so what the window shows is presented again
// whenever the system may have lost or moved it.
void PresentAgain(Window& w) {
  if (Native* n = NativeOf(w)) n->dirty = true;
}

// A window's place is its outer corner: the corner of the frame that the window manager puts
// around the client area, or the client area's own corner where there is no frame (no window
// manager, or a window without a caption). SDL places and reports the client area; it subtracts
// the frame it knows of from the asked place, and the window manager puts the frame's corner
// where the client window was asked to go (north-west gravity). So a place asked as the window's
// corner plus that same known frame puts the frame's corner there, whether SDL has yet learnt the
// frame or not (it learns it from a property the window manager sets once the window is shown).
Point KnownFrame(SDL_Window* window) {
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) return {};
  return {left, top};
}

void Place(Window& w, Native& n) {
  const Rect r = gui::ScreenRect(w);
  const Point frame = KnownFrame(n.window);
  SDL_SetWindowPosition(n.window, r.left + frame.x, r.top + frame.y);
}

// The client area seen at (x, y): the window's corner is there less the frame.
void Moved(Window& w, Native& n, int x, int y) {
  const Point frame = KnownFrame(n.window);
  gui::WindowMoved(&w, x - frame.x, y - frame.y);
}

void OnWindowEvent(const SDL_WindowEvent& e) {
  Window* w = FromId(e.windowID);
  if (!w) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      gui::Activate(w);
      PresentAgain(*w);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      gui::Activate(nullptr);
      PresentAgain(*w);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      gui::Invalidate(w);
      PresentAgain(*w);
      break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED: PresentAgain(*w); break;
    case SDL_WINDOWEVENT_CLOSE: gui::RequestClose(w); break;
    case SDL_WINDOWEVENT_MINIMIZED: gui::Minimise(w, true); break;
    case SDL_WINDOWEVENT_RESTORED:
      if (w->iconic) gui::Minimise(w, false);
      PresentAgain(*w);
      break;
    case SDL_WINDOWEVENT_LEAVE: gui::MouseOver(w, -1, -1, false); break;
    case SDL_WINDOWEVENT_MOVED:
      if (!w->fullScreen) Moved(*w, *NativeOf(*w), e.data1, e.data2);
      break;
    default: break;
  }
}

void OnKey(const SDL_KeyboardEvent& e) {
  int vk = VirtualKey(e.keysym.sym);
  if (vk < 0) return;
  bool down = e.type == SDL_KEYDOWN;
  if (!(down && e.repeat)) gui::KeyChange(vk, down);
  Window* w = FromId(e.windowID);
  if (!w) return;
  // With Alt held (or for Alt itself) keys arrive as system keys, as Alt+Enter needs. A key
  // pressed with Alt stays a system key when released, whichever key comes up first.
  static bool pressedWithAlt[256] = {};
  bool system = (e.keysym.mod & KMOD_ALT) || vk == VK_MENU;
  if (down) {
    pressedWithAlt[vk] = system;
  } else {
    system = system || pressedWithAlt[vk];
    pressedWithAlt[vk] = false;
  }
  unsigned message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  PostMessage(w, message, static_cast<std::uintptr_t>(vk), 0);
}

}  // namespace

bool Create(Window& w) {
  if (!EnsureVideo()) return false;
  // No frame is known before the window is shown: asked at the window's corner (see Place).
  const Rect r = gui::ScreenRect(w);
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (!(w.style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
  auto* n = new Native;
  n->window = SDL_CreateWindow(w.title.c_str(), r.left, r.top, std::max(1, gui::ClientWidth(w)),
                               std::max(1, gui::ClientHeight(w)), flags);
  if (!n->window) {
    delete n;
    return false;
  }
  n->renderer = SDL_CreateRenderer(n->window, -1, 0);
  if (!n->renderer) n->renderer = SDL_CreateRenderer(n->window, -1, SDL_RENDERER_SOFTWARE);
  w.native = n;
  g_windows.push_back(&w);
  return true;
}

void Destroy(Window& w) {
  Native* n = NativeOf(w);
  if (!n) return;
  if (n->texture) SDL_DestroyTexture(n->texture);
  if (n->renderer) SDL_DestroyRenderer(n->renderer);
  if (n->window) SDL_DestroyWindow(n->window);
  delete n;
  w.native = nullptr;
  std::erase(g_windows, &w);
}

void Geometry(Window& w) {
  Native* n = NativeOf(w);
  if (!n || w.fullScreen) return;
  SDL_SetWindowBordered(n->window, (w.style & WS_CAPTION) ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowSize(n->window, std::max(1, gui::ClientWidth(w)), std::max(1, gui::ClientHeight(w)));
  Place(w, *n);
}

void Show(Window& w) {
  Native* n = NativeOf(w);
  if (!n) return;
  if (!w.visible) {
    SDL_HideWindow(n->window);
  } else if (w.iconic) {
    SDL_MinimizeWindow(n->window);
  } else {
    SDL_ShowWindow(n->window);
    SDL_RestoreWindow(n->window);
    n->dirty = true;
  }
}

void FullScreen(Window& w, bool on, int width, int height) {
  Native* n = NativeOf(w);
  if (!n) return;
  if (on) {
    const int display = SDL_GetWindowDisplayIndex(n->window);
    if (X11WithoutWindowManager(n->window)) {
      // Nobody acts on a request for full screen (as under a bare Xvfb): the window itself
      // becomes a borderless one over the whole display.
      SDL_Rect bounds;
      if (SDL_GetDisplayBounds(display, &bounds) == 0) {
        SDL_SetWindowBordered(n->window, SDL_FALSE);
        SDL_SetWindowPosition(n->window, bounds.x, bounds.y);
        SDL_SetWindowSize(n->window, bounds.w, bounds.h);
      }
    } else {
      // Full screen is asked of the window manager, which takes the frame away and puts the
      // window over the display (moved there by hand, the window lands off by the frame it had).
      // Exclusive, in a mode of the picture's size, where the display has one; else the display
      // keeps its mode and the picture is scaled.
      SDL_DisplayMode mode;
      const bool exclusive = ModeOfSize(display, width, height, &mode) &&
                             SDL_SetWindowDisplayMode(n->window, &mode) == 0 &&
                             SDL_SetWindowFullscreen(n->window, SDL_WINDOW_FULLSCREEN) == 0;
      if (!exclusive) SDL_SetWindowFullscreen(n->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    SDL_SetWindowAlwaysOnTop(n->window, SDL_TRUE);
  } else {
    if (SDL_GetWindowFlags(n->window) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(n->window, 0);
    SDL_SetWindowAlwaysOnTop(n->window, SDL_FALSE);
  }
  if (n->renderer) {
    // The picture keeps its proportions: scaled to what the window covers, centred between
    // black borders. Mouse events and PointerInClient go through the same scale and offset.
    SDL_RenderSetLogicalSize(n->renderer, on ? width : 0, on ? height : 0);
  }
  if (!on) Geometry(w);
  n->dirty = true;
}

void Raise(Window& w) {
  if (Native* n = NativeOf(w)) SDL_RaiseWindow(n->window);
}

void CursorVisible(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

void Present(Window& w, const ClientPicture& p, const Rect& changed) {
  Native* n = NativeOf(w);
  if (!n || !n->renderer || !p.pixels) return;
  Uint32 format = TextureFormat(p);
  if (!n->texture || n->textureFormat != format || n->textureW != p.width || n->textureH != p.height) {
    if (n->texture) SDL_DestroyTexture(n->texture);
    n->texture = SDL_CreateTexture(n->renderer, format, SDL_TEXTUREACCESS_STREAMING, p.width, p.height);
    n->textureFormat = format;
    n->textureW = p.width;
    n->textureH = p.height;
    if (!n->texture) return;
    SDL_UpdateTexture(n->texture, nullptr, p.pixels, p.pitchBytes);
  } else {
    Rect r{std::max(0, changed.left), std::max(0, changed.top), std::min(p.width, changed.right),
           std::min(p.height, changed.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return;
    SDL_Rect area{r.left, r.top, r.Width(), r.Height()};
    SDL_UpdateTexture(n->texture, &area, p.pixels + r.top * p.pitchBytes + r.left * p.bytesPerPixel, p.pitchBytes);
  }
  n->dirty = true;
}

void Pump() {
  for (Window* w : g_windows) {
    Native* n = NativeOf(*w);
    if (n && n->dirty && w->visible && !w->iconic) PresentNow(*n);
  }
  if (!g_videoReady) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_WINDOWEVENT: OnWindowEvent(e.window); break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: OnKey(e.key); break;
      case SDL_MOUSEMOTION:
        if (Window* w = FromId(e.motion.windowID)) gui::MouseOver(w, e.motion.x, e.motion.y, true);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        int vk = ButtonKey(e.button.button);
        if (vk >= 0) gui::KeyChange(vk, e.type == SDL_MOUSEBUTTONDOWN);
        if (Window* w = FromId(e.button.windowID)) gui::MouseOver(w, e.button.x, e.button.y, true);
        break;
      }
      case SDL_QUIT:
        for (Window* w : g_windows) gui::RequestClose(w);
        break;
      default: break;
    }
  }
}

void WaitAndPump(int milliseconds) {
  // A plain delay, then the same pump as a drain of the queue: one way of taking events, so a
  // pause and a frame see the same ones.
  SDL_Delay(static_cast<Uint32>(milliseconds));
  Pump();
}

bool PointerInClient(Window& w, Point* out) {
  Native* n = NativeOf(w);
  if (!n || !n->window) return false;
  int x = 0, y = 0;
  if (!X11PointerInWindow(n->window, &x, &y)) {
    int left = 0, top = 0;
    SDL_GetGlobalMouseState(&x, &y);
    SDL_GetWindowPosition(n->window, &left, &top);
    x -= left;
    y -= top;
  }
  float logicalX = static_cast<float>(x), logicalY = static_cast<float>(y);
  // Full screen scales and letterboxes the picture: the client area is the picture's.
  if (n->renderer) SDL_RenderWindowToLogical(n->renderer, x, y, &logicalX, &logicalY);
  *out = {static_cast<int>(std::floor(logicalX)), static_cast<int>(std::floor(logicalY))};
  return true;
}

bool Displays(std::vector<Display>* out) {
  if (!EnsureVideo()) return false;
  out->clear();
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect d, u;
    if (SDL_GetDisplayBounds(i, &d) != 0) {
      if (i == 0) return false;
      continue;
    }
    if (SDL_GetDisplayUsableBounds(i, &u) != 0) u = d;
    out->push_back({{d.x, d.y, d.x + d.w, d.y + d.h}, {u.x, u.y, u.x + u.w, u.y + u.h}});
  }
  return !out->empty();
}

}  // namespace plat::sdlgui
