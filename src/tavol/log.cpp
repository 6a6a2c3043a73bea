/*
 * Implements the log: named settings objects, a stream buffer that prefixes and indents message
 * text before writing it, and channels kept in one process-wide list. A channel's message() checks
 * the "!" settings, then its own or the "*" settings, loading the settings file on the first call.
 * begin() then resolves the stream, takes the log lock through a shared Sentry and sets the
 * buffer's prefix. Text collects in LogFileBuf until write_out opens the file lazily, indents
 * continuation lines and sends the result to the debugger, the file or both. The log lock guards
 * the channel list, the settings map, the file names and the default log.
 */
#include "tavol/log.h"

#include <cstring>
#include <unordered_map>

#include "platform/debug.h"
#include "tavol/file_buf.h"

namespace tavol {
namespace {

using traits = std::char_traits<char>;

// Every channel of the process, newest first (constant-initialised, so channels of any
// translation unit may register during static initialisation).
LogChannel* g_channels = nullptr;

// 0 before the settings file is read, 1 while it is read, 2 after.
int g_settingsState = 0;

// Function-local so it exists whenever a channel registers during static initialisation. Rehashing
// never moves elements, so pointers held in LogChannel::settings_ stay valid as names are added.
std::unordered_map<std::string, LogSettings>& settings_map() {
  static std::unordered_map<std::string, LogSettings> map(100);
  return map;
}

struct LogNames {
  PathBuf log;
  PathBuf settings;
  bool built = false;
};

// Built once, and again after reset_log_for_testing clears built. If either name cannot be
// assigned, both fall back together so the log and settings names always share one base.
LogNames& log_names() {
  static LogNames names;
  if (!names.built) {
    PathBuf module;
    std::string base = "_tavol";
    if (module_file_name(module) != 0) {
      PathParts parts = split_path(module.view());
      if (!parts.name.empty()) base = std::string(parts.name);
    }
    if (!names.log.assign(base + ".log") || !names.settings.assign(base + ".log.ini")) {
      names.log.assign("_tavol.log");
      names.settings.assign("_tavol.log.ini");
    }
    names.built = true;
  }
  return names;
}

// The default log stream and its buffer. Once they are destroyed at exit, messages are dropped.
bool g_defaultLogCreated = false;
// Set when the default log is destroyed at exit; begin() checks it so channels never touch the
// destroyed stream.
bool g_defaultLogGone = false;
LogStream* g_defaultStream = nullptr;

// buffer is declared before stream, so it is constructed before the stream that keeps a reference
// to it and destroyed after it.
struct DefaultLog {
  DefaultLog() : stream(buffer, log_file_name(), io::OpenMode::out | io::OpenMode::truncate) {
    g_defaultLogCreated = true;
    g_defaultStream = &stream;
  }
  ~DefaultLog() {
    // Taking the lock keeps the final flush from cutting into a message another thread is writing.
    plat::CriticalSectionLock lock(log_lock());
    stream.flush();
    g_defaultLogGone = true;
  }
  LogFileBuf buffer;
  LogStream stream;
};

DefaultLog& default_log() {
  static DefaultLog log;
  return log;
}

// Raises a settings object's disable count for the life of a scope.
class DisableScope {
 public:
  explicit DisableScope(LogSettings& settings) : settings_(settings) { ++settings_.disableCount; }
  ~DisableScope() { --settings_.disableCount; }
  DisableScope(const DisableScope&) = delete;
  DisableScope& operator=(const DisableScope&) = delete;

