#include "engine/app/config.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "support/errors.h"
#include "support/helpers.h"
#include "support/memory.h"

namespace {

char g_empty[1] = {'\0'};

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The index key of a name: names equal without regard to the case of ASCII letters have one key.
std::string Folded(const char* name) {
  std::string key(name);
  for (char& c : key) c = Lower(c);
  return key;
}

int Report(const char* text) { return sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, "%s", text)); }

bool HasBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// Why a name or value cannot go into the file unchanged; null when it can.
const char* Unwritable(const char* name, const char* value) {
  const std::size_t n = std::strlen(name);
  if (n == 0 || IsBlank(name[0]) || IsBlank(name[n - 1]) || name[0] == '=' || std::strchr(name, '=') ||
      std::strstr(name, "--") || HasBreak(name)) {
    return "is not a name that the configuration file can hold (blank ends, \"=\", \"--\" or a line break)";
  }
  if (std::strstr(value, "--")) return "has a value that holds \"--\", which starts a comment in the configuration file";
  if (HasBreak(value)) return "has a value that holds a line break";
  // Even written without blanks around "=" the setting must fit a line of the reader.
  if (n + 1 + std::strlen(value) > static_cast<std::size_t>(cfg_MAX_LINE)) return "is too long for a line of the configuration file";
  return nullptr;
}

}  // namespace

void cfgEntry::SetInt(std::int32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(number));
  char* copy = sup_StrDup(text);
  if (!copy) return;
  sup_Free(value);
  value = copy;
  rangeReported = false;
}

cfgCTy::~cfgCTy() {
  for (std::uint32_t i = 0; i < count; ++i) {
    sup_Free(entries[i]->name);
    sup_Free(entries[i]->value);
    delete entries[i];
  }
  sup_Free(entries);
}

cfgEntry* cfgCTy::Find(const char* name) {
  if (!name) return nullptr;
  return index_.Find(Folded(name));
}

cfgEntry* cfgCTy::Add(const char* name) {
  if (!name) name = "";
  std::string key = Folded(name);
  if (cfgEntry* found = index_.Find(key)) return found;
  if (count == capacity_) {
    if (capacity_ > UINT32_MAX / 2) return nullptr;
    const std::uint32_t wanted = capacity_ < 8 ? 8 : capacity_ * 2;
    auto** grown = static_cast<cfgEntry**>(sup_Realloc(entries, std::size_t{wanted} * sizeof(cfgEntry*)));
    if (!grown) return nullptr;
    entries = grown;
    capacity_ = wanted;
  }
  auto* entry = new cfgEntry;
  entry->name = sup_StrDup(name);
  entries[count++] = entry;
  index_.Add(std::move(key), entry);
  return entry;
}

void cfgCTy::Assign(cfgEntry* entry, const char* text) {
  char* copy = sup_StrDup(text ? text : "");
  if (!copy) return;
  sup_Free(entry->value);
  entry->value = copy;
  entry->rangeReported = false;
}

// True when the setting can be stored; otherwise reports why not.
static bool Storable(const char* name, const char* text) {
  const char* why = Unwritable(name, text);
  if (!why) return true;
  sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, "Configuration: '%s' %s; the setting is not stored.", name, why));
  return false;
}

cfgEntry* cfgCTy::SetStr(const char* name, const char* text) {
  if (!name) return nullptr;
  if (!text) text = "";
  if (!Storable(name, text)) return nullptr;
  cfgEntry* entry = Add(name);
  if (entry) Assign(entry, text);
  return entry;
}

cfgEntry* cfgCTy::SetInt(const char* name, std::int32_t number) {
  if (!name || !Storable(name, "-2147483648")) return nullptr;
  cfgEntry* entry = Add(name);
  if (entry) entry->SetInt(number);
  return entry;
}

void cfgCTy::UpdateInt(const char* name, std::int32_t number) {
  if (cfgEntry* entry = Find(name)) entry->SetInt(number);
}

const char* cfgCTy::GetStr(const char* name) {
  cfgEntry* entry = Find(name);
  return entry && entry->value ? entry->value : g_empty;
}

namespace {

// The number atoi reads at the start of a value, held exactly while it can lie in an int and as
// a value just outside that range beyond it, so that a range check sees it as too large.
std::int64_t Leading(const char* p) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The magnitude is kept only while it can still fit; any digit beyond that makes it too large.
  constexpr std::int64_t kLimit = std::int64_t{INT32_MAX} + 2;
  std::int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = std::min(v * 10 + (*p - '0'), kLimit);
  return negative ? -v : v;
}

}  // namespace

int cfgCTy::GetIntIn(const char* name, int min, int max) {
  cfgEntry* entry = Find(name);
  const std::int64_t v = entry && entry->value ? Leading(entry->value) : 0;
  if (v >= min && v <= max) return static_cast<int>(v);
  const bool narrower = entry && entry->rangeReported && min >= entry->reportedMin && max <= entry->reportedMax &&
                        (min != entry->reportedMin || max != entry->reportedMax);
  if (entry && (!entry->rangeReported || narrower)) {
    entry->rangeReported = true;
    entry->reportedMin = min;
    entry->reportedMax = max;
    const std::string file = source_.empty() ? std::string("Configuration") : "Configuration file '" + source_ + "'";
    sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, "%s: '%s' has the value '%s', which is not a number from %d to %d.",
                                      file.c_str(), entry->name, entry->value ? entry->value : "", min, max));
  }
  return static_cast<int>(v < min ? min : max);
}

