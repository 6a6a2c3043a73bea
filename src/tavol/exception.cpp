/*
 * Implements the ErrorInfo formatters and the exception types that carry their text. Each format
 * writes its own part at the start of the buffer, then passes the rest to ErrorInfo::format, which
 * adds the cause's description and then the optional text. format_text and format_printf clamp
 * every write to the room left and terminate it. Exception keeps the result in a fixed array of
 * kMessageSize characters, and what() falls back to a type name when that text is empty.
 */
#include "tavol/exception.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "platform/error.h"
#include "tavol/type_name.h"

namespace tavol {

// ---- error descriptions ----

std::size_t format_text(char* buffer, std::size_t size, std::size_t at, const char* text) {
  if (!buffer || at >= size) return 0;
  // One character is kept for the terminator. Example: size 8, at 5 and text "abcdef" give room 2;
  // "ab" goes at 5..6 and '\0' at 7, and the function returns 2.
  std::size_t room = size - at - 1;
  std::size_t length = text ? std::strlen(text) : 0;
  if (length > room) length = room;
  std::memcpy(buffer + at, text ? text : "", length);
  buffer[at + length] = '\0';
  return length;
}

std::size_t format_printf(char* buffer, std::size_t size, std::size_t at, const char* format, ...) {
  if (!buffer || at >= size) return 0;
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the whole text would need; the clamp below makes the result the
  // count actually stored.
  int wanted = std::vsnprintf(buffer + at, size - at, format, args);
  va_end(args);
  if (wanted < 0) {
    // A negative result is an encoding error; the buffer is left holding an empty string at at.
    buffer[at] = '\0';
    return 0;
  }
  std::size_t room = size - at - 1;
  return static_cast<std::size_t>(wanted) < room ? static_cast<std::size_t>(wanted) : room;
}

std::size_t ErrorInfo::format(char* buffer, std::size_t size) const {
  if (!buffer || size == 0) return 0;
  // Terminating first means that with neither cause nor text the result is an empty string, not
  // stale bytes.
  buffer[0] = '\0';
  std::size_t written = cause ? cause->format(buffer, size) : 0;
  if (text && *text) written += format_printf(buffer, size, written, " ('%s')", text);
  return written;
}

std::size_t TextualErrorInfo::format(char* buffer, std::size_t size) const {
  if (!buffer || size == 0) return 0;
  std::size_t written = format_text(buffer, size, 0, message);
  // written is at most size - 1, so the base always gets at least one byte for its terminator.
  return written + ErrorInfo::format(buffer + written, size - written);
}

SystemErrorInfo::SystemErrorInfo(int systemCode, const char* textOrNull, const ErrorInfo* causeOrNull)
    : ErrorInfo(textOrNull, causeOrNull), code_(0) {
  set_code(systemCode);
}

void SystemErrorInfo::set_code(int systemCode) { code_ = systemCode != 0 ? systemCode : plat::LastError(); }

std::size_t SystemErrorInfo::format(char* buffer, std::size_t size) const {
  if (!buffer || size == 0) return 0;
  // Code 0 is no system error: nothing of the system's is added ("Success" would read as a cause).
  std::size_t written = code_ != 0 ? format_text(buffer, size, 0, plat::ErrorText(code_).c_str()) : 0;
  return written + ErrorInfo::format(buffer + written, size - written);
}

namespace io {

std::size_t ZipError::format(char* buffer, std::size_t size) const {
  if (!buffer || size == 0) return 0;
  std::size_t written = format_printf(buffer, size, 0, ": %s", zError(result));
  return written + ErrorInfo::format(buffer + written, size - written);
}

std::size_t InvalidFactoryIdError::format(char* buffer, std::size_t size) const {
  if (!buffer || size == 0) return 0;
  std::size_t written = format_printf(buffer, size, 0,
                                     "Invalid factory id (%u) while loading object. There are %u factories "
                                     "loaded at this time.",
                                     static_cast<unsigned>(id), static_cast<unsigned>(count));
  return written + ErrorInfo::format(buffer + written, size - written);
}

std::size_t InvalidFactoryNameLengthError::format(char* buffer, std::size_t size) const {
  if (!buffer || size == 0) return 0;
  std::size_t written =
      format_printf(buffer, size, 0, "Invalid factory name length (%u).", static_cast<unsigned>(length));
  return written + ErrorInfo::format(buffer + written, size - written);
}

}  // namespace io

std::string describe(const ErrorInfo& info) {
  char buffer[Exception::kMessageSize];
  std::size_t length = info.format(buffer, sizeof buffer);
  return std::string(buffer, length);
}

std::ostream& operator<<(std::ostream& out, const ErrorInfo& info) { return out << describe(info); }

// ---- exceptions ----

Exception::Exception(const char* text) { format_text(message_, kMessageSize, 0, text); }

Exception::Exception(const ErrorInfo& info) {
  // Cleared first, so a format that writes nothing leaves an empty message and what() supplies the
  // type name.
  message_[0] = '\0';
  info.format(message_, kMessageSize);
}

Exception::Exception(const Exception& other) noexcept : std::exception(other) {
  std::memcpy(message_, other.message_, kMessageSize);
}

Exception& Exception::operator=(const Exception& other) noexcept {
  std::memcpy(message_, other.message_, kMessageSize);
  return *this;
}

Exception::~Exception() = default;

const char* Exception::what() const noexcept {
  if (message_[0] == '\0') {
    try {
      // message_ is filled on demand. what() is noexcept, so a throw escaping it would end the
      // program; it is caught here instead, leaving the message empty.
      default_message(message_);
    } catch (...) {
      message_[0] = '\0';
    }
  }
  return message_;
}

void Exception::default_message(char* buffer) const {
  format_text(buffer, kMessageSize, 0, type_name_of(*this).c_str());
}

namespace io {

// A null or empty text becomes "i/o error", so these failures never fall back to the type name.
Failure::Failure(const char* text) : Exception(text && *text ? text : "i/o error") {}

Failure::Failure(const ErrorInfo& info) : Exception(info) {}

}  // namespace io

void throw_exception(const char* text) { throw Exception(text); }

void throw_not_implemented() { throw Exception("NOT IMPLEMENTED"); }

}  // namespace tavol
