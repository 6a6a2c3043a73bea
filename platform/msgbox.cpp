#include "platform/msgbox.h"

#include <SDL.h>

#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/backend.h"
#include "platform/gui_internal.h"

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

int ShowWithSdl(const char* text, const char* caption, unsigned flags) {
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
  box.title = caption ? caption : "";
  box.message = text ? text : "";
  box.numbuttons = static_cast<int>(data.size());
  box.buttons = data.data();
  // After a close signal a box is not shown.
  if (!gui::CloseSignalled()) {
    gui::BoxShown shown;
    int pressed = 0;
    if (SDL_ShowMessageBox(&box, &pressed) == 0 && pressed > 0) return pressed;
  }
  // Not shown, or ended with no button pressed: the text goes to the error output. A close signal
  // leaves the box unanswered, so that no button's action (Abort's end of the process, for one)
  // takes the place of the close that was asked for; otherwise the default button answers.
  std::fprintf(stderr, "%s\n%s\n", box.title, box.message);
  return gui::CloseSignalled() ? IDNONE : byDefault;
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
