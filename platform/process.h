// Process-wide facts and ending the process.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// The running executable's full path; empty when it cannot be found.
std::string ExecutablePath();

// The folder for temporary files, ending with '/': $TMPDIR when set, else "/tmp/".
std::string TempPath();

std::size_t PageSize();

// Ends the process at once with the given exit code; no exit handlers or destructors run.
[[noreturn]] void ExitProcess(int code);

namespace headless {
// Makes ExecutablePath report the given path (empty restores the real one).
void SetExecutablePath(const std::string& path);
}  // namespace headless

}  // namespace plat
