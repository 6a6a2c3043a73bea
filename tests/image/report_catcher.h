// Collects what the support layer reports (code and text of each raise that reaches the error
// hook) while it lives, instead of showing report boxes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/errors.h"

class ReportCatcher {
 public:
  ReportCatcher() {
    sup_InitErrors();
    previous_ = sup_GetErrorHook();
    Current() = this;
    sup_SetErrorHook(&Hook);
  }
  ~ReportCatcher() {
    sup_SetErrorHook(previous_);
    Current() = nullptr;
  }
  ReportCatcher(const ReportCatcher&) = delete;
  ReportCatcher& operator=(const ReportCatcher&) = delete;

  struct Report {
    int code;
    std::string text;
  };
  std::vector<Report> reports;

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& r : reports) out.push_back(r.text);
    return out;
  }
  std::vector<int> Codes() const {
    std::vector<int> out;
    for (const auto& r : reports) out.push_back(r.code);
    return out;
  }

 private:
  static ReportCatcher*& Current() {
    static ReportCatcher* current = nullptr;
    return current;
  }
  static void Hook(sup_ErrorState* state) {
    if (ReportCatcher* c = Current()) c->reports.push_back({state->code, state->text ? state->text : ""});
  }
  sup_HookFn previous_ = nullptr;
};
