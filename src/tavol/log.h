// Logging through named channels. A channel has a name (or none), a kind (error, warning or
// info) and a level; asking it for a message gives a live message or, when the settings file
// suppresses it, an empty one on which writing does nothing. Every channel of the program writes
// through one log stream whose buffer creates the log file on its first output, puts
// "[name] error: " or "warning: " in front of each message and indents continuation lines.
//
// One process-wide recursive lock, the log lock, is held from the start of a message until the
// last copy of it is gone and its text is written, so messages of different threads never mix.
//
//   tavol::io::error_log << "'" << name << "' open failed: " << info << std::endl;
#pragma once

#include <climits>
#include <concepts>
#include <cstdint>
#include <exception>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sync.h"
#include "tavol/file.h"
#include "tavol/type_name.h"

namespace tavol {

// The kind of a channel, given as flags; stored as the index 0 error, 1 warning, 2 info.
struct LogKind {
  enum : unsigned { error = 1, warning = 2, info = 4 };
  static int index(unsigned flags) { return (flags & error) ? 0 : (flags & warning) ? 1 : 2; }
};

// Per-kind thresholds: a message passes when its level is at most the threshold of its kind and
// disableCount is not above 0.
struct LogSettings {
  int disableCount = 0;
  bool inherited = false;  // a copy of the default settings, not changed since
  int thresholds[3] = {INT_MAX, INT_MAX, INT_MAX};
};

// The settings named "!" (consulted for every message) and "*" (unnamed channels, and the model
// of every newly named channel).
LogSettings& log_global_settings();
LogSettings& log_default_settings();
// "!", "*", or the map entry of a channel name, created from the default settings when new.
LogSettings* log_settings_for(const char* name);

// The settings of every named channel become copies of the default settings (what a value for
// "*" in the settings file does).
void copy_default_log_settings();

// The log lock.
plat::CriticalSection& log_lock();

class LogStream;

// The stream buffer of the log: creates the file on its first output, prefixes and indents
// messages, and copies errors and warnings to the debugger output when a debugger was present
// at construction.
class LogFileBuf : public std::streambuf {
 public:
  LogFileBuf();
  ~LogFileBuf() override;

  // The name to create on the first output (empty or null: none) and its open mode.
  void set_file(const char* name, std::uint32_t mode);
  // Where the log is being written: the path that was opened; empty before the file is open.
  const char* file_name() const { return openedPath_.c_str(); }
  // Starts a message: writes out what is pending for another channel or kind, then sets the
  // prefix. kind is a LogKind index.
  void begin_message(const char* name, int kind, int level);
  // Whether the buffer is writing out right now (a message started then would recurse).
  bool writing() const { return writing_; }
  void set_debugger_output(bool on) { debugger_ = on; }
  // Closes the file and forgets everything written and configured.
  void reset();

 protected:
  int sync() override;
  int_type overflow(int_type c) override;

 private:
  int_type write_out(int_type c);

  bool debugger_;
  File file_;
  std::uint32_t mode_ = 0;
  std::string fileName_;
  std::string openedPath_;
  std::unique_ptr<char[]> buffer_;
  std::string channel_;
  int kind_ = 2;
  int level_ = 0;
  std::string prefix_;
  bool startOfMessage_ = false;
  bool lineEndPending_ = false;
  bool writing_ = false;
};

// The output stream of the log; booleans are written as words.
class LogStream : public std::ostream {
 public:
  explicit LogStream(LogFileBuf& buffer);
  // Sets the buffer's file with the mode plus the out bit.
  LogStream(LogFileBuf& buffer, const char* fileName, std::uint32_t mode);
  LogFileBuf& log_buffer() { return buffer_; }

  // Holds the log lock and an output sentry for the life of a message; writes the message out
  // when it ends.
  class Sentry {
   public:
    explicit Sentry(LogStream& stream);
    ~Sentry();
    Sentry(const Sentry&) = delete;
    Sentry& operator=(const Sentry&) = delete;

   private:
    plat::CriticalSectionLock lock_;
    LogStream& stream_;
    std::ostream::sentry sentry_;
  };

 private:
  LogFileBuf& buffer_;
};

// A message: live (text goes to the log) or empty (suppressed). Copies share one sentry; the
// message is written out and the log lock released when the last copy is gone.
class LogMessage {
 public:
  LogMessage() = default;
  LogMessage(LogStream* stream, std::shared_ptr<LogStream::Sentry> sentry)
      : stream_(stream), sentry_(std::move(sentry)) {}

