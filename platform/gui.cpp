/*
 * Keeps an in-process model of windows, a message queue, key and cursor state and a
 * single-instance lock, and hands the model to the sdlgui backend unless the program runs
 * headless. Windows live in GuiState, owned through unique_ptr, and the public calls that take a
 * handle look it up with Find first, so the handle of a destroyed window is ignored rather than
 * dereferenced. PeekMessage drives the rest: the first call of a drain polls instance requests,
 * runs the headless script or pumps the backend, and checks for a close signal. It then returns
 * posted messages, then WM_PAINT for windows with an update region, and when both are empty it
 * ends the drain and counts a frame. PresentClient keeps a copy of what was shown and hands on
 * only the runs of rows that changed.
 */
#include "platform/gui.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/gui_internal.h"
#include "platform/process.h"

namespace plat {
namespace {

// Bits of each g_keys entry: kKeyDown follows the key's current state, while kKeyPressed stays set
// from a press until GetAsyncKeyState reads and clears it, so a press and release between two
// queries is still reported.
constexpr std::uint8_t kKeyDown = 1;
constexpr std::uint8_t kKeyPressed = 2;  // went down since the last query

// A headless event waiting for the frame number at which RunScriptFor delivers it.
struct ScriptEntry {
  int frame;
  headless::Event event;
};

// The whole window model; State() makes it on first use, and headless::ResetGui replaces it with a
// fresh one.
struct GuiState {
  std::map<std::string, WindowProc> classes;
  std::vector<std::unique_ptr<Window>> windows;
  // The window that holds the application's front; null means the application is inactive, and
  // SetForeground turns each change between the two into WM_ACTIVATEAPP.
  Window* foreground = nullptr;
  Window* focus = nullptr;
  bool draining = false;  // a drain of the queue has begun and not yet found it empty
  // Counts completed drains: PeekMessage adds one each time it finds nothing left, and the
  // headless script is keyed to this number.
  int frame = 0;
  std::vector<ScriptEntry> script;
  Point cursor;
  // Set once LoadDesktop has read the displays; until then the default rectangles below are used.
  bool haveDesktop = false;
  Rect desktop{0, 0, 1024, 768};
  Rect workArea{0, 0, 1024, 728};
  std::vector<Display> otherDisplays;  // beside the first, whose are desktop and workArea
  // Counts datagrams received on the instance socket, read back through headless::FrontRequests.
  int frontRequests = 0;
  // Counts the rectangles handed on by PresentClient, read back through headless::ShownParts.
  int shownParts = 0;
  bool refuseWindows = false;  // headless: top-level windows cannot be created
};

GuiState& State() {
  static GuiState state;
  return state;
}

// Posted messages may come from any thread.
std::mutex g_queueMutex;
// Guarded by g_queueMutex: PostMessage appends, PeekMessage removes the first matching entry, and
// DestroyWindow drops a window's entries.
std::deque<Message> g_queue;

// Indexed by key code 0 to 255; atomic, so the read-and-clear in GetAsyncKeyState is a single
// step.
std::array<std::atomic<std::uint8_t>, 256> g_keys{};

// The ShowCursor display counter; the cursor shows while it is zero or above.
std::atomic<int> g_cursorCount{0};
// Set by PostQuitMessage and cleared by the exchange in TakeQuitMessage, so each posted quit is
// taken once.
std::atomic<bool> g_quitPosted{false};
std::atomic<int> g_quitCode{0};

// Window places and sizes are held within this many pixels of the origin, so that no sum or
// difference of rectangle sides (frames, client origins, centring) can leave an int; any display
// is far inside it.
constexpr int kMaxCoordinate = 1 << 24;

// The rectangle at (x, y) of the given size, with the place and the size held within the limit.
Rect PlacedRect(int x, int y, int width, int height) {
  x = std::clamp(x, -kMaxCoordinate, kMaxCoordinate);
  y = std::clamp(y, -kMaxCoordinate, kMaxCoordinate);
  width = std::clamp(width, 0, kMaxCoordinate);
  height = std::clamp(height, 0, kMaxCoordinate);
  // Example: x = 2^25 is held at 2^24 and a width of 2^25 at 2^24, so right is at most 2^25, which
  // an int holds.
  return {x, y, x + width, y + height};
}

// A linear search of the owned windows; a pointer counts as a handle only while its Window is
// still listed, so stale or foreign pointers give null.
Window* Find(WindowHandle handle) {
  for (auto& w : State().windows) {
    if (w.get() == handle) return w.get();
  }
  return nullptr;
}

void LoadDesktop() {
  GuiState& s = State();
  // Headless never asks the backend; the defaults or the values from headless::SetDesktop stand.
  if (s.haveDesktop || IsHeadless()) return;
  // Read once the display answers: a display that could not be opened yet (it may be starting
  // or busy) is asked again at the next call, meanwhile the defaults stand.
  std::vector<Display> displays;
  if (!sdlgui::Displays(&displays) || displays.empty()) return;
  // The first display supplies desktop and workArea; the rest go to otherDisplays, so that
  // Displays() can rebuild the full list.
  s.desktop = displays.front().bounds;
  s.workArea = displays.front().workArea;
  s.otherDisplays.assign(displays.begin() + 1, displays.end());
  s.haveDesktop = true;
}

void SyncGeometry(Window& w) {
  // Headless keeps only the model; otherwise the backend is told of the changed rectangle or
  // style.
  if (!IsHeadless()) sdlgui::Geometry(w);
}

// Sends WM_ACTIVATEAPP to every window when the application gains or loses the front.
void SetForeground(Window* window) {
  GuiState& s = State();
  bool wasActive = s.foreground != nullptr;
  s.foreground = window;
  // Focus follows a non-null foreground but is not cleared when the application becomes inactive.
  if (window) s.focus = window;
  bool isActive = window != nullptr;
  // Only a change between active and inactive notifies: moving the front from one window to
  // another sends nothing.
  if (wasActive == isActive) return;
  ds::SetApplicationActive(isActive);
  // Handlers may destroy windows, so the list is copied first and each entry is checked with Find
  // before it is sent the message.
  std::vector<Window*> all;
  for (auto& w : s.windows) all.push_back(w.get());
  for (Window* w : all) {
    if (Find(w)) SendMessage(w, WM_ACTIVATEAPP, isActive ? 1 : 0, 0);
  }
}

void RunScriptFor(int frame) {
  GuiState& s = State();
  std::vector<headless::Event> due;
  // Due entries are taken out first, in queued order, so an event scheduled for a frame already
  // passed still runs, and a Call that schedules more events does not disturb this loop.
  auto it = s.script.begin();
  while (it != s.script.end()) {
    if (it->frame <= frame) {
      due.push_back(std::move(it->event));
      it = s.script.erase(it);
    } else {
      ++it;
    }
  }
  // Events go to the first window in the list; with none, key events still update g_keys, but
  // nothing is posted.
  Window* w = s.windows.empty() ? nullptr : s.windows.front().get();
  for (headless::Event& e : due) {
    switch (e.kind) {
      case headless::Event::MouseMove:
        if (w) {
          // Example: with a 794x571 client, (794, 10) is outside, so MouseOver only records the
          // cursor and may post WM_MOUSELEAVE.
          bool inside = e.a >= 0 && e.b >= 0 && e.a < gui::ClientWidth(*w) && e.b < gui::ClientHeight(*w);
          gui::MouseOver(w, e.a, e.b, inside);
        }
        break;
      case headless::Event::KeyDown:
        gui::KeyChange(e.a, true);
        // The left button is posted as a mouse message, with wParam 1 on press and 0 on release;
        // any other code goes as a key message carrying the code.
        if (w) PostMessage(w, e.a == VK_LBUTTON ? WM_LBUTTONDOWN : WM_KEYDOWN, e.a == VK_LBUTTON ? 1 : e.a, 0);
        break;
      case headless::Event::KeyUp:
        gui::KeyChange(e.a, false);
        if (w) PostMessage(w, e.a == VK_LBUTTON ? WM_LBUTTONUP : WM_KEYUP, e.a == VK_LBUTTON ? 0 : e.a, 0);
        break;
      case headless::Event::AltEnter:
        // Both keys end up released, yet VK_RETURN keeps its pressed bit, so the next
        // GetAsyncKeyState(VK_RETURN) returns 1.
        gui::KeyChange(VK_MENU, true);
        gui::KeyChange(VK_RETURN, true);
        gui::KeyChange(VK_RETURN, false);
        gui::KeyChange(VK_MENU, false);
        if (w) {
          PostMessage(w, WM_SYSKEYDOWN, VK_RETURN, 0);
          PostMessage(w, WM_SYSKEYUP, VK_RETURN, 0);
          PostMessage(w, WM_SYSKEYUP, VK_MENU, 0);
        }
        break;
      case headless::Event::Activate:
        // A nonzero a gives the front to the first window; zero makes the application inactive.
        gui::Activate(e.a ? w : nullptr);
        break;
      case headless::Event::Minimise:
        if (w) gui::Minimise(w, e.a != 0);
        break;
      case headless::Event::Close:
        if (w) gui::RequestClose(w);
        break;
      case headless::Event::Call:
        if (e.call) e.call();
        break;
    }
  }
}

// ---- Single instance ----

struct InstanceLock {
  // Held open for the process's life: the flock on it is what marks the running instance.
  int lockFd = -1;
  // The nonblocking datagram socket that later starts write to, read by PollInstanceRequests.
  int socketFd = -1;
  std::string socketPath;
  pid_t owner = 0;  // a forked child inherits the record but must not remove the socket
};
InstanceLock g_instance;

// Names the lock and socket files from the user id and a hash of class name and title, placed in
// XDG_RUNTIME_DIR when it is set and non-empty, else in TempPath().
std::string InstanceBase(const char* className, const char* title) {
  // The title comes from the configuration: it only feeds a hash, never the path itself.
  std::uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](const char* text) {
    // Each byte is folded in by xor and then multiplied; a null text counts as empty.
    for (const char* p = text ? text : ""; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
  };
  mix(className);
  // A byte mixed in between the two strings, so that class "ab" with title "c" and class "a" with
  // title "bc" do not hash alike.
  hash = (hash ^ 0xFF) * 1099511628211ull;
  mix(title);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime && *runtime ? std::string(runtime) + "/" : TempPath();
  char name[64];
  std::snprintf(name, sizeof name, "pairs-%u-%016llx", static_cast<unsigned>(getuid()),
                static_cast<unsigned long long>(hash));
  return dir + name;
}

bool FillAddress(sockaddr_un* address, const std::string& path) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // sun_path needs room for the terminating zero, so a path of exactly sizeof sun_path bytes is
  // refused too.
  if (path.size() >= sizeof address->sun_path) return false;  // too long: no bringing to front
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

void PollInstanceRequests() {
  if (g_instance.socketFd < 0) return;
  char buffer[16];
  // Each datagram counts one request whatever it holds (more than 16 bytes are cut off); the loop
  // stops once recv finds nothing waiting.
  while (recv(g_instance.socketFd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    GuiState& s = State();
    ++s.frontRequests;
    Window* w = s.windows.empty() ? nullptr : s.windows.front().get();
    if (w) SetForegroundWindow(w);
  }
}

// A close signal closes every top-level window, as the system's own request to end does; it
// waits while there is none.
void CloseOnSignal() {
  GuiState& s = State();
  const auto topLevel = [](const std::unique_ptr<Window>& w) { return !(w->style & WS_CHILD); };
  // The signal is taken only while a top-level window exists, so a signal that arrives before the
  // first window stays pending until one does.
  if (std::none_of(s.windows.begin(), s.windows.end(), topLevel) || !gui::TakeCloseSignal()) return;
  for (auto& w : s.windows) {
    if (topLevel(w)) gui::RequestClose(w.get());
  }
}

}  // namespace

// ---- Window geometry ----

namespace gui {

// The frame thickness on each side, as left, top, right and bottom; every bit of WS_CAPTION must
// be set. Example: a captioned 800x600 window has a 794x571 client.
Rect FrameOf(std::uint32_t style) {
  if (style & WS_CHILD) return {};
  if ((style & WS_CAPTION) == WS_CAPTION) return {3, 26, 3, 3};
  if (style & WS_THICKFRAME) return {3, 3, 3, 3};
  return {};
}

// ClientOrigin and ScreenRect recurse through each other up the chain of parents, since a child's
// rect is relative to its parent's client origin.
Point ClientOrigin(const Window& w) {
  Rect f = FrameOf(w.style);
  Rect r = ScreenRect(w);
  return {r.left + f.left, r.top + f.top};
}

Rect ScreenRect(const Window& w) {
  // Example: a captioned parent at (100, 50) has its client origin at (103, 76), so a child at
  // (10, 10) is at (113, 86) on the screen.
  if (!(w.style & WS_CHILD) || !w.parent) return w.rect;
  Point origin = ClientOrigin(*w.parent);
  return {w.rect.left + origin.x, w.rect.top + origin.y, w.rect.right + origin.x, w.rect.bottom + origin.y};
}

int ClientWidth(const Window& w) {
  Rect f = FrameOf(w.style);
  // Held at zero for a window smaller than its frame: a captioned 4x4 window has a 0x0 client.
  return std::max(0, w.rect.Width() - f.left - f.right);
}

int ClientHeight(const Window& w) {
  Rect f = FrameOf(w.style);
  return std::max(0, w.rect.Height() - f.top - f.bottom);
}

void KeyChange(int key, bool down) {
  // Codes outside 0 to 255 are ignored; a release clears only kKeyDown, so a press not yet queried
  // is still seen.
  if (key < 0 || key > 255) return;
  if (down) {
    g_keys[static_cast<std::size_t>(key)].store(kKeyDown | kKeyPressed);
  } else {
    g_keys[static_cast<std::size_t>(key)].fetch_and(static_cast<std::uint8_t>(~kKeyDown));
  }
}

void MouseOver(Window* w, int x, int y, bool inside) {
  Point origin = ClientOrigin(*w);
  // The cursor is recorded in screen coordinates, even when the point is outside the client.
  State().cursor = {origin.x + x, origin.y + y};
  if (inside) {
    w->mouseInside = true;
    // lParam carries y in the high 16 bits and x in the low 16: x = 5, y = 3 gives 0x00030005.
    PostMessage(w, WM_MOUSEMOVE, 0,
                static_cast<std::intptr_t>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF)));
  } else if (w->mouseInside) {
    w->mouseInside = false;
    if (w->trackLeave) {
      w->trackLeave = false;
      PostMessage(w, WM_MOUSELEAVE, 0, 0);
    }
  }
}

void Activate(Window* w) { SetForeground(w); }

void Minimise(Window* w, bool minimised) { ShowWindow(w, minimised ? SW_MINIMIZE : SW_RESTORE); }

void RequestClose(Window* w) { PostMessage(w, WM_CLOSE, 0, 0); }

void Invalidate(Window* w) { InvalidateRect(w, nullptr); }

// The size is kept; only the new place is held within the coordinate limit.
void WindowMoved(Window* w, int left, int top) { w->rect = PlacedRect(left, top, w->rect.Width(), w->rect.Height()); }

}  // namespace gui

