// Error codes of the support layer and how they are raised, caught and reported.
//
// A raise records the code (and an optional argument and text) in the calling thread's error
// state. If the thread has a handler frame, control returns to the innermost one (a C++
// exception caught by the frame's owner, so destructors run); otherwise the code's words are
// looked up in the chain of message tables and the error hook shows them in a report box with
// Abort, Retry and Ignore. The raise then returns the verdict: sup_RES_RETRY (the caller breaks
// into the debugger), sup_RES_IGNORE (carry on); Abort ends the process with the code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/window.h"

using sup_ErrCode = std::int32_t;

// General errors.
inline constexpr sup_ErrCode sup_ERR_NO_MEMORY = -2;
inline constexpr sup_ErrCode sup_ERR_ARRAY_TOO_LARGE = -3;
inline constexpr sup_ErrCode sup_ERR_BAD_INDEX = -4;  // returned by sup_Array, never raised
inline constexpr sup_ErrCode sup_ERR_DATA = -5;
inline constexpr sup_ErrCode sup_ERR_NOT_FOUND = -6;
inline constexpr sup_ErrCode sup_ERR_BAD_LENGTH = -8;
inline constexpr sup_ErrCode sup_ERR_ARRAY_OVERFLOW = -9;
inline constexpr sup_ErrCode sup_ERR_ARRAY_EMPTY = -10;
inline constexpr sup_ErrCode sup_ERR_BAD_EXE = -60;
inline constexpr sup_ErrCode sup_ERR_BAD_VERSION = -61;
inline constexpr sup_ErrCode sup_ERR_BAD_RANGE = -62;
inline constexpr sup_ErrCode sup_ERR_BAD_ARGUMENT = -63;
inline constexpr sup_ErrCode sup_ERR_NOT_IMPLEMENTED = -64;
inline constexpr sup_ErrCode sup_ERR_STRING_TOO_LONG = -65;
inline constexpr sup_ErrCode sup_ERR_NOT_CREATED = -66;
inline constexpr sup_ErrCode sup_ERR_DUPLICATE = -67;
inline constexpr sup_ErrCode sup_ERR_TIMER_OVERFLOW = -68;
inline constexpr sup_ErrCode sup_ERR_NULL_POINTER = -69;
inline constexpr sup_ErrCode sup_ERR_NUMBER_OVERFLOW = -70;
inline constexpr sup_ErrCode sup_ERR_DIVISION_BY_ZERO = -71;
inline constexpr sup_ErrCode sup_ERR_FORMAT = -72;
inline constexpr sup_ErrCode sup_ERR_UNEXPECTED_END = -73;
inline constexpr sup_ErrCode sup_ERR_TOO_MANY_ITERATIONS = -76;
inline constexpr sup_ErrCode sup_ERR_NOT_POSITIVE = -77;
inline constexpr sup_ErrCode sup_ERR_BAD_NUMBER = -78;
inline constexpr sup_ErrCode sup_ERR_BAD_CHARACTER = -79;
inline constexpr sup_ErrCode sup_ERR_ACCESS_VIOLATION = -249;
inline constexpr sup_ErrCode sup_ERR_INTERNAL = -250;
inline constexpr sup_ErrCode sup_ERR_INIT = -251;
inline constexpr sup_ErrCode sup_ERR_UNKNOWN = -252;
inline constexpr sup_ErrCode sup_ERR_STACK_EMPTY = -253;
inline constexpr sup_ErrCode sup_ERR_STACK_OVERFLOW = -254;
inline constexpr sup_ErrCode sup_ERR_PROGRAM = -255;

// File and device errors.
inline constexpr sup_ErrCode sup_ERR_IO = -16;
inline constexpr sup_ErrCode sup_ERR_OPEN = -17;
inline constexpr sup_ErrCode sup_ERR_CREATE = -18;
inline constexpr sup_ErrCode sup_ERR_READ = -19;
inline constexpr sup_ErrCode sup_ERR_WRITE = -20;
inline constexpr sup_ErrCode sup_ERR_EOF = -21;
inline constexpr sup_ErrCode sup_ERR_WRITE_PROTECTED = -22;
inline constexpr sup_ErrCode sup_ERR_ABORTED = -23;
inline constexpr sup_ErrCode sup_ERR_UNKNOWN_MEDIA = -24;
inline constexpr sup_ErrCode sup_ERR_DISK_FULL = -25;
inline constexpr sup_ErrCode sup_ERR_FILE_LENGTH = -26;
inline constexpr sup_ErrCode sup_ERR_PATH_NOT_FOUND = -27;
inline constexpr sup_ErrCode sup_ERR_ACCESS_DENIED = -28;
inline constexpr sup_ErrCode sup_ERR_DEVICE_TIMEOUT = -29;
inline constexpr sup_ErrCode sup_ERR_BUFFER_OVERFLOW = -30;
inline constexpr sup_ErrCode sup_ERR_CLOSE = -31;
inline constexpr sup_ErrCode sup_ERR_NOT_TERMINAL = -32;
inline constexpr sup_ErrCode sup_ERR_BAD_TERMINAL = -33;
inline constexpr sup_ErrCode sup_ERR_DISK_TOO_BIG = -34;
inline constexpr sup_ErrCode sup_ERR_SEEK = -35;
inline constexpr sup_ErrCode sup_ERR_DEVICE_NOT_READY = -36;
inline constexpr sup_ErrCode sup_ERR_DEVICE_OFF = -37;
inline constexpr sup_ErrCode sup_ERR_OBJECT_LENGTH = -38;
inline constexpr sup_ErrCode sup_ERR_FILE_ARGUMENT = -39;
inline constexpr sup_ErrCode sup_ERR_FILE_VERSION = -40;
inline constexpr sup_ErrCode sup_ERR_FILE_DATA = -41;
inline constexpr sup_ErrCode sup_ERR_NOT_CLOSED = -42;

