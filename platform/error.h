// System error codes: the calling thread's last error (an errno value) and its text.
#pragma once

#include <string>

namespace plat {

// The error left by the last failing platform call on this thread; 0 when none.
int LastError();
void SetLastError(int code);

// The system's message for a code, without a trailing line end.
std::string ErrorText(int code);

}  // namespace plat