// ---- Classes and windows ----

bool RegisterWindowClass(const char* name, WindowProc proc) {
  // A null or empty name or a null procedure is refused; registering a name again replaces its
  // procedure.
  if (!name || !*name || !proc) return false;
  State().classes[name] = proc;
  return true;
}

WindowHandle CreateWindow(unsigned exStyle, const char* className, const char* title, unsigned style, int x,
                          int y, int width, int height, WindowHandle parent) {
  GuiState& s = State();
  // The desktop is read first, because the defaults below come from the work area.
  LoadDesktop();
  auto cls = s.classes.find(className ? className : "");
  if (cls == s.classes.end()) return nullptr;
  // A parent must be a live window, and a child style without a parent is refused; a window that
  // is not a child but has a parent is an owned window (see GetOwner).
  if (parent ? !Find(parent) : (style & WS_CHILD) != 0) return nullptr;
  if (s.refuseWindows && !(style & WS_CHILD)) return nullptr;
  auto w = std::make_unique<Window>();
  w->parent = static_cast<Window*>(parent);
  w->className = className;
  w->title = title ? title : "";
  w->proc = cls->second;
  // WS_VISIBLE is kept out of style; visibility lives in w->visible, and GetWindowLong adds the
  // bit back.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  // CW_USEDEFAULT in x sets y as well, and in width sets height too: the default 1024x728 work
  // area gives a 768x546 window at (32, 32).
  if (x == CW_USEDEFAULT) {
    x = s.workArea.left + 32;
    y = s.workArea.top + 32;
  }
  if (width == CW_USEDEFAULT) {
    width = s.workArea.Width() * 3 / 4;
    height = s.workArea.Height() * 3 / 4;
  }
  w->rect = PlacedRect(x, y, width, height);
  w->normal = w->rect;
  Window* raw = w.get();
  // Listed before the backend sees it and taken back out if the backend fails, so a failed
  // creation leaves no entry.
  s.windows.push_back(std::move(w));
  // A child window is a part of its parent's client area, not a window of the desktop.
  if (!IsHeadless() && !(style & WS_CHILD) && !sdlgui::Create(*raw)) {
    s.windows.pop_back();
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(raw, SW_SHOW);
  return raw;
}

void DestroyWindow(WindowHandle handle) {
  GuiState& s = State();
  Window* w = Find(handle);
  if (!w) return;
  // Its children and the windows it owns go first.
  for (;;) {
    auto dependent = std::find_if(s.windows.begin(), s.windows.end(), [w](auto& p) { return p->parent == w; });
    if (dependent == s.windows.end()) break;
    DestroyWindow(dependent->get());
  }
  if (s.foreground == w) SetForeground(nullptr);
  if (s.focus == w) s.focus = nullptr;
  if (!IsHeadless()) sdlgui::Destroy(*w);
  {
    std::lock_guard lock(g_queueMutex);
    // Messages already posted to the window are dropped, so that a later window given the same
    // address does not receive them.
    std::erase_if(g_queue, [w](const Message& m) { return m.window == w; });
  }
  std::erase_if(s.windows, [w](const std::unique_ptr<Window>& p) { return p.get() == w; });
}

bool IsWindow(WindowHandle handle) { return Find(handle) != nullptr; }

void ShowWindow(WindowHandle handle, ShowCommand command) {
  Window* w = Find(handle);
  if (!w) return;
  GuiState& s = State();
  switch (command) {
    case SW_HIDE:
      w->visible = false;
      if (s.foreground == w) SetForeground(nullptr);
      break;
    // Minimised counts as visible but iconic, and gives up the front as hiding does.
    case SW_MINIMIZE:
      w->visible = true;
      w->iconic = true;
      if (s.foreground == w) SetForeground(nullptr);
      break;
    default: {
      // Only a change from hidden or minimised invalidates the client and gives a top-level window
      // the front, so a repeated SW_SHOW does neither.
      bool wasShown = w->visible && !w->iconic;
      w->visible = true;
      w->iconic = false;
      if (!wasShown) {
        InvalidateRect(w, nullptr);
        if (s.foreground != w && !(w->style & WS_CHILD)) SetForeground(w);
      }
      break;
    }
  }
  if (!IsHeadless()) sdlgui::Show(*w);
}

void UpdateWindow(WindowHandle handle) {
  Window* w = Find(handle);
  // Paints at once, on this thread, when there is an update region and the window is visible;
  // unlike PeekMessage, it paints an iconic window too.
  if (w && w->hasUpdate && w->visible) SendMessage(w, WM_PAINT, 0, 0);
}

bool GetWindowRect(WindowHandle handle, Rect* out) {
  Window* w = Find(handle);
  if (!w || !out) return false;
  *out = gui::ScreenRect(*w);
  return true;
}

WindowHandle GetParent(WindowHandle handle) {
  Window* w = Find(handle);
  // The parent field holds both a child's parent and an owned window's owner; WS_CHILD decides
  // which of GetParent and GetOwner reports it.
  return w && (w->style & WS_CHILD) ? w->parent : nullptr;
}

WindowHandle GetOwner(WindowHandle handle) {
  Window* w = Find(handle);
  return w && !(w->style & WS_CHILD) ? w->parent : nullptr;
}

bool GetClientRect(WindowHandle handle, Rect* out) {
  Window* w = Find(handle);
  if (!w || !out) return false;
  *out = {0, 0, gui::ClientWidth(*w), gui::ClientHeight(*w)};
  return true;
}

bool GetNormalPosition(WindowHandle handle, Rect* out) {
  Window* w = Find(handle);
  if (!w || !out) return false;
  *out = w->fullScreen ? w->normal : w->rect;
  return true;
}

bool SetWindowPos(WindowHandle handle, int x, int y, int width, int height, unsigned flags) {
  Window* w = Find(handle);
  if (!w) return false;
  Rect r = w->rect;
  // A move and a resize are applied in turn to a copy, each held within the limit; only a change
  // of size invalidates the client.
  if (!(flags & SWP_NOMOVE)) r = PlacedRect(x, y, r.Width(), r.Height());
  if (!(flags & SWP_NOSIZE)) r = PlacedRect(r.left, r.top, width, height);
  bool resized = r.Width() != w->rect.Width() || r.Height() != w->rect.Height();
  w->rect = r;
  if (resized && !(flags & SWP_NOREDRAW)) InvalidateRect(w, nullptr);
  SyncGeometry(*w);
  if (flags & SWP_HIDEWINDOW) ShowWindow(w, SW_HIDE);
  return true;
}

std::uint32_t GetWindowLong(WindowHandle handle, int index) {
  Window* w = Find(handle);
  if (!w) return 0;
  std::uint32_t visible = w->visible ? WS_VISIBLE : 0;
  // GWL_STYLE reports WS_VISIBLE from w->visible; any other index reads 0.
  return index == GWL_STYLE ? (w->style | visible) : index == GWL_EXSTYLE ? w->exStyle : 0;
}

std::uint32_t SetWindowLong(WindowHandle handle, int index, std::uint32_t value) {
  Window* w = Find(handle);
  if (!w) return 0;
  // The old value is read before the change, so it includes the visible bit; a new style carrying
  // WS_VISIBLE does not show the window.
  std::uint32_t old = GetWindowLong(handle, index);
  if (index == GWL_STYLE) {
    // The outer rectangle stays; the client area follows the new frame.
    w->style = value & ~WS_VISIBLE;
  } else if (index == GWL_EXSTYLE) {
    w->exStyle = value;
  }
  SyncGeometry(*w);
  return old;
}

bool AdjustWindowRectEx(Rect* rect, std::uint32_t style, std::uint32_t) {
  if (!rect) return false;
  Rect f = gui::FrameOf(style);
  *rect = {rect->left - f.left, rect->top - f.top, rect->right + f.right, rect->bottom + f.bottom};
  return true;
}

bool ClientToScreen(WindowHandle handle, Point* point) {
  Window* w = Find(handle);
  if (!w || !point) return false;
  // For a child, the origin includes its parents' client origins, through ScreenRect.
  Point origin = gui::ClientOrigin(*w);
  point->x += origin.x;
  point->y += origin.y;
  return true;
}

bool ScreenToClient(WindowHandle handle, Point* point) {
  Window* w = Find(handle);
  if (!w || !point) return false;
  Point origin = gui::ClientOrigin(*w);
  point->x -= origin.x;
  point->y -= origin.y;
  return true;
}

std::string GetWindowTitle(WindowHandle handle) {
  Window* w = Find(handle);
  return w ? w->title : std::string();
}

bool IsIconic(WindowHandle handle) {
  Window* w = Find(handle);
  return w && w->iconic;
}

bool IsWindowVisible(WindowHandle handle) {
  Window* w = Find(handle);
  return w && w->visible;
}

WindowHandle GetForegroundWindow() { return State().foreground; }

bool SetForegroundWindow(WindowHandle handle) {
  Window* w = Find(handle);
  if (!w) return false;
  // Restoring first may already hand the front to the window; SetForeground then finds nothing to
  // change.
  if (w->iconic) ShowWindow(w, SW_RESTORE);
  if (!IsHeadless()) sdlgui::Raise(*w);
  SetForeground(w);
  return true;
}

WindowHandle SetFocus(WindowHandle handle) {
  GuiState& s = State();
  Window* previous = s.focus;
  // An unknown handle leaves the focus as it is, but the previous focus is still returned.
  if (Find(handle)) s.focus = static_cast<Window*>(handle);
  return previous;
}

WindowHandle ActiveWindow() { return State().foreground; }
// Returns its argument unchanged.
WindowHandle LastActivePopup(WindowHandle window) { return window; }

Rect DesktopRect() {
  LoadDesktop();
  return State().desktop;
}

Rect WorkArea() {
  LoadDesktop();
  return State().workArea;
}

std::vector<Display> Displays() {
  LoadDesktop();
  const GuiState& s = State();
  // The first entry is rebuilt from desktop and workArea, so even headless the list holds at least
  // one display.
  std::vector<Display> displays{{s.desktop, s.workArea}};
  displays.insert(displays.end(), s.otherDisplays.begin(), s.otherDisplays.end());
  return displays;
}

// ---- Painting ----

bool GetUpdateRect(WindowHandle handle, Rect* out) {
  Window* w = Find(handle);
  if (!w || !w->hasUpdate) return false;
  // out may be null, to ask only whether a region exists.
  if (out) *out = w->update;
  return true;
}

void InvalidateRect(WindowHandle handle, const Rect* rect) {
  Window* w = Find(handle);
  if (!w) return;
  Rect client{0, 0, gui::ClientWidth(*w), gui::ClientHeight(*w)};
  Rect r = rect ? *rect : client;
  // Clipped to the client: {-10, 5, 50, 2000} on a 794x571 client becomes {0, 5, 50, 571}.
  r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, client.right), std::min(r.bottom, client.bottom)};
  // A rectangle that is empty once clipped, which includes any rectangle on a zero-sized client,
  // leaves the region as it was.
  if (r.left >= r.right || r.top >= r.bottom) return;
  if (w->hasUpdate) {
    // The region is a single bounding rectangle: {0, 0, 10, 10} merged with {100, 100, 110, 110}
    // gives {0, 0, 110, 110}.
    r = {std::min(r.left, w->update.left), std::min(r.top, w->update.top), std::max(r.right, w->update.right),
         std::max(r.bottom, w->update.bottom)};
  }
  w->update = r;
  w->hasUpdate = true;
}

