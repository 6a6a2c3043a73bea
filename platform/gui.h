// Windows, their messages, the desktop, the mouse and the keyboard, in the terms the shell uses:
// message numbers, virtual-key codes, style bits and rectangles keep the values of the system the
// engine was written for. Only the main thread creates windows and drains messages; PostMessage
// may be called from any thread.
//
// The "sdl" backend maps each window onto an SDL window whose client area is the window's client
// area; the "headless" backend keeps a virtual desktop and plays scripted input frame by frame
// (a frame ends each time a drain of the message queue finds it empty).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window.h"

namespace plat {

// Window messages.
inline constexpr unsigned WM_PAINT = 0x000F;
inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_QUIT = 0x0012;
inline constexpr unsigned WM_ERASEBKGND = 0x0014;
inline constexpr unsigned WM_ACTIVATEAPP = 0x001C;
inline constexpr unsigned WM_KEYDOWN = 0x0100;
inline constexpr unsigned WM_KEYUP = 0x0101;
inline constexpr unsigned WM_SYSKEYDOWN = 0x0104;
inline constexpr unsigned WM_SYSKEYUP = 0x0105;
inline constexpr unsigned WM_COMMAND = 0x0111;
inline constexpr unsigned WM_MOUSEMOVE = 0x0200;
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_LBUTTONUP = 0x0202;
inline constexpr unsigned WM_MOUSELEAVE = 0x02A3;
inline constexpr unsigned WM_USER = 0x0400;

// Virtual-key codes (the index of GetAsyncKeyState).
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;  // Alt
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_F1 = 0x70;
inline constexpr int VK_F9 = 0x78;
inline constexpr int VK_F12 = 0x7B;

// Window styles and extended styles.
inline constexpr unsigned WS_POPUP = 0x80000000u;
inline constexpr unsigned WS_CHILD = 0x40000000u;
inline constexpr unsigned WS_MINIMIZE = 0x20000000u;
inline constexpr unsigned WS_VISIBLE = 0x10000000u;
inline constexpr unsigned WS_CAPTION = 0x00C00000u;
inline constexpr unsigned WS_SYSMENU = 0x00080000u;
inline constexpr unsigned WS_THICKFRAME = 0x00040000u;
inline constexpr unsigned WS_MINIMIZEBOX = 0x00020000u;
inline constexpr unsigned WS_MAXIMIZEBOX = 0x00010000u;
inline constexpr unsigned WS_OVERLAPPEDWINDOW = 0x00CF0000u;
inline constexpr unsigned WS_EX_TOPMOST = 0x00000008u;
inline constexpr unsigned WS_EX_APPWINDOW = 0x00040000u;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;

// SetWindowPos flags.
inline constexpr unsigned SWP_NOSIZE = 0x0001;
inline constexpr unsigned SWP_NOMOVE = 0x0002;
inline constexpr unsigned SWP_NOZORDER = 0x0004;
inline constexpr unsigned SWP_NOREDRAW = 0x0008;
inline constexpr unsigned SWP_NOACTIVATE = 0x0010;
inline constexpr unsigned SWP_HIDEWINDOW = 0x0080;
inline constexpr unsigned SWP_NOOWNERZORDER = 0x0200;

// The default position or size of CreateWindow.
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// Left, top, right and bottom; right and bottom exclusive.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
  int x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

using WindowProc = std::intptr_t (*)(WindowHandle window, unsigned message, std::uintptr_t wParam,
                                     std::intptr_t lParam);

struct Message {
  WindowHandle window = nullptr;
  unsigned message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

// Window classes and windows. Registering a name again replaces its procedure.
bool RegisterWindowClass(const char* name, WindowProc proc);
// Null on failure (unknown class, a parent or owner that is not a window, a child without a
// parent). The window is hidden until ShowWindow or WS_VISIBLE. `parent` is the parent of a
// child window (WS_CHILD: a part of the parent's client area, placed in its client coordinates,
// never the foreground window) and the owner of any other window.
WindowHandle CreateWindow(unsigned exStyle, const char* className, const char* title, unsigned style, int x,
                          int y, int width, int height, WindowHandle parent = nullptr);
// Destroys the window's children and the windows it owns with it.
void DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);

// Sends WM_PAINT at once when the window has an update region.
void UpdateWindow(WindowHandle window);
bool GetWindowRect(WindowHandle window, Rect* out);  // screen coordinates
// The parent of a child window, null for any other; the owner of a window that is not a child.
WindowHandle GetParent(WindowHandle window);
WindowHandle GetOwner(WindowHandle window);
bool GetClientRect(WindowHandle window, Rect* out);  // {0, 0, width, height}
// The window's position and size while it is neither minimised nor full screen.
bool GetNormalPosition(WindowHandle window, Rect* out);
// x and y: screen coordinates, a child's in its parent's client area.
bool SetWindowPos(WindowHandle window, int x, int y, int width, int height, unsigned flags);
std::uint32_t GetWindowLong(WindowHandle window, int index);
std::uint32_t SetWindowLong(WindowHandle window, int index, std::uint32_t value);
// Grows a client rectangle by the frame that a window of this style has.
bool AdjustWindowRectEx(Rect* rect, std::uint32_t style, std::uint32_t exStyle);
bool ClientToScreen(WindowHandle window, Point* point);
bool ScreenToClient(WindowHandle window, Point* point);
std::string GetWindowTitle(WindowHandle window);

WindowHandle GetForegroundWindow();
bool SetForegroundWindow(WindowHandle window);
WindowHandle SetFocus(WindowHandle window);

// The desktop's size and its work area (the desktop less the task bar), screen coordinates: the
// first display's.
Rect DesktopRect();
Rect WorkArea();
// One display of the desktop: its bounds and its work area, screen coordinates.
struct Display {
  Rect bounds;
  Rect workArea;
};
// Every display, the first (the one DesktopRect and WorkArea give) first; never empty.
std::vector<Display> Displays();

// The region of the client area waiting to be painted; false when there is none.
bool GetUpdateRect(WindowHandle window, Rect* out);
void InvalidateRect(WindowHandle window, const Rect* rect);  // null: the whole client area
void ValidateRect(WindowHandle window);                     // what BeginPaint/EndPaint do

// The message queue. PeekMessage takes the oldest message of the window (or of any window for
// null), pending WM_PAINT last, and answers false when none is waiting.
bool PeekMessage(Message* out, WindowHandle filter);
std::intptr_t DispatchMessage(const Message& message);
std::intptr_t SendMessage(WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
bool PostMessage(WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
// Closes on WM_CLOSE, validates on WM_PAINT, answers 1 to WM_ERASEBKGND, else 0.
std::intptr_t DefWindowProc(WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

// Makes SIGINT and SIGTERM the same request as closing the window, in every state of the
// program: at the next drain of the message queue every top-level window gets WM_CLOSE (a signal
// that comes while there is no window waits for one), and a message box that is up ends at once
// with no button pressed (IDNONE); a box asked for after such a signal is answered so at once.
// Installed once per process, in place of SDL's own handlers.
void CloseOnSignals();
// A close signal came that no drain of the message queue has turned into WM_CLOSE yet.
bool CloseSignalPending();

// Sleeps as Sleep does, but ends at once when a close is asked: a close signal pending, WM_CLOSE
// or the quit message queued, or (sdl) the window system asking a window to close, which it turns
// into WM_CLOSE. Other input that comes meanwhile is queued and does not end the sleep. True when
// a close ended it early. Headless: the virtual clock moves on by the whole time, or not at all.
bool SleepUnlessClosing(std::uint32_t milliseconds);

// Asks for one WM_MOUSELEAVE when the mouse next leaves the window's client area.
bool TrackMouseLeave(WindowHandle window);

// The cursor in screen coordinates: a window's client origin plus the pointer's position in
// that window (headless: the last scripted position; sdl: where the pointer is now, taken
// relative to the first window).
bool GetCursorPos(Point* out);
// 0x8000 while the key is down, plus 1 when it went down since the last query of that key.
std::int16_t GetAsyncKeyState(int key);

// Single instance, per user, keyed on a window class and title. The first holder of the lock
// keeps it until ReleaseInstance; a second process that fails to take it may ask the holder to
// bring its window to the front (the holder's next message drain does so).
bool AcquireInstance(const char* className, const char* title);
bool NotifyInstance(const char* className, const char* title);
void ReleaseInstance();

// Full-screen presentation of a window (used by the display): the client area covers the
// desktop; in the sdl backend the picture is letterboxed with its size kept.
void SetWindowFullScreen(WindowHandle window, bool fullScreen, int width, int height);
bool IsWindowFullScreen(WindowHandle window);

// The picture that a window's client area shows. format: bytes per pixel 2 (with the green mask
// telling 5-6-5 from 5-5-5), 3 or 4; dirty is the part that may have changed. Only the pixels
// that differ from what the window shows are handed on (sdl: uploaded to a streaming texture
// and presented at the next drain of the message queue): a picture that changes nothing
// presents nothing. `whole` hands on the whole picture, changed or not.
struct ClientPicture {
  const std::uint8_t* pixels = nullptr;
  int width = 0, height = 0, pitchBytes = 0;
  int bytesPerPixel = 2;
  std::uint32_t greenMask = 0x07E0;
};
void PresentClient(WindowHandle window, const ClientPicture& picture, const Rect& dirty, bool whole = false);

namespace headless {

// One scripted event. Positions are client coordinates of the first window.
struct Event {
  enum Kind {
    MouseMove,   // a, b: x, y
    KeyDown,     // a: virtual key (1, 2, 4 are the mouse buttons)
    KeyUp,       // a: virtual key
    AltEnter,    // Alt held, Return pressed and released
    Activate,    // a: 1 activate (foreground), 0 another application takes the front
    Minimise,    // a: 1 minimise, 0 restore
    Close,       // the user closes the window
    Call,        // runs call
  };
  Event(Kind k, int first = 0, int second = 0) : kind(k), a(first), b(second) {}
  explicit Event(std::function<void()> fn) : kind(Call), call(std::move(fn)) {}

  Kind kind;
  int a = 0, b = 0;
  std::function<void()> call;
};

// Queues an event for the start of frame n (0 is the first drain of the queue).
void AtFrame(int frame, Event event);
// Frames completed so far: drains that found the queue empty.
int FrameCount();
// The desktop (and its work area) of the next windows: the first display's; 1024 x 768 with a
// 40-pixel task bar by default.
void SetDesktop(const Rect& desktop, const Rect& workArea);
// The displays beside the first (none by default); they keep their places when the first changes.
void SetOtherDisplays(std::vector<Display> displays);
// How many times another process asked to bring the instance's window to the front.
int FrontRequests();
// The parts of pictures handed on to windows to be shown (see PresentClient) since the reset.
int ShownParts();
// The picture the window shows (its pixels stay valid until the window shows another size or
// format); empty before its first picture.
ClientPicture ShownPictureOf(WindowHandle window);
// Makes the creation of top-level windows fail, as a display that refuses them does (until the
// reset).
void RefuseWindows(bool refuse);
// Forgets windows, classes, messages, script, key state and cursor.
void ResetGui();

}  // namespace headless
}  // namespace plat
