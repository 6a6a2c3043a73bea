// Raising, handler frames, message lookup and the report box.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "fixture.h"
#include "platform/gui.h"

namespace {

using plat::headless::ScriptBoxAnswer;

std::string ProgramLine() { return std::string("Program     : ") + kProgramPath + "\n"; }

std::string ReportText(const std::string& codeLine, const std::string& userText) {
  std::string text = ProgramLine() + codeLine + "\n";
  if (!userText.empty()) text += "\n" + userText + "\n";
  return text + "\nPress Retry to debug the application";
}

class ErrorsTest : public SupportTest {};

// A raise with a file argument words the code with the name in quotes and shows one report box.
// ScriptBoxAnswer queues the button the headless box returns. Each box that is shown takes one
// queued answer, so every test queues one answer per box it expects.
TEST_F(ErrorsTest, RaiseFileShowsArgumentFormOfMessage) {
  ScriptBoxAnswer(plat::IDIGNORE);
  EXPECT_EQ(sup_RaiseFile(sup_ERR_OPEN, "a.bmp"), sup_RES_IGNORE);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error Message");
  // The code line prints the 32-bit pattern of the code as eight hex digits, then the signed value
  // in brackets. For example, -17 prints as 0xFFFFFFEF (-17).
  EXPECT_EQ(boxes[0].text, ProgramLine() +
                               "Error Code  : 0xFFFFFFEF (-17)\n"
                               "\n"
                               "Can't open file 'a.bmp'\n"
                               "\n"
                               "Press Retry to debug the application");
  // kReportFlags comes from the SupportTest fixture. It holds the box style that every error
  // report must use.
  EXPECT_EQ(boxes[0].flags, kReportFlags);
}

TEST_F(ErrorsTest, RaiseWithoutArgumentShowsPlainForm) {
  ScriptBoxAnswer(plat::IDIGNORE);
  // Without an argument the same code gives the plain wording, with no quoted name.
  EXPECT_EQ(sup_Raise(sup_ERR_OPEN), sup_RES_IGNORE);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, ReportText("Error Code  : 0xFFFFFFEF (-17)", "Can't open file"));
}

// Codes that no table row words fall back to the default text, "Error " followed by the code as a
// signed decimal.
TEST_F(ErrorsTest, CodesWithoutWordsUseTheDefaultMessage) {
  struct Case {
    sup_ErrCode code;
    const char* codeLine;
    const char* text;
  };
  // For 0x887601C2 the bracket on the code line shows 450, while the default text prints the whole
  // code as a signed int, -2005532222. The report must show both numbers as listed.
  const Case cases[] = {
      {-1234, "Error Code  : 0xFFFFFB2E (-1234)", "Error -1234"},
      {static_cast<sup_ErrCode>(0x887601C2u), "Error Code  : 0x887601C2 (450)", "Error -2005532222"},
      {sup_ERR_BAD_INDEX, "Error Code  : 0xFFFFFFFC (-4)", "Error -4"},
      {5, "Error Code  : 0x00000005 (5)", "Error 5"},
  };
  for (const Case& c : cases) {
    // The recorded boxes are cleared on each pass so that index 0 is always this case's box.
    plat::headless::ClearBoxes();
    ScriptBoxAnswer(plat::IDIGNORE);
    sup_Raise(c.code);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << c.code;
    EXPECT_EQ(boxes[0].text, ReportText(c.codeLine, c.text)) << c.code;
    EXPECT_EQ(boxes[0].caption, "Error Message") << c.code;
  }
}

// Zero means no error. Every raising entry point returns 0 at once, no box is shown, no argument
// is stored, and a frame whose body raises 0 returns 0. The state's code is set to 0 first, so the
// test starts with no pending error.
TEST_F(ErrorsTest, RaisingZeroDoesNothing) {
  sup_State()->code = 0;
  EXPECT_EQ(sup_Raise(0), 0);
  EXPECT_EQ(sup_RaiseFile(0, "x"), 0);
  EXPECT_EQ(sup_Catch([] { sup_Raise(0); }), 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(sup_State()->argument, nullptr);
}

TEST_F(ErrorsTest, RaiseMessageShowsFormattedTextUnderCode97) {
  ScriptBoxAnswer(plat::IDIGNORE);
  // sup_RaiseMessage formats printf-style and raises under code -97 (0xFFFFFF9F). The misspelt
  // words are test data and must match byte for byte.
  EXPECT_EQ(sup_RaiseMessage(sup_SEV_ERROR, "imgCTy::Fill: %s", "This is not impelmetned yet"), sup_RES_IGNORE);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            ReportText("Error Code  : 0xFFFFFF9F (-97)", "imgCTy::Fill: This is not impelmetned yet"));
  // The formatted text is still in the shared buffer after the raise has returned.
  EXPECT_STREQ(sup_SharedBuffer(), "imgCTy::Fill: This is not impelmetned yet");
}

// Two answers are queued because two boxes follow. A file name and a formatted result are inserted
// once and never read again as a format, so "%d%s" reaches the box unchanged.
TEST_F(ErrorsTest, PercentInTextsIsShownLiterally) {
  ScriptBoxAnswer(plat::IDIGNORE);
  ScriptBoxAnswer(plat::IDIGNORE);
  sup_RaiseFile(sup_ERR_OPEN, "100%d%s.bmp");
  sup_RaiseMessage(sup_SEV_ERROR, "%s", "50%s done");
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, ReportText("Error Code  : 0xFFFFFFEF (-17)", "Can't open file '100%d%s.bmp'"));
  EXPECT_EQ(boxes[1].text, ReportText("Error Code  : 0xFFFFFF9F (-97)", "50%s done"));
}