void ValidateRect(WindowHandle handle) {
  // Clears the whole region; there is no partial validation.
  if (Window* w = Find(handle)) w->hasUpdate = false;
}

// ---- Messages ----

bool PeekMessage(Message* out, WindowHandle filter) {
  GuiState& s = State();
  // Input is gathered once per drain, not once per call, so a caller looping until false sees each
  // frame's input once, and the frame counter advances only when queue and painting are both
  // empty.
  if (!s.draining) {
    s.draining = true;
    PollInstanceRequests();
    if (IsHeadless()) {
      RunScriptFor(s.frame);
    } else {
      sdlgui::Pump();
    }
    CloseOnSignal();
  }
  {
    std::lock_guard lock(g_queueMutex);
    // With a filter, the messages of other windows stay queued, in order.
    auto it = std::find_if(g_queue.begin(), g_queue.end(),
                           [filter](const Message& m) { return !filter || m.window == filter; });
    if (it != g_queue.end()) {
      *out = *it;
      g_queue.erase(it);
      return true;
    }
  }
  // Painting comes when nothing else waits; the message stays until the region is validated.
  for (auto& w : s.windows) {
    // WM_PAINT is made up here, not queued, and comes back on every call until the handler
    // validates (DefWindowProc does); until then the drain does not end.
    if ((!filter || w.get() == filter) && w->hasUpdate && w->visible && !w->iconic) {
      *out = {w.get(), WM_PAINT, 0, 0};
      return true;
    }
  }
  s.draining = false;
  ++s.frame;
  return false;
}

