/*
 * Implements the support layer's printf-like formatter on top of three kinds of output sink. Each
 * public entry point builds a sink (an output callback, a bounded buffer or a discarding sink) and
 * an argument source. Format then wraps the sink in Output, which counts characters and inserts
 * carriage returns, and runs a Formatter over the format text. The Formatter parses each
 * specification into a Conversion, fetches its values through the sup_ArgSource and lays the
 * result out with Write. Errors collect in the Formatter and reach the thread's error state only
 * when no earlier error was pending.
 */
#include "support/format.h"

#include <algorithm>
#include <cstring>

namespace {

// Per-thread buffer that sup_FormatArgs uses when dst is null and that sup_SharedBuffer returns;
// the extra char holds the terminating zero, so 512 characters fit.
thread_local char t_shared[sup_SHARED_BUFFER_CHARS + 1];

// Writes characters to a sink, counting them and applying the CR-LF rule. The sink is a
// policy so that the buffer writer of sup_VFormat is inlined.
template <class Sink>
class Output {
 public:
  Output(Sink& sink, bool crlf) : sink_(sink), crlf_(crlf) {}

  void Put(char c) {
    // The check uses the last character this Output emitted, from literal text or from a
    // conversion, so an existing '\r' suppresses the extra one; "a\nb" becomes a, \r, \n, b,
    // counted as 4.
    if (crlf_ && c == '\n' && last_ != '\r') Emit('\r');
    Emit(c);
  }
  void Put(const char* text) {
    while (*text) Put(*text++);
  }
  // Zero or negative counts write nothing, so callers may pass any padding difference.
  void Repeat(char c, long long n) {
    for (; n > 0; --n) Put(c);
  }
  // Includes inserted carriage returns; this is what %n stores and what Format returns.
  int count() const { return count_; }

 private:
  void Emit(char c) {
    sink_.Put(c);
    ++count_;
    last_ = c;
  }
  Sink& sink_;
  bool crlf_;
  char last_ = 0;
  int count_ = 0;
};

// Besides ASCII letters, bytes 0xE0–0xEF map to 0xC0–0xCF and 0xF0–0xFF map to 0x80–0x8F by
// flipping bits; every other byte passes through.
char UpperCase(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 0x20);
  if (u >= 0xE0 && u <= 0xEF) return static_cast<char>(u ^ 0x20);
  if (u >= 0xF0) return static_cast<char>(u ^ 0x70);
  return c;
}

// The text of one conversion: characters (8-bit, or 16-bit of which the low byte is shown),
// repeated, optionally framed by one blank on each side. It is described, not copied, so no
// precision or string length can overflow a scratch buffer.
struct Text {
  const char* narrow = nullptr;
  const unsigned char* wide = nullptr;  // 16-bit characters in native byte order
  std::size_t length = 0;
  long long repeat = 1;
  bool framed = false;

  // Exactly one of narrow and wide is set. A wide unit is read with memcpy, so wide need not be
  // aligned, and only its low byte is shown: 0x0141 gives 0x41.
  char At(std::size_t i) const {
    if (narrow) return narrow[i];
    std::uint16_t w;
    std::memcpy(&w, wide + 2 * i, 2);
    return static_cast<char>(w & 0xFF);
  }
  // Characters Write emits for the text itself: length 2, repeated 3 times and framed, gives 2*3+2
  // = 8.
  long long Size() const { return static_cast<long long>(length) * repeat + (framed ? 2 : 0); }
};

// Parsed form of one %-specification; precision -1 means none was given, and width 0 means no
// padding.
struct Conversion {
  bool plus = false, left = false, centre = false, blank = false, alt = false, zero = false;
  bool indirect = false, getter = false, quote = false;
  bool size64 = false, shortForm = false, wideChars = false;
  long long width = 0;
  long long precision = -1;
  char conversion = 0;
};

