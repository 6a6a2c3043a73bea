/*
 * Keeps one error record per thread and a per-thread stack of frames, and routes each raise
 * through a handler set in one shared configuration. sup_RaiseEx copies the argument, text and
 * source file into the record's own buffers, then calls the handler unless one is already running
 * on the thread. The default handler finds a message through the table chain, unwinds to the
 * innermost frame by throwing sup_Unwind, or else writes the text to the console writer, and calls
 * the hook for errors. Table linking, initialisation and the program name are guarded by the
 * configuration's mutex.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/debug.h"
#include "platform/process.h"
#include "support/errors_internal.h"
#include "support/format.h"

namespace {

thread_local sup_ErrorState t_state;
// Each frame begun on the thread takes the next value, starting at 1, so frame ids do not repeat
// within a thread.
thread_local std::uint64_t t_frameCount = 0;

bool g_exitRegistered = false;  // under Config().mutex
// Holds at most 31 characters of the name plus the terminator.
char g_programName[32];
bool g_programNameSet = false;

std::once_flag g_consoleOnce;
int g_noConsole = 0;
int g_consoleFd = -1;

// Installed by sup_InitErrors, so nothing reaches the console until a writer is set.
void EmptyConsoleWriter(sup_ErrorState*, const char*) {}

void ShutdownAtExit() { sup_ShutdownErrors(); }

// Restores the handler flags however the handler is left.
class HandlerFlagsGuard {
 public:
  // Setting both flags makes a raise from inside the handler skip the handler and not unwind.
  explicit HandlerFlagsGuard(sup_ErrorState* state) : state_(state), kept_(state->handlerFlags) {
    state_->handlerFlags |= sup_HANDLER_RUNNING | sup_HANDLER_NO_UNWIND;
  }
  ~HandlerFlagsGuard() { state_->handlerFlags = kept_; }
  HandlerFlagsGuard(const HandlerFlagsGuard&) = delete;
  HandlerFlagsGuard& operator=(const HandlerFlagsGuard&) = delete;
  std::uint8_t kept() const { return kept_; }
  // Lets the handler put the old flags back before it throws; the destructor restores them again
  // when the throw leaves.
  void Restore() { state_->handlerFlags = kept_; }

 private:
  sup_ErrorState* state_;
  std::uint8_t kept_;
};

// Needs an open frame; every caller checks state->frame first.
[[noreturn]] void UnwindTo(sup_ErrorState* state) { throw sup_Unwind{state->code, state->frame->id()}; }

// Walks the whole chain, so the table is searched after every table already linked.
void LinkAtTail(sup_detail::ErrorConfig& config, sup_MsgTable* table) {
  if (table->tableFlags & sup_TABLE_LINKED) return;
  table->next = nullptr;
  table->tableFlags |= sup_TABLE_LINKED;
  sup_MsgTable* head = config.head.load();
  if (!head) {
    config.head.store(table);
    return;
  }
  while (head->next) head = head->next;
  head->next = table;
}

void LinkAtHead(sup_detail::ErrorConfig& config, sup_MsgTable* table) {
  if (table->tableFlags & sup_TABLE_LINKED) return;  // linking twice would make a cycle
  table->next = config.head.load();
  table->tableFlags |= sup_TABLE_LINKED;
  config.head.store(table);
}

// Takes the executable's base name without its last extension, or an empty name if the path cannot
// be found. For "/opt/x/tool.bin" the name is "tool"; ".rc" keeps its dot, since a dot at position
// 0 is not cut.
void ComputeProgramName() {
  std::string path;
  try {
    path = plat::ExecutablePath();
  } catch (...) {
  }
  std::size_t slash = path.find_last_of("/\\");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  std::size_t n = std::min(base.size(), sizeof g_programName - 1);
  std::memcpy(g_programName, base.data(), n);
  g_programName[n] = 0;
  g_programNameSet = true;
}

}  // namespace

namespace sup_detail {

ErrorConfig& Config() {
  static ErrorConfig config;
  return config;
}

// Copies at most size - 1 bytes and terminates them; for size 8, "abcdefghij" becomes "abcdefg".
// Null stays null, and text already in the buffer is returned as it is.
const char* Keep(char* buffer, std::size_t size, const char* text) {
  if (!text) return nullptr;
  if (text == buffer) return buffer;
  std::size_t n = strnlen(text, size - 1);
  std::memmove(buffer, text, n);
  buffer[n] = 0;
  return buffer;
}

}  // namespace sup_detail

using sup_detail::Config;
using sup_detail::Keep;

// The new frame becomes the innermost frame of the thread; the destructor pops it.
sup_Frame::sup_Frame() noexcept {
  sup_ErrorState* state = &t_state;
  prev_ = state->frame;
  id_ = ++t_frameCount;
  state->frame = this;
}

sup_Frame::~sup_Frame() {
  sup_ErrorState* state = &t_state;
  if (state->frame == this) {
    state->frame = prev_;
    return;
  }
  // Frames end in reverse order of their start; unlink one that did not anyway.
  for (sup_Frame* f = state->frame; f; f = f->prev_) {
    // Here the frame is below the innermost one, so the frame above it is made to skip it.
    if (f->prev_ == this) {
      f->prev_ = prev_;
      return;
    }
  }
}

sup_ErrorState* sup_State() { return &t_state; }

// A second call returns at once, so the general table is linked and the exit handler registered
// only once.
void sup_InitErrors() {
  auto& config = Config();
  std::lock_guard lock(config.mutex);
  if (config.initialised.load()) return;
  LinkAtTail(config, &sup_GeneralTable);
  config.handler.store(sup_DefaultHandler);
  config.console.store(EmptyConsoleWriter);
  config.hook.store(sup_DefaultErrorHook);
  sup_HasConsole();
  if (!g_programNameSet) ComputeProgramName();
  if (!g_exitRegistered) {
    g_exitRegistered = true;
    std::atexit(ShutdownAtExit);
  }
  config.initialised.store(true);
}

void sup_InitFileErrors() {
  sup_InitErrors();
  auto& config = Config();
  std::lock_guard lock(config.mutex);
  if (sup_FileTable.tableFlags & sup_TABLE_LINKED) return;
  // The file table goes ahead of every table linked so far.
  LinkAtHead(config, &sup_FileTable);
  config.hook.store(sup_DefaultErrorHook);
}

// Tables and handlers stay linked and set; only the flag and the program name are reset, and the
// name is worked out again on its next request.
void sup_ShutdownErrors() {
  auto& config = Config();
  std::lock_guard lock(config.mutex);
  if (!config.initialised.load()) return;
  g_programNameSet = false;
  g_programName[0] = 0;
  config.initialised.store(false);
}

bool sup_ErrorsInitialised() { return Config().initialised.load(); }

void sup_PushFile(sup_MsgTable* table) {
  if (!table) return;
  auto& config = Config();
  std::lock_guard lock(config.mutex);
  LinkAtHead(config, table);
}

const sup_MsgTable* sup_TableChain() { return Config().head.load(); }

void sup_SetErrorHook(sup_HookFn hook) { Config().hook.store(hook); }
sup_HookFn sup_GetErrorHook() { return Config().hook.load(); }
void sup_SetHandler(sup_HandlerFn handler) { Config().handler.store(handler); }
void sup_SetConsoleWriter(sup_ConsoleFn writer) { Config().console.store(writer); }

void sup_SetBoxCallbacks(const sup_BoxCallbacks* callbacks) {
  auto& config = Config();
  std::lock_guard lock(config.mutex);
  // A null pointer resets every callback to empty.
  config.callbacks = callbacks ? *callbacks : sup_BoxCallbacks{};
}

int sup_RaiseEx(const sup_MsgTable* table, int severity, sup_ErrCode code, const char* argument,
                const char* text, const sup_ArgList* args, const char* sourceFile, int sourceLine) {
  sup_ErrorState* state = &t_state;
  state->severity = static_cast<std::uint8_t>(severity);
  state->raiseTable = table;
  state->argument = Keep(state->argumentCopy, sizeof state->argumentCopy, argument);
  state->text = Keep(state->textCopy, sizeof state->textCopy, text);
  state->args = args;
  state->code = code;
  state->sourceFile = Keep(state->sourceCopy, sizeof state->sourceCopy, sourceFile);
  state->sourceLine = sourceLine;
  // A raise made while the handler runs takes no second report.
  if (!(state->handlerFlags & sup_HANDLER_RUNNING)) {
    state->verdict = 0;
    if (sup_HandlerFn handler = Config().handler.load()) {
      handler(state);
      // A verdict set by the handler takes precedence over the code.
      return state->verdict != 0 ? state->verdict : state->code;
    }
  }
  // Inside the handler (or before initialisation): no report; unwind unless forbidden.
  if (!(state->handlerFlags & sup_HANDLER_NO_UNWIND) && state->frame && code != 0) UnwindTo(state);
  return state->verdict != 0 ? state->verdict : state->code;
}

int sup_Raise(sup_ErrCode code) {
  // Code 0 returns without touching the thread's record.
  if (code == 0) return 0;
  return sup_RaiseEx(nullptr, 0, code, nullptr, nullptr, nullptr, nullptr, -1);
}

int sup_RaiseFile(sup_ErrCode code, const char* name) {
  if (code == 0) return 0;
  return sup_RaiseEx(nullptr, 0, code, name, nullptr, nullptr, nullptr, -1);
}

int sup_RaiseMessage(int severity, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  sup_VFormat(nullptr, 0, format, args);
  va_end(args);
  // The shared buffer's text is copied into the record by Keep, so formatting again later does not
  // change it.
  return sup_RaiseEx(nullptr, severity, sup_ERR_MESSAGE, nullptr, sup_SharedBuffer(), nullptr, nullptr, -1);
}

int sup_Reraise() {
  sup_ErrorState* state = &t_state;
  if (state->code == 0) return 0;
  return sup_RaiseEx(state->raiseTable, state->severity, state->code, state->argument, state->text, state->args,
                     state->sourceFile, state->sourceLine);
}

// The drive value 255 means no drive; the handler then leaves out the drive argument flag.
int sup_ClearError() {
  sup_ErrorState* state = &t_state;
  state->argument = nullptr;
  state->code = 0;
  state->drive = 255;
  return 0;
}

void sup_DefaultHandler(sup_ErrorState* state) {
  HandlerFlagsGuard flags(state);
  state->lastCode = state->code;
  unsigned argFlags = (state->argument ? sup_MSG_ARG_S : 0) | (state->drive != 255 ? sup_MSG_ARG_C : 0);
  bool toConsole = true;
  if (!state->text) {
    const char* text = sup_LookupMessage(nullptr, 0, nullptr, state->code, argFlags, &state->severity);
    if (!text) return;  // a table callback dropped the report
    if (text == sup_MsgHookOnly) {
      toConsole = false;
      text = "";
    } else if (!*text) {
      state->severity = sup_SEV_ERROR;
    }
    state->text = Keep(state->textCopy, sizeof state->textCopy, text);
  }
  if (toConsole) {
    // With an open frame and unwinding allowed, the handler unwinds before the console write, so
    // such a report is not printed here.
    if (state->code != 0 && !(flags.kept() & sup_HANDLER_NO_UNWIND) && state->frame) {
      flags.Restore();
      UnwindTo(state);
    }
    if (sup_ConsoleFn console = Config().console.load()) console(state, state->text);
  }
  // The hook runs only when the error bit is set in the severity, which a message with empty text
  // forces.
  if (state->severity & sup_SEV_ERROR) {
    if (sup_HookFn hook = Config().hook.load()) hook(state);
  }
}

std::intptr_t sup_ArgName() { return reinterpret_cast<std::intptr_t>(t_state.argument); }
std::intptr_t sup_ArgDrive() { return 'A' + t_state.drive; }
std::intptr_t sup_LastCode() { return t_state.lastCode; }

const char* sup_ProgramName() {
  auto& config = Config();
  std::lock_guard lock(config.mutex);
  if (!g_programNameSet) ComputeProgramName();
  return g_programName;
}

// Returns 0 when standard output is a terminal and 1 otherwise; the check runs once per process.
int sup_HasConsole() {
  // The process has a console when its standard output is a terminal.
  std::call_once(g_consoleOnce, [] {
    if (isatty(STDOUT_FILENO)) {
      g_consoleFd = STDOUT_FILENO;
      g_noConsole = 0;
    } else {
      g_noConsole = 1;
    }
  });
  return g_noConsole;
}

// Passes the result through unchanged, stopping in the debugger first when it is sup_RES_RETRY.
int sup_BreakOnRetry(int result) {
  if (result == sup_RES_RETRY) plat::DebugBreak();
  return result;
}