  explicit operator bool() const { return stream_ != nullptr; }
  LogStream* stream() const { return stream_; }

  template <class T>
  LogMessage& operator<<(const T& item) & {
    if (stream_) *stream_ << item;
    return *this;
  }
  template <class T>
  LogMessage operator<<(const T& item) && {
    if (stream_) *stream_ << item;
    return std::move(*this);
  }
  LogMessage& operator<<(const char* text) & {
    if (stream_ && text) *stream_ << text;
    return *this;
  }
  LogMessage operator<<(const char* text) && {
    if (stream_ && text) *stream_ << text;
    return std::move(*this);
  }
  LogMessage& operator<<(std::ostream& (*manipulator)(std::ostream&)) & {
    if (stream_) manipulator(*stream_);
    return *this;
  }
  LogMessage operator<<(std::ostream& (*manipulator)(std::ostream&)) && {
    if (stream_) manipulator(*stream_);
    return std::move(*this);
  }

 private:
  LogStream* stream_ = nullptr;
  std::shared_ptr<LogStream::Sentry> sentry_;
};

class LogChannel {
 public:
  using StreamProvider = LogStream& (*)();

  // Unnamed channels on a given stream or on a stream provider; a named channel writes to the
  // default log stream under the settings of its name. kindFlags is a LogKind flag.
  LogChannel(LogStream& stream, unsigned kindFlags, int level = 0);
  LogChannel(StreamProvider provider, unsigned kindFlags, int level = 0);
  LogChannel(const char* name, unsigned kindFlags, int level = 0);
  ~LogChannel();
  LogChannel(const LogChannel&) = delete;
  LogChannel& operator=(const LogChannel&) = delete;

  // A live message when the settings let this level through, else an empty one. The first call
  // of any channel loads the settings file.
  LogMessage message(int level);
  LogMessage message() { return message(level_); }

  // The file of the log buffer behind the resolved stream; null while the channel has not
  // resolved its stream (it has carried no message yet).
  const char* file_name() const;

  const std::string& name() const { return name_; }
  int kind() const { return kind_; }
  int level() const { return level_; }

 private:
  friend void reset_log_for_testing();
  LogMessage begin(int level);

  LogStream* stream_ = nullptr;
  StreamProvider streamProvider_ = nullptr;
  std::string name_;
  LogSettings* settings_ = nullptr;
  int kind_;
  int level_;
  LogChannel* next_ = nullptr;  // every channel of the process, for the test reset
};

// The first item of a message at the channel's own level: a text, a character, or the type name
// of an exception.
LogMessage operator<<(LogChannel& channel, const char* text);
LogMessage operator<<(LogChannel& channel, std::string_view text);
LogMessage operator<<(LogChannel& channel, char c);
template <class E>
  requires std::derived_from<E, std::exception>
LogMessage operator<<(LogChannel& channel, const E& exception) {
  return channel.message() << type_name_of(exception);
}

// Four spaces: the indent of the detail lines of a message.
std::ostream& log_indent(std::ostream& out);

// The default log stream, created on first use with the log file name and mode out|truncate.
LogStream& log_default_stream();

// The executable's base name with ".log" and ".log.ini" ("_tavol" when the executable is unknown).
const char* log_file_name();
const char* log_settings_file_name();

// The channels of the program.
extern LogChannel error_log;           // unnamed, error
extern LogChannel warning_log;         // unnamed, warning
extern LogChannel info_log;            // unnamed, info
extern LogChannel exception_log;       // "exception", error
extern LogChannel assertion_log;       // "assertion", error
extern LogChannel assertion_info_log;  // "assertion", info
namespace io {
extern LogChannel error_log;    // "tavol.io", error
extern LogChannel warning_log;  // "tavol.io", warning
extern LogChannel info_log;     // "tavol.io", info
}  // namespace io

// ---- settings file ----

// An entry of a settings file that was skipped because it is malformed.
struct LogSettingsProblem {
  int line;
  std::string what;
};

// Applies a settings text to the settings ("!", "*" and the map). Malformed entries are skipped,
// with the rest of their line, and listed in problems.
void parse_log_settings(std::istream& in, std::vector<LogSettingsProblem>* problems = nullptr);
// Reads the settings file from the executable's folder once; a missing file is no error. Any
// problem is reported once on the unnamed error channel and logging goes on.
void load_log_settings();

// For tests: closes the log file, forgets the settings, the cached file names and the channels'
// streams, so the next message starts over from the current executable path.
void reset_log_for_testing();

}  // namespace tavol
