// Debugger detection, debugger output and breakpoints.
#pragma once

#include <string>

namespace plat {

bool IsDebuggerPresent();

// Text for an attached debugger. Without one nothing is written; the headless backend keeps
// everything so tests can read it.
void OutputDebugString(const char* text);

// Stops in the debugger when one is attached; does nothing otherwise (never ends the process).
void DebugBreak();

namespace headless {
std::string DebugOutput();
void ClearDebugOutput();
}  // namespace headless

}  // namespace plat
