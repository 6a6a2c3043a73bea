// The report box, the assertion box and the failure hook, shown headless: the boxes are recorded
// with their texts and buttons and answered from a script.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "platform/msgbox.h"
#include "platform/window.h"
#include "tavol/exception.h"
#include "tavol/log.h"
#include "tavol/report.h"
#include "test_support.h"

namespace {

using plat::headless::Boxes;
using plat::headless::ScriptBoxAnswer;
using tavol_test::LogFixture;

// Drives the error report box, the assertion box and the failure hook with no display. The
// headless message-box layer records each box's caption, text and button flags and answers from a
// scripted queue. An unscripted box is answered by its default button. The fixture's TearDown puts
// back the global switch and the nesting depth, and drains any pending quit message, so no state
// carries into the next test. The recent-log section is read back from the log file at report
// time, so what earlier writes put there decides the box text.
constexpr unsigned kBoxStyle = plat::MB_TOPMOST | plat::MB_SETFOREGROUND | plat::MB_ICONERROR;
const char* const kAssertionHelp =
    "\nPress 'Abort'  to stop program execution\nPress 'Retry'  to debug program\n"
    "Press 'Ignore' to continue program execution\n";

class ReportTest : public LogFixture {
 protected:
  void TearDown() override {
    t::assert_on_failure = false;
    t::assertion_depth = -1;
    int ignored;
    plat::TakeQuitMessage(&ignored);
    LogFixture::TearDown();
  }
};

TEST_F(ReportTest, ButtonsAndAnswers) {
  struct Case {
    int flags;
    // With no scripted answer, MB_DEFBUTTON2 makes Retry answer the box for flags 7.
    int pressed;  // 0: not scripted, the default button answers
    unsigned buttons;
    int answer;
  };
  const Case cases[] = {
      {0, 0, plat::MB_OK, 0},
      {1, plat::IDOK, plat::MB_OK, 0},  // cancel alone is no answer set
      {2, 0, plat::MB_OK, 0},
      {5, 0, plat::MB_OK, 0},
      {3, plat::IDCANCEL, plat::MB_RETRYCANCEL, 1},
      {3, plat::IDRETRY, plat::MB_RETRYCANCEL, 2},
      {7, 0, plat::MB_ABORTRETRYIGNORE | plat::MB_DEFBUTTON2, 2},
      {7, plat::IDABORT, plat::MB_ABORTRETRYIGNORE | plat::MB_DEFBUTTON2, 1},
      {7, plat::IDIGNORE, plat::MB_ABORTRETRYIGNORE | plat::MB_DEFBUTTON2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    plat::headless::ClearBoxes();
    if (c.pressed) ScriptBoxAnswer(c.pressed);
    EXPECT_EQ(t::report_error("text", "Caption", c.flags, nullptr, "extra"), c.answer);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].flags, c.buttons | kBoxStyle);
    EXPECT_EQ(Boxes()[0].caption, "Caption");
    EXPECT_EQ(Boxes()[0].text, "text\n\nextra") << "no recent-log section before the info channel's first message";
  }
}

TEST_F(ReportTest, TextParts) {
  t::report_error(nullptr, "C", 0, nullptr, "only extra");
  t::report_error("only text", "C", 0);
  t::report_error(nullptr, "C", 0);
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[0].text, "only extra");
  // The text is followed by a blank line even when there is no extra part. With both parts null
  // the box text is empty.
  EXPECT_EQ(Boxes()[1].text, "only text\n\n");
  EXPECT_EQ(Boxes()[2].text, "");
}

TEST_F(ReportTest, RecentLogLinesAreTheLastNine) {
  for (int i = 1; i <= 30; ++i) tavol::info_log << "line " << i << std::endl;
  t::report_error("T", "C", 0, nullptr, "E");
  std::string expected = "T\n\nRecent log entries (\"" + log_path() + "\"):\n";
  for (int i = 22; i <= 30; ++i) expected += "line " + std::to_string(i) + "\n";
  expected += "\nE";
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, expected);
}

TEST_F(ReportTest, RecentLogWithFewLinesAndContinuations) {
  tavol::info_log << "first" << std::endl;
  tavol::io::error_log << "two\nlines" << std::endl;
  t::report_error(nullptr, "C", 0);
  EXPECT_EQ(Boxes().at(0).text, "Recent log entries (\"" + log_path() +
                                    "\"):\nfirst\n[tavol.io] error: two\n                  lines\n\n");
}

TEST_F(ReportTest, RecentLogIsReadWhereTheLogWasWritten) {
  std::filesystem::create_directories(log_path());  // the plain name is taken by a folder
  tavol::info_log << "written elsewhere" << std::endl;
  t::report_error(nullptr, "C", 0);
  // When a folder takes the plain log name, the log goes to bin/game_1.log under the test folder,
  // and the report reads that file.
  EXPECT_EQ(Boxes().at(0).text, "Recent log entries (\"" + dir_ / "bin/game_1.log" + "\"):\nwritten elsewhere\n\n");
}

