// Every program linked with the platform starts with descriptors 0, 1 and 2 open. One started
// with them closed (`<&- >&- 2>&-`, as some launchers and services start a program) would hand
// those numbers to its first files and connections, and text meant for the error output (the
// sound library's complaint on a machine without a sound card) would be written into whatever
// took 2: into an X connection, a broken protocol stream and a program waiting for ever on an
// answer. Each closed one is opened on /dev/null before anything else of the process runs.
//
// The opener is an entry of the executable's .preinit_array: it runs before the constructors of
// every library, ours and the shared ones, so before any of them can open a file. Nothing names
// this file's object, so the platform's link options name its anchor (platform/CMakeLists.txt)
// for the linker to take it from the static library into every program.

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Opens /dev/null on each of 0, 1 and 2 that is closed; leaves open ones alone. Runs before the
// libraries are initialised (only a sanitizer runtime's own entry, linked ahead of it, comes
// first): async-signal-safe calls only, nothing of the C++ runtime.
void OpenClosedStandardDescriptors(int, char**, char**) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, since those below it are open by now.
    const int opened = open("/dev/null", O_RDWR);
    if (opened > fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

// The anchor the link options name (a variable of C linkage, so its name is plain).
extern "C" {
__attribute__((section(".preinit_array"), used)) void (*plat_std_descriptors_preinit)(int, char**, char**) =
    &OpenClosedStandardDescriptors;
}