// The Retry button gives sup_RES_RETRY. Ignore and Cancel both give sup_RES_IGNORE, and the
// verdict is also stored in the state.
TEST_F(ErrorsTest, VerdictsOfTheReportBox) {
  struct Case {
    int button;
    int verdict;
  };
  const Case cases[] = {{plat::IDRETRY, sup_RES_RETRY}, {plat::IDIGNORE, sup_RES_IGNORE}, {plat::IDCANCEL, sup_RES_IGNORE}};
  for (const Case& c : cases) {
    ScriptBoxAnswer(c.button);
    EXPECT_EQ(sup_Raise(sup_ERR_DATA), c.verdict) << c.button;
    EXPECT_EQ(sup_State()->verdict, c.verdict);
  }
  // A later raise that shows no box (a warning) returns its own code, not the last verdict.
  std::size_t shown = Boxes().size();
  // The lookup table gives number overflow severity 2, a warning. A warning shows no box, so the
  // box count stays as it was.
  EXPECT_EQ(sup_Raise(sup_ERR_NUMBER_OVERFLOW), sup_ERR_NUMBER_OVERFLOW);
  EXPECT_EQ(Boxes().size(), shown);
  EXPECT_EQ(sup_BreakOnRetry(sup_RES_RETRY), sup_RES_RETRY);  // no debugger: carries on
}

// The caption depends only on the severity bits. Any error bit gives "Error Message", even when
// the warning bit is also set. The warning bit alone gives "Warning Message". A value of 0, or
// only the 0x10 bit, gives "Message".
TEST_F(ErrorsTest, CaptionFollowsSeverity) {
  struct Case {
    std::uint8_t severity;
    const char* caption;
  };
  const Case cases[] = {{sup_SEV_ERROR, "Error Message"}, {sup_SEV_ERROR | sup_SEV_WARNING, "Error Message"},
                        {sup_SEV_WARNING, "Warning Message"}, {0, "Message"}, {0x10, "Message"}};
  for (const Case& c : cases) {
    plat::headless::ClearBoxes();
    // sup_ErrorReport called directly uses the severity already in the state, so each case sets it
    // first.
    sup_State()->severity = c.severity;
    ScriptBoxAnswer(plat::IDIGNORE);
    EXPECT_EQ(sup_ErrorReport(nullptr, 0, 0, "text"), sup_RES_IGNORE);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, c.caption) << int(c.severity);
  }
}

// The File row appears only when a file is given. If a file is given, the Line row is always
// present, but it is empty when the line is 0 or negative. Code 0 leaves the code row empty. With
// no file, the code row follows the program line directly.
TEST_F(ErrorsTest, ReportLayout) {
  struct Case {
    const char* file;
    int line;
    sup_ErrCode code;
    std::string user;
    std::string want;
  };
  // The path is 5 + 80 + 4 = 89 characters. Any path over 64 is shown as "..." plus its last 61
  // characters, 64 in all.
  std::string longFile = "/src/" + std::string(80, 'f') + ".cpp";
  const Case cases[] = {
      {"src/x.cpp", 42, -5, "Data error",
       ProgramLine() + "File        : src/x.cpp\nLine        : 42\nError Code  : 0xFFFFFFFB (-5)\n\nData error\n\n"
                       "Press Retry to debug the application"},
      {"src/x.cpp", -1, -5, "",
       ProgramLine() + "File        : src/x.cpp\n\nError Code  : 0xFFFFFFFB (-5)\n\nPress Retry to debug the application"},
      {"src/x.cpp", 0, 0, "",
       ProgramLine() + "File        : src/x.cpp\n\n\n\nPress Retry to debug the application"},
      {nullptr, 0, 0, "hello", ProgramLine() + "\n\nhello\n\nPress Retry to debug the application"},
      {longFile.c_str(), 7, -2, "",
       ProgramLine() + "File        : ..." + longFile.substr(longFile.size() - 61) +
           "\nLine        : 7\nError Code  : 0xFFFFFFFE (-2)\n\nPress Retry to debug the application"},
  };
  for (const Case& c : cases) {
    plat::headless::ClearBoxes();
    ScriptBoxAnswer(plat::IDIGNORE);
    // The user text goes in through "%s", so any percent signs in it are not read as a format.
    sup_ErrorReport(c.file, c.line, c.code, "%s", c.user.c_str());
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.want);
  }
}

// A raise carrying a source file and a line number shows both rows, and -5 is worded "Data error".
TEST_F(ErrorsTest, SourceFileAndLineOfARaiseReachTheReport) {
  ScriptBoxAnswer(plat::IDIGNORE);
  sup_RaiseEx(nullptr, 0, sup_ERR_DATA, nullptr, nullptr, nullptr, "engine/x.cpp", 12);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, ProgramLine() + "File        : engine/x.cpp\nLine        : 12\n"
                                           "Error Code  : 0xFFFFFFFB (-5)\n\nData error\n\n"
                                           "Press Retry to debug the application");
}

