// Failures in front of the user: the report box (a text, the recent lines of the log and an
// extra text), the assertion box (Abort, Retry, Ignore) and the failure hook that every raising
// point of the library calls before it throws.
#pragma once

#include <atomic>
#include <exception>

#include "platform/window.h"
#include "tavol/source_location.h"

namespace t {

// Answers of report_error, as flags: the answer set asked for, and the result.
struct ReportAnswer {
  enum : int { ok = 0, cancel = 1, retry = 2, ignore = 4 };
};

// While on, the failure hook shows the assertion box. Off at start; nothing in the library turns
// it on.
extern std::atomic<bool> assert_on_failure;
// Nesting of the assertion box: -1 while none is open.
extern std::atomic<int> assertion_depth;

// Shows an error box: text and a blank line (when text is given), the last lines of the log once
// the unnamed info channel has carried a message, then extra. flags 3 gives Retry and Cancel, 7
// Abort, Retry and Ignore (Retry by default), anything else OK. Returns cancel (also for Abort),
// retry, ignore or ok; a failure while building or showing the box is logged and answered with
// cancel.
int report_error(const char* text, const char* caption, int flags, plat::WindowHandle owner = nullptr,
                 const char* extra = nullptr);

// report_error with the exception's text, captioned with the readable name of its dynamic type.
int report_exception(const std::exception& exception, int flags, plat::WindowHandle owner = nullptr,
                     const char* extra = nullptr);

// The assertion box for a failure at location; 0 debug (Retry), 1 go on (Ignore), 2 abort. A box
// asked for while one is open is only logged and answered with 1.
int show_assertion_message(const tavol::SourceLocation& location, const char* text);

// Logs the failure on the "exception" channel (after the assertion box when assert_on_failure is
// on); true when the caller should break into the debugger. Raises SIGABRT on Abort.
bool on_failure(const tavol::SourceLocation& location, const std::exception& exception);

}  // namespace t
