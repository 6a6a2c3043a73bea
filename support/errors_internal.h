// Process-wide settings of the error system, shared by its source files.
#pragma once

#include <atomic>
#include <mutex>

#include "support/errors.h"

namespace sup_detail {

struct ErrorConfig {
  std::mutex mutex;  // guards linking, initialisation, callbacks and the program name
  std::atomic<sup_MsgTable*> head{nullptr};
  std::atomic<sup_HandlerFn> handler{nullptr};
  std::atomic<sup_ConsoleFn> console{nullptr};
  std::atomic<sup_HookFn> hook{nullptr};
  std::atomic<bool> initialised{false};
  std::uint16_t language = 3;
  sup_BoxCallbacks callbacks{};
};

ErrorConfig& Config();

// Copies text into a buffer owned by the error state (truncating); null stays null.
const char* Keep(char* buffer, std::size_t size, const char* text);

// The report box without the user-text formatting of sup_ErrorReport.
int ShowErrorReport(const char* sourceFile, int line, sup_ErrCode code, const char* userText);

}  // namespace sup_detail
