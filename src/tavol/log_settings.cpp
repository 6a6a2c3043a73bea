// The log settings file: channel names in brackets, kind words and values.
//
//   [tavol.io] warning = -*     ; no warnings of "tavol.io"
//   [*] -*                      // nothing from unnamed channels, and every named one copies it
//   [!] error -*                # no errors at all
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "tavol/exception.h"
#include "tavol/file_buf.h"
#include "tavol/log.h"

namespace tavol {
namespace {

enum TokenType {
  kOther = 0,
  kErrorWord = 1,
  kWarningWord = 2,
  kInfoWord = 3,
  kChannelName = 4,
  kComment = 6,
  kValue = 7,
  kDirective = 8,
  kEnd = 9,
};

struct Token {
  int type = kEnd;
  std::string text;
};

bool is_space(int c) { return c != EOF && std::isspace(c); }
bool is_digit(int c) { return c != EOF && std::isdigit(c); }
bool is_letter(int c) { return c != EOF && std::isalpha(c); }

// Reads tokens one character at a time. A run that reaches the end of the file leaves the stream
// failed, so the token it ended is not applied.
class TokenReader {
 public:
  explicit TokenReader(std::istream& in) : in_(in) {}

  Token next() {
    int c;
    do {
      c = get();
    } while (is_space(c));
    switch (c) {
      case EOF: return {kEnd, {}};
      case '/':
        if (get() == '/') {
          skip_line();
          return {kComment, {}};
        }
        return {kOther, {}};
      case ';': skip_line(); return {kComment, {}};
      case '#':
        while (is_letter(in_.peek())) get();
        skip_line();
        return {kDirective, {}};
      case '[': return channel_name();
      case 'e': skip_letters(); return {kErrorWord, {}};
      case 'w': skip_letters(); return {kWarningWord, {}};
      case 'i': skip_letters(); return {kInfoWord, {}};
      case '=': {
        skip_spaces();
        std::string sign;
        if (in_.peek() == '+' || in_.peek() == '-') {
          sign = static_cast<char>(get());
          skip_spaces();
        }
        return magnitude(sign);
      }
      case '+':
      case '-': {
        skip_spaces();
        if (in_.peek() == EOF) return {kOther, {}};
        if (in_.peek() == '=') {
          get();
          throw_not_implemented();
        }
        return magnitude(std::string(1, static_cast<char>(c)));
      }
      case '*': return {kValue, "+*"};
      default: return {kOther, {}};
    }
  }

  void skip_line() {
    int c;
    do {
      c = get();
    } while (c != EOF && c != '\n');
  }

  int line() const { return line_; }

 private:
  int get() {
    int c = in_.get();
    if (c == '\n') ++line_;
    return c;
  }
  void unget(int c) {
    if (c == EOF) return;
    in_.unget();
    if (c == '\n') --line_;
  }
  void skip_spaces() {
    while (is_space(in_.peek())) get();
  }
  void skip_letters() {
    while (is_letter(in_.peek())) get();
  }

  // "*" or a run of digits after an optional sign; anything else stands for "*".
  Token magnitude(const std::string& sign) {
    if (in_.peek() == '*') {
      get();
      return {kValue, sign + "*"};
    }
    if (!is_digit(in_.peek())) return {kValue, sign + "*"};
    std::string digits;
    for (;;) {
      int c = get();
      if (!is_digit(c)) {
        unget(c);
        break;
      }
      digits += static_cast<char>(c);
    }
    return {kValue, sign + digits};
  }

  int escaped(int c) {
    if (c != '\\') return c;
    int next = get();
    switch (next) {
      case 'a': return '\a';
      case 'b': return '\b';
      case 'f': return '\f';
      case 'n': return '\n';
      case 'r': return '\r';
      case 't': return '\t';
      case 'v': return '\v';
      default: return next;
    }
  }