// User text is kept whole up to 512 characters. Anything longer is cut to 512 characters, and
// "User message too long" is appended with no separator.
TEST_F(ErrorsTest, UserTextIsCutAt512Characters) {
  struct Case {
    std::size_t length;
    std::string shown;
  };
  const Case cases[] = {
      {512, std::string(512, 'u')},
      {513, std::string(512, 'u') + "User message too long"},
      {600, std::string(512, 'u') + "User message too long"},
  };
  for (const Case& c : cases) {
    plat::headless::ClearBoxes();
    ScriptBoxAnswer(plat::IDIGNORE);
    sup_ErrorReport(nullptr, 0, -5, "%s", std::string(c.length, 'u').c_str());
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ReportText("Error Code  : 0xFFFFFFFB (-5)", c.shown)) << c.length;
  }
}

TEST_F(ErrorsTest, LongProgramPathIsShortened) {
  // "/" + 60 + "/game.exe" makes 70 characters. substr(9) drops the leading slash and 8 'd's,
  // leaving the last 61 characters.
  std::string path = "/" + std::string(60, 'd') + "/game.exe";
  ASSERT_EQ(path.size(), 70u);
  plat::headless::SetExecutablePath(path);
  ScriptBoxAnswer(plat::IDIGNORE);
  sup_Raise(sup_ERR_DATA);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  std::string want = "Program     : ..." + path.substr(9) + "\n";
  EXPECT_EQ(boxes[0].text.substr(0, want.size()), want);
  EXPECT_EQ(path.substr(9).size(), 61u);

  std::string exact = "/" + std::string(63, 'e');  // 64 characters stay whole
  plat::headless::SetExecutablePath(exact);
  plat::headless::ClearBoxes();
  ScriptBoxAnswer(plat::IDIGNORE);
  sup_Raise(sup_ERR_DATA);
  // 14 is the width of "Program     : ", 64 is the path and 1 is the newline.
  EXPECT_EQ(Boxes().at(0).text.substr(0, 14 + 64 + 1), "Program     : " + exact + "\n");
}

// The program name is the base name after the last slash, with only the final extension removed,
// so ".tar.gz" keeps ".tar". A name that starts with a dot is kept whole, and names are cut to 31
// characters.
TEST_F(ErrorsTest, ProgramNameIsTheBaseNameWithoutExtension) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"/games/pairs/pairs.exe", "pairs"},
      {"/x/archive.tar.gz", "archive.tar"},
      {"/x/.hidden", ".hidden"},
      {"/x/plain", "plain"},
      {"/x/a-very-long-program-name-that-goes-on-and-on.bin", "a-very-long-program-name-that-g"},
  };
  for (const Case& c : cases) {
    plat::headless::SetExecutablePath(c.path);
    // sup_ShutdownErrors clears the initialised flag, so sup_InitFileErrors works the name out
    // again from the path set just before.
    sup_ShutdownErrors();  // forgets the name
    EXPECT_FALSE(sup_ErrorsInitialised());
    sup_InitFileErrors();
    EXPECT_STREQ(sup_ProgramName(), c.name) << c.path;
  }
  EXPECT_TRUE(sup_ErrorsInitialised());
}

// sup_Catch runs its body under a frame. A raise inside the body unwinds the stack, running
// destructors as the Sentinel shows, and sup_Catch returns the code without a box. The error stays
// in the state until sup_ClearError.
TEST_F(ErrorsTest, FrameCatchesRaiseAndStateKeepsItUntilCleared) {
  bool destroyed = false;
  struct Sentinel {
    bool* flag;
    ~Sentinel() { *flag = true; }
  };
  int code = sup_Catch([&] {
    Sentinel sentinel{&destroyed};
    std::string name = "a.bmp";
    sup_RaiseFile(sup_ERR_OPEN, name.c_str());
    ADD_FAILURE() << "the raise returned";
  });
  EXPECT_EQ(code, sup_ERR_OPEN);
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(Boxes().empty());
  sup_ErrorState* state = sup_State();
  EXPECT_EQ(state->frame, nullptr);
  EXPECT_EQ(state->code, sup_ERR_OPEN);
  ASSERT_NE(state->argument, nullptr);
  // The argument must be a copy, because name was destroyed when the body unwound.
  EXPECT_STREQ(state->argument, "a.bmp");  // a copy: the caller's string is gone
  ASSERT_NE(state->text, nullptr);
  EXPECT_STREQ(state->text, "Can't open file 'a.bmp'");
  // sup_ClearError returns 0 and resets the code and argument. It sets drive back to 255, the
  // value other tests restore after using a drive.
  EXPECT_EQ(sup_ClearError(), 0);
  EXPECT_EQ(state->code, 0);
  EXPECT_EQ(state->argument, nullptr);
  EXPECT_EQ(state->drive, 255);
}