std::intptr_t DispatchMessage(const Message& message) {
  return SendMessage(message.window, message.message, message.wParam, message.lParam);
}

std::intptr_t SendMessage(WindowHandle handle, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  Window* w = Find(handle);
  // The procedure runs at once, on the calling thread; an unknown window gives 0.
  if (!w || !w->proc) return 0;
  return w->proc(w, message, wParam, lParam);
}

bool PostMessage(WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  // Only null is refused; the handle is not looked up, so posting touches nothing but the locked
  // queue.
  if (!window) return false;
  std::lock_guard lock(g_queueMutex);
  g_queue.push_back({window, message, wParam, lParam});
  return true;
}

std::intptr_t DefWindowProc(WindowHandle window, unsigned message, std::uintptr_t, std::intptr_t) {
  switch (message) {
    case WM_CLOSE:
      // Closing destroys the window, its children and the windows it owns.
      DestroyWindow(window);
      return 0;
    case WM_PAINT:
      ValidateRect(window);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    default:
      return 0;
  }
}

namespace {

bool CloseAsked() {
  // Only looks: it takes no signal and removes nothing. A pending close signal, a posted quit or
  // any queued WM_CLOSE counts.
  if (CloseSignalPending() || g_quitPosted.load()) return true;
  std::lock_guard lock(g_queueMutex);
  return std::any_of(g_queue.begin(), g_queue.end(), [](const Message& m) { return m.message == WM_CLOSE; });
}

}  // namespace

