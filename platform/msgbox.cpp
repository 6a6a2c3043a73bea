#include "platform/msgbox.h"

#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "platform/backend.h"
#include "platform/gui_internal.h"

extern char** environ;

namespace plat {
namespace {

std::mutex g_boxMutex;
std::deque<int> g_script;
std::vector<headless::BoxRecord> g_boxes;

const char* ButtonLabel(int button) {
  switch (button) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDTRYAGAIN: return "Try Again";
    case IDCONTINUE: return "Continue";
    default: return "?";
  }
}

// Shows the box in this process; the pressed button, 0 when it was shown and ended without one
// or could not be shown.
int ShowHere(const char* text, const char* caption, unsigned flags) {
  std::vector<int> buttons = BoxButtons(flags);
  int byDefault = DefaultButton(flags);
  std::vector<SDL_MessageBoxButtonData> data;
  for (int id : buttons) {
    Uint32 buttonFlags = 0;
    if (id == byDefault) buttonFlags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (id == IDCANCEL || (buttons.size() == 1 && id == IDOK)) buttonFlags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data.push_back({buttonFlags, id, ButtonLabel(id)});
  }
  unsigned icon = flags & MB_ICONMASK;
  SDL_MessageBoxData box{};
  box.flags = icon == MB_ICONHAND          ? SDL_MESSAGEBOX_ERROR
              : icon == MB_ICONEXCLAMATION ? SDL_MESSAGEBOX_WARNING
                                           : SDL_MESSAGEBOX_INFORMATION;
  box.title = caption;
  box.message = text;
  box.numbuttons = static_cast<int>(data.size());
  box.buttons = data.data();
  int pressed = 0;
  return SDL_ShowMessageBox(&box, &pressed) == 0 && pressed > 0 ? pressed : 0;
}

// A box is shown from a process started for it from this program's file, never from a copy of
// this process: SDL shows a box from a child it forks, and a fork of a process whose other
// threads may hold locks (the allocator's, a driver's) can wait on them for ever. The box process
// is told, through an environment variable naming a descriptor, to read the box from it: the
// parent's pid, the flags, the caption and the text (each length-prefixed). It shows the box and
// exits with the pressed button (0 for none); it and SDL's child end when the parent does.
constexpr char kBoxVariable[] = "PLATFORM_MESSAGE_BOX_FD";
constexpr int kBoxDescriptor = 3;

void PutWord(std::string* out, std::uint32_t value) { out->append(reinterpret_cast<const char*>(&value), sizeof value); }

bool TakeWord(const std::string& in, std::size_t* at, std::uint32_t* value) {
  if (in.size() - *at < sizeof *value) return false;
  std::memcpy(value, in.data() + *at, sizeof *value);
  *at += sizeof *value;
  return true;
}

bool TakeText(const std::string& in, std::size_t* at, std::string* text) {
  std::uint32_t size = 0;
  if (!TakeWord(in, at, &size) || in.size() - *at < size) return false;
  text->assign(in, *at, size);
  *at += size;
  return true;
}

pid_t g_boxParent = 0;  // in SDL's child of the box process: the box process

// SDL's child of the box process ends with it.
void BoxChildEndsWithItsParent() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != g_boxParent) _exit(0);
}

// Runs before anything else in a process started to show a box, and never returns there.
__attribute__((constructor(101))) void ShowAsBoxProcess() {
  const char* named = std::getenv(kBoxVariable);
  if (!named || std::strcmp(named, "3") != 0) return;
  unsetenv(kBoxVariable);
  std::string in;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(kBoxDescriptor, chunk, sizeof chunk);
    if (got > 0 && in.size() < (std::size_t{1} << 24)) {
      in.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || (got < 0 && errno != EINTR)) {
      break;
    }
  }
  close(kBoxDescriptor);
  std::size_t at = 0;
  std::uint32_t parent = 0, flags = 0;
  std::string caption, text;
  if (!TakeWord(in, &at, &parent) || !TakeWord(in, &at, &flags) || !TakeText(in, &at, &caption) ||
      !TakeText(in, &at, &text)) {
    _exit(0);
  }
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != static_cast<pid_t>(parent)) _exit(0);  // the program ended meanwhile
  g_boxParent = getpid();
  pthread_atfork(nullptr, nullptr, &BoxChildEndsWithItsParent);
  _exit(ShowHere(text.c_str(), caption.c_str(), flags));
}

