// Things that are not regular files, put under a file's name, for the tests of every opener: a
// FIFO (an open waits for its writer) and a symbolic link to /dev/zero (a read never ends). A
// test opening them runs under a HangGuard, so an opener that blocks or reads for ever ends the
// test process with SIGALRM (a failure) instead of hanging the suite.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace testing_special {

enum class Special { Fifo, LinkToDevZero };

struct SpecialCase {
  Special kind;
  const char* label;
  const char* id;  // a test name's suffix
};

inline constexpr SpecialCase kSpecialCases[] = {
    {Special::Fifo, "a FIFO", "Fifo"},
    {Special::LinkToDevZero, "a link to /dev/zero", "LinkToDevZero"},
};

inline void PrintTo(const SpecialCase& c, std::ostream* out) { *out << c.label; }

inline std::string SpecialCaseName(const testing::TestParamInfo<SpecialCase>& info) { return info.param.id; }

// Puts the special thing at path (whatever was there is removed first).
inline void MakeSpecial(const std::string& path, Special kind) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (kind == Special::Fifo) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
  } else {
    std::filesystem::create_symlink("/dev/zero", path);
  }
}

// Arms the alarm clock for the life of a scope: a hang inside it ends the process.
class HangGuard {
 public:
  explicit HangGuard(unsigned seconds = 20) { alarm(seconds); }
  ~HangGuard() { alarm(0); }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
};

}  // namespace testing_special
