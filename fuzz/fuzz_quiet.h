// Reports of the support layer go nowhere in the fuzz targets: a raise that no frame catches
// returns to its caller as after Ignore, and no box is shown.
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

// Same quiet setup, under the name the sprite targets use.
inline void fuzz_QuietReports() { fuzz_QuietErrors(); }