// Cap for decimal widths and precisions read from the format, so long digit strings saturate
// instead of overflowing: "99999999999" yields 0x7FFFFFFF.
constexpr long long kMaxNumber = 0x7FFFFFFF;

template <class Sink>
class Formatter {
 public:
  Formatter(Output<Sink>& out, sup_ArgSource* args) : out_(out), args_(args) {}

  int error() const { return error_; }

  // Formats the whole text; stops early on a format error.
  void Run(const char* format) {
    // A null format is treated as empty and writes nothing.
    const char* f = format ? format : "";
    while (*f) {
      if (*f != '%') {
        out_.Put(*f++);
        continue;
      }
      ++f;
      Conversion conv;
      // Parse fails only when the text ends inside a specification, such as "%5"; that partial
      // specification writes nothing and the run stops with sup_ERR_FORMAT.
      if (!Parse(f, conv)) {
        Fail(sup_ERR_FORMAT);
        return;
      }
      // Convert returns false only for the rejected floating and r/R conversions.
      if (!Convert(conv)) return;
    }
  }

 private:
  void Fail(int code) {
    // Only the first error is kept; later failures in the same run leave it unchanged.
    if (error_ == 0) error_ = code;
  }

  bool FetchRawInt(std::int32_t* value) {
    if (!args_ || !args_->NextInt(value)) {
      Fail(sup_ERR_UNEXPECTED_END);
      return false;
    }
    return true;
  }

  // Reads a decimal number or '*'; false when the format ends.
  bool ReadNumber(const char*& f, long long* value, bool* fromArgument) {
    *fromArgument = false;
    // '*' takes the value from the next integer argument. Once an error is recorded, no argument
    // is fetched and the value is 0; a failed fetch records sup_ERR_UNEXPECTED_END and also yields
    // 0.
    if (*f == '*') {
      ++f;
      *fromArgument = true;
      std::int32_t v = 0;
      if (error_ == 0) FetchRawInt(&v);
      *value = v;
      return true;
    }
    long long n = 0;
    while (*f >= '0' && *f <= '9') n = std::min(kMaxNumber, n * 10 + (*f++ - '0'));
    *value = n;
    return true;
  }

  // Reads flags, width, precision, size modifiers and the conversion character in that order,
  // leaving f just past them; returns false only when the format ends before a conversion
  // character.
  bool Parse(const char*& f, Conversion& conv) {
    for (;; ++f) {
      switch (*f) {
        case '+': conv.plus = true; continue;
        case '-': conv.left = true; continue;
        case '=': conv.centre = true; continue;
        case ' ': conv.blank = true; continue;
        case '#': conv.alt = true; continue;
        case '0': conv.zero = true; continue;
        case '&': conv.indirect = true; continue;
        case '^': conv.getter = true; continue;
        case '"':
        case '\'': conv.quote = true; continue;
        default: break;
      }
      break;
    }
    if (!*f) return false;
    bool fromArgument = false;
    ReadNumber(f, &conv.width, &fromArgument);
    // A negative '*' width means left alignment: -7 becomes a left-justified width of 7.
    if (fromArgument && conv.width < 0) {
      conv.left = true;
      conv.width = -conv.width;
    }
    if (!*f) return false;
    if (*f == '.') {
      ++f;
      if (!*f) return false;
      ReadNumber(f, &conv.precision, &fromArgument);
      // A negative '*' precision counts as none.
      if (conv.precision < 0) conv.precision = -1;
      // Width is raised to the precision, and numbers ignore precision otherwise, so "%.5d" with
      // 42 gives "   42" (zeros with the 0 flag).
      if (conv.width < conv.precision) conv.width = conv.precision;
    }
    for (;;) {
      if (!*f) return false;
      switch (*f) {
        // 'l' and 'r' cancel an earlier 64-bit modifier and set shortForm, which also selects the
        // segment:offset layout for p.
        case 'l':
        case 'r':
          conv.size64 = false;
          conv.shortForm = true;
          ++f;
          continue;
        // 'L' sets 64-bit but keeps shortForm if an earlier 'l' or 'r' set it.
        case 'L':
          conv.size64 = true;
          ++f;
          continue;
        case 'I':
          ++f;
          // The 'I' is consumed even when "64" does not follow, so "%Id" converts as 'd'.
          if (f[0] == '6' && f[1] == '4') {
            conv.size64 = true;
            f += 2;
            continue;
          }
          break;  // not I64: the modifiers end
        // 'N' is accepted and ignored.
        case 'N': ++f; continue;
        // 'F' behaves like '&'.
        case 'F':
        case '&': conv.indirect = true; ++f; continue;
        case '^': conv.getter = true; ++f; continue;
        case 'w': conv.wideChars = true; ++f; continue;
        // '*' ends the specification; the conversion character is the low byte of the next integer
        // argument, so 100 selects 'd'. After an error it is 0, which writes nothing.
        case '*': {
          ++f;
          std::int32_t v = 0;
          if (error_ == 0) FetchRawInt(&v);
          conv.conversion = static_cast<char>(v & 0xFF);
          return true;
        }
        default: break;
      }
      break;
    }
    if (!*f) return false;
    conv.conversion = *f++;
    return true;
  }

