// Readable names of C++ types, as the run-time type information spells them
// ("tavol::io::Failure").
#pragma once

#include <string>
#include <typeinfo>

namespace tavol {

std::string type_name(const std::type_info& type);

// The readable name of an object's dynamic type.
template <class T>
std::string type_name_of(const T& object) {
  return type_name(typeid(object));
}

}  // namespace tavol