int cfgCTy::GetInt(const char* name) {
  cfgEntry* entry = Find(name);
  if (!entry || !entry->value) return 0;
  const std::int64_t v = Leading(entry->value);
  return v >= INT32_MIN && v <= INT32_MAX ? static_cast<int>(v) : (GetIntIn(name, INT32_MIN, INT32_MAX), 0);
}

void cfgCTy::Load(const char* path) {
  if (path) source_ = path;
  std::FILE* file = cfg_OpenRead(path);
  if (!file) return;
  char name[1024];
  char value[1024];
  int longLines = 0;
  {
    // Closed also when a bad line unwinds to a handler frame.
    struct Closer {
      std::FILE* f;
      ~Closer() { cfg_Close(f); }
    } closer{file};
    while (cfg_ReadLine(file, name, value, &longLines)) {
      cfgEntry* entry = Add(name);
      if (entry) Assign(entry, value);
    }
  }
  if (longLines > 0) {
    sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, "Configuration file '%s': %d line(s) longer than %d characters skipped.",
                                      path, longLines, cfg_MAX_LINE));
  }
}

bool cfgCTy::Save(const char* path) {
  if (!path || !*path) return false;
  plat::ReplacingFile file;
  std::FILE* stream = file.Open(path) ? file.Stream() : nullptr;
  bool ok = stream != nullptr;
  for (std::uint32_t i = 0; ok && i < count; ++i) {
    ok = cfg_WriteLine(stream, entries[i]->name, entries[i]->value ? entries[i]->value : "");
  }
  ok = ok && file.Commit();
  if (!ok) sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, "Can't save the configuration file '%s'.", path));
  return ok;
}

std::FILE* cfg_OpenRead(const char* path) { return path ? plat::OpenStream(path, "r") : nullptr; }

std::FILE* cfg_OpenWrite(const char* path) { return path ? plat::OpenStream(path, "wb") : nullptr; }

namespace {

// Reads the next line, its line feed included, into line (cfg_MAX_LINE + 3 bytes). False at the
// end of the file; *overlong when the line holds more than cfg_MAX_LINE bytes before its line
// end (a carriage return before the line feed is part of the line end), and is then dropped.
bool NextLine(std::FILE* file, char* line, bool* overlong) {
  std::size_t n = 0;
  std::size_t length = 0;  // the whole line's, line feed excluded
  int c;
  while ((c = std::getc(file)) != EOF) {
    if (c == '\n') break;
    if (n <= static_cast<std::size_t>(cfg_MAX_LINE)) line[n++] = static_cast<char>(c);
    ++length;
  }
  if (c == EOF && length == 0) return false;
  if (length > 0 && n == length && line[n - 1] == '\r') --length;
  *overlong = length > static_cast<std::size_t>(cfg_MAX_LINE);
  if (c == '\n') line[n++] = '\n';
  line[n] = '\0';
  return true;
}

}  // namespace

int cfg_ReadLine(std::FILE* file, char* name, char* value, int* longLines) {
  if (!file) return 0;
  char line[cfg_MAX_LINE + 3];
  for (;;) {
    bool overlong = false;
    if (!NextLine(file, line, &overlong)) return 0;
    if (overlong) {
      if (longLines) ++*longLines;
      continue;
    }
    if (char* comment = std::strstr(line, "--")) *comment = '\0';
    char* p = line;
    while (*p && IsBlank(*p)) ++p;
    if (!*p) continue;  // blank, or only a comment
    if (*p == '=') {
      Report("Empty variable name");
      return 0;
    }
    char* equals = std::strchr(p, '=');
    if (!equals) {
      Report("Invalid line");
      return 0;
    }
    char* nameEnd = equals;
    while (nameEnd > p && IsBlank(nameEnd[-1])) --nameEnd;
    char* v = equals + 1;
    while (*v && IsBlank(*v)) ++v;
    char* valueEnd = v + std::strlen(v);
    while (valueEnd > v && IsBlank(valueEnd[-1])) --valueEnd;
    std::memcpy(name, p, static_cast<std::size_t>(nameEnd - p));
    name[nameEnd - p] = '\0';
    std::memcpy(value, v, static_cast<std::size_t>(valueEnd - v));
    value[valueEnd - v] = '\0';
    return 1;
  }
}

bool cfg_WriteLine(std::FILE* file, const char* name, const char* value) {
  if (!file) return false;
  // A setting whose spaced line would not fit the reader's buffer (a long line read from the
  // file) is written without the blanks, so that it reads back whole.
  const std::size_t spaced = std::strlen(name) + 3 + std::strlen(value) + 2;
  const char* format = spaced > static_cast<std::size_t>(cfg_MAX_LINE) ? "%s=%s\r\n" : "%s = %s\r\n";
  return std::fprintf(file, format, name, value) > 0;
}

void cfg_Close(std::FILE* file) {
  if (file) std::fclose(file);
}