  // Fetches an integer value of the conv's size: through a getter, a pointer, or directly.
  bool FetchInt(const Conversion& conv, std::int64_t* value) {
    // The getter is called once for each conversion; its result is narrowed to 32 bits with sign
    // extension unless the 64-bit modifier was given.
    if (conv.getter) {
      sup_Getter fn = nullptr;
      if (!args_ || !args_->NextFunction(&fn)) return Fail(sup_ERR_UNEXPECTED_END), false;
      if (!fn) return Fail(sup_ERR_NULL_POINTER), false;
      std::intptr_t r = fn();
      *value = conv.size64 ? static_cast<std::int64_t>(r) : static_cast<std::int32_t>(r);
      return true;
    }
    if (conv.indirect) {
      const void* p = nullptr;
      if (!args_ || !args_->NextPointer(&p)) return Fail(sup_ERR_UNEXPECTED_END), false;
      // With '&' the argument is the address of the value; memcpy reads 4 or 8 bytes there without
      // needing alignment.
      if (!p) return Fail(sup_ERR_NULL_POINTER), false;
      if (conv.size64) {
        std::memcpy(value, p, sizeof(std::int64_t));
      } else {
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        *value = v;
      }
      return true;
    }
    if (conv.size64) {
      if (!args_ || !args_->NextInt64(value)) return Fail(sup_ERR_UNEXPECTED_END), false;
      return true;
    }
    std::int32_t v;
    if (!args_ || !args_->NextInt(&v)) return Fail(sup_ERR_UNEXPECTED_END), false;
    *value = v;
    return true;
  }

  // Fetches a pointer value (a string, the target of n, a pointer to print).
  bool FetchPointer(const Conversion& conv, const void** value) {
    if (conv.getter) {
      sup_Getter fn = nullptr;
      if (!args_ || !args_->NextFunction(&fn)) return Fail(sup_ERR_UNEXPECTED_END), false;
      if (!fn) return Fail(sup_ERR_NULL_POINTER), false;
      *value = reinterpret_cast<const void*>(fn());
      return true;
    }
    const void* p = nullptr;
    if (!args_ || !args_->NextPointer(&p)) return Fail(sup_ERR_UNEXPECTED_END), false;
    // With '&' the argument points at the pointer to use, which is read in its place; only that
    // outer pointer is checked for null.
    if (conv.indirect) {
      if (!p) return Fail(sup_ERR_NULL_POINTER), false;
      std::memcpy(&p, p, sizeof p);
    }
    *value = p;
    return true;
  }