bool SleepUnlessClosing(std::uint32_t milliseconds) {
  if (IsHeadless()) {
    // Headless looks once and then sleeps the whole time.
    const bool closing = CloseAsked();
    if (!closing) Sleep(milliseconds);
    return closing;
  }
  // A close signal's handler only sets a flag, and SDL's wait for events resumes its poll after
  // the signal interrupts it; SDL's wait cannot watch a descriptor of ours either (a self-pipe).
  // So the wait goes in slices this short, the flag and the queue looked at between them: a
  // signal is answered within a slice, and events that are not a close only end a slice early.
  constexpr std::int64_t kSliceMs = 10;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  sdlgui::Pump();  // what the frame drew is shown before the pause, not after it
  for (;;) {
    if (CloseAsked()) return true;
    // Rounded up, so a remaining 0.4 ms still waits one more 1 ms slice; 25 ms waits in slices of
    // 10, 10 and 5.
    const std::int64_t left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    sdlgui::WaitAndPump(static_cast<int>(std::min(left, kSliceMs)));
  }
}

void PostQuitMessage(int exitCode) {
  g_quitCode.store(exitCode);
  g_quitPosted.store(true);
}

bool TakeQuitMessage(int* exitCode) {
  if (!g_quitPosted.exchange(false)) return false;
  if (exitCode) *exitCode = g_quitCode.load();
  return true;
}