 private:
  LogSettings& settings_;
};

// Marks writing_ for the life of write_out, and clears it even on an exception; while it is set,
// begin() refuses new messages.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

// The caller holds the log lock. State 1 makes re-entry return at once, for example when
// load_log_settings reports problems through error_log. State 2 is reached even when loading
// throws, so the file is tried only once.
void ensure_settings_loaded() {
  if (g_settingsState != 0) return;
  g_settingsState = 1;
  try {
    load_log_settings();
  } catch (...) {
    // Reading the settings never stops logging.
  }
  g_settingsState = 2;
}

}  // namespace

plat::CriticalSection& log_lock() {
  static plat::CriticalSection lock;
  return lock;
}

// ---- settings objects ----

LogSettings& log_global_settings() {
  static LogSettings settings;
  return settings;
}

LogSettings& log_default_settings() {
  static LogSettings settings;
  return settings;
}

// A null name is treated as "". The name "!" or "*" gives the fixed object, and any other name
// gives its map entry, which is copied from the default settings only when new.
LogSettings* log_settings_for(const char* name) {
  plat::CriticalSectionLock lock(log_lock());
  if (!name) name = "";
  if (std::strcmp(name, "!") == 0) return &log_global_settings();
  if (std::strcmp(name, "*") == 0) return &log_default_settings();
  auto [entry, created] = settings_map().try_emplace(name, log_default_settings());
  if (created) entry->second.inherited = true;
  return &entry->second;
}

// The settings of every named channel become copies of the default settings.
void copy_default_log_settings() {
  plat::CriticalSectionLock lock(log_lock());
  for (auto& [name, settings] : settings_map()) {
    settings = log_default_settings();
    settings.inherited = true;
  }
}

// ---- LogFileBuf ----

LogFileBuf::LogFileBuf() : debugger_(plat::IsDebuggerPresent()) {}

// Writes out any text still in the put area before the file closes.
LogFileBuf::~LogFileBuf() {
  if (buffer_) write_out(traits::eof());
  file_.close();
}

// With no name the mode becomes 0, and without its out bit overflow refuses every character.
void LogFileBuf::set_file(const char* name, std::uint32_t mode) {
  if (name && *name) {
    fileName_ = name;
    mode_ = mode;
  } else {
    fileName_.clear();
    mode_ = 0;
  }
}

void LogFileBuf::reset() {
  file_.close();
  setp(nullptr, nullptr);
  buffer_.reset();
  fileName_.clear();
  openedPath_.clear();
  mode_ = 0;
  channel_.clear();
  kind_ = 2;
  level_ = 0;
  prefix_.clear();
  startOfMessage_ = lineEndPending_ = writing_ = false;
}

// Pending text is flushed before the prefix changes, because write_out applies the current prefix
// to everything pending. Example: name "tavol.io" with kind 0 gives the prefix "[tavol.io] error:
// ", while an unnamed info channel gives "".
void LogFileBuf::begin_message(const char* name, int kind, int level) {
  if (!name) name = "";
  if (buffer_ && pptr() > pbase() && (kind != kind_ || channel_ != name)) write_out(traits::eof());
  channel_ = name;
  kind_ = kind;
  level_ = level;
  prefix_.clear();
  if (!channel_.empty()) prefix_ = "[" + channel_ + "] ";
  if (kind == 0) prefix_ += "error: ";
  if (kind == 1) prefix_ += "warning: ";
  startOfMessage_ = true;
  lineEndPending_ = false;
}

// The first call only allocates the page-sized buffer and stores c there; later calls, made when
// it is full, write it out.
LogFileBuf::int_type LogFileBuf::overflow(int_type c) {
  if (!(mode_ & io::OpenMode::out)) return traits::eof();
  if (!buffer_) {
    // The last two characters stay free, so write_out can always append the character it is
    // given.
    std::size_t size = page_size();
    buffer_.reset(new char[size]);
    setp(buffer_.get(), buffer_.get() + size - 2);
    if (!traits::eq_int_type(c, traits::eof())) {
      *pptr() = traits::to_char_type(c);
      pbump(1);
    }
    return traits::not_eof(c);
  }
  return write_out(c);
}

// With no buffer nothing was ever written, so there is nothing to fail.
int LogFileBuf::sync() {
  if (!buffer_) return 0;
  return traits::eq_int_type(write_out(traits::eof()), traits::eof()) ? -1 : 0;
}

// The put area is reset before any writing, so output produced during the write starts from an
// empty buffer.
LogFileBuf::int_type LogFileBuf::write_out(int_type c) {
  bool isEnd = traits::eq_int_type(c, traits::eof());
  std::string pending(pbase(), pptr());
  if (!isEnd) pending += traits::to_char_type(c);
  setp(buffer_.get(), epptr());
  if (pending.empty()) return isEnd ? 0 : c;
  FlagScope writing(writing_);

  // A failed open clears fileName_, so the open is not retried on every write.
  if (!file_.is_open() && !fileName_.empty()) {
    bool opened;
    std::string path;
    {
      // Failures of the open would log into this very log.
      DisableScope quiet(log_global_settings());
      opened = open_file(file_, fileName_.c_str(), mode_, &path);
    }
    if (opened) {
      openedPath_ = path;
    } else {
      fileName_.clear();
    }
  }

  std::string text;
  text.reserve(pending.size() + prefix_.size() * 2);
  if (startOfMessage_) {
    text = prefix_;
    startOfMessage_ = false;
  } else if (lineEndPending_) {
    text.assign(prefix_.size(), ' ');
    lineEndPending_ = false;
  }
  // Example with prefix "[x] ": "a\nb\n" becomes "[x] a\n    b\n", and the trailing newline sets
  // lineEndPending_, so a following "c" gets "    c".
  for (std::size_t i = 0; i < pending.size(); ++i) {
    text += pending[i];
    if (pending[i] == '\n' && i + 1 < pending.size()) text.append(prefix_.size(), ' ');
  }
  if (pending.back() == '\n') lineEndPending_ = true;

  bool done = false;
  // Only errors and warnings (index 0 or 1) go to the debugger. The write counts as done if either
  // the debugger or the file took it; a nonzero write_text result counts as written.
  if (debugger_ && kind_ <= 1) {
    plat::OutputDebugString(text.c_str());
    done = true;
  }
  if (file_.is_open() && file_.write_text(text.data(), text.size()) != 0) done = true;
  if (!done) return traits::eof();
  return isEnd ? 0 : c;
}

// ---- LogStream ----

LogStream::LogStream(LogFileBuf& buffer) : std::ostream(&buffer), buffer_(buffer) { setf(std::ios_base::boolalpha); }

// The out bit is always added, because overflow refuses output without it.
LogStream::LogStream(LogFileBuf& buffer, const char* fileName, std::uint32_t mode) : LogStream(buffer) {
  buffer.set_file(fileName, mode | io::OpenMode::out);
}

// lock_ is declared first, so the lock is taken before the ostream sentry exists and released only
// after the destructor's flush.
LogStream::Sentry::Sentry(LogStream& stream) : lock_(log_lock()), stream_(stream), sentry_(stream) {}

LogStream::Sentry::~Sentry() {
  // The whole message reaches the file before the lock is released.
  stream_.flush();
}

// ---- LogChannel ----

namespace {

// Pushes the channel onto the front of the list under the lock.
void register_channel(LogChannel* channel, LogChannel** next) {
  plat::CriticalSectionLock lock(log_lock());
  *next = g_channels;
  g_channels = channel;
}

}  // namespace

LogChannel::LogChannel(LogStream& stream, unsigned kindFlags, int level)
    : stream_(&stream), kind_(LogKind::index(kindFlags)), level_(level) {
  register_channel(this, &next_);
}

LogChannel::LogChannel(StreamProvider provider, unsigned kindFlags, int level)
    : streamProvider_(provider), kind_(LogKind::index(kindFlags)), level_(level) {
  register_channel(this, &next_);
}

// name_ is declared before settings_, so it is already built when log_settings_for reads it.
LogChannel::LogChannel(const char* name, unsigned kindFlags, int level)
    : streamProvider_(&log_default_stream),
      name_(name ? name : ""),
      settings_(log_settings_for(name_.c_str())),
      kind_(LogKind::index(kindFlags)),
      level_(level) {
  register_channel(this, &next_);
}

// Walks the links by address so the head and inner nodes unlink the same way.
LogChannel::~LogChannel() {
  plat::CriticalSectionLock lock(log_lock());
  for (LogChannel** link = &g_channels; *link; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
}

// A message passes only if level is at most the threshold of its kind in both objects. Example:
// after "warning = -*" the threshold is -1, so a level-0 warning gets an empty message.
LogMessage LogChannel::message(int level) {
  plat::CriticalSectionLock lock(log_lock());
  ensure_settings_loaded();
  const LogSettings& global = log_global_settings();
  const LogSettings& own = settings_ ? *settings_ : log_default_settings();
  if (global.disableCount > 0 || level > global.thresholds[kind_]) return {};
  if (own.disableCount > 0 || level > own.thresholds[kind_]) return {};
  return begin(level);
}

// The stream is resolved from the provider on the first message and kept until the test reset
// clears it.
LogMessage LogChannel::begin(int level) {
  plat::CriticalSectionLock lock(log_lock());
  if (!stream_) {
    if (!streamProvider_ || g_defaultLogGone) return {};
    stream_ = &streamProvider_();
  }
  // A channel given a stream directly may still hold the destroyed default stream.
  if (g_defaultLogGone && stream_ == g_defaultStream) return {};
  LogFileBuf& buffer = stream_->log_buffer();
  if (buffer.writing()) return {};  // a failure inside the log's own output
  // The Sentry is shared, so copies of the message keep the lock; it is created before
  // begin_message so the prefix changes under the lock.
  auto sentry = std::make_shared<LogStream::Sentry>(*stream_);
  buffer.begin_message(name_.c_str(), kind_, level);
  return LogMessage(stream_, std::move(sentry));
}

const char* LogChannel::file_name() const {
  plat::CriticalSectionLock lock(log_lock());
  return stream_ ? stream_->log_buffer().file_name() : nullptr;
}

// Each starts a message at the channel's own level.
LogMessage operator<<(LogChannel& channel, const char* text) { return channel.message() << text; }

LogMessage operator<<(LogChannel& channel, std::string_view text) { return channel.message() << text; }

LogMessage operator<<(LogChannel& channel, char c) { return channel.message() << c; }

std::ostream& log_indent(std::ostream& out) { return out << "    "; }

// ---- the default stream and the file names ----

LogStream& log_default_stream() {
  plat::CriticalSectionLock lock(log_lock());
  return default_log().stream;
}

const char* log_file_name() {
  plat::CriticalSectionLock lock(log_lock());
  return log_names().log.c_str();
}

const char* log_settings_file_name() {
  plat::CriticalSectionLock lock(log_lock());
  return log_names().settings.c_str();
}

// The buffer gets the file name rebuilt from the current executable, and clear() drops error flags
// left by earlier failed output. Map entries are erased only when no channel points at them, and
// provider channels forget their stream. State 0 makes the next message reload the settings.
void reset_log_for_testing() {
  plat::CriticalSectionLock lock(log_lock());
  log_names().built = false;
  if (g_defaultLogCreated && !g_defaultLogGone) {
    DefaultLog& log = default_log();
    log.buffer.reset();
    log.buffer.set_file(log_file_name(), io::OpenMode::out | io::OpenMode::truncate);
    log.stream.clear();
  }
  log_global_settings() = LogSettings{};
  log_default_settings() = LogSettings{};
  auto& map = settings_map();
  for (auto entry = map.begin(); entry != map.end();) {
    bool used = false;
    for (LogChannel* channel = g_channels; channel && !used; channel = channel->next_) {
      used = channel->settings_ == &entry->second;
    }
    entry = used ? std::next(entry) : map.erase(entry);
  }
  copy_default_log_settings();
  for (LogChannel* channel = g_channels; channel; channel = channel->next_) {
    if (channel->streamProvider_) channel->stream_ = nullptr;
  }
  g_settingsState = 0;
}

// ---- the channels of the program ----

LogChannel error_log(&log_default_stream, LogKind::error);
// Channel constructors register during static initialisation; the lock and the map are
// function-local statics, so they exist by then.
LogChannel warning_log(&log_default_stream, LogKind::warning);
LogChannel info_log(&log_default_stream, LogKind::info);
LogChannel exception_log("exception", LogKind::error);
LogChannel assertion_log("assertion", LogKind::error);
LogChannel assertion_info_log("assertion", LogKind::info);
namespace io {
// These three channels share one "tavol.io" settings entry, so one section of the settings file
// governs them all.
LogChannel error_log("tavol.io", LogKind::error);
LogChannel warning_log("tavol.io", LogKind::warning);
LogChannel info_log("tavol.io", LogKind::info);
}  // namespace io

}  // namespace tavol