// The inner frame catches the message raise (code -97). After it returns, the outer frame is the
// state's frame again, so sup_Reraise sends the same stored error to the outer frame.
TEST_F(ErrorsTest, NestedFramesAndReraise) {
  int innerCode = 0;
  int outerCode = sup_Catch([&] {
    innerCode = sup_Catch([] {
      sup_RaiseMessage(sup_SEV_ERROR, "deep %d", 3);
      ADD_FAILURE();
    });
    EXPECT_NE(sup_State()->frame, nullptr);  // the outer frame is innermost again
    sup_Reraise();
    ADD_FAILURE() << "reraise returned";
  });
  EXPECT_EQ(innerCode, sup_ERR_MESSAGE);
  EXPECT_EQ(outerCode, sup_ERR_MESSAGE);
  EXPECT_STREQ(sup_State()->text, "deep 3");
  EXPECT_TRUE(Boxes().empty());

  // Re-raised with no frame left, the error is reported.
  ScriptBoxAnswer(plat::IDIGNORE);
  // With no frame left, sup_Reraise reports the stored error in a box and returns the verdict.
  // Once the error is cleared there is nothing to raise, so it returns 0.
  EXPECT_EQ(sup_Reraise(), sup_RES_IGNORE);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, ReportText("Error Code  : 0xFFFFFF9F (-97)", "deep 3"));
  sup_ClearError();
  EXPECT_EQ(sup_Reraise(), 0);
}

TEST_F(ErrorsTest, InnerFrameOnlyCatchesItsOwnUnwind) {
  // A frame pushed by hand under sup_Catch's frame: the raise goes to the innermost frame, and
  // sup_Catch passes on an unwind meant for another frame.
  int code = 0;
  try {
    code = sup_Catch([] {
      throw sup_Unwind{sup_ERR_DATA, 0};  // for no frame of this test
    });
  } catch (const sup_Unwind& unwind) {
    // Adding 1000 marks the value as coming from the test's own catch, not from sup_Catch's
    // return.
    code = unwind.code + 1000;
  }
  EXPECT_EQ(code, sup_ERR_DATA + 1000);
  // The frame pushed by sup_Catch is popped even though the unwind passed through it.
  EXPECT_EQ(sup_State()->frame, nullptr);
}

TEST_F(ErrorsTest, RaiseInsideTheHandlerNeitherUnwindsNorShowsABox) {
  // These are static so the captureless lambdas can reach them.
  static int innerResult;
  static int innerCatch;
  static bool reached;
  innerResult = innerCatch = 0;
  reached = false;
  // The hook runs while a raise is being handled. A raise made inside it, even under sup_Catch,
  // does not unwind: sup_Raise returns its code, the body goes on, and sup_Catch returns 0.
  sup_SetErrorHook([](sup_ErrorState*) {
    innerCatch = sup_Catch([] {
      innerResult = sup_Raise(sup_ERR_DATA);
      reached = true;
    });
  });
  // The outer raise returns the code that the inner raise left in the state, not its own.
  EXPECT_EQ(sup_Raise(sup_ERR_OPEN), sup_ERR_DATA);  // the inner raise recorded its code
  EXPECT_TRUE(reached);
  EXPECT_EQ(innerCatch, 0);
  EXPECT_EQ(innerResult, sup_ERR_DATA);
  EXPECT_TRUE(Boxes().empty());
  // handlerFlags is back to 0 once handling ends, so later raises behave normally.
  EXPECT_EQ(sup_State()->handlerFlags, 0);
}

TEST_F(ErrorsTest, RaiseFromTheBoxCallbackShowsNoSecondBox) {
  static int innerResult;
  sup_BoxCallbacks callbacks{};
  // A raise from beforeBox returns its code and shows no box of its own, so only the report box is
  // recorded.
  callbacks.beforeBox = [] { innerResult = sup_Raise(sup_ERR_DATA); };
  sup_SetBoxCallbacks(&callbacks);
  ScriptBoxAnswer(plat::IDIGNORE);
  sup_Raise(sup_ERR_OPEN);
  EXPECT_EQ(innerResult, sup_ERR_DATA);
  EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(ErrorsTest, BoxInsideABoxIsTheSecondCallBox) {
  static int innerAnswer;
  static int order;
  static int beforeReport, afterReport, afterReportResult;
  order = beforeReport = afterReport = afterReportResult = 0;
  sup_BoxCallbacks callbacks{};
  // A box opened from beforeBox while the report is pending is captioned "Debug Message - SECOND
  // CALL". Its style is replaced: TASKMODAL and ICONQUESTION give way to SYSTEMMODAL and ICONHAND.
  callbacks.beforeBox = [] {
    innerAnswer = sup_MessageBox("inner", "Inner", plat::MB_OK | plat::MB_TASKMODAL | plat::MB_ICONQUESTION);
  };
  callbacks.beforeReport = [] { beforeReport = ++order; };
  callbacks.afterReport = [](int result) {
    afterReport = ++order;
    afterReportResult = result;
  };
  sup_SetBoxCallbacks(&callbacks);
  // Answers are taken in order: IDOK for the inner box, then IDRETRY for the report.
  ScriptBoxAnswer(plat::IDOK);
  ScriptBoxAnswer(plat::IDRETRY);
  EXPECT_EQ(sup_Raise(sup_ERR_DATA), sup_RES_RETRY);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Debug Message - SECOND CALL");
  EXPECT_EQ(boxes[0].text, "inner");
  EXPECT_EQ(boxes[0].flags, plat::MB_OK | plat::MB_SYSTEMMODAL | plat::MB_ICONHAND | plat::MB_SETFOREGROUND);
  EXPECT_EQ(innerAnswer, plat::IDOK);
  EXPECT_EQ(boxes[1].caption, "Error Message");
  // beforeReport runs before afterReport, and afterReport gets the raw button, IDRETRY, not the
  // verdict.
  EXPECT_EQ(beforeReport, 1);
  EXPECT_EQ(afterReport, 2);
  EXPECT_EQ(afterReportResult, plat::IDRETRY);
}

// sup_MessageBox always adds SETFOREGROUND. When no icon is given it adds ICONHAND, and when no
// modality is given it adds SYSTEMMODAL. Given bits are kept.
TEST_F(ErrorsTest, MessageBoxCompletesFlagsAndShowsCursorAndHidesOwner) {
  struct Case {
    unsigned in;
    unsigned out;
  };
  const Case cases[] = {
      {plat::MB_OK, plat::MB_OK | plat::MB_SYSTEMMODAL | plat::MB_ICONHAND | plat::MB_SETFOREGROUND},
      {plat::MB_YESNO | plat::MB_TASKMODAL | plat::MB_ICONQUESTION,
       plat::MB_YESNO | plat::MB_TASKMODAL | plat::MB_ICONQUESTION | plat::MB_SETFOREGROUND},
      {plat::MB_OKCANCEL | plat::MB_SYSTEMMODAL, plat::MB_OKCANCEL | plat::MB_SYSTEMMODAL | plat::MB_ICONHAND | plat::MB_SETFOREGROUND},
  };
  for (const Case& c : cases) {
    plat::headless::ClearBoxes();
    sup_MessageBox("t", "c", c.in);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].flags, c.out) << c.in;
  }
  // The cursor is hidden until the display count is first below zero, which is -1.
  while (plat::ShowCursor(false) >= 0) {
  }
  sup_MessageBox("t", "c", plat::MB_OK);
  // The box raised the count from -1 to 0, so hiding once more gives -1. The next line restores
  // the count.
  EXPECT_EQ(plat::ShowCursor(false), -1);  // the box made the count 0 again
  plat::ShowCursor(true);
}

