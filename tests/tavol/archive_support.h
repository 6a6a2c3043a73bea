// Helpers for the tests of archives and object streams: a fixture that works inside a fresh
// folder (the current directory, so paths are relative as the game's are) with the zip format
// registered, outside tools (zip, python3) run in that folder, and little-endian byte building.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>

#include "tavol/archive.h"
#include "tavol/istream.h"
#include "test_support.h"

namespace tavol_test {

// Exit status of a shell command run in dir; its output is dropped.
inline int run_in(const std::string& dir, const std::string& command) {
  std::string line = "cd '" + dir + "' && (" + command + ") >/dev/null 2>&1";
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Standard output of a shell command run in dir.
inline std::string capture_in(const std::string& dir, const std::string& command) {
  std::string line = "cd '" + dir + "' && (" + command + ") 2>/dev/null";
  std::string output;
  if (FILE* pipe = popen(line.c_str(), "r")) {
    char chunk[4096];
    while (std::size_t got = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
    pclose(pipe);
  }
  return output;
}

// Runs a Python script in dir; its exit status.
inline int python_in(const std::string& dir, const std::string& script) {
  write_file(dir + "/_script.py", script);
  int status = run_in(dir, "python3 _script.py");
  std::filesystem::remove(dir + "/_script.py");
  return status;
}

inline std::string le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

inline std::string le16(std::uint16_t value) {
  return std::string{static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
}

// Bytes that deflate well but are not all alike.
inline std::string compressible_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  static const char kWords[][8] = {"pair ", "tile ", "score ", "image ", "sound\n"};
  std::string bytes;
  while (bytes.size() < size) bytes += kWords[random() % 5];
  bytes.resize(size);
  return bytes;
}

inline std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xff);
  return bytes;
}

// n bytes read with one read (which fails, and raises when masked, when fewer are there).
inline std::string read_n(tavol::io::IStream& in, std::size_t n) {
  std::string bytes(n, '\0');
  bytes.resize(in.read(bytes.data(), n));
  return bytes;
}

// Whether nothing follows the stream's position; the stream's state and mask are kept.
inline bool at_end(tavol::io::IStream& in) {
  std::uint32_t mask = in.exceptions();
  std::uint32_t state = in.state();
  in.exceptions(0);
  char c;
  bool end = in.read_some(&c, 1) == 0;
  in.clear(state);
  in.exceptions(mask);
  return end;
}

// Everything a stream gives from its position to its end, read in pieces with read_some: with
// fail in the mask, a last piece that gets nothing raises.
inline std::string read_rest(tavol::io::IStream& in) {
  std::string bytes;
  char chunk[1000];
  for (;;) {
    std::size_t got = in.read_some(chunk, sizeof chunk);
    bytes.append(chunk, got);
    if (got < sizeof chunk) break;
  }
  return bytes;
}

inline std::string slurp_buffer(std::streambuf& buffer) {
  std::string bytes;
  char chunk[1000];
  for (;;) {
    std::streamsize got = buffer.sgetn(chunk, sizeof chunk);
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

// The current directory for the life of the object.
class CurrentDir {
 public:
  explicit CurrentDir(const std::string& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CurrentDir() { std::filesystem::current_path(saved_); }
  CurrentDir(const CurrentDir&) = delete;
  CurrentDir& operator=(const CurrentDir&) = delete;

 private:
  std::filesystem::path saved_;
};

// Works in dir_/work (the current directory) with the zip format registered, as the game does.
class ArchiveFixture : public LogFixture {
 protected:
  void SetUp() override {
    LogFixture::SetUp();
    std::filesystem::create_directories(work());
    cwd_ = std::make_unique<CurrentDir>(work());
    zip_ = std::make_unique<tavol::io::ZipFormat>();
  }
  void TearDown() override {
    zip_.reset();
    cwd_.reset();
    LogFixture::TearDown();
  }

  std::string work() const { return dir_ / "work"; }
  // Writes a file under the work folder, making its folders.
  void put(const std::string& path, const std::string& bytes) const { write_file(work() + "/" + path, bytes); }
  // Runs a command in the work folder (or a folder below it) and expects it to succeed.
  void run(const std::string& command, const std::string& below = "") const {
    ASSERT_EQ(run_in(below.empty() ? work() : work() + "/" + below, command), 0) << command;
  }
  void python(const std::string& script) const { ASSERT_EQ(python_in(work(), script), 0) << script; }

  std::unique_ptr<CurrentDir> cwd_;
  std::unique_ptr<tavol::io::ZipFormat> zip_;
};

}  // namespace tavol_test
