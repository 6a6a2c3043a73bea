// Helpers shared by the house library's tests: a temporary folder per test, whole-file reads and
// writes, and a fixture that points the executable path (and so the log) into that folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "tavol/log.h"

namespace tavol_test {

// A fresh folder, removed with everything in it at the end of its scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavol_test_XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    path_ = mkdtemp(name.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

inline std::vector<std::string> split_lines(const std::string& text, const std::string& end = "\r\n") {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = text.find(end, at);
    if (next == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  return lines;
}

// A temporary folder holding bin/ (the executable's folder, executable "game") and tmp/ (the
// temporary folder), with the log started over for each test.
class LogFixture : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::create_directories(dir_ / "tmp");
    const char* tmp = getenv("TMPDIR");
    savedTmp_ = tmp ? tmp : "";
    hadTmp_ = tmp != nullptr;
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    plat::headless::SetExecutablePath(dir_ / "bin/game");
    tavol::reset_log_for_testing();
    plat::headless::ClearBoxes();
    plat::headless::ClearDebugOutput();
  }
  void TearDown() override {
    tavol::reset_log_for_testing();
    plat::headless::SetExecutablePath("");
    if (hadTmp_) {
      setenv("TMPDIR", savedTmp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    plat::headless::ClearBoxes();
  }

  std::string log_path() const { return dir_ / "bin/game.log"; }
  std::string log_text() const { return read_file(log_path()); }
  void write_settings(const std::string& text) const { write_file(dir_ / "bin/game.log.ini", text); }

  TempDir dir_;

 private:
  std::string savedTmp_;
  bool hadTmp_ = false;
};

}  // namespace tavol_test