// ---- Mouse and keyboard ----

bool TrackMouseLeave(WindowHandle handle) {
  Window* w = Find(handle);
  if (!w) return false;
  w->trackLeave = true;
  return true;
}

int ShowCursor(bool show) {
  // fetch_add returns the old value, so the step is added again to give the new count: from 0,
  // ShowCursor(false) returns -1 and hides the cursor.
  int count = g_cursorCount.fetch_add(show ? 1 : -1) + (show ? 1 : -1);
  // The backend is told only once a window exists; the count is kept either way.
  if (!IsHeadless() && !State().windows.empty()) sdlgui::CursorVisible(count >= 0);
  return count;
}

bool GetCursorPos(Point* out) {
  if (!out) return false;
  GuiState& s = State();
  // The sdl backend asks where the pointer is now. Mouse events are relative to where their
  // window was when they were sent, and none comes when a window moves under a pointer at rest
  // (as the main window does when it is centred at start-up).
  if (!IsHeadless() && !s.windows.empty()) {
    Window& main = *s.windows.front();
    Point inClient;
    // When PointerInClient reports false, the last recorded position stands.
    if (sdlgui::PointerInClient(main, &inClient)) {
      const Point origin = gui::ClientOrigin(main);
      s.cursor = {origin.x + inClient.x, origin.y + inClient.y};
    }
  }
  *out = s.cursor;
  return true;
}

