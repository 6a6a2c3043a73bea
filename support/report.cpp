// The support layer's message box, the report box and the default error hook.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/window.h"
#include "support/errors_internal.h"

namespace {

constexpr std::size_t kUserTextChars = 512;
constexpr std::size_t kShownPathChars = 64;

thread_local bool t_boxOpen = false;

// Appends to a fixed buffer, dropping what does not fit, so reporting needs no allocation.
class BoxText {
 public:
  void Add(const char* text) {
    std::size_t n = std::min(std::strlen(text), sizeof buffer_ - 1 - length_);
    std::memcpy(buffer_ + length_, text, n);
    length_ += n;
    buffer_[length_] = 0;
  }
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    std::va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer_ + length_, sizeof buffer_ - length_, format, args);
    va_end(args);
    if (n > 0) length_ = std::min(length_ + static_cast<std::size_t>(n), sizeof buffer_ - 1);
  }
  // A path longer than 64 characters shows as "..." and its last 61 characters.
  void AddPath(const char* path) {
    std::size_t n = std::strlen(path);
    if (n > kShownPathChars) {
      Add("...");
      path += n - (kShownPathChars - 3);
    }
    Add(path);
  }
  const char* c_str() const { return buffer_; }

 private:
  char buffer_[2048] = {};
  std::size_t length_ = 0;
};

// Hides a box's owner window while the box is up; when the box returns and the program goes
// on, the window is shown again as it was (shown or minimised; a hidden one stays hidden).
class HiddenOwner {
 public:
  explicit HiddenOwner(plat::WindowHandle owner)
      : owner_(owner), shown_(owner && plat::IsWindowVisible(owner)), minimised_(shown_ && plat::IsIconic(owner)) {
    if (owner_) plat::ShowWindow(owner_, plat::SW_HIDE);
  }
  ~HiddenOwner() {
    if (shown_) plat::ShowWindow(owner_, minimised_ ? plat::SW_MINIMIZE : plat::SW_SHOW);
  }
  HiddenOwner(const HiddenOwner&) = delete;
  HiddenOwner& operator=(const HiddenOwner&) = delete;

 private:
  plat::WindowHandle owner_;
  bool shown_;
  bool minimised_;
};

sup_BoxCallbacks Callbacks() {
  auto& config = sup_detail::Config();
  std::lock_guard lock(config.mutex);
  return config.callbacks;
}

const char* Caption(std::uint8_t severity) {
  if (severity & sup_SEV_ERROR) return "Error Message";
  if (severity & sup_SEV_WARNING) return "Warning Message";
  return "Message";
}

}  // namespace

int sup_MessageBox(const char* text, const char* caption, unsigned flags) {
  sup_BoxCallbacks callbacks = Callbacks();
  plat::WindowHandle owner = callbacks.ownerWindow ? callbacks.ownerWindow() : nullptr;
  while (plat::ShowCursor(true) < 0) {
  }
  const HiddenOwner hidden(owner);
  if (!(flags & (plat::MB_SYSTEMMODAL | plat::MB_TASKMODAL))) flags |= plat::MB_SYSTEMMODAL;
  if (!(flags & plat::MB_ICONMASK)) flags |= plat::MB_ICONHAND;
  flags |= plat::MB_SETFOREGROUND;
  if (t_boxOpen) {
    flags = (flags & ~(plat::MB_TASKMODAL | plat::MB_ICONMASK)) | plat::MB_SYSTEMMODAL | plat::MB_ICONHAND;
    return plat::MessageBox(owner, text, "Debug Message - SECOND CALL", flags);
  }
  struct OpenBox {
    OpenBox() { t_boxOpen = true; }
    ~OpenBox() { t_boxOpen = false; }
  } open;
  if (callbacks.beforeBox) callbacks.beforeBox();
  int result = plat::MessageBox(owner, text, caption, flags);
  if (callbacks.afterBox) callbacks.afterBox();
  return result;
}

namespace sup_detail {

int ShowErrorReport(const char* sourceFile, int line, sup_ErrCode code, const char* userText) {
  sup_ErrorState* state = sup_State();
  BoxText box;
  std::string program;
  try {
    program = plat::ExecutablePath();
  } catch (...) {
  }
  box.Add("Program     : ");
  box.AddPath(program.empty() ? "unknown" : program.c_str());
  box.Add("\n");
  if (sourceFile) {
    box.Add("File        : ");
    box.AddPath(sourceFile);
    box.Add("\n");
    if (line > 0) box.Printf("Line        : %d", line);
    box.Add("\n");
  }
  if (code != 0) {
    box.Printf("Error Code  : 0x%08lX (%d)", static_cast<unsigned long>(static_cast<std::uint32_t>(code)),
               static_cast<int>(static_cast<std::int16_t>(code & 0xFFFF)));
  }
  box.Add("\n");
  if (userText && *userText) {
    box.Add("\n");
    box.Add(userText);
    box.Add("\n");
  }
  box.Add("\n");
  box.Add("Press Retry to debug the application");

  sup_BoxCallbacks callbacks = Callbacks();
  if (callbacks.beforeReport) callbacks.beforeReport();
  int pressed = sup_MessageBox(box.c_str(), Caption(state->severity), plat::MB_ABORTRETRYIGNORE);
  if (callbacks.afterReport) callbacks.afterReport(pressed);
  // Anything but Retry and Abort carries on: Ignore, and a box that a close signal ended with no
  // button pressed (the close it asked for follows, rather than Abort's end of the process).
  sup_ErrCode verdict = pressed == plat::IDRETRY   ? sup_RES_RETRY
                        : pressed == plat::IDABORT ? sup_RES_ABORT
                                                   : sup_RES_IGNORE;
  state->verdict = static_cast<std::int8_t>(verdict);
  if (verdict == sup_RES_ABORT) plat::ExitProcess(state->code);
  return verdict;
}

}  // namespace sup_detail

int sup_ErrorReport(const char* sourceFile, int line, sup_ErrCode code, const char* format, ...) {
  // 512 characters of user text; a longer one is cut and marked.
  char user[kUserTextChars + sizeof "User message too long"] = {};
  if (format) {
    std::va_list args;
    va_start(args, format);
    int n = std::vsnprintf(user, kUserTextChars + 1, format, args);
    va_end(args);
    if (n > static_cast<int>(kUserTextChars)) std::strcpy(user + kUserTextChars, "User message too long");
  }
  return sup_detail::ShowErrorReport(sourceFile, line, code, user);
}

void sup_DefaultErrorHook(sup_ErrorState* state) {
  if (state->code == -1) std::exit(-1);
  if (state->severity & sup_SEV_ERROR) {
    // The text is shown as it is: a '%' in a file name is not a conversion.
    sup_ErrorReport(state->sourceFile, state->sourceLine, state->code, "%s", state->text ? state->text : "");
  }
}
