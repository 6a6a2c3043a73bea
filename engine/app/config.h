// cfgCTy: the configuration store: named text values in insertion order, names compared without
// regard to the case of ASCII letters, read as integers or strings; loaded from and saved to the
// text file "%s.cfg" (one "name = value" line per setting, "--" starting a comment).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

struct cfgEntry {
  char* name = nullptr;   // owned; keeps the letter case of its first insertion
  char* value = nullptr;  // owned; null only between cfgCTy::Add and the first assignment
  // The value's number was reported as outside [reportedMin, reportedMax]: once per value and
  // range, a narrower range reported again (it names what the setting really takes).
  bool rangeReported = false;
  int reportedMin = 0, reportedMax = 0;
  void SetInt(std::int32_t number);
};

// The store's entries by name folded to lower case, so that a lookup does not scan the list (the
// list keeps the insertion order for writing). An ordered index: no choice of names (a hostile
// file's) can make its lookups slower than logarithmic, as names of one hash value do to a hash.
// The store's key is std::string; another key type serves a test that counts the comparisons.
template <class Key = std::string>
class cfgNameIndex {
 public:
  cfgEntry* Find(const Key& folded) const {
    const auto found = map_.find(folded);
    return found == map_.end() ? nullptr : found->second;
  }
  // For a name not in the index.
  void Add(Key folded, cfgEntry* entry) { map_.emplace(std::move(folded), entry); }

 private:
  std::map<Key, cfgEntry*> map_;
};

class cfgCTy {
 public:
  cfgCTy() = default;
  cfgCTy(const cfgCTy&) = delete;
  cfgCTy& operator=(const cfgCTy&) = delete;
  virtual ~cfgCTy();

  cfgEntry* Find(const char* name);
  cfgEntry* Add(const char* name);
  // A value that the file could not give back unchanged (one holding "--" or a line break, or a
  // setting longer than a line of the file can be) is refused with a message: the store keeps
  // what it had and null is returned. Names are checked the same way.
  cfgEntry* SetStr(const char* name, const char* text);
  cfgEntry* SetInt(const char* name, std::int32_t number);
  void UpdateInt(const char* name, std::int32_t number);  // only when the name exists
  const char* GetStr(const char* name);                  // "" when absent
  // atoi of the value, 0 when absent. A number outside the range of int is an error of the key:
  // reported (once for each value the key is given) and read as 0, never wrapped.
  int GetInt(const char* name);
  // The same for a setting whose number must lie from min to max: a value outside (an absent key
  // reads as 0) is reported as GetInt reports one outside the range of int, naming the file the
  // store was read from, and is read as the nearer of min and max.
  int GetIntIn(const char* name, int min, int max);
  // Reads the file (a missing file reads as empty) and names it in later reports of its values;
  // a bad line stops the reading there. Lines too long for the reader are skipped, reported once
  // after the reading.
  void Load(const char* path);
  // The file last loaded, "" before any: where the settings came from, for reports of them.
  const std::string& Source() const { return source_; }
  // Writes every entry, in insertion order, as a whole new file (plat::ReplacingFile: the
  // file's permissions and a symbolic link to it stay; a file the process may not write is not
  // rewritten). A failure is reported and leaves the old file; false then.
  bool Save(const char* path);

  std::uint32_t count = 0;
  cfgEntry** entries = nullptr;  // count in use; grown geometrically, so loading n names is linear

 private:
  void Assign(cfgEntry* entry, const char* text);

  std::uint32_t capacity_ = 0;  // elements allocated in entries
  std::string source_;          // the file last loaded, named in reports of its values
  cfgNameIndex<> index_;
};

// The longest line a file can carry: the reader's 1024-byte buffer less its terminator.
inline constexpr int cfg_MAX_LINE = 1023;

std::FILE* cfg_OpenRead(const char* path);
std::FILE* cfg_OpenWrite(const char* path);
// 1 with the next setting in name and value (1024 bytes each), 0 at the end, for a null file or
// after a bad line (reported). A line longer than cfg_MAX_LINE characters (its line end not
// counted) is skipped whole and the reading goes on; when longLines is given it counts them.
int cfg_ReadLine(std::FILE* file, char* name, char* value, int* longLines = nullptr);
// One "name = value" line with a carriage return and line feed ("name=value" when the blanks
// would make the line too long for the reader); false when writing failed.
bool cfg_WriteLine(std::FILE* file, const char* name, const char* value);
void cfg_Close(std::FILE* file);
