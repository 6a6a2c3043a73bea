#include "platform/msgbox.h"

#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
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

// What a box gives when no button ended it: closed (by its title bar or the window manager), or
// never shown (no display to show it on).
constexpr int kClosed = IDNONE;
constexpr int kNotShown = -1;

// Shows the box in this process; the pressed button, kClosed or kNotShown.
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
  int pressed = kClosed;
  if (SDL_ShowMessageBox(&box, &pressed) != 0) return kNotShown;
  return std::find(buttons.begin(), buttons.end(), pressed) != buttons.end() ? pressed : kClosed;
}

// A box is shown from a process started for it from this program's file, never from a copy of
// this process: SDL shows a box from a child it forks, and a fork of a process whose other
// threads may hold locks (the allocator's, a driver's) can wait on them for ever.
//
// The box process is started with kBoxArgument as its only argument, kBoxVariable in its
// environment and, as descriptor 3, a memory file named kBoxFile that holds the request: a token,
// the parent's pid, the flags, the caption and the text (numbers as 32-bit words, the token 64
// bits, texts length-prefixed). It shows the box and writes its answer over the request's start:
// kAnswerMark, the token and the answer (a button, kClosed or kNotShown). Only such an answer
// counts: a program that is not ours (the dynamic loader, when the program was started through
// it, names itself as /proc/self/exe), or a box process that crashed, writes none, and the box is
// then shown in this process. The box process and SDL's child end when the parent does.
constexpr char kBoxVariable[] = "PLATFORM_MESSAGE_BOX_FD";
constexpr char kBoxArgument[] = "--show-message-box";
constexpr char kBoxFile[] = "message box";
constexpr char kAnswerMark[] = "message box answer";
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

std::string AnswerRecord(std::uint64_t token, int answer) {
  std::string record(kAnswerMark, sizeof kAnswerMark);
  record.append(reinterpret_cast<const char*>(&token), sizeof token);
  PutWord(&record, static_cast<std::uint32_t>(answer));
  return record;
}

// Whether descriptor 3 is the memory file a box's parent made for its box process.
bool HoldsABoxRequest() {
  char target[64] = {};
  const ssize_t size = readlink("/proc/self/fd/3", target, sizeof target - 1);
  static constexpr char kMemoryFile[] = "/memfd:message box ";
  return size > 0 && std::strncmp(target, kMemoryFile, sizeof kMemoryFile - 1) == 0;
}

pid_t g_boxParent = 0;  // in SDL's child of the box process: the box process

// SDL's child of the box process ends with it.
void BoxChildEndsWithItsParent() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != g_boxParent) _exit(0);
}

// Runs before anything else in every program of the project; in a process started to show a box,
// shows it and never returns. Any other process with the variable drops it and goes on.
__attribute__((constructor(101))) void ShowAsBoxProcess(int argc, char** argv, char**) {
  if (!std::getenv(kBoxVariable)) return;
  unsetenv(kBoxVariable);
  if (argc != 2 || std::strcmp(argv[1], kBoxArgument) != 0 || !HoldsABoxRequest()) return;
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
  std::size_t at = 0;
  std::uint32_t tokenLow = 0, tokenHigh = 0, parent = 0, flags = 0;
  std::string caption, text;
  if (!TakeWord(in, &at, &tokenLow) || !TakeWord(in, &at, &tokenHigh) || !TakeWord(in, &at, &parent) ||
      !TakeWord(in, &at, &flags) || !TakeText(in, &at, &caption) || !TakeText(in, &at, &text)) {
    _exit(1);
  }
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != static_cast<pid_t>(parent)) _exit(1);  // the program ended meanwhile
  g_boxParent = getpid();
  pthread_atfork(nullptr, nullptr, &BoxChildEndsWithItsParent);
  const int answer = ShowHere(text.c_str(), caption.c_str(), flags);
  const std::string record = AnswerRecord(tokenLow | std::uint64_t{tokenHigh} << 32, answer);
  _exit(pwrite(kBoxDescriptor, record.data(), record.size(), 0) == static_cast<ssize_t>(record.size()) ? 0 : 1);
}

std::uint64_t NewToken() {
  std::uint64_t token = 0;
  if (getrandom(&token, sizeof token, GRND_NONBLOCK) != sizeof token) {
    token = static_cast<std::uint64_t>(getpid()) << 32 ^ static_cast<std::uint64_t>(time(nullptr)) ^
            reinterpret_cast<std::uintptr_t>(&token);
  }
  return token;
}

// Shows the box from a process started for it and waits for it: its answer (a button, kClosed or
// kNotShown), or nothing when no box process answered.
std::optional<int> ShowInBoxProcess(const char* text, const char* caption, unsigned flags, gui::BoxShown& shown) {
  const std::uint64_t token = NewToken();
  std::string out;
  PutWord(&out, static_cast<std::uint32_t>(token));
  PutWord(&out, static_cast<std::uint32_t>(token >> 32));
  PutWord(&out, static_cast<std::uint32_t>(getpid()));
  PutWord(&out, flags);
  PutWord(&out, static_cast<std::uint32_t>(std::strlen(caption)));
  out += caption;
  PutWord(&out, static_cast<std::uint32_t>(std::strlen(text)));
  out += text;
  const int box = memfd_create(kBoxFile, MFD_CLOEXEC);
  if (box < 0) return std::nullopt;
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
    char argument[sizeof kBoxArgument];
    std::memcpy(argument, kBoxArgument, sizeof kBoxArgument);
    char* arguments[] = {name, argument, nullptr};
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
  if (process < 0) {
    close(box);
    return std::nullopt;
  }
  shown.Started(process);
  // The process is forgotten before it is reaped: until then its pid cannot name another process,
  // so a close signal meanwhile can only end this one.
  siginfo_t ended{};
  while (waitid(P_PID, static_cast<id_t>(process), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  shown.Ended();
  while (waitpid(process, nullptr, 0) < 0 && errno == EINTR) {
  }
  std::string answer(AnswerRecord(0, 0).size(), '\0');
  const bool read = pread(box, answer.data(), answer.size(), 0) == static_cast<ssize_t>(answer.size());
  close(box);
  std::uint32_t given = 0;
  std::memcpy(&given, answer.data() + answer.size() - sizeof given, sizeof given);
  const int value = static_cast<int>(given);
  if (!read || answer != AnswerRecord(token, value)) return std::nullopt;
  const std::vector<int> buttons = BoxButtons(flags);
  if (value != kClosed && value != kNotShown && std::find(buttons.begin(), buttons.end(), value) == buttons.end()) {
    return std::nullopt;
  }
  return value;
}

int ShowWithSdl(const char* text, const char* caption, unsigned flags) {
  if (!caption) caption = "";
  if (!text) text = "";
  // After a close signal a box is not shown.
  if (!gui::CloseSignalled()) {
    gui::BoxShown shown;
    std::optional<int> answer = ShowInBoxProcess(text, caption, flags, shown);
    // No box process answered: the box is shown here, unless a close signal ended that process.
    if (!answer && !gui::CloseSignalled()) answer = ShowHere(text, caption, flags);
    // A button, or the box closed without one: the caller takes that as it takes no answer.
    if (answer && *answer != kNotShown) return *answer;
  }
  // Not shown: the text goes to the error output. A close signal leaves the box unanswered, so that
  // no button's action (Abort's end of the process, for one) takes the place of the close that was
  // asked for; otherwise the default button answers.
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
