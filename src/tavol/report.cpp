#include "tavol/report.h"

#include <csignal>
#include <cstdlib>
#include <istream>
#include <sstream>
#include <string>

#include "platform/msgbox.h"
#include "tavol/file_buf.h"
#include "tavol/log.h"

namespace t {

std::atomic<bool> assert_on_failure{false};
std::atomic<int> assertion_depth{-1};

namespace {

constexpr int kRecentSlots = 10;
constexpr std::streamsize kSlotSize = 260;

// "Recent log entries (...)" and the last lines of the log, when the log has been written.
void write_recent_log(std::ostream& box) {
  const char* name = tavol::info_log.file_name();
  if (!name) return;
  std::string path = name;
  {
    // What the log holds so far is in the file before it is read.
    plat::CriticalSectionLock lock(tavol::log_lock());
    tavol::log_default_stream().flush();
  }
  tavol::io::FileBuf buffer(path.c_str(), tavol::io::OpenMode::in);
  if (!buffer.is_open()) return;
  std::istream in(&buffer);
  char slots[kRecentSlots][kSlotSize] = {};
  int slot = 0;
  // The slot of the read that fails stays empty, so at most the last 9 lines are shown.
  while (in.getline(slots[slot], kSlotSize)) slot = (slot + 1) % kRecentSlots;
  box << "Recent log entries (\"" << path << "\"):\n";
  for (int i = 1; i <= kRecentSlots; ++i) {
    const char* line = slots[(slot + i) % kRecentSlots];
    if (*line) box << line << "\n";
  }
  box << "\n";
}

unsigned box_buttons(int flags) {
  if (flags == 3) return plat::MB_RETRYCANCEL;
  if (flags == 7) return plat::MB_ABORTRETRYIGNORE | plat::MB_DEFBUTTON2;
  return plat::MB_OK;
}

int answer_of(int button) {
  switch (button) {
    case plat::IDCANCEL:
    case plat::IDABORT: return ReportAnswer::cancel;
    case plat::IDRETRY:
    case plat::IDTRYAGAIN: return ReportAnswer::retry;
    case plat::IDIGNORE:
    case plat::IDCONTINUE: return ReportAnswer::ignore;
    default: return ReportAnswer::ok;
  }
}

// Takes a pending quit request off the queue for the life of a box, so the box can run, and
// posts it again afterwards.
class QuitHold {
 public:
  QuitHold() : held_(plat::TakeQuitMessage(&code_)) {}
  ~QuitHold() {
    if (held_) plat::PostQuitMessage(code_);
  }
  QuitHold(const QuitHold&) = delete;
  QuitHold& operator=(const QuitHold&) = delete;

 private:
  int code_ = 0;
  bool held_;
};

}  // namespace

int report_error(const char* text, const char* caption, int flags, plat::WindowHandle owner, const char* extra) {
  try {
    if (!(flags & (ReportAnswer::retry | ReportAnswer::ignore))) flags &= ~ReportAnswer::cancel;
    std::ostringstream box;
    if (text) box << text << "\n\n";
    write_recent_log(box);
    if (extra) box << extra;
    unsigned style = box_buttons(flags) | plat::MB_TOPMOST | plat::MB_SETFOREGROUND | plat::MB_ICONERROR;
    return answer_of(plat::MessageBox(owner, box.str().c_str(), caption, style));
  } catch (const std::exception& failure) {
    tavol::error_log << "t::report_error() failed with std::exception: " << failure.what() << std::endl;
  } catch (...) {
    tavol::error_log << "t::report_error() failed" << std::endl;
  }
  return ReportAnswer::cancel;
}

int report_exception(const std::exception& exception, int flags, plat::WindowHandle owner, const char* extra) {
  std::string caption = tavol::type_name_of(exception);
  return report_error(exception.what(), caption.c_str(), flags, owner, extra);
}

int show_assertion_message(const tavol::SourceLocation& location, const char* text) {
  if (++assertion_depth > 0) {
    --assertion_depth;
    tavol::assertion_log << "Nested failed assertion: \n" << tavol::log_indent << location << text << std::endl;
    return 1;
  }
  try {
    plat::WindowHandle owner = plat::ActiveWindow();
    if (owner) owner = plat::LastActivePopup(owner);
    int answer;
    {
      QuitHold quit;
      std::ostringstream extra;
      if (location.file && *location.file) extra << "File:     " << location.file << "\n";
      if (location.line != 0) extra << "Line:     " << location.line << "\n";
      if (location.function) extra << "Function: " << location.function << "\n";
      extra << "\nPress 'Abort'  to stop program execution\nPress 'Retry'  to debug program\n"
               "Press 'Ignore' to continue program execution\n";
      answer = report_error(text, "Assertion failed!", 7, owner, extra.str().c_str());
    }
    --assertion_depth;
    if (answer == ReportAnswer::ignore) return 1;
    if (answer == ReportAnswer::retry) return 0;
    return 2;
  } catch (...) {
    // The box is closed whatever went wrong, so later assertions are not taken for nested ones.
    --assertion_depth;
    tavol::assertion_log << "\n"
                         << tavol::log_indent << location << "\n"
                         << tavol::log_indent << "Unexpected exception within t::show_assertion_message()"
                         << std::endl;
    return 2;
  }
}

bool on_failure(const tavol::SourceLocation& location, const std::exception& exception) {
  int answer = 1;
  if (assert_on_failure) answer = show_assertion_message(location, exception.what());
  tavol::exception_log << exception << "\n"
                       << tavol::log_indent << location << "\n"
                       << tavol::log_indent << exception.what() << std::endl;
  if (answer == 0) return true;
  if (answer == 1) return false;
  std::raise(SIGABRT);
  std::abort();  // a handler that returns does not make Abort go on
}

}  // namespace t
