// Where a failure was raised: handed to the failure hook before every throw of the library.
#pragma once

#include <iosfwd>

namespace tavol {

struct SourceLocation {
  const char* file = nullptr;      // may be null or empty
  int line = 0;                    // 0 for none
  const char* function = nullptr;  // may be null or empty
};

// Writes file "(" line ") : " when the file is not empty, then function " : " when the function
// is not empty.
std::ostream& write_location(std::ostream& out, const SourceLocation& location);
inline std::ostream& operator<<(std::ostream& out, const SourceLocation& location) {
  return write_location(out, location);
}

}  // namespace tavol