// The owner is hidden while the box is up; once the box returns the program goes on with its
// window as it was before the box.
TEST_F(ErrorsTest, MessageBoxHidesItsOwnerAndShowsItAgainAsItWas) {
  struct Case {
    const char* name;
    plat::ShowCommand before;  // SW_HIDE: never shown
    bool visibleAfter;
    bool minimisedAfter;
  };
  const Case cases[] = {
      {"shown", plat::SW_SHOW, true, false},
      {"minimised", plat::SW_MINIMIZE, true, true},
      {"hidden", plat::SW_HIDE, false, false},
  };
  // These are static so the captureless lambdas can reach them.
  static plat::WindowHandle owner;
  static bool visibleDuring;
  sup_BoxCallbacks callbacks{};
  // ownerWindow names the window the box hides while it is up.
  callbacks.ownerWindow = [] { return owner; };
  callbacks.beforeBox = [] { visibleDuring = plat::IsWindowVisible(owner); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh GUI, so the window class is registered again.
    plat::headless::ResetGui();
    ASSERT_TRUE(plat::RegisterWindowClass("BoxOwner", [](plat::WindowHandle w, unsigned m, std::uintptr_t wp,
                                                         std::intptr_t lp) { return plat::DefWindowProc(w, m, wp, lp); }));
    owner = plat::CreateWindow(0, "BoxOwner", "owner", 0, 10, 10, 200, 100);
    ASSERT_NE(owner, nullptr);
    // In the SW_HIDE case ShowWindow is never called, so the window stays hidden from creation.
    if (c.before != plat::SW_HIDE) plat::ShowWindow(owner, c.before);
    sup_SetBoxCallbacks(&callbacks);
    // This starts as true, so the false check proves beforeBox ran while the owner was hidden.
    visibleDuring = true;
    ScriptBoxAnswer(plat::IDIGNORE);
    EXPECT_EQ(sup_Raise(sup_ERR_DATA), sup_RES_IGNORE);
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_FALSE(visibleDuring);
    EXPECT_EQ(plat::IsWindowVisible(owner), c.visibleAfter);
    EXPECT_EQ(plat::IsIconic(owner), c.minimisedAfter);
    // The owner ends up in the foreground only when it comes back visible and not minimised.
    EXPECT_EQ(plat::GetForegroundWindow() == owner, c.visibleAfter && !c.minimisedAfter) << "shown windows are active";
    plat::headless::ClearBoxes();
  }
  plat::headless::ResetGui();
}

TEST_F(ErrorsTest, NoHandlerBehavesAsBeforeInitialisation) {
  // With no handler, a raise returns its code without any lookup or box, but a frame still catches
  // it.
  sup_SetHandler(nullptr);
  EXPECT_EQ(sup_Raise(sup_ERR_DATA), sup_ERR_DATA);
  EXPECT_EQ(sup_Catch([] { sup_Raise(sup_ERR_OPEN); }), sup_ERR_OPEN);
  EXPECT_EQ(sup_State()->text, nullptr);  // nothing was looked up
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ErrorsTest, ConsoleWriterGetsUncaughtRaises) {
  static std::string written;
  written.clear();
  // The writer gets the looked-up text of every uncaught raise, errors and warnings alike, with
  // nothing added between texts.
  sup_SetConsoleWriter([](sup_ErrorState*, const char* text) { written += text; });
  ScriptBoxAnswer(plat::IDIGNORE);
  sup_Raise(sup_ERR_NOT_FOUND);
  sup_Raise(sup_ERR_NUMBER_OVERFLOW);  // a warning: written, no box
  EXPECT_EQ(written, "Value not foundNumber overflow");
  EXPECT_EQ(Boxes().size(), 1u);
  sup_Catch([] { sup_Raise(sup_ERR_DATA); });
  EXPECT_EQ(written, "Value not foundNumber overflow");  // caught raises are not written
  sup_SetConsoleWriter(nullptr);
}

