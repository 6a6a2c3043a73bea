// Reports of the font loader: a message naming the font or its file, raised as an error.
#pragma once

#include "support/errors.h"

inline void fnt_Report(const char* format, const char* name) {
  sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, format, name));
}
