// Descriptors 0, 1 and 2 of a program of the project started with some of them closed (as some
// launchers and services start a program): before any of its own code runs, each closed one is
// open on /dev/null and each open one is as it was given. A closed one was taken by the program's
// first file or connection, and text written to the error output went into that.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Names the descriptor a copy of this program started by the test writes its report to.
constexpr char kReportVariable[] = "PLATFORM_TEST_STD_DESCRIPTORS_REPORT";

// What descriptors 0, 1 and 2 are, a line each: "<n> <what it is open on>", or "<n> closed".
std::string StandardDescriptors() {
  std::string report;
  for (int fd = 0; fd <= 2; ++fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    report += std::to_string(fd) + " ";
    report += length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string("closed");
    report += "\n";
  }
  return report;
}

// In a copy of this program started by the test (the variable set): reports the descriptors as
// its first constructor finds them and ends there. In any other run it does nothing.
__attribute__((constructor(101))) void ReportWhenAsked() {
  const char* report = std::getenv(kReportVariable);
  if (report == nullptr) return;
  const std::string said = StandardDescriptors();
  [[maybe_unused]] const ssize_t written = write(std::atoi(report), said.data(), said.size());
  _exit(0);
}

struct Start {
  const char* label;
  const char* id;  // the test name's suffix
  bool closed[3];  // 0, 1, 2: closed at the start, else open on the test's own memory file
};

void PrintTo(const Start& start, std::ostream* out) { *out << start.label << " closed"; }

std::string StartName(const testing::TestParamInfo<Start>& info) { return info.param.id; }

class StdDescriptorsTest : public testing::TestWithParam<Start> {};

TEST_P(StdDescriptorsTest, ClosedOnesAreOpenOnDevNull) {
  const Start& start = GetParam();
  const int kept = memfd_create("kept", MFD_CLOEXEC);
  ASSERT_GE(kept, 0);
  int report[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  // The report's descriptor in the copy: a number of its own (a descriptor given its own number
  // would stay closed on exec).
  const int reportFd = std::max({report[0], report[1], kept}) + 1;

  std::vector<char*> environment;
  for (char** v = environ; *v; ++v) environment.push_back(*v);
  std::string variable = std::string(kReportVariable) + "=" + std::to_string(reportFd);
  environment.push_back(variable.data());
  environment.push_back(nullptr);
  std::string self = "/proc/self/exe", none = "--gtest_filter=-*";
  char* arguments[] = {self.data(), none.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report[1], reportFd);
  std::string expected;
  for (int fd = 0; fd <= 2; ++fd) {
    if (start.closed[fd]) {
      posix_spawn_file_actions_addclose(&actions, fd);
    } else {
      posix_spawn_file_actions_adddup2(&actions, kept, fd);
    }
    expected += std::to_string(fd) + (start.closed[fd] ? " /dev/null\n" : " /memfd:kept (deleted)\n");
  }
  pid_t child = -1;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, arguments, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  close(report[1]);
  close(kept);
  if (spawned != 0) close(report[0]);
  ASSERT_EQ(spawned, 0) << "could not start a copy of the test program";

  std::string said;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = read(report[0], chunk, sizeof chunk)) > 0) said.append(chunk, static_cast<std::size_t>(got));
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(said, expected) << "started with " << start.label << " closed";
}

INSTANTIATE_TEST_SUITE_P(Starts, StdDescriptorsTest,
                         testing::Values(Start{"0, 1 and 2", "AllThree", {true, true, true}},
                                         Start{"2 alone", "ErrorOutput", {false, false, true}},
                                         Start{"0 and 2", "InputAndErrorOutput", {true, false, true}},
                                         Start{"0 alone", "Input", {true, false, false}}),
                         StartName);

}  // namespace