// Errors have severity 4 and number overflow has severity 2. The 0x10 flag adds the file name and
// the 0x20 flag adds the drive letter (drive 2 prints as 'C'). Either flag adds its bit to the
// severity, but only on rows that use that argument. Otherwise the plain wording and severity 4
// are given, as for -16 and the -22 file case. Codes -97 and -93 have no row and get the default
// text.
TEST_F(ErrorsTest, LookupWordsEveryCode) {
  struct Case {
    sup_ErrCode code;
    unsigned argFlags;
    const char* text;
    std::uint8_t severity;
  };
  const Case cases[] = {
      {-2, 0, "No memory", 4}, {-3, 0, "Array too large", 4}, {-5, 0, "Data error", 4}, {-5, 0x10, "Data error ('x.dat')", 0x14},
      {-6, 0, "Value not found", 4}, {-8, 0, "Bad length", 4}, {-10, 0, "Array is empty", 4},
      {-9, 0, "Array overflow", 4}, {-60, 0, "Bad EXE-file", 4}, {-61, 0, "Bad version", 4},
      {-62, 0, "Bad range", 4}, {-63, 0, "Bad argument", 4}, {-64, 0, "Function is not implemented", 4},
      {-65, 0, "String too long", 4}, {-66, 0, "Object is not created", 4}, {-67, 0, "Duplicate value", 4},
      {-68, 0, "Timer overflow", 4}, {-69, 0, "Pointer is NULL", 4}, {-70, 0, "Number overflow", 2},
      {-71, 0, "Division by zero", 4}, {-72, 0, "Format error", 4}, {-73, 0, "Unexpected end of data", 4},
      {-76, 0, "To many iterations", 4}, {-77, 0, "Matrix is not positive", 4}, {-78, 0, "Bad number", 4},
      {-79, 0, "Bad character", 4}, {-249, 0, "Memory access violation", 4}, {-250, 0, "Internal error", 4},
      {-251, 0, "Initialization error", 4}, {-252, 0, "Unknown error", 4}, {-253, 0, "Stack is empty", 4},
      {-254, 0, "Stack overflow", 4}, {-255, 0, "Program error (memory may be destroyed)", 4},
      {-16, 0x10, "Input/output error", 4},
      {-17, 0x10, "Can't open file 'x.dat'", 0x14}, {-17, 0, "Can't open file", 4},
      {-18, 0x10, "Can't create file 'x.dat'", 0x14}, {-18, 0, "Can't create file", 4},
      {-19, 0x10, "Can't read from file 'x.dat'", 0x14}, {-19, 0, "Can't read from file", 4},
      {-20, 0x10, "Can't write to file 'x.dat'", 0x14}, {-20, 0, "Can't write to file", 4},
      {-21, 0x10, "Can't read after end of file 'x.dat'", 0x14}, {-21, 0, "Can't read after end of file", 4},
      {-22, 0x20, "Device 'C' is write protected", 0x24}, {-22, 0x10, "Device is write protected", 4},
      {-23, 0, "Operation is aborted", 4}, {-24, 0, "Unknown media type", 4},
      {-25, 0x20, "Disk 'C' is full", 0x24}, {-25, 0, "Disk is full", 4},
      {-26, 0x10, "Bad file 'x.dat' length", 0x14}, {-26, 0, "Bad file length", 4},
      {-27, 0, "Path or device not found", 4}, {-28, 0, "Access denied", 4}, {-29, 0, "Device timeout", 4},
      {-30, 0, "Buffer overflow", 4},
      {-31, 0x10, "Can't close file 'x.dat'", 0x14}, {-31, 0, "Can't close file", 4},
      {-32, 0, "Device is not a terminal", 4}, {-33, 0, "Bad terminal", 4},
      {-34, 0x20, "Disk 'C' is too big", 0x24}, {-34, 0, "Disk is too big", 4},
      {-35, 0x10, "File 'x.dat' seek error", 0x14}, {-35, 0, "File seek error", 4},
      {-36, 0, "Device is not ready", 4}, {-37, 0, "Device is off", 4},
      {-38, 0x10, "Bad object len in file 'x.dat'", 0x14}, {-38, 0, "Bad object len in file", 4},
      {-39, 0x10, "Bad argument in file 'x.dat'", 0x14}, {-39, 0, "Bad argument in file", 4},
      {-40, 0x10, "Incorrect version of file 'x.dat'", 0x14}, {-40, 0, "Incorrect version of file", 4},
      {-41, 0x10, "Bad data in file 'x.dat'", 0x14}, {-41, 0, "Bad data in file", 4},
      {-42, 0x10, "File 'x.dat' was not closed", 0x14}, {-42, 0, "File was not closed", 4},
      {-97, 0, "Error -97", 4}, {-93, 0, "Error -93", 4},
  };
  sup_ErrorState* state = sup_State();
  char out[128];
  for (const Case& c : cases) {
    state->argument = "x.dat";
    state->drive = 2;
    state->lastCode = c.code;
    // 0xEE is set first to prove the lookup overwrites the state's severity.
    state->severity = 0xEE;
    std::uint8_t severity = 0;
    // A null table starts the search at the head of the chain.
    const char* text = sup_LookupMessage(out, sizeof out, nullptr, c.code, c.argFlags, &severity);
    EXPECT_STREQ(text, c.text) << c.code;
    EXPECT_EQ(severity, c.severity) << c.code;
    EXPECT_EQ(state->severity, c.severity) << c.code;
  }
  state->drive = 255;
}