// Verdicts of the report box and the code of a raise that carries its own text.
inline constexpr sup_ErrCode sup_RES_IGNORE = -93;
inline constexpr sup_ErrCode sup_RES_RETRY = -94;
inline constexpr sup_ErrCode sup_RES_ABORT = -95;  // never returned: the process ends
inline constexpr sup_ErrCode sup_ERR_MESSAGE = -97;

// Severity flags; only a severity with sup_SEV_ERROR reaches the error hook.
inline constexpr int sup_SEV_WARNING = 2;
inline constexpr int sup_SEV_ERROR = 4;
// Argument bits of a message row: the text takes the error argument (%^s) or the drive (%^c).
inline constexpr unsigned sup_MSG_ARG_S = 0x10;
inline constexpr unsigned sup_MSG_ARG_C = 0x20;
// Set in sup_MsgTable::tableFlags while the table is linked into the chain.
inline constexpr unsigned sup_TABLE_LINKED = 0x100;

// Handler flags of the error state.
inline constexpr std::uint8_t sup_HANDLER_RUNNING = 1;
inline constexpr std::uint8_t sup_HANDLER_NO_UNWIND = 2;

// A getter whose result a "%^" conversion formats (a text pointer or an integer).
using sup_Getter = std::intptr_t (*)();

// One argument of a fixed argument list (see format.h for how lists are consumed).
struct sup_Arg {
  enum Kind : std::uint8_t { Int, Int64, Pointer, Function };
  Kind kind = Int;
  std::int64_t value = 0;
  const void* pointer = nullptr;
  sup_Getter function = nullptr;

  static constexpr sup_Arg FromInt(std::int32_t v) { return {Int, v, nullptr, nullptr}; }
  static constexpr sup_Arg FromInt64(std::int64_t v) { return {Int64, v, nullptr, nullptr}; }
  static constexpr sup_Arg FromPointer(const void* p) { return {Pointer, 0, p, nullptr}; }
  static constexpr sup_Arg FromFunction(sup_Getter f) { return {Function, 0, nullptr, f}; }
};

// A fixed list of arguments, as message-table rows carry with their getter.
struct sup_ArgList {
  const sup_Arg* items = nullptr;
  std::size_t count = 0;
};

// One row of a message table; code 0 ends the table (its text, if any, is the default message).
struct sup_MsgEntry {
  sup_ErrCode code;
  std::uint32_t flags;  // low byte: severity and argument bits
  const char* text;     // formatter text
  const sup_ArgList* args;
};

// Called after a lookup in its table. Returning 0 drops the report, -2 skips the console
// writer; anything else keeps the looked-up text.
using sup_MsgCallback = int (*)(int severity, sup_ErrCode code, const char* text);

struct sup_MsgTable {
  sup_MsgTable* next;
  std::uint32_t language;    // low byte must match the error system's language (3)
  std::uint32_t tableFlags;  // sup_TABLE_LINKED; low four bits a default severity
  const sup_MsgEntry* entries;
  sup_MsgCallback callback;
};

// Returned by sup_LookupMessage when a table callback asked to skip the console writer.
extern const char sup_MsgHookOnly[];

class sup_Frame;

// The error state of one thread. Argument and text are copies owned by the state, so they
// stay valid after the frames that raised them are gone.
struct sup_ErrorState {
  sup_Frame* frame = nullptr;  // innermost handler frame
  const char* argument = nullptr;
  sup_ErrCode code = 0;
  const sup_MsgTable* raiseTable = nullptr;
  const char* text = nullptr;
  const char* sourceFile = nullptr;
  int sourceLine = -1;
  const sup_ArgList* args = nullptr;
  std::uint8_t severity = 0;
  std::uint8_t handlerFlags = 0;
  std::uint8_t drive = 255;  // 255: no drive
  std::int8_t verdict = 0;   // box verdict of the current raise, 0 when none
  sup_ErrCode lastCode = 0;  // code copied when the handler starts