  // Lays out prefix, padding, quotes and text as the flags say.
  void Write(const Conversion& conv, const char* prefix, const Text& text, bool upper) {
    long long prefixLength = static_cast<long long>(std::strlen(prefix));
    // pad is what the width leaves after prefix and text, never negative. Width 8, prefix "-" and
    // text "42" give pad 5: right alignment puts all 5 before, centre puts 2 before and 3 after,
    // and '-' puts all 5 after.
    long long pad = std::max(0LL, conv.width - prefixLength - text.Size());
    long long before = conv.left ? 0 : conv.centre ? pad / 2 : pad;
    // With the 0 flag the sign or radix prefix precedes the zeros; width 5 and -42 give "-0042",
    // while without the flag they give "  -42".
    if (conv.zero) out_.Put(prefix);
    out_.Repeat(conv.zero ? '0' : ' ', before);
    if (!conv.zero) out_.Put(prefix);
    if (conv.quote) out_.Put('"');
    if (text.framed) out_.Put(' ');
    for (long long r = 0; r < text.repeat; ++r) {
      for (std::size_t i = 0; i < text.length; ++i) {
        char c = text.At(i);
        out_.Put(upper ? UpperCase(c) : c);
      }
    }
    if (text.framed) out_.Put(' ');
    if (conv.quote) out_.Put('"');
    // Trailing blanks appear only for left or centre alignment; right alignment already placed all
    // of pad before the text.
    if (conv.left || conv.centre) out_.Repeat(' ', pad - before);
  }

  // Signed conversions read raw as 32-bit unless size64 and prefix '-', '+' or a blank. Unsigned
  // ones zero-extend a 32-bit value, so -1 under %u prints 4294967295.
  void WriteNumber(const Conversion& conv, std::int64_t raw, bool isSigned, unsigned radix, bool upperDigits,
                   const char* altPrefix) {
    std::uint64_t magnitude;
    char prefix[4] = {};
    if (isSigned) {
      std::int64_t v = conv.size64 ? raw : static_cast<std::int32_t>(raw);
      bool negative = v < 0;
      // The negation is done in unsigned arithmetic, so the most negative 64-bit value still
      // yields its magnitude 9223372036854775808.
      magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
      if (negative) prefix[0] = '-';
      else if (conv.plus) prefix[0] = '+';
      else if (conv.blank) prefix[0] = ' ';
    } else {
      magnitude = conv.size64 ? static_cast<std::uint64_t>(raw) : static_cast<std::uint32_t>(raw);
      // "0" before octal digits always; "0x" and "0z" only before non-zero values.
      if (altPrefix && (altPrefix[1] == 0 || magnitude != 0)) std::strcpy(prefix, altPrefix);
    }
    // 72 characters exceed the 64 binary digits of the widest value, the longest output since
    // radix is at least 2; digits are filled backward from the end.
    char digits[72];
    char* end = digits + sizeof digits;
    char* p = end;
    const char* set = upperDigits ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
    // The do-while emits a single '0' for zero.
    do {
      *--p = set[magnitude % radix];
      magnitude /= radix;
    } while (magnitude != 0);
    Text text;
    text.narrow = p;
    text.length = static_cast<std::size_t>(end - p);
    Write(conv, prefix, text, false);
  }

  // conv is a copy, so forcing zero padding stays local; pointers are always zero-padded to the
  // width. With 'l' or 'r' the low 48 bits print as 4 digits, a colon and 8 digits, so 0x12345678
  // gives 0000:12345678.
  void WritePointer(Conversion conv, const void* pointer, bool upperDigits) {
    auto value = reinterpret_cast<std::uintptr_t>(pointer);
    const char* set = upperDigits ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    if (conv.shortForm) {
      // Segment and offset: four digits, a colon and eight digits.
      for (int i = 0; i < 8; ++i, value >>= 4) *--p = set[value & 0xF];
      *--p = ':';
      for (int i = 0; i < 4; ++i, value >>= 4) *--p = set[value & 0xF];
    } else {
      // Without a modifier, the fewest hex digits are printed, with at least one.
      do {
        *--p = set[value & 0xF];
        value >>= 4;
      } while (value != 0);
    }
    conv.zero = true;
    Text text;
    text.narrow = p;
    text.length = static_cast<std::size_t>(end - p);
    Write(conv, "", text, false);
  }