TEST_F(ErrorsTest, LookupWithoutOutputUsesTheSharedBuffer) {
  sup_ErrorState* state = sup_State();
  state->argument = "b.bmp";
  state->code = sup_ERR_OPEN;
  // A null output buffer makes the lookup write into the shared buffer and return it.
  const char* text = sup_LookupMessage(nullptr, 0, nullptr, sup_ERR_OPEN, sup_MSG_ARG_S, nullptr);
  EXPECT_EQ(text, sup_SharedBuffer());
  EXPECT_STREQ(text, "Can't open file 'b.bmp'");
  EXPECT_EQ(state->code, sup_ERR_OPEN);  // formatting left the code alone
  // Words without a getter are returned as they stand.
  EXPECT_STREQ(sup_LookupMessage(nullptr, 0, nullptr, sup_ERR_DATA, 0, nullptr), "Data error");
  // A small output buffer is never overrun.
  char tiny[8];
  // An 8-byte buffer holds 7 characters plus the terminator, so "Can't open file..." comes back as
  // "Can't o".
  EXPECT_STREQ(sup_LookupMessage(tiny, sizeof tiny, nullptr, sup_ERR_OPEN, sup_MSG_ARG_S, nullptr), "Can't o");
}

TEST_F(ErrorsTest, PushedTablesComeFirstAndCallbacksDecide) {
  // Tables stay linked for the rest of the process: only codes no other test uses.
  static const sup_MsgEntry entries[] = {
      {-500, sup_SEV_WARNING, "Only a warning", nullptr},
      {-501, sup_SEV_ERROR, "Dropped", nullptr},
      {-502, sup_SEV_ERROR, "Hook only", nullptr},
      {0, 0, nullptr, nullptr},
  };
  // The callback's result decides each row. 0 drops the raise, so the lookup returns null. -2
  // sends it only to the hook (sup_MsgHookOnly). 1 uses the row as it stands.
  static sup_MsgTable table = {nullptr, 0x3803, 0, entries, [](int, sup_ErrCode code, const char*) {
                                 return code == -501 ? 0 : code == -502 ? -2 : 1;
                               }};
  static const sup_MsgEntry otherEntries[] = {{-17, sup_SEV_ERROR, "Other language", nullptr}, {0, 0, nullptr, nullptr}};
  // This table differs from table only in its second field. The lookup skips it, so its -17 row
  // never applies.
  static sup_MsgTable otherLanguage = {nullptr, 0x3804, 0, otherEntries, nullptr};
  // sup_PushFile links a table at the head of the chain. A table already linked (sup_TABLE_LINKED)
  // is left in place, and null is ignored.
  sup_PushFile(&table);
  sup_PushFile(&table);  // already linked: stays once in the chain
  sup_PushFile(&otherLanguage);
  sup_PushFile(nullptr);
  EXPECT_EQ(sup_TableChain(), &otherLanguage);
  EXPECT_EQ(otherLanguage.next, &table);
  EXPECT_EQ(table.next, &sup_FileTable);
  EXPECT_EQ(sup_FileTable.next, &sup_GeneralTable);
  EXPECT_TRUE(table.tableFlags & sup_TABLE_LINKED);

  // A table of another language takes no part.
  EXPECT_STREQ(sup_LookupMessage(nullptr, 0, nullptr, -17, 0, nullptr), "Can't open file");
  EXPECT_STREQ(sup_LookupMessage(nullptr, 0, nullptr, -500, 0, nullptr), "Only a warning");
  // Starting from a given table skips the ones in front of it. The default message words the
  // code that the handler copied.
  sup_State()->lastCode = -500;
  // Starting at sup_FileTable skips table, so -500 is not found and the default text words
  // lastCode.
  EXPECT_STREQ(sup_LookupMessage(nullptr, 0, &sup_FileTable, -500, 0, nullptr), "Error -500");
  EXPECT_EQ(sup_LookupMessage(nullptr, 0, nullptr, -501, 0, nullptr), nullptr);
  EXPECT_EQ(sup_LookupMessage(nullptr, 0, nullptr, -502, 0, nullptr), sup_MsgHookOnly);

  static std::string written;
  written.clear();
  sup_SetConsoleWriter([](sup_ErrorState*, const char* text) { written += text; written += ";"; });
  ScriptBoxAnswer(plat::IDIGNORE);
  // The one queued answer is used by -502's box. -502 reaches the hook with empty user text and
  // never reaches the console. -500 is a warning, so it is written but shows no box.
  sup_Raise(-501);  // dropped: no console, no box
  sup_Raise(-502);  // straight to the hook
  sup_Raise(-500);  // a warning: console only
  EXPECT_EQ(written, "Only a warning;");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, ReportText("Error Code  : 0xFFFFFE0A (-502)", ""));
  // A frame does not catch a raise that its table sends straight to the hook.
  ScriptBoxAnswer(plat::IDIGNORE);
  // The hook-only raise does not unwind, so sup_Catch returns 0 while the box still shows.
  EXPECT_EQ(sup_Catch([] { sup_Raise(-502); }), 0);
  sup_SetConsoleWriter(nullptr);
}

