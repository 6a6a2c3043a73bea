#include "platform/msgbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace plat;

class MessageBoxTest : public testing::Test {
 protected:
  void SetUp() override { headless::ClearBoxes(); }
  void TearDown() override { headless::ClearBoxes(); }
};

TEST_F(MessageBoxTest, ButtonSetsAndDefaults) {
  struct Case {
    unsigned flags;
    std::vector<int> buttons;
    int byDefault;
  };
  const Case cases[] = {
      {MB_OK, {IDOK}, IDOK},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {IDABORT, IDRETRY, IDIGNORE}, IDRETRY},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY},
      {MB_OK | MB_DEFBUTTON3, {IDOK}, IDOK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BoxButtons(c.flags), c.buttons) << c.flags;
    EXPECT_EQ(DefaultButton(c.flags), c.byDefault) << c.flags;
  }
}

TEST_F(MessageBoxTest, HeadlessRecordsAndAnswersFromScript) {
  headless::ScriptBoxAnswer(IDIGNORE);
  EXPECT_EQ(MessageBox(nullptr, "first", "Caption", MB_ABORTRETRYIGNORE | MB_ICONHAND), IDIGNORE);
  // Nothing scripted: the default button answers.
  EXPECT_EQ(MessageBox(nullptr, "second", "Other", MB_RETRYCANCEL), IDRETRY);
  auto boxes = headless::Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "first");
  EXPECT_EQ(boxes[0].caption, "Caption");
  EXPECT_EQ(boxes[0].flags, MB_ABORTRETRYIGNORE | MB_ICONHAND);
  EXPECT_EQ(boxes[0].answer, IDIGNORE);
  EXPECT_EQ(boxes[1].answer, IDRETRY);
}

// What a program of the project started with the box process's variable in its environment, and
// the given descriptor 3, does: its output and its status, or "waited" when it had not ended
// within a bound far beyond its need (it waits on descriptor 3).
struct ChildRun {
  std::string output;
  int status = -1;
  bool waited = false;
};

ChildRun ListTestsWithVariable(int three) {
  ChildRun run;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  std::vector<char*> environment;
  for (char** v = environ; *v; ++v) environment.push_back(*v);
  std::string variable = "PLATFORM_MESSAGE_BOX_FD=3";
  environment.push_back(variable.data());
  environment.push_back(nullptr);
  std::string self = "/proc/self/exe", list = "--gtest_list_tests", filter = "--gtest_filter=BoxProcessTest.*";
  char* arguments[] = {self.data(), list.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, three, 3);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, arguments, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return run;
  }
  char chunk[4096];
  for (;;) {
    pollfd ready{out[0], POLLIN, 0};
    if (poll(&ready, 1, 60'000) <= 0) {
      run.waited = true;
      kill(child, SIGKILL);
      break;
    }
    const ssize_t got = read(out[0], chunk, sizeof chunk);
    if (got <= 0) break;
    run.output.append(chunk, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Only a process the sdl backend starts to show a box becomes one: any other program of the
// project started with the box process's variable in its environment (by a user, or inherited)
// runs as usual, whatever its descriptor 3 is, even a memory file like a box's.
TEST(BoxProcessTest, AProgramWithTheVariableRunsAsUsual) {
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int held[2];
  ASSERT_EQ(pipe2(held, O_CLOEXEC), 0);
  const int request = memfd_create("message box", MFD_CLOEXEC);
  ASSERT_GE(null, 0);
  ASSERT_GE(request, 0);
  // A box's request (token, parent, flags, caption, text) addressed to this process.
  const std::uint32_t words[] = {1, 2, static_cast<std::uint32_t>(getpid()), MB_OK, 0, 0};
  ASSERT_EQ(write(request, words, sizeof words), static_cast<ssize_t>(sizeof words));
  ASSERT_EQ(lseek(request, 0, SEEK_SET), 0);
  const struct {
    const char* what;
    int three;
  } cases[] = {{"/dev/null", null}, {"a pipe held open", held[0]}, {"a box's memory file", request}};
  for (const auto& c : cases) {
    const ChildRun run = ListTestsWithVariable(c.three);
    EXPECT_FALSE(run.waited) << "descriptor 3 " << c.what << ": the program waited on it";
    EXPECT_EQ(run.status, 0) << "descriptor 3 " << c.what;
    EXPECT_NE(run.output.find("AProgramWithTheVariableRunsAsUsual"), std::string::npos)
        << "descriptor 3 " << c.what << ": the program did not run as usual; it printed \"" << run.output << "\"";
  }
  close(null);
  close(held[0]);
  close(held[1]);
  close(request);
}

}  // namespace