std::int16_t GetAsyncKeyState(int key) {
  if (key < 0 || key > 255) return 0;
  // The pressed bit is cleared as it is read; the result has 0x8000 while the key is down, which
  // makes the int16 negative, and 1 when it was pressed since the last query.
  std::uint8_t v = g_keys[static_cast<std::size_t>(key)].fetch_and(static_cast<std::uint8_t>(~kKeyPressed));
  return static_cast<std::int16_t>(((v & kKeyDown) ? 0x8000 : 0) | ((v & kKeyPressed) ? 1 : 0));
}

// ---- Single instance ----

bool AcquireInstance(const char* className, const char* title) {
  // Any earlier hold is released first, so a second call does not keep two lock descriptors.
  ReleaseInstance();
  std::string base = InstanceBase(className, title);
  std::string lockPath = base + ".lock";
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;  // no place for a lock: do not refuse to run
  // A nonblocking exclusive flock: when another process holds it, another instance runs, and false
  // is returned. The lock ends when the descriptor is closed, by ReleaseInstance or the process's
  // end.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  g_instance.lockFd = fd;
  sockaddr_un address;
  std::string socketPath = base + ".sock";
  if (FillAddress(&address, socketPath)) {
    int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock >= 0) {
      unlink(socketPath.c_str());  // a socket left by a holder that died; we hold the lock now
      if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        g_instance.socketFd = sock;
        g_instance.socketPath = socketPath;
        // Only this process removes the socket file; a forked child that inherits g_instance
        // closes its copies alone.
        g_instance.owner = getpid();
      } else {
        close(sock);
      }
    }
  }
  return true;
}

bool NotifyInstance(const char* className, const char* title) {
  sockaddr_un address;
  if (!FillAddress(&address, InstanceBase(className, title) + ".sock")) return false;
  int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  // True only when the five bytes were accepted at once; with no instance bound to the path, the
  // send fails and the caller gets false.
  bool sent = sendto(sock, "front", 5, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&address), sizeof address) == 5;
  close(sock);
  return sent;
}

void ReleaseInstance() {
  if (g_instance.socketFd >= 0) {
    close(g_instance.socketFd);
    if (g_instance.owner == getpid()) unlink(g_instance.socketPath.c_str());
  }
  if (g_instance.lockFd >= 0) close(g_instance.lockFd);
  // Resets to the empty record, so a second release does nothing.
  g_instance = InstanceLock{};
}

// ---- Full screen and presentation ----

void SetWindowFullScreen(WindowHandle handle, bool fullScreen, int width, int height) {
  Window* w = Find(handle);
  // Leaving full screen when not in it does nothing, so normal is not put back over a window moved
  // since.
  if (!w || (!fullScreen && !w->fullScreen)) return;
  if (fullScreen) {
    // normal is saved only on entering, so a repeated full-screen call keeps the windowed place.
    if (!w->fullScreen) w->normal = w->rect;
    w->rect = DesktopRect();
  } else {
    w->rect = w->normal;
  }
  w->fullScreen = fullScreen;
  if (!IsHeadless()) sdlgui::FullScreen(*w, fullScreen, width, height);
  InvalidateRect(w, nullptr);
}

bool IsWindowFullScreen(WindowHandle handle) {
  Window* w = Find(handle);
  return w && w->fullScreen;
}