TEST_F(ErrorsTest, ARaiseWithSeverityTakesTheFirstRowOfItsCode) {
  // The raise's own severity replaces the row's, argument bits included.
  sup_ErrorState* state = sup_State();
  state->argument = nullptr;
  std::uint8_t severity = sup_SEV_ERROR;
  // A given severity replaces the row's, so the first -17 row is used even without an argument
  // flag. The null argument prints as 'NULL', and the severity gets no argument bit.
  EXPECT_STREQ(sup_LookupMessage(nullptr, 0, nullptr, sup_ERR_OPEN, 0, &severity), "Can't open file 'NULL'");
  EXPECT_EQ(severity, sup_SEV_ERROR);
  EXPECT_EQ(state->severity, sup_SEV_ERROR);
  // Through a raise: the text of the first -17 row, under the box's error code.
  ScriptBoxAnswer(plat::IDIGNORE);
  sup_RaiseEx(nullptr, sup_SEV_ERROR, sup_ERR_OPEN, nullptr, nullptr, nullptr, nullptr, -1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, ReportText("Error Code  : 0xFFFFFFEF (-17)", "Can't open file 'NULL'"));
}

TEST_F(ErrorsTest, RaiseOnAnotherThreadLeavesThisThreadAlone) {
  int otherCaught = 0;
  int otherUncaught = 0;
  sup_ErrorState* otherState = nullptr;
  // The main thread's state keeps this read error while the worker raises on its own state.
  int mine = sup_Catch([&] {
    sup_RaiseFile(sup_ERR_READ, "mine.dat");
  });
  ASSERT_EQ(mine, sup_ERR_READ);
  // The worker's raises never unwind the main thread's frame, so the outer sup_Catch returns 0.
  int outer = sup_Catch([&] {
    std::thread worker([&] {
      otherCaught = sup_Catch([] { sup_Raise(sup_ERR_DATA); });
      ScriptBoxAnswer(plat::IDIGNORE);
      otherUncaught = sup_Raise(sup_ERR_NOT_FOUND);  // the worker has no frame: a box
      otherState = sup_State();
    });
    worker.join();
  });
  EXPECT_EQ(outer, 0);
  EXPECT_EQ(otherCaught, sup_ERR_DATA);
  EXPECT_EQ(otherUncaught, sup_RES_IGNORE);
  EXPECT_NE(otherState, sup_State());
  EXPECT_EQ(sup_State()->code, sup_ERR_READ);
  EXPECT_STREQ(sup_State()->argument, "mine.dat");
  // The recorded boxes are shared across threads, so the worker's report is seen here.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, ReportText("Error Code  : 0xFFFFFFFA (-6)", "Value not found"));
}

TEST_F(ErrorsTest, ConsoleProbeIsStable) {
  // sup_HasConsole returns 0 or 1 and gives the same value on repeated calls.
  int first = sup_HasConsole();
  EXPECT_EQ(sup_HasConsole(), first);
  EXPECT_TRUE(first == 0 || first == 1);
}

TEST_F(ErrorsTest, GettersReportTheState) {
  sup_ErrorState* state = sup_State();
  state->argument = "n.txt";
  state->drive = 0;
  state->lastCode = -42;
  // sup_ArgName returns the stored argument, and the cast shows its type is not const char*.
  // sup_ArgDrive turns drive index 0 into 'A'.
  EXPECT_STREQ(reinterpret_cast<const char*>(sup_ArgName()), "n.txt");
  EXPECT_EQ(sup_ArgDrive(), 'A');
  EXPECT_EQ(sup_LastCode(), -42);
  state->drive = 255;
}

using ErrorsDeathTest = ErrorsTest;

// Each block runs in a child process. Abort ends the process with the low byte of the code: -17 &
// 0xFF = 239 and -5 & 0xFF = 251.
TEST_F(ErrorsDeathTest, AbortEndsTheProcessWithTheCode) {
  EXPECT_EXIT(
      {
        ScriptBoxAnswer(plat::IDABORT);
        sup_RaiseFile(sup_ERR_OPEN, "a.bmp");
      },
      testing::ExitedWithCode(sup_ERR_OPEN & 0xFF), "");
  EXPECT_EXIT(
      {
        ScriptBoxAnswer(plat::IDABORT);
        sup_Raise(sup_ERR_DATA);
      },
      testing::ExitedWithCode(sup_ERR_DATA & 0xFF), "");
}

TEST_F(ErrorsDeathTest, CodeMinusOneExitsThroughTheStandardLibrary) {
  // Raising -1 ends the process with status 255, the low byte of -1, and no box answer is queued
  // for it.
  EXPECT_EXIT(sup_Raise(-1), testing::ExitedWithCode(255), "");
}

}  // namespace
