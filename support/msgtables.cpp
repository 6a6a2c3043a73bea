// The support layer's two message tables and the lookup of a code's words.
#include "support/errors_internal.h"
#include "support/format.h"

namespace {

// Each list holds one argument whose value a function supplies when the text is formatted: the
// name, the drive or the last code.
constexpr sup_Arg kNameArg[] = {sup_Arg::FromFunction(&sup_ArgName)};
constexpr sup_Arg kDriveArg[] = {sup_Arg::FromFunction(&sup_ArgDrive)};
constexpr sup_Arg kLastCodeArg[] = {sup_Arg::FromFunction(&sup_LastCode)};
const sup_ArgList kNameArgs{kNameArg, 1};
const sup_ArgList kDriveArgs{kDriveArg, 1};
const sup_ArgList kLastCodeArgs{kLastCodeArg, 1};

// A row whose flags carry an argument bit is taken only when the caller's argFlags carry the same
// bit; a row's severity is the low byte of its flags.
constexpr std::uint32_t kError = sup_SEV_ERROR;
constexpr std::uint32_t kWarning = sup_SEV_WARNING;
constexpr std::uint32_t kNamed = sup_SEV_ERROR | sup_MSG_ARG_S;
constexpr std::uint32_t kDrive = sup_SEV_ERROR | sup_MSG_ARG_C;

// Rows are scanned top down and the first accepted row for a code wins, so each argument row
// precedes its plain row. The code-0 row with text ends the table and is the fallback for a code
// that no searched table holds, formatting the last code into its text.
const sup_MsgEntry kGeneralEntries[] = {
    {sup_ERR_NO_MEMORY, kError, "No memory", nullptr},
    {sup_ERR_ARRAY_TOO_LARGE, kError, "Array too large", nullptr},
    // A data error raised with a file's name names it as the house library's i/o errors do.
    {sup_ERR_DATA, kNamed, "Data error ('%^s')", &kNameArgs},
    {sup_ERR_DATA, kError, "Data error", nullptr},
    {sup_ERR_NOT_FOUND, kError, "Value not found", nullptr},
    {sup_ERR_BAD_LENGTH, kError, "Bad length", nullptr},
    {sup_ERR_ARRAY_EMPTY, kError, "Array is empty", nullptr},
    {sup_ERR_ARRAY_OVERFLOW, kError, "Array overflow", nullptr},
    {sup_ERR_BAD_EXE, kError, "Bad EXE-file", nullptr},
    {sup_ERR_BAD_VERSION, kError, "Bad version", nullptr},
    {sup_ERR_BAD_RANGE, kError, "Bad range", nullptr},
    {sup_ERR_BAD_ARGUMENT, kError, "Bad argument", nullptr},
    {sup_ERR_NOT_IMPLEMENTED, kError, "Function is not implemented", nullptr},
    {sup_ERR_STRING_TOO_LONG, kError, "String too long", nullptr},
    {sup_ERR_NOT_CREATED, kError, "Object is not created", nullptr},
    {sup_ERR_DUPLICATE, kError, "Duplicate value", nullptr},
    {sup_ERR_TIMER_OVERFLOW, kError, "Timer overflow", nullptr},
    {sup_ERR_NULL_POINTER, kError, "Pointer is NULL", nullptr},
    {sup_ERR_NUMBER_OVERFLOW, kWarning, "Number overflow", nullptr},
    {sup_ERR_DIVISION_BY_ZERO, kError, "Division by zero", nullptr},
    {sup_ERR_FORMAT, kError, "Format error", nullptr},
    {sup_ERR_UNEXPECTED_END, kError, "Unexpected end of data", nullptr},
    {sup_ERR_TOO_MANY_ITERATIONS, kError, "To many iterations", nullptr},
    {sup_ERR_NOT_POSITIVE, kError, "Matrix is not positive", nullptr},
    {sup_ERR_BAD_NUMBER, kError, "Bad number", nullptr},
    {sup_ERR_BAD_CHARACTER, kError, "Bad character", nullptr},
    {sup_ERR_ACCESS_VIOLATION, kError, "Memory access violation", nullptr},
    {sup_ERR_INTERNAL, kError, "Internal error", nullptr},
    {sup_ERR_INIT, kError, "Initialization error", nullptr},
    {sup_ERR_UNKNOWN, kError, "Unknown error", nullptr},
    {sup_ERR_STACK_EMPTY, kError, "Stack is empty", nullptr},
    {sup_ERR_STACK_OVERFLOW, kError, "Stack overflow", nullptr},
    {sup_ERR_PROGRAM, kError, "Program error (memory may be destroyed)", nullptr},
    {0, kError, "Error %^d", &kLastCodeArgs},
};

// A code with an argument form has that row first, then its plain form.
const sup_MsgEntry kFileEntries[] = {
    {sup_ERR_IO, kError, "Input/output error", nullptr},
    {sup_ERR_OPEN, kNamed, "Can't open file '%^s'", &kNameArgs},
    {sup_ERR_OPEN, kError, "Can't open file", nullptr},
    {sup_ERR_CREATE, kNamed, "Can't create file '%^s'", &kNameArgs},
    {sup_ERR_CREATE, kError, "Can't create file", nullptr},
    {sup_ERR_READ, kNamed, "Can't read from file '%^s'", &kNameArgs},
    {sup_ERR_READ, kError, "Can't read from file", nullptr},
    {sup_ERR_WRITE, kNamed, "Can't write to file '%^s'", &kNameArgs},
    {sup_ERR_WRITE, kError, "Can't write to file", nullptr},
    {sup_ERR_EOF, kNamed, "Can't read after end of file '%^s'", &kNameArgs},
    {sup_ERR_EOF, kError, "Can't read after end of file", nullptr},
    {sup_ERR_WRITE_PROTECTED, kDrive, "Device '%^c' is write protected", &kDriveArgs},
    {sup_ERR_WRITE_PROTECTED, kError, "Device is write protected", nullptr},
    {sup_ERR_ABORTED, kError, "Operation is aborted", nullptr},
    {sup_ERR_UNKNOWN_MEDIA, kError, "Unknown media type", nullptr},
    {sup_ERR_DISK_FULL, kDrive, "Disk '%^c' is full", &kDriveArgs},
    {sup_ERR_DISK_FULL, kError, "Disk is full", nullptr},
    {sup_ERR_FILE_LENGTH, kNamed, "Bad file '%^s' length", &kNameArgs},
    {sup_ERR_FILE_LENGTH, kError, "Bad file length", nullptr},
    {sup_ERR_PATH_NOT_FOUND, kError, "Path or device not found", nullptr},
    {sup_ERR_ACCESS_DENIED, kError, "Access denied", nullptr},
    {sup_ERR_DEVICE_TIMEOUT, kError, "Device timeout", nullptr},
    {sup_ERR_BUFFER_OVERFLOW, kError, "Buffer overflow", nullptr},
    {sup_ERR_CLOSE, kNamed, "Can't close file '%^s'", &kNameArgs},
    {sup_ERR_CLOSE, kError, "Can't close file", nullptr},
    {sup_ERR_NOT_TERMINAL, kError, "Device is not a terminal", nullptr},
    {sup_ERR_BAD_TERMINAL, kError, "Bad terminal", nullptr},
    {sup_ERR_DISK_TOO_BIG, kDrive, "Disk '%^c' is too big", &kDriveArgs},
    {sup_ERR_DISK_TOO_BIG, kError, "Disk is too big", nullptr},
    {sup_ERR_SEEK, kNamed, "File '%^s' seek error", &kNameArgs},
    {sup_ERR_SEEK, kError, "File seek error", nullptr},
    {sup_ERR_DEVICE_NOT_READY, kError, "Device is not ready", nullptr},
    {sup_ERR_DEVICE_OFF, kError, "Device is off", nullptr},
    {sup_ERR_OBJECT_LENGTH, kNamed, "Bad object len in file '%^s'", &kNameArgs},
    {sup_ERR_OBJECT_LENGTH, kError, "Bad object len in file", nullptr},
    {sup_ERR_FILE_ARGUMENT, kNamed, "Bad argument in file '%^s'", &kNameArgs},
    {sup_ERR_FILE_ARGUMENT, kError, "Bad argument in file", nullptr},
    {sup_ERR_FILE_VERSION, kNamed, "Incorrect version of file '%^s'", &kNameArgs},
    {sup_ERR_FILE_VERSION, kError, "Incorrect version of file", nullptr},
    {sup_ERR_FILE_DATA, kNamed, "Bad data in file '%^s'", &kNameArgs},
    {sup_ERR_FILE_DATA, kError, "Bad data in file", nullptr},
    {sup_ERR_NOT_CLOSED, kNamed, "File '%^s' was not closed", &kNameArgs},
    {sup_ERR_NOT_CLOSED, kError, "File was not closed", nullptr},
    {0, 0, nullptr, nullptr},
};

// The chosen row, the table it came from (whose callback gets the text) and the severity to
// report.
struct Found {
  const sup_MsgEntry* row = nullptr;
  const sup_MsgTable* table = nullptr;
  std::uint8_t severity = 0;
};

// A row without an argument bit suits any caller; a named row needs sup_MSG_ARG_S in argFlags and
// a drive row sup_MSG_ARG_C. For sup_ERR_OPEN with argFlags 0 the '%^s' row fails here and the
// plain "Can't open file" row after it is taken.
bool Accepts(std::uint8_t severity, unsigned argFlags) {
  bool named = severity & sup_MSG_ARG_S, drive = severity & sup_MSG_ARG_C;
  return (!named && !drive) || (named && (argFlags & sup_MSG_ARG_S)) || (drive && (argFlags & sup_MSG_ARG_C));
}

}  // namespace