// Shows the box from a process started for it and waits for it; -1 when none could be started.
int ShowInBoxProcess(const char* text, const char* caption, unsigned flags, gui::BoxShown& shown) {
  std::string out;
  PutWord(&out, static_cast<std::uint32_t>(getpid()));
  PutWord(&out, flags);
  PutWord(&out, static_cast<std::uint32_t>(std::strlen(caption)));
  out += caption;
  PutWord(&out, static_cast<std::uint32_t>(std::strlen(text)));
  out += text;
  const int box = memfd_create("message box", MFD_CLOEXEC);
  if (box < 0) return -1;
  bool written = true;
  for (std::size_t at = 0; written && at < out.size();) {
    const ssize_t put = write(box, out.data() + at, out.size() - at);
    if (put > 0) at += static_cast<std::size_t>(put);
    written = put > 0 || (put < 0 && errno == EINTR);
  }
  pid_t process = -1;
  if (written && lseek(box, 0, SEEK_SET) == 0) {
    std::vector<char*> environment;
    for (char** v = environ; v && *v; ++v) {
      if (std::strncmp(*v, kBoxVariable, sizeof kBoxVariable - 1) != 0) environment.push_back(*v);
    }
    std::string variable = std::string(kBoxVariable) + "=3";
    environment.push_back(variable.data());
    environment.push_back(nullptr);
    char name[] = "message box";
    char* arguments[] = {name, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, box, kBoxDescriptor);
    posix_spawnattr_init(&attributes);
    sigset_t none, ours;
    sigemptyset(&none);
    sigemptyset(&ours);
    sigaddset(&ours, SIGINT);
    sigaddset(&ours, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &ours);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (posix_spawn(&process, "/proc/self/exe", &actions, &attributes, arguments, environment.data()) != 0) {
      process = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  close(box);
  if (process < 0) return -1;
  shown.Started(process);
  int status = 0;
  while (waitpid(process, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

int ShowWithSdl(const char* text, const char* caption, unsigned flags) {
  if (!caption) caption = "";
  if (!text) text = "";
  // After a close signal a box is not shown.
  if (!gui::CloseSignalled()) {
    gui::BoxShown shown;
    int pressed = ShowInBoxProcess(text, caption, flags, shown);
    if (pressed < 0) pressed = ShowHere(text, caption, flags);
    if (pressed > 0) return pressed;
  }
  // Not shown, or ended with no button pressed: the text goes to the error output. A close signal
  // leaves the box unanswered, so that no button's action (Abort's end of the process, for one)
  // takes the place of the close that was asked for; otherwise the default button answers.
  std::fprintf(stderr, "%s\n%s\n", caption, text);
  return gui::CloseSignalled() ? IDNONE : DefaultButton(flags);
}

}  // namespace

std::vector<int> BoxButtons(unsigned flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

int DefaultButton(unsigned flags) {
  std::vector<int> buttons = BoxButtons(flags);
  std::size_t index = (flags & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons.front();
}

int MessageBox(WindowHandle owner, const char* text, const char* caption, unsigned flags) {
  if (!IsHeadless()) return ShowWithSdl(text, caption, flags);
  std::lock_guard lock(g_boxMutex);
  headless::BoxRecord record{text ? text : "", caption ? caption : "", flags, owner, DefaultButton(flags)};
  if (!g_script.empty()) {
    record.answer = g_script.front();
    g_script.pop_front();
  }
  g_boxes.push_back(record);
  return record.answer;
}

namespace headless {

void ScriptBoxAnswer(int button) {
  std::lock_guard lock(g_boxMutex);
  g_script.push_back(button);
}

std::vector<BoxRecord> Boxes() {
  std::lock_guard lock(g_boxMutex);
  return g_boxes;
}

void ClearBoxes() {
  std::lock_guard lock(g_boxMutex);
  g_boxes.clear();
  g_script.clear();
}

}  // namespace headless
}  // namespace plat
