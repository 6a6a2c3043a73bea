/*
 * Sends debugger text and breakpoints to the debugger only while one is attached. Under the
 * headless backend, text is instead appended to one process-wide buffer, guarded by a mutex, which
 * tests read or clear. Detection rereads /proc/self/status on every call.
 */
#include "platform/debug.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/backend.h"

namespace plat {
namespace {

std::mutex g_outputMutex;
std::string g_output;

}  // namespace

bool IsDebuggerPresent() {
  // A traced process shows its tracer's pid in /proc/self/status.
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return false;
  char line[256];
  bool traced = false;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      // Reads the tracer's pid after the tag; 0 means no tracer is attached.
      traced = std::strtol(line + 10, nullptr, 10) != 0;
      break;
    }
  }
  std::fclose(status);
  return traced;
}

void OutputDebugString(const char* text) {
  if (!text) return;
  if (IsHeadless()) {
    std::lock_guard lock(g_outputMutex);
    g_output += text;
    return;
  }
  if (IsDebuggerPresent()) {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
}

void DebugBreak() {
  // Checked first because an unhandled SIGTRAP would end the process.
  if (IsDebuggerPresent()) std::raise(SIGTRAP);
}

namespace headless {

std::string DebugOutput() {
  std::lock_guard lock(g_outputMutex);
  return g_output;
}

void ClearDebugOutput() {
  std::lock_guard lock(g_outputMutex);
  g_output.clear();
}

}  // namespace headless
}  // namespace plat