  Token channel_name() {
    Token token{kChannelName, {}};
    int c = get();
    if (c == '"' || c == '\'') {
      int quote = c;
      while ((c = get()) != EOF && c != quote && c != ']') {
        c = escaped(c);
        if (c != EOF) token.text += static_cast<char>(c);
      }
      if (c == quote) {
        // White space, then the closing "]".
        do {
          c = get();
        } while (is_space(c));
      }
      return token;
    }
    while (c != EOF && c != ']') {
      c = escaped(c);
      if (c != EOF) token.text += static_cast<char>(c);
      c = get();
    }
    return token;
  }

  std::istream& in_;
  int line_ = 1;
};

// A value: disabling ("-*") or a number ("+*" is INT_MAX; "*" alone reads as 0).
struct Value {
  bool disables = false;
  long long number = 0;
};

Value read_value(const std::string& text) {
  Value value;
  if (text == "-*") {
    value.disables = true;
  } else if (text == "+*") {
    value.number = INT_MAX;
  } else {
    value.number = std::strtol(text.c_str(), nullptr, 10);
    if (value.number > INT_MAX) value.number = INT_MAX;
    if (value.number < -static_cast<long long>(INT_MAX)) value.number = -static_cast<long long>(INT_MAX);
  }
  return value;
}

// A positive value raises a threshold to at least itself, "-*" lowers it to at most -1, -n
// lowers it to at most n - 1, and 0 sets it to 0.
int apply_value(int threshold, const Value& value) {
  if (value.disables) return threshold < -1 ? threshold : -1;
  if (value.number > 0) return threshold > value.number ? threshold : static_cast<int>(value.number);
  if (value.number < 0) {
    long long ceiling = -value.number - 1;
    return threshold < ceiling ? threshold : static_cast<int>(ceiling);
  }
  return 0;
}

}  // namespace

void parse_log_settings(std::istream& in, std::vector<LogSettingsProblem>* problems) {
  TokenReader reader(in);
  std::string current;
  int previous = kEnd;
  for (;;) {
    Token token;
    try {
      token = reader.next();
    } catch (const Exception& failure) {
      if (problems) problems->push_back({reader.line(), failure.what()});
      reader.skip_line();
      continue;
    }
    if (in.fail() || token.type == kEnd) break;

    if (token.type == kChannelName) {
      current = token.text;
      if (current != "!" && current != "*") log_settings_for(current.c_str());
    } else if (token.type == kValue) {
      LogSettings& settings = *log_settings_for(current.c_str());
      Value value = read_value(token.text);
      bool oneKind = previous >= kErrorWord && previous <= kInfoWord;
      for (int kind = 0; kind < 3; ++kind) {
        if (!oneKind || kind == previous - kErrorWord) {
          settings.thresholds[kind] = apply_value(settings.thresholds[kind], value);
        }
      }
      settings.inherited = false;
      if (current == "*") copy_default_log_settings();
    }
    if (token.type != kComment) previous = token.type;
  }
}

void load_log_settings() {
  std::vector<LogSettingsProblem> problems;
  std::string path;
  // Set when something other than a readable regular file wears the settings file's name (a
  // link, a FIFO, a device, a folder): it is ignored, and reported once below.
  std::optional<SystemErrorInfo> refused;
  {
    plat::CriticalSectionLock lock(log_lock());
    LogSettings& global = log_global_settings();
    ++global.disableCount;
    try {
      File file;
      if (open_file(file, log_settings_file_name(), io::OpenMode::in, &path)) {
        io::BasicFileBuf buffer;
        buffer.attach(&file, path.c_str());
        std::istream in(&buffer);
        parse_log_settings(in, &problems);
        buffer.close();
      } else if (!path.empty() && file.error_info()->code() != ENOENT && file.error_info()->code() != ENOTDIR) {
        refused.emplace(file.error_info()->code());
      }
    } catch (const std::exception& failure) {
      problems.push_back({0, failure.what()});
    } catch (...) {
      problems.push_back({0, "unknown failure"});
    }
    --global.disableCount;
  }
  if (refused) error_log << "'" << path << "': log settings ignored: " << *refused << std::endl;
  if (problems.empty()) return;
  LogMessage message = error_log.message();
  message << "'" << path << "': malformed log settings skipped:";
  for (const LogSettingsProblem& problem : problems) message << "\nline " << problem.line << ": " << problem.what;
  message << std::endl;
}

}  // namespace tavol
