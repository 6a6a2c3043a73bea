/*
 * Turns a type's mangled run-time name into its readable spelling with the C++ ABI demangler.
 */
#include "tavol/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace tavol {

std::string type_name(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                  std::free);
  // Any demangling failure gives back the raw name.
  return status == 0 && readable ? std::string(readable.get()) : std::string(type.name());
}

}  // namespace tavol
