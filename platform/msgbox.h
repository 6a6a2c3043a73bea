// Modal message boxes. Flags and results keep the numeric values the engine's callers use.
// The headless backend shows nothing: it records each box and answers from a script.
#pragma once

#include <string>
#include <vector>

#include "platform/window.h"

namespace plat {

// Button sets (low four bits of the flags).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_TYPEMASK = 0xF;
// Icons.
constexpr unsigned MB_ICONHAND = 0x10;
constexpr unsigned MB_ICONERROR = MB_ICONHAND;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONASTERISK = 0x40;
constexpr unsigned MB_ICONMASK = 0xF0;
// Default button.
constexpr unsigned MB_DEFBUTTON1 = 0x000;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
constexpr unsigned MB_DEFMASK = 0xF00;
// Modality and placement.
constexpr unsigned MB_APPLMODAL = 0x0000;
constexpr unsigned MB_SYSTEMMODAL = 0x1000;
constexpr unsigned MB_TASKMODAL = 0x2000;
constexpr unsigned MB_MODEMASK = 0x3000;
constexpr unsigned MB_SETFOREGROUND = 0x10000;
constexpr unsigned MB_TOPMOST = 0x40000;

// Results: the pressed button.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;
// No button: the box was closed without one (its title bar's close, the window manager's), or
// ended, or answered at once, because of a close signal (CloseOnSignals).
constexpr int IDNONE = 0;

// Shows a box and returns the pressed button: IDNONE when it was closed without one or a close
// signal ended it (or came before it); the default button when no box can be shown.
int MessageBox(WindowHandle owner, const char* text, const char* caption, unsigned flags);

// The buttons of a flag word, in order, and the one pressed by Enter.
std::vector<int> BoxButtons(unsigned flags);
int DefaultButton(unsigned flags);

namespace headless {

struct BoxRecord {
  std::string text;
  std::string caption;
  unsigned flags = 0;
  WindowHandle owner = nullptr;
  int answer = 0;
};

// Answers for the next boxes, in order; a box with no scripted answer gets its default button.
void ScriptBoxAnswer(int button);
// Every box shown since the last clear, oldest first.
std::vector<BoxRecord> Boxes();
void ClearBoxes();  // also drops the unused scripted answers

}  // namespace headless
}  // namespace plat
