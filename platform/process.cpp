/*
 * Reports process facts and ends the process. ExecutablePath gives the headless override set under
 * g_pathMutex when non-empty, otherwise the /proc/self/exe link; TempPath, PageSize and
 * ExitProcess read the environment, the system and stdio.
 */
#include "platform/process.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace plat {
namespace {

std::mutex g_pathMutex;
std::string g_pathOverride;

}  // namespace

std::string ExecutablePath() {
  {
    std::lock_guard lock(g_pathMutex);
    if (!g_pathOverride.empty()) return g_pathOverride;
  }
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no terminator, and a length filling the buffer may be cut short, so that case
  // gives an empty path.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::string TempPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = dir && *dir ? dir : "/tmp";
  // Safe: path is never empty here.
  if (path.back() != '/') path += '/';
  return path;
}

std::size_t PageSize() {
  long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

void ExitProcess(int code) {
  // _exit flushes no stdio buffers, so they are flushed first.
  std::fflush(nullptr);
  _exit(code);
}

namespace headless {
void SetExecutablePath(const std::string& path) {
  std::lock_guard lock(g_pathMutex);
  g_pathOverride = path;
}
}  // namespace headless

}  // namespace plat