// Returned when a table callback answers -2; it is its own array, so a caller tells it apart from
// other texts by its address.
const char sup_MsgHookOnly[] = "";

// Both tables start with identical header values, so both are searched for the same configured
// language.
sup_MsgTable sup_GeneralTable = {nullptr, 0x3803, 0, kGeneralEntries, nullptr};
sup_MsgTable sup_FileTable = {nullptr, 0x3803, 0, kFileEntries, nullptr};

const char* sup_LookupMessage(char* out, std::size_t outSize, const sup_MsgTable* first, sup_ErrCode code,
                              unsigned argFlags, std::uint8_t* severity) {
  sup_ErrorState* state = sup_State();
  // Only the low byte of the configured language and of each table's language take part in the
  // match.
  const unsigned language = sup_detail::Config().language & 0xFF;
  // The raise's own severity (the out-pointer's target; the handler passes the state's).
  const std::uint8_t raised = severity ? *severity & 0x0F : 0;
  Found taken, fallback;
  // With no first table the search starts at the chain's head; it stops after the first table that
  // yields an accepted row, so earlier tables shadow later ones for the same code.
  for (const sup_MsgTable* table = first ? first : sup_TableChain(); table && !taken.row; table = table->next) {
    if ((table->language & 0xFF) != language || !table->entries) continue;
    for (const sup_MsgEntry* row = table->entries;; ++row) {
      // When the raise gave a severity, its low four bits replace the row's flags both in the
      // acceptance test and as the reported severity.
      auto rowSeverity = static_cast<std::uint8_t>(raised ? raised : row->flags & 0xFF);
      if (row->code == 0) {
        // A terminator with null text, as in the file table, offers no fallback; only the first
        // terminator with text met in the chain is kept.
        if (row->text && !fallback.row) fallback = {row, table, rowSeverity};
        break;
      }
      if (row->code == code && Accepts(rowSeverity, argFlags)) {
        taken = {row, table, rowSeverity};
        break;
      }
    }
  }
  // With no accepted row and no fallback an empty text is returned; the state's severity and the
  // out value stay untouched and no callback runs.
  if (!taken.row) taken = fallback;
  if (!taken.row) return "";

  const char* text = taken.row->text ? taken.row->text : "";
  if (taken.row->args) {
    // Formatting must not disturb the code being reported.
    sup_ErrCode kept = state->code;
    // Cleared while formatting runs and restored afterwards, whatever formatting left in it.
    state->code = 0;
    sup_ListArgs args(*taken.row->args);
    sup_FormatArgs(out, outSize, text, &args);
    state->code = kept;
    // With a null out the formatted text is taken from sup_SharedBuffer; an out of size zero
    // yields an empty text.
    text = out ? (outSize ? out : "") : sup_SharedBuffer();
  }
  // The severity chosen, raised or from the row, goes into the state and, when the caller passed a
  // pointer, back through it.
  state->severity = taken.severity;
  if (severity) *severity = taken.severity;
  // The callback sees the final text: 0 suppresses the message with null, -2 returns
  // sup_MsgHookOnly, and any other answer lets the text through.
  if (taken.table->callback) {
    int verdict = taken.table->callback(taken.severity, code, text);
    if (verdict == 0) return nullptr;
    if (verdict == -2) return sup_MsgHookOnly;
  }
  return text;
}