  static constexpr std::size_t kArgumentSize = 4096;
  static constexpr std::size_t kTextSize = 4096;
  char argumentCopy[kArgumentSize] = {};
  char textCopy[kTextSize] = {};
  char sourceCopy[kArgumentSize] = {};
};

// Process-wide handler functions.
using sup_HandlerFn = void (*)(sup_ErrorState* state);
using sup_ConsoleFn = void (*)(sup_ErrorState* state, const char* text);
using sup_HookFn = void (*)(sup_ErrorState* state);

// The message-box callbacks; any may be null.
struct sup_BoxCallbacks {
  plat::WindowHandle (*ownerWindow)();
  void (*beforeBox)();
  void (*afterBox)();
  void (*beforeReport)();
  void (*afterReport)(int result);
};

// Thrown by a raise that unwinds to a frame; caught by that frame's owner (see sup_Catch).
// Deliberately not a std::exception: generic handlers must let it pass.
struct sup_Unwind {
  sup_ErrCode code;
  std::uint64_t frame;  // id of the target frame
};

// A handler frame: pushed as the thread's innermost frame while it lives. A raise below it
// throws sup_Unwind for it; its owner catches that (sup_Catch does all of this).
class sup_Frame {
 public:
  sup_Frame() noexcept;
  ~sup_Frame();
  sup_Frame(const sup_Frame&) = delete;
  sup_Frame& operator=(const sup_Frame&) = delete;

  sup_Frame* prev() const { return prev_; }
  std::uint64_t id() const { return id_; }

 private:
  sup_Frame* prev_;
  std::uint64_t id_;
};

// Runs work under a fresh frame. Returns 0 when it finished, else the code of the raise that
// unwound to this frame; the state then still holds code, argument and text until
// sup_ClearError (or sup_Reraise passes the error outward).
// Between a frame and a raise below it: a catch (...) must rethrow, and no destructor,
// noexcept function or C library callback may raise (the unwind would end the program).
template <class F>
int sup_Catch(F&& work) {
  std::uint64_t id = 0;
  try {
    sup_Frame frame;
    id = frame.id();
    std::forward<F>(work)();
    return 0;
  } catch (const sup_Unwind& unwind) {
    if (unwind.frame != id) throw;
    return unwind.code;
  }
}

// The calling thread's error state.
sup_ErrorState* sup_State();

void sup_InitErrors();
void sup_InitFileErrors();
void sup_ShutdownErrors();
bool sup_ErrorsInitialised();
void sup_PushFile(sup_MsgTable* table);  // puts a table at the head of the chain
const sup_MsgTable* sup_TableChain();
void sup_SetErrorHook(sup_HookFn hook);
sup_HookFn sup_GetErrorHook();
void sup_SetHandler(sup_HandlerFn handler);
void sup_SetConsoleWriter(sup_ConsoleFn writer);
void sup_SetBoxCallbacks(const sup_BoxCallbacks* callbacks);  // null clears them

int sup_Raise(sup_ErrCode code);
int sup_RaiseFile(sup_ErrCode code, const char* name);
// Formats the text (format.h conversions) into the shared message buffer and raises
// sup_ERR_MESSAGE with it.
int sup_RaiseMessage(int severity, const char* format, ...);
int sup_Reraise();
int sup_RaiseEx(const sup_MsgTable* table, int severity, sup_ErrCode code, const char* argument,
                const char* text, const sup_ArgList* args, const char* sourceFile, int sourceLine);
// Ends the error caught at a frame: clears argument and code, sets the drive to none.
int sup_ClearError();

// Finds the words of a code and formats them into out (outSize bytes) or, when out is null,
// into the shared message buffer. *severity (when given) holds the raise's severity on entry
// (its low four bits, when non-zero, replace the rows' own) and the taken row's on return, as
// does the state's severity. Returns the text, "" when none, null or sup_MsgHookOnly when a
// table callback says so.
const char* sup_LookupMessage(char* out, std::size_t outSize, const sup_MsgTable* first,
                              sup_ErrCode code, unsigned argFlags, std::uint8_t* severity);

// Shows the report box; the user text is printf-formatted into at most 512 characters.
int sup_ErrorReport(const char* sourceFile, int line, sup_ErrCode code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int sup_MessageBox(const char* text, const char* caption, unsigned flags);

void sup_DefaultHandler(sup_ErrorState* state);
void sup_DefaultErrorHook(sup_ErrorState* state);

// Getters for message tables.
std::intptr_t sup_ArgName();
std::intptr_t sup_ArgDrive();
std::intptr_t sup_LastCode();

// The executable's base name without extension, at most 31 characters.
const char* sup_ProgramName();
// Non-zero when the process has no console (standard output is not a terminal).
int sup_HasConsole();

// The two tables of the support layer (linked by sup_InitErrors / sup_InitFileErrors).
extern sup_MsgTable sup_GeneralTable;
extern sup_MsgTable sup_FileTable;

// Breaks into the debugger when a raise returned sup_RES_RETRY; returns the result unchanged.
int sup_BreakOnRetry(int result);
