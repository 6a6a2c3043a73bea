#include "platform/error.h"

#include <cerrno>
#include <cstring>

namespace plat {
namespace {

thread_local int t_lastError = 0;

}  // namespace

int LastError() { return t_lastError; }
void SetLastError(int code) { t_lastError = code; }

std::string ErrorText(int code) {
  char buffer[256];
  buffer[0] = '\0';
  // The GNU strerror_r returns its text, which need not live in our buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  std::string result = text ? text : "";
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  if (result.empty()) result = "Unknown error " + std::to_string(code);
  return result;
}

}  // namespace plat
