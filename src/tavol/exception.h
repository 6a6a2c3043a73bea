// The house library's exceptions. A message is a fixed-size text of at most 2047 characters; an
// exception with an empty message reads as the readable name of its dynamic type.
#pragma once

#include <cstddef>
#include <exception>

#include "tavol/error_info.h"

namespace tavol {

class Exception : public std::exception {
 public:
  static constexpr std::size_t kMessageSize = 2048;  // including the terminator

  // Copies at most 2047 characters; a null or empty text leaves the message empty.
  explicit Exception(const char* text = nullptr);
  // The message is the info's description.
  explicit Exception(const ErrorInfo& info);
  Exception(const Exception& other) noexcept;
  Exception& operator=(const Exception& other) noexcept;
  ~Exception() override;

  const char* what() const noexcept override;

 protected:
  // Fills an empty message (a buffer of kMessageSize characters) with the dynamic type's name.
  virtual void default_message(char* buffer) const;

 private:
  mutable char message_[kMessageSize];
};

namespace io {

// A failure of input or output.
class Failure : public Exception {
 public:
  // A null or empty text becomes "i/o error".
  explicit Failure(const char* text = nullptr);
  explicit Failure(const ErrorInfo& info);
};

}  // namespace io

[[noreturn]] void throw_exception(const char* text);
// Refuses an operation that is not supported: throws Exception("NOT IMPLEMENTED").
[[noreturn]] void throw_not_implemented();

}  // namespace tavol
