// Descriptions of the cause of a failure. Each ErrorInfo writes its part of a description into a
// caller's buffer; chains are built from objects on the stack of the raising code (nothing is
// owned), and an exception copies only the formatted text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace tavol {

// Every format writes at most size - 1 characters and a terminator, and returns the number of
// characters written; a null buffer or a size of 0 writes nothing and gives 0.
class ErrorInfo {
 public:
  explicit ErrorInfo(const char* textOrNull = nullptr, const ErrorInfo* causeOrNull = nullptr)
      : text(textOrNull), cause(causeOrNull) {}
  virtual ~ErrorInfo() = default;

  // The cause's description, then " ('text')" when the text is not empty.
  virtual std::size_t format(char* buffer, std::size_t size) const;

  const char* text;         // borrowed, may be null
  const ErrorInfo* cause;  // borrowed, may be null
};

// A fixed message, then the base description.
class TextualErrorInfo : public ErrorInfo {
 public:
  explicit TextualErrorInfo(const char* messageText, const char* textOrNull = nullptr,
                            const ErrorInfo* causeOrNull = nullptr)
      : ErrorInfo(textOrNull, causeOrNull), message(messageText) {}
  std::size_t format(char* buffer, std::size_t size) const override;

  const char* message;  // borrowed
};

// The system's text for an error code (an errno value), then the base description.
class SystemErrorInfo : public ErrorInfo {
 public:
  // Code 0 takes the calling thread's last platform error at that moment.
  explicit SystemErrorInfo(int systemCode = 0, const char* textOrNull = nullptr, const ErrorInfo* causeOrNull = nullptr);
  void set_code(int systemCode);
  // No system error any more: formats as the base description alone.
  void clear() { code_ = 0; }
  int code() const { return code_; }
  std::size_t format(char* buffer, std::size_t size) const override;

 private:
  int code_;
};

namespace io {

// ": " and zlib's text for a result code, then the base description.
class ZipError : public ErrorInfo {
 public:
  explicit ZipError(int zlibResult = 0, const char* textOrNull = nullptr, const ErrorInfo* causeOrNull = nullptr)
      : ErrorInfo(textOrNull, causeOrNull), result(zlibResult) {}
  std::size_t format(char* buffer, std::size_t size) const override;

  int result;
};

class InvalidFactoryIdError : public ErrorInfo {
 public:
  InvalidFactoryIdError(std::uint32_t factoryId, std::uint32_t factoryCount, const char* textOrNull = nullptr,
                        const ErrorInfo* causeOrNull = nullptr)
      : ErrorInfo(textOrNull, causeOrNull), id(factoryId), count(factoryCount) {}
  std::size_t format(char* buffer, std::size_t size) const override;

  std::uint32_t id;
  std::uint32_t count;
};

class InvalidFactoryNameLengthError : public ErrorInfo {
 public:
  explicit InvalidFactoryNameLengthError(std::uint32_t nameLength, const char* textOrNull = nullptr,
                                         const ErrorInfo* causeOrNull = nullptr)
      : ErrorInfo(textOrNull, causeOrNull), length(nameLength) {}
  std::size_t format(char* buffer, std::size_t size) const override;

  std::uint32_t length;
};

}  // namespace io

// Building blocks for format implementations: each writes at buffer + at, truncated and
// terminated, and returns the number of characters it added (0 when nothing fits).
std::size_t format_text(char* buffer, std::size_t size, std::size_t at, const char* text);
std::size_t format_printf(char* buffer, std::size_t size, std::size_t at, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The whole description as a string (at most 2047 characters, as an exception keeps it).
std::string describe(const ErrorInfo& info);
std::ostream& operator<<(std::ostream& out, const ErrorInfo& info);

}  // namespace tavol