TEST_F(ReportTest, RecentLogStopsAtAVeryLongLine) {
  for (int i = 1; i <= 3; ++i) tavol::info_log << "short " << i << std::endl;
  tavol::info_log << std::string(300, 'x') << std::endl;
  tavol::info_log << "after" << std::endl;
  t::report_error(nullptr, "C", 0);
  std::string text = Boxes().at(0).text;
  EXPECT_NE(text.find("short 1\nshort 2\nshort 3\n"), std::string::npos) << text;
  // Reading stops at the 300-character line. The lines before it are shown and the later "after"
  // is not.
  EXPECT_EQ(text.find("after"), std::string::npos) << text;
}

TEST_F(ReportTest, ReportException) {
  tavol::io::Failure failure("disk gone");
  ScriptBoxAnswer(plat::IDOK);
  EXPECT_EQ(t::report_exception(failure, 0), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  // The caption is the exception's type name, and the text is its message followed by a blank
  // line.
  EXPECT_EQ(Boxes()[0].caption, "tavol::io::Failure");
  EXPECT_EQ(Boxes()[0].text, "disk gone\n\n");
  EXPECT_EQ(Boxes()[0].flags, plat::MB_OK | kBoxStyle);
}

TEST_F(ReportTest, AssertionBox) {
  struct Case {
    tavol::SourceLocation location;
    int pressed;
    int result;
    std::string details;
  };
  const Case cases[] = {
      {{"a.cpp", 12, "f"}, plat::IDIGNORE, 1, "File:     a.cpp\nLine:     12\nFunction: f\n"},
      {{"a.cpp", 12, "f"}, plat::IDRETRY, 0, "File:     a.cpp\nLine:     12\nFunction: f\n"},
      {{"a.cpp", 12, "f"}, plat::IDABORT, 2, "File:     a.cpp\nLine:     12\nFunction: f\n"},
      {{nullptr, 0, nullptr}, plat::IDIGNORE, 1, ""},
      {{"", 3, ""}, plat::IDIGNORE, 1, "Line:     3\nFunction: \n"},
  };
  for (const Case& c : cases) {
    plat::headless::ClearBoxes();
    ScriptBoxAnswer(c.pressed);
    EXPECT_EQ(t::show_assertion_message(c.location, "boom"), c.result);
    // The depth returns to -1 after the box closes, so a later assertion opens a box again.
    EXPECT_EQ(t::assertion_depth, -1);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].caption, "Assertion failed!");
    EXPECT_EQ(Boxes()[0].text, "boom\n\n" + c.details + kAssertionHelp);
    EXPECT_EQ(Boxes()[0].flags, plat::MB_ABORTRETRYIGNORE | plat::MB_DEFBUTTON2 | kBoxStyle);
  }
}

TEST_F(ReportTest, AssertionBoxKeepsAPendingQuit) {
  plat::PostQuitMessage(7);
  ScriptBoxAnswer(plat::IDIGNORE);
  EXPECT_EQ(t::show_assertion_message({"q.cpp", 1, "g"}, "quit pending"), 1);
  int code = 0;
  // A quit posted before the box is still pending afterwards, with its code 7.
  EXPECT_TRUE(plat::TakeQuitMessage(&code));
  EXPECT_EQ(code, 7);
}

TEST_F(ReportTest, NestedAssertionIsOnlyLogged) {
  // Depth 0 means a box is already open. A second assertion is then logged and answered 1 without
  // a box.
  t::assertion_depth = 0;  // a box is open
  EXPECT_EQ(t::show_assertion_message({"a.cpp", 12, "f"}, "inner"), 1);
  EXPECT_EQ(t::assertion_depth, 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(log_text(), "[assertion] error: Nested failed assertion: \r\n" + std::string(19, ' ') +
                            "    a.cpp(12) : f : inner\r\n");
}

TEST_F(ReportTest, FailureHookLogsAndAnswers) {
  tavol::io::Failure failure("short read ('a.bmp')");
  tavol::SourceLocation where{"stream", 120, "tavol::io::Stream::throw_failure_"};
  const std::string logged = "[exception] error: tavol::io::Failure\r\n" + std::string(19, ' ') +
                             "    stream(120) : tavol::io::Stream::throw_failure_ : \r\n" + std::string(19, ' ') +
                             "    short read ('a.bmp')\r\n";
  // With the switch off the hook only logs and returns false.
  EXPECT_FALSE(t::on_failure(where, failure));
  EXPECT_TRUE(Boxes().empty()) << "no box while the switch is off";
  EXPECT_EQ(log_text(), logged);

  t::assert_on_failure = true;
  ScriptBoxAnswer(plat::IDRETRY);
  // Each call logs the same three lines whether or not a box is shown, so the log holds three
  // copies.
  EXPECT_TRUE(t::on_failure(where, failure)) << "Retry: break into the debugger";
  ScriptBoxAnswer(plat::IDIGNORE);
  EXPECT_FALSE(t::on_failure(where, failure));
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].text.substr(0, 39), "short read ('a.bmp')\n\nFile:     stream\n");
  EXPECT_EQ(log_text(), logged + logged + logged);
}

TEST_F(ReportTest, FailureHookAbortRaisesSigabrt) {
  t::assert_on_failure = true;
  // Abort makes the hook raise SIGABRT, so it runs in a death-test child process.
  EXPECT_EXIT(
      {
        ScriptBoxAnswer(plat::IDABORT);
        t::on_failure({"a.cpp", 1, "f"}, tavol::Exception("fatal"));
      },
      testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
