/*
 * Answers window queries as if no window exists, and keeps the cursor count and the quit request
 * in process-wide atomics.
 */
#include "platform/window.h"

#include <atomic>

namespace plat {
namespace {

std::atomic<int> g_cursorCount{0};
std::atomic<bool> g_quitPosted{false};
std::atomic<int> g_quitCode{0};

}  // namespace

WindowHandle ActiveWindow() { return nullptr; }
WindowHandle LastActivePopup(WindowHandle window) { return window; }
void ShowWindow(WindowHandle, ShowCommand) {}

// fetch_add returns the old count, so adding the step again gives the new one: hiding from 0
// returns -1.
int ShowCursor(bool show) { return g_cursorCount.fetch_add(show ? 1 : -1) + (show ? 1 : -1); }

void PostQuitMessage(int exitCode) {
  g_quitCode.store(exitCode);
  g_quitPosted.store(true);
}

bool TakeQuitMessage(int* exitCode) {
  if (!g_quitPosted.exchange(false)) return false;
  if (exitCode) *exitCode = g_quitCode.load();
  return true;
}

}  // namespace plat
