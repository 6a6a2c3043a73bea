// Fuzz targets raise support errors all the time: the error system is set up once with a hook
// that shows nothing.
#pragma once

#include "support/errors.h"

inline void fuzz_QuietErrors() {
  static const bool ready = [] {
    sup_InitErrors();
    sup_InitFileErrors();
    sup_SetErrorHook([](sup_ErrorState*) {});
    return true;
  }();
  (void)ready;
}
