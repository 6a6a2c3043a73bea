// Shared set-up for tests of the support layer: initialised error system, default hook and
// allocator, no recorded boxes, a known program path.
#pragma once

#include <gtest/gtest.h>

#include "platform/msgbox.h"
#include "platform/process.h"
#include "support/support.h"

inline constexpr const char* kProgramPath = "/games/pairs/pairs.exe";

// The flags every report box carries once sup_MessageBox has completed them.
inline constexpr unsigned kReportFlags =
    plat::MB_ABORTRETRYIGNORE | plat::MB_SYSTEMMODAL | plat::MB_ICONHAND | plat::MB_SETFOREGROUND;

class SupportTest : public testing::Test {
 protected:
  void SetUp() override {
    sup_InitFileErrors();
    Reset();
    plat::headless::SetExecutablePath(kProgramPath);
  }
  void TearDown() override {
    Reset();
    plat::headless::SetExecutablePath("");
  }
  static void Reset() {
    sup_SetErrorHook(sup_DefaultErrorHook);
    sup_SetHandler(sup_DefaultHandler);
    sup_SetBoxCallbacks(nullptr);
    sup_Allocator = sup_DefaultAllocator;
    plat::headless::ClearBoxes();
    sup_ErrorState* state = sup_State();
    sup_ClearError();
    state->text = nullptr;
    state->severity = 0;
    state->verdict = 0;
    state->sourceFile = nullptr;
    state->sourceLine = -1;
  }
  static std::vector<plat::headless::BoxRecord> Boxes() { return plat::headless::Boxes(); }
};