  // Takes one pointer or, with '#', a start and an end pointer whose distance gives the length,
  // counted in 16-bit units with 'w'; precision caps the length in characters.
  void WriteString(const Conversion& conv, bool upper) {
    const void* start = nullptr;
    const void* stop = nullptr;
    if (!FetchPointer(conv, &start)) return;
    if (conv.alt && !FetchPointer(conv, &stop)) return;
    Text text;
    std::size_t limit = conv.precision >= 0 ? static_cast<std::size_t>(conv.precision) : SIZE_MAX;
    // A null start, or a null end with '#', prints "NULL", still cut by precision: "%.2s" gives
    // "NU".
    if (!start || (conv.alt && !stop)) {
      text.narrow = "NULL";
      text.length = std::min<std::size_t>(4, limit);
    } else if (conv.wideChars) {
      text.wide = static_cast<const unsigned char*>(start);
      std::size_t n = 0;
      if (conv.alt) {
        auto from = reinterpret_cast<std::uintptr_t>(start), to = reinterpret_cast<std::uintptr_t>(stop);
        // An end at or before start gives empty text; the byte distance is halved, so an odd
        // trailing byte is dropped.
        n = to > from ? std::min<std::size_t>((to - from) / 2, limit) : 0;
      } else {
        // Stops at the first zero unit or at the precision, whichever comes first.
        for (std::uint16_t w; n < limit; ++n) {
          std::memcpy(&w, text.wide + 2 * n, 2);
          if (w == 0) break;
        }
      }
      text.length = n;
    } else {
      text.narrow = static_cast<const char*>(start);
      if (conv.alt) {
        auto from = reinterpret_cast<std::uintptr_t>(start), to = reinterpret_cast<std::uintptr_t>(stop);
        text.length = to > from ? std::min<std::size_t>(to - from, limit) : 0;
      } else {
        // strnlen reads at most precision bytes, so an unterminated buffer is allowed when a
        // precision is given.
        text.length = conv.precision >= 0 ? strnlen(text.narrow, limit) : std::strlen(text.narrow);
      }
    }
    if (conv.blank) {
      // Control characters and blanks go from both ends; one blank frames the rest.
      std::size_t first = 0, last = text.length;
      while (first < last && static_cast<unsigned char>(text.At(first)) < 33) ++first;
      while (last > first && static_cast<unsigned char>(text.At(last - 1)) < 33) --last;
      // The start moves by whole characters, bytes for narrow text and two bytes per unit for
      // wide; "  ab\t" becomes "ab", written as " ab ".
      if (text.narrow) text.narrow += first;
      else text.wide += 2 * first;
      text.length = last - first;
      text.framed = true;
    }
    Write(conv, "", text, upper);
  }

