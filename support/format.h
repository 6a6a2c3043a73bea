// The support layer's formatter: printf-like conversions with additions of its own.
//
// Flags: + - = (centre) blank # 0 & (argument points at the value) ^ (argument is a getter
// whose result is the value) and a quote (frame the output in double quotes). Width and
// precision may be '*'. Modifiers: l r (32-bit) L I64 (64-bit) N F & ^ w (16-bit strings)
// and * (conversion character from the next argument). Conversions: % c C d i u o x X b z Z
// p P n s S; e f g E F G r R stop formatting with sup_ERR_FORMAT.
//
// Errors (sup_ERR_FORMAT, sup_ERR_UNEXPECTED_END, sup_ERR_NULL_POINTER) are not raised: they are left in the thread's error code when no other error was pending.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "support/errors.h"

// Where a conversion's values come from. Each call takes the next argument as the given type
// and returns false when there is none (or it has another kind); the formatter then reports
// sup_ERR_UNEXPECTED_END.
class sup_ArgSource {
 public:
  virtual ~sup_ArgSource() = default;
  virtual bool NextInt(std::int32_t* value) = 0;
  virtual bool NextInt64(std::int64_t* value) = 0;
  virtual bool NextPointer(const void** value) = 0;
  virtual bool NextFunction(sup_Getter* value) = 0;
};

// Arguments of a variadic call: ints as int, 64-bit values as long long, pointers as
// pointers, getters as sup_Getter.
class sup_VaArgs final : public sup_ArgSource {
 public:
  explicit sup_VaArgs(std::va_list args) { va_copy(args_, args); }
  ~sup_VaArgs() override { va_end(args_); }
  sup_VaArgs(const sup_VaArgs&) = delete;
  sup_VaArgs& operator=(const sup_VaArgs&) = delete;

  bool NextInt(std::int32_t* value) override;
  bool NextInt64(std::int64_t* value) override;
  bool NextPointer(const void** value) override;
  bool NextFunction(sup_Getter* value) override;

 private:
  std::va_list args_;
};

// Arguments from a fixed list; integers of either width convert to each other.
class sup_ListArgs final : public sup_ArgSource {
 public:
  explicit sup_ListArgs(const sup_ArgList& list) : list_(list) {}
  sup_ListArgs(const sup_Arg* items, std::size_t count) : list_{items, count} {}

  bool NextInt(std::int32_t* value) override;
  bool NextInt64(std::int64_t* value) override;
  bool NextPointer(const void** value) override;
  bool NextFunction(sup_Getter* value) override;

 private:
  const sup_Arg* Next(sup_Arg::Kind kind);
  sup_ArgList list_;
  std::size_t next_ = 0;
};

// Receives each output character.
using sup_OutFn = void (*)(void* target, char c);

// Flag of a formatting call: a line feed not directly after a carriage return written by the
// same call gets a carriage return in front of it.
inline constexpr unsigned sup_FMT_CRLF = 2;

inline constexpr std::size_t sup_SHARED_BUFFER_CHARS = 512;

// Formats to an output function; returns the number of characters passed to it. A null
// argument source makes every conversion that needs a value fail with sup_ERR_UNEXPECTED_END.
int sup_FormatCore(void* target, sup_OutFn out, const char* format, unsigned flags, sup_ArgSource* args);
int sup_FormatTo(void* target, sup_OutFn out, const char* format, unsigned flags, sup_ArgSource* args);

// Formats with CR-LF line ends into dst (at most dstSize - 1 characters and a terminating
// zero) or, when dst is null, into the shared message buffer (at most 512 characters; dstSize
// is then ignored). Output beyond the room is dropped. Returns the address of the terminating
// zero (dst itself when dstSize is 0).
char* sup_FormatArgs(char* dst, std::size_t dstSize, const char* format, sup_ArgSource* args);
char* sup_VFormat(char* dst, std::size_t dstSize, const char* format, std::va_list args);
char* sup_Format(char* dst, std::size_t dstSize, const char* format, ...);

// The calling thread's shared message buffer: 512 characters and a terminating zero.
char* sup_SharedBuffer();