namespace {

// Counts every part, headless included, then hands it to the backend.
void HandOn(Window& w, const ClientPicture& picture, const Rect& part) {
  ++State().shownParts;
  if (!IsHeadless()) sdlgui::Present(w, picture, part);
}

// memcpy reads eight bytes from any alignment.
std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether the n bytes at a and b differ; if so [*first, *end) holds every difference.
bool Differ(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, std::size_t* first, std::size_t* end) {
  // Equal rows cost one memcmp; once a difference is known, both scans stop at it. Example: n = 20
  // with only byte 9 different: the word scan stops at 8, the byte scan at 9, and the end falls
  // from 20 to 12, then byte by byte to 10, giving [9, 10).
  if (std::memcmp(a, b, n) == 0) return false;
  std::size_t i = 0;
  while (i + 8 <= n && Load64(a + i) == Load64(b + i)) i += 8;
  while (a[i] == b[i]) ++i;
  std::size_t e = n;
  while (e >= i + 8 && Load64(a + e - 8) == Load64(b + e - 8)) e -= 8;
  while (a[e - 1] == b[e - 1]) --e;
  *first = i;
  *end = e;
  return true;
}

}  // namespace

void PresentClient(WindowHandle handle, const ClientPicture& picture, const Rect& dirty, bool whole) {
  Window* w = Find(handle);
  if (!w || !picture.pixels || picture.width <= 0 || picture.height <= 0) return;
  ShownPicture& shown = w->shown;
  const int bpp = picture.bytesPerPixel;
  Rect area = dirty;
  // A new size or pixel format resets the copy to zeros and sends the whole picture, since the old
  // copy cannot be compared with it.
  if (shown.width != picture.width || shown.height != picture.height || shown.bytesPerPixel != bpp ||
      shown.greenMask != picture.greenMask) {
    shown.width = picture.width;
    shown.height = picture.height;
    shown.bytesPerPixel = bpp;
    shown.greenMask = picture.greenMask;
    shown.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height * bpp, 0);
    area = {0, 0, picture.width, picture.height};
    whole = true;
  }
  area = {std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, picture.width),
          std::min(area.bottom, picture.height)};
  if (area.left >= area.right || area.top >= area.bottom) return;
  const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * bpp;
  const std::size_t areaBytes = static_cast<std::size_t>(area.Width()) * bpp;
  // Runs of changed rows are handed on as one part each, as wide as the changes in its rows.
  Rect part;
  bool open = false;
  for (int y = area.top; y < area.bottom; ++y) {
    const std::uint8_t* from = picture.pixels + static_cast<std::ptrdiff_t>(y) * picture.pitchBytes + area.left * bpp;
    std::uint8_t* to = shown.pixels.data() + y * rowBytes + area.left * bpp;
    std::size_t first = 0, end = areaBytes;
    // whole skips the comparison and copies each row of the area; otherwise an unchanged row
    // closes the part being built.
    if (!whole && !Differ(from, to, areaBytes, &first, &end)) {
      if (open) HandOn(*w, picture, part);
      open = false;
      continue;
    }
    std::memcpy(to + first, from + first, end - first);
    // Byte offsets widen to whole pixels, first rounded down and end up: with bpp 4 and area.left
    // 0, bytes [9, 10) give pixels [2, 3).
    const int left = area.left + static_cast<int>(first) / bpp;
    const int right = area.left + static_cast<int>((end + bpp - 1) / bpp);
    // A part grows down row by row and spans the union of its rows' changes; it is handed on at
    // the first unchanged row or the end of the area.
    part = open ? Rect{std::min(part.left, left), part.top, std::max(part.right, right), y + 1}
                : Rect{left, y, right, y + 1};
    open = true;
  }
  if (open) HandOn(*w, picture, part);
}

namespace headless {

// Events for the same frame run in the order they were added.
void AtFrame(int frame, Event event) { State().script.push_back({frame, std::move(event)}); }

int FrameCount() { return State().frame; }

void SetDesktop(const Rect& desktop, const Rect& workArea) {
  State().desktop = desktop;
  State().workArea = workArea;
}

void SetOtherDisplays(std::vector<Display> displays) { State().otherDisplays = std::move(displays); }

int FrontRequests() { return State().frontRequests; }

int ShownParts() { return State().shownParts; }

ClientPicture ShownPictureOf(WindowHandle handle) {
  Window* w = Find(handle);
  if (!w || w->shown.pixels.empty()) return {};
  const ShownPicture& s = w->shown;
  // The copy is packed, so its pitch is width times bytes per pixel.
  return {s.pixels.data(), s.width, s.height, s.width * s.bytesPerPixel, s.bytesPerPixel, s.greenMask};
}

void RefuseWindows(bool refuse) { State().refuseWindows = refuse; }

// Windows go from the back through DestroyWindow, which removes each one's children and owned
// windows first; then the state, queue, quit flag, keys and cursor count start afresh, while the
// instance lock is left as it is.
void ResetGui() {
  GuiState& s = State();
  while (!s.windows.empty()) DestroyWindow(s.windows.back().get());
  s = GuiState{};
  {
    std::lock_guard lock(g_queueMutex);
    g_queue.clear();
  }
  g_quitPosted.store(false);
  for (auto& k : g_keys) k.store(0);
  g_cursorCount.store(0);
}

}  // namespace headless
}  // namespace plat