  // One conversion; false when formatting must stop.
  bool Convert(const Conversion& conv) {
    char c = conv.conversion;
    // These are rejected before the error check, so they stop the run even after an earlier error.
    if (c == 'e' || c == 'f' || c == 'g' || c == 'E' || c == 'F' || c == 'G' || c == 'r' || c == 'R') {
      Fail(sup_ERR_FORMAT);
      return false;
    }
    // After an error, each later conversion is parsed but writes nothing and fetches no argument,
    // while literal text is still written.
    if (error_ != 0) return true;
    std::int64_t value = 0;
    switch (c) {
      case '%': {
        Text text;
        text.narrow = "%";
        text.length = 1;
        Write(conv, "", text, false);
        break;
      }
      case 'c':
      case 'C': {
        if (!FetchInt(conv, &value)) break;
        char ch = static_cast<char>(value & 0xFF);
        Text text;
        // A character of value 26 prints as the five characters "<eof>". Precision repeats the
        // text: "%.3c" with 'a' writes "aaa".
        if (ch == 26) {
          text.narrow = "<eof>";
          text.length = 5;
        } else {
          // The text points at the local ch, which lives until Write below has returned.
          text.narrow = &ch;
          text.length = 1;
        }
        text.repeat = conv.precision >= 0 ? conv.precision : 1;
        Write(conv, "", text, c == 'C');
        break;
      }
      case 'd':
      case 'i':
        if (FetchInt(conv, &value)) WriteNumber(conv, value, true, 10, false, nullptr);
        break;
      case 'u':
        if (FetchInt(conv, &value)) WriteNumber(conv, value, false, 10, false, nullptr);
        break;
      case 'o':
        if (FetchInt(conv, &value)) WriteNumber(conv, value, false, 8, false, conv.alt ? "0" : nullptr);
        break;
      case 'x':
      case 'X':
        // '#' also forces uppercase digits while the prefix stays lowercase: 255 prints as "0xFF",
        // and 0 prints as "0" because zero gets no prefix.
        if (FetchInt(conv, &value)) WriteNumber(conv, value, false, 16, c == 'X' || conv.alt, conv.alt ? "0x" : nullptr);
        break;
      case 'b':
        if (FetchInt(conv, &value)) WriteNumber(conv, value, false, 2, false, nullptr);
        break;
      case 'z':
      case 'Z':
        // Base 36 continues after 9 with letters, so 35 prints as "z", or "Z" for Z or with '#'.
        if (FetchInt(conv, &value)) WriteNumber(conv, value, false, 36, c == 'Z' || conv.alt, conv.alt ? "0z" : nullptr);
        break;
      case 'p':
      case 'P': {
        const void* pointer = nullptr;
        if (FetchPointer(conv, &pointer)) WritePointer(conv, pointer, c == 'P');
        break;
      }
      case 'n': {
        const void* target = nullptr;
        // Stores the characters emitted so far as a 32-bit value; a null target is skipped without
        // an error.
        if (FetchPointer(conv, &target) && target) {
          std::int32_t written = out_.count();
          std::memcpy(const_cast<void*>(target), &written, sizeof written);
        }
        break;
      }
      case 's':
      case 'S':
        WriteString(conv, c == 'S');
        break;
      default:
        break;  // an unknown conversion writes nothing and takes no argument
    }
    return true;
  }

  Output<Sink>& out_;
  sup_ArgSource* args_;
  // First error code of the run; 0 while there is none.
  int error_ = 0;
};

// The output function of sup_FormatCore.
struct CallbackSink {
  void* target;
  sup_OutFn out;
  void Put(char c) { out(target, c); }
};

// sup_VFormat's writer: stores at the output cursor and drops what does not fit; the caller
// terminates the text.
struct BufferSink {
  char* cursor;
  char* last;  // where the terminating zero goes when the buffer is full
  void Put(char c) {
    // Characters past last are dropped but still counted by Output, so the count Format returns
    // can exceed what was stored.
    if (cursor < last) *cursor++ = c;
  }
};

// Used when dstSize is 0: formatting still consumes arguments, fills %n targets and sets the error
// code, but stores nothing.
struct DropSink {
  void Put(char) {}
};

// Runs the formatter with the thread's error code as its error register: a pending error
// survives, otherwise the formatter's own error (or 0) is left there.
template <class Sink>
int Format(Sink& sink, const char* format, unsigned flags, sup_ArgSource* args) {
  sup_ErrorState* state = sup_State();
  // The code is saved and cleared for the run. Afterwards a pending code is restored; otherwise
  // the formatter's first error, or 0, replaces whatever was set during the run.
  sup_ErrCode kept = state->code;
  state->code = 0;
  Output<Sink> output(sink, (flags & sup_FMT_CRLF) != 0);
  Formatter<Sink> formatter(output, args);
  formatter.Run(format);
  state->code = kept != 0 ? kept : formatter.error();
  // The count includes inserted carriage returns and characters dropped by a full buffer.
  return output.count();
}

}  // namespace

