/*
 * Formats a SourceLocation as a message prefix, leaving out the file part and the function part
 * when either is null or empty.
 */
#include "tavol/source_location.h"

#include <ostream>

namespace tavol {

std::ostream& write_location(std::ostream& out, const SourceLocation& location) {
  if (location.file && *location.file) out << location.file << "(" << location.line << ") : ";
  if (location.function && *location.function) out << location.function << " : ";
  return out;
}

}  // namespace tavol
