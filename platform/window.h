// The few window services that failure reporting needs before a game window exists: the
// owner of a message box, cursor visibility, showing, hiding and restoring, and the quit message.
#pragma once

namespace plat {

struct Window;  // a top-level window of the program (see gui.h)
using WindowHandle = Window*;

enum ShowCommand {
  SW_HIDE = 0,
  SW_SHOWNORMAL = 1,
  SW_SHOW = 5,
  SW_MINIMIZE = 6,
  SW_RESTORE = 9,
  SW_SHOWDEFAULT = 10,
};

// The active window and its last active popup; null while the program has no window.
WindowHandle ActiveWindow();
WindowHandle LastActivePopup(WindowHandle window);

void ShowWindow(WindowHandle window, ShowCommand command);
bool IsWindowVisible(WindowHandle window);  // shown, minimised or not
bool IsIconic(WindowHandle window);         // minimised

// Adds 1 (show) or -1 (hide) to the cursor's display counter and returns the new count; the
// cursor is visible while the count is not negative.
int ShowCursor(bool show);

// The quit request of the message queue: posting sets it, taking removes it and gives its code.
void PostQuitMessage(int exitCode);
bool TakeQuitMessage(int* exitCode);

}  // namespace plat