// A va_list cannot reveal its end or the argument's type, so each of these calls reports success.
bool sup_VaArgs::NextInt(std::int32_t* value) {
  *value = va_arg(args_, int);
  return true;
}

bool sup_VaArgs::NextInt64(std::int64_t* value) {
  *value = va_arg(args_, long long);
  return true;
}

bool sup_VaArgs::NextPointer(const void** value) {
  *value = va_arg(args_, const void*);
  return true;
}

bool sup_VaArgs::NextFunction(sup_Getter* value) {
  *value = va_arg(args_, sup_Getter);
  return true;
}

// Returns the next item only when its kind fits and advances only then. Int and Int64 requests
// accept either integer kind, while other kinds must match exactly; on a mismatch the position
// stays put and null is returned.
const sup_Arg* sup_ListArgs::Next(sup_Arg::Kind kind) {
  if (next_ >= list_.count || !list_.items) return nullptr;
  const sup_Arg* arg = &list_.items[next_];
  bool integer = kind == sup_Arg::Int || kind == sup_Arg::Int64;
  bool argInteger = arg->kind == sup_Arg::Int || arg->kind == sup_Arg::Int64;
  if (integer ? !argInteger : arg->kind != kind) return nullptr;
  ++next_;
  return arg;
}

bool sup_ListArgs::NextInt(std::int32_t* value) {
  const sup_Arg* arg = Next(sup_Arg::Int);
  // The item's value is narrowed to 32 bits by static_cast.
  if (arg) *value = static_cast<std::int32_t>(arg->value);
  return arg != nullptr;
}

bool sup_ListArgs::NextInt64(std::int64_t* value) {
  const sup_Arg* arg = Next(sup_Arg::Int64);
  if (arg) *value = arg->value;
  return arg != nullptr;
}

bool sup_ListArgs::NextPointer(const void** value) {
  const sup_Arg* arg = Next(sup_Arg::Pointer);
  if (arg) *value = arg->pointer;
  return arg != nullptr;
}

bool sup_ListArgs::NextFunction(sup_Getter* value) {
  const sup_Arg* arg = Next(sup_Arg::Function);
  if (arg) *value = arg->function;
  return arg != nullptr;
}

int sup_FormatCore(void* target, sup_OutFn out, const char* format, unsigned flags, sup_ArgSource* args) {
  CallbackSink sink{target, out};
  return Format(sink, format, flags, args);
}

int sup_FormatTo(void* target, sup_OutFn out, const char* format, unsigned flags, sup_ArgSource* args) {
  return sup_FormatCore(target, out, format, flags, args);
}

// A null dst selects the thread's shared buffer, and dstSize is then ignored.
char* sup_FormatArgs(char* dst, std::size_t dstSize, const char* format, sup_ArgSource* args) {
  if (!dst) {
    dst = t_shared;
    dstSize = sizeof t_shared;
  }
  // With no room even for the zero, the output goes to DropSink and dst is returned untouched.
  if (dstSize == 0) {
    DropSink sink;
    Format(sink, format, sup_FMT_CRLF, args);
    return dst;
  }
  // last reserves one byte for the zero: dstSize 4 and output "hello" store "hel" and a zero, and
  // dst + 3 is returned.
  BufferSink sink{dst, dst + dstSize - 1};
  Format(sink, format, sup_FMT_CRLF, args);
  *sink.cursor = 0;
  return sink.cursor;
}

char* sup_VFormat(char* dst, std::size_t dstSize, const char* format, std::va_list args) {
  // sup_VaArgs works on its own va_copy, so args stays usable by the caller.
  sup_VaArgs source(args);
  return sup_FormatArgs(dst, dstSize, format, &source);
}

char* sup_Format(char* dst, std::size_t dstSize, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  char* end = sup_VFormat(dst, dstSize, format, args);
  va_end(args);
  return end;
}

// t_shared is thread_local, so each thread gets its own buffer.
char* sup_SharedBuffer() { return t_shared; }
