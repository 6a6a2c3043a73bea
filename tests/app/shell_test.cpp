// The whole shell on the headless backend, scripted frame by frame.
#include <csignal>
#include <cstring>

#include "app/shell_fixture.h"
#include "tavol/exception.h"

namespace shelltest {
namespace {

using plat::headless::Event;

// Pixels of a surface image as 32-bit values, row by row.
std::vector<std::uint32_t> Pixels(gSurfDxdCTy* s) {
  std::vector<std::uint32_t> out;
  s->Lock(nullptr, img_LOCK_READ);
  if (!s->data) return out;
  const int bpp = gfx_SurfaceBytesPerPel(s->fmt.id);
  for (int y = 0; y < s->height; ++y) {
    for (int x = 0; x < s->width; ++x) {
      std::uint32_t v = 0;
      std::memcpy(&v, s->data + (static_cast<std::ptrdiff_t>(y) * s->pitch + x) * bpp, static_cast<std::size_t>(bpp));
      out.push_back(v);
    }
  }
  s->Unlock();
  return out;
}

std::uint32_t Native(gSurfDxdCTy* s, std::uint32_t colour) { return s->fmt.ColorToPel(colour, pel_FMT_X8R8G8B8); }

// The primary shows exactly what the back surface holds, and the scene's patches are there.
void ExpectCompleteFrame(const char* when) {
  SCOPED_TRACE(when);
  ASSERT_NE(gfx_Display, nullptr);
  gSurfDxdCTy* primary = gfx_Display->primary;
  gSurfDxdCTy* back = gfx_Display->back;
  ASSERT_EQ(primary->width, back->width);
  ASSERT_EQ(primary->height, back->height);
  EXPECT_TRUE(Pixels(primary) == Pixels(back)) << "the window does not show the whole back surface";
  for (int i = 0; i < 3; ++i) {
    const int x = app_SCENE_PATCH_X[i] + 5, y = app_SCENE_PATCH_Y + 5;
    EXPECT_EQ(primary->PelAtXY(x, y), Native(primary, app_SCENE_PATCH_COLOUR[i])) << "patch " << i;
  }
  EXPECT_EQ(primary->PelAtXY(5, 470), Native(primary, app_SCENE_BACKGROUND));
}

TEST_F(ShellTest, DefaultsGiveCentredWindowAndEveryKeyIsWrittenBack) {
  plat::Rect window, client;
  std::string title;
  At(2, [&] {
    plat::GetWindowRect(app_Instance->hWnd, &window);
    plat::GetClientRect(app_Instance->hWnd, &client);
    title = plat::GetWindowTitle(app_Instance->hWnd);
  });
  CloseAt(3);
  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(client.Width(), 640);
  EXPECT_EQ(client.Height(), 480);
  EXPECT_EQ(title, "Pellimo Game");
  // Centred on the work area with the size it was created with, then the client area grown to
  // 640 x 480 around the same top-left corner.
  const plat::Rect work = plat::WorkArea();
  EXPECT_EQ(window.left, (work.left + work.right) / 2 - 320);
  EXPECT_EQ(window.top, (work.top + work.bottom) / 2 - 240);
  EXPECT_FALSE(plat::IsWindow(nullptr));

  const std::vector<std::string> expected = {
      "USE_GFX = 1", "AUTO_FOCUS = 1", "FULL_SCREEN = 0", "FULL_SCREEN_CLIPPER = 10", "WINDOW_NO_CAPTION = 0",
      "WINDOW_STORE_POSITION = 0", "WINDOW_X = " + std::to_string(window.left),
      "WINDOW_Y = " + std::to_string(window.top), "ENABLE_ALT_ENTER = 0", "USE_VID_MEM = 1", "NEED_FLIP = 0",
      "SCR_LX = 640", "SCR_LY = 480", "SCR_BPP = 16", "NEED_GFX = 10", "NEED_DRAW_FPS = 1", "FPS_LIMIT = 0",
      "WND_NAME = Pellimo Game", "DATA_DIR = DATA", "DBG_CRT_BLK_N = -1", "KAV_GUI_DEBUGGER = 1",
      "SOUNDBUFFER_ENABLE_GLOBAL_FOCUS = 10"};
  EXPECT_EQ(ConfigLines(), expected);
  EXPECT_NE(ReadConfig().find("USE_GFX = 1\r\nAUTO_FOCUS"), std::string::npos) << "lines end with CR LF";
}

TEST_F(ShellTest, ConfigurationIsRewrittenInStoreOrderAndReadsBackTheSame) {
  WriteConfig(
      "-- my settings\r\n"
      "best_result = 7\r\n"
      "  scr_lx   =  800   -- wider\r\n"
      "\r\n"
      "zeta = two words\r\n"
      "WND_NAME = Twin Peaks\r\n");
  At(1, [] { app_Instance->cfg->SetInt("board_n", 4); });
  CloseAt(2);
  EXPECT_EQ(Run(), 0);
  const std::vector<std::string> lines = ConfigLines();
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[11], "SCR_LX = 800");  // engine keys first, in their own order and spelling
  EXPECT_EQ(lines[17], "WND_NAME = Twin Peaks");
  EXPECT_EQ(lines[21], "SOUNDBUFFER_ENABLE_GLOBAL_FOCUS = 10");
  EXPECT_EQ(lines[22], "best_result = 7");  // then the keys only the file had, in its order
  EXPECT_EQ(lines[23], "zeta = two words");
  EXPECT_EQ(lines[24], "board_n = 4");  // then the keys first set while running

  cfgCTy again;
  again.Load((root_ / "pellimo.cfg").c_str());
  ASSERT_EQ(again.count, 25u);
  cfgCTy original;
  std::stringstream s(ReadConfig());
  for (std::uint32_t i = 0; i < again.count; ++i) {
    const std::string line = std::string(again.entries[i]->name) + " = " + again.entries[i]->value;
    EXPECT_EQ(line, lines[i]);
  }
}

TEST_F(ShellTest, DataFolderIsFoundTwoLevelsUpAndBecomesTheWorkingFolder) {
  fs::create_directories(root_ / "bin" / "sub" / "OTHER");
  WriteConfig("DATA_DIR = OTHER\r\n");  // read after the search: it cannot move it
  fs::path during;
  At(1, [&] { during = fs::current_path(); });
  CloseAt(2);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(during, root_);
  EXPECT_NE(ReadConfig().find("DATA_DIR = OTHER"), std::string::npos);
  EXPECT_TRUE(plat::headless::Boxes().empty());
}

TEST_F(ShellTest, DataFolderNameIsMatchedWithoutRegardToCase) {
  fs::rename(root_ / "DATA", root_ / "data");
  fs::path during;
  At(1, [&] { during = fs::current_path(); });
  CloseAt(2);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(during, root_);
}

TEST_F(ShellTest, MissingDataFolderIsReportedAndTheWorkingFolderStays) {
  fs::remove(root_ / "DATA");
  fs::create_directories(root_ / "elsewhere");
  fs::current_path(root_ / "elsewhere");
  fs::path during;
  At(1, [&] { during = fs::current_path(); });
  CloseAt(2);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(during, root_ / "elsewhere");
  const auto boxes = plat::headless::Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes[0].text.find("Can't find data directory!"), std::string::npos) << boxes[0].text;
  EXPECT_TRUE(fs::exists(root_ / "elsewhere" / "pellimo.cfg"));
}

TEST_F(ShellTest, LongFolderAndExecutableNamesWork) {
  fs::path deep = root_;
  for (int i = 0; i < 8; ++i) deep /= std::string(40, static_cast<char>('a' + i));
  fs::create_directories(deep);
  const std::string name(100, 'n');
  plat::headless::SetExecutablePath((deep / name).string());
  ASSERT_GT((deep / name).string().size(), 400u);
  fs::path during;
  std::string exeName;
  At(1, [&] {
    during = fs::current_path();
    exeName = app_Instance->exeName;
  });
  CloseAt(2);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(during, root_);
  EXPECT_EQ(exeName, name);
  EXPECT_TRUE(fs::exists(root_ / (name + ".cfg")));
}

TEST_F(ShellTest, SecondInstanceExitsWithZeroAndLeavesTheConfigurationAlone) {
  WriteConfig("WND_NAME = Twin\r\nbest_result = 3\r\n");
  const std::string before = ReadConfig();
  ASSERT_TRUE(plat::AcquireInstance(app_WND_CLASS, "Twin"));  // the first instance runs
  EXPECT_EXIT(Run(), testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadConfig(), before);
  // The first instance learns at its next drain that it should come to the front.
  plat::Message message;
  plat::PeekMessage(&message, nullptr);
  EXPECT_EQ(plat::headless::FrontRequests(), 1);
  plat::ReleaseInstance();
  // Another title is another program.
  ASSERT_TRUE(plat::AcquireInstance(app_WND_CLASS, "Other"));
  CloseAt(plat::headless::FrameCount() + 2);
  EXPECT_EQ(Run(), 0);
}

TEST_F(ShellTest, InactiveWindowKeepsUpdatingButNeitherPollsNorDraws) {
  const int start = 2, back = 6, end = 9;
  plat::headless::AtFrame(start, {Event::Activate, 0});
  plat::headless::AtFrame(start + 1, {Event::MouseMove, 100, 50});
  plat::headless::AtFrame(back, {Event::Activate, 1});
  CloseAt(end);
  std::vector<int> cursorX;
  probe_.onUpdate = [&] { cursorX.push_back(inp_CursorX()); };
  const int fullBefore = app_TestScene().fullRedraws;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(probe_.updates, end + 1);       // every frame, the closing one included
  EXPECT_EQ(probe_.draws, start + (end - back));  // none while inactive, none in the closing frame
  EXPECT_EQ(probe_.drawsInactive, 0);
  // The mouse moved while inactive: the poller saw it only once the window was active again.
  ASSERT_EQ(cursorX.size(), static_cast<std::size_t>(end + 1));
  EXPECT_EQ(cursorX[back - 1], cursorX[0]);
  plat::Point origin{0, 0};
  EXPECT_NE(cursorX[back], cursorX[0]);
  (void)origin;
  // Deactivating and activating again asks the game for a full redraw.
  EXPECT_EQ(app_TestScene().fullRedraws - fullBefore, 2);
}

TEST_F(ShellTest, MinimisedWindowDoesNotDraw) {
  plat::headless::AtFrame(2, {Event::Minimise, 1});
  plat::headless::AtFrame(5, {Event::Minimise, 0});
  CloseAt(7);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(probe_.updates, 8);
  EXPECT_EQ(probe_.draws, 2 + 2);
}

TEST_F(ShellTest, MovingSquareIsPresentedThroughItsDirtyCellsOnly) {
  const int sentinelX = 600, sentinelY = 400;  // far from the square, the text and the overlay
  int presentsBefore = 0, presentsAfter = 0;
  std::uint32_t sentinel = 0, squareNew = 0, squareOldLeft = 0, background = 0;
  int squareX = 0;
  At(5, [&] {
    gSurfDxdCTy* primary = gfx_Display->primary;
    plat::Point at{sentinelX, sentinelY};  // a windowed primary's fills are in screen coordinates
    plat::ClientToScreen(app_Instance->hWnd, &at);
    const rectCTy r{at.x, at.y, 1, 1};
    primary->Fill(0x1234, &r);
    presentsBefore = plat::dd::headless::PresentCount();
  });
  At(6, [&] {
    gSurfDxdCTy* primary = gfx_Display->primary;
    presentsAfter = plat::dd::headless::PresentCount();
    sentinel = primary->PelAtXY(sentinelX, sentinelY);
    squareX = app_TestScene().squareX;  // drawn and presented in frame 5
    squareNew = primary->PelAtXY(squareX + 31, app_SCENE_SQUARE_Y + 12);
    squareOldLeft = primary->PelAtXY(squareX - 8, app_SCENE_SQUARE_Y + 12);
    background = Native(primary, app_SCENE_BACKGROUND);
  });
  CloseAt(7);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(sentinel, 0x1234u) << "a clean cell was copied to the window";
  EXPECT_EQ(squareNew, 0xFFFFu);
  EXPECT_EQ(squareOldLeft, background);
  // The square's two rows of cells and the overlay's two rows: four rectangles, four blits.
  EXPECT_EQ(presentsAfter - presentsBefore, 4);
}

TEST_F(ShellTest, FullScreenToggleAndBackLeaveCompleteFrames) {
  WriteConfig("ENABLE_ALT_ENTER = 1\r\n");
  plat::headless::AtFrame(3, {Event::AltEnter});
  bool fullScreen = false, windowed = false;
  plat::Rect client{};
  At(5, [&] {
    fullScreen = plat::IsWindowFullScreen(app_Instance->hWnd) && (gfx_Display->flags & gfx_FLAG_FULLSCREEN);
    ExpectCompleteFrame("full screen");
  });
  plat::headless::AtFrame(7, {Event::AltEnter});
  At(9, [&] {
    windowed = !plat::IsWindowFullScreen(app_Instance->hWnd) && !(gfx_Display->flags & gfx_FLAG_FULLSCREEN);
    plat::GetClientRect(app_Instance->hWnd, &client);
    ExpectCompleteFrame("back in a window");
  });
  CloseAt(10);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(fullScreen);
  EXPECT_TRUE(windowed);
  EXPECT_EQ(client.Width(), 640);
  EXPECT_EQ(client.Height(), 480);
  EXPECT_NE(ReadConfig().find("FULL_SCREEN = 0\r\n"), std::string::npos);
}

TEST_F(ShellTest, FullScreenChoiceIsWrittenBackAndLostSurfacesComeBack) {
  WriteConfig("ENABLE_ALT_ENTER = 1\r\n");
  plat::headless::AtFrame(2, {Event::AltEnter});
  // Another program takes the display: the surfaces are lost while the window is in the back.
  plat::headless::AtFrame(4, {Event::Activate, 0});
  At(4, [] { plat::dd::headless::LoseAllSurfaces(); });
  plat::headless::AtFrame(5, {Event::Activate, 1});
  At(7, [] { ExpectCompleteFrame("after the surfaces were lost"); });
  CloseAt(8);
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(ReadConfig().find("FULL_SCREEN = 1\r\n"), std::string::npos);
}

TEST_F(ShellTest, AltEnterDoesNothingUnlessEnabledAndSystemKeysAreConsumed) {
  plat::headless::AtFrame(2, {Event::AltEnter});
  bool fullScreen = true;
  std::intptr_t result = -1;
  At(4, [&] {
    fullScreen = plat::IsWindowFullScreen(app_Instance->hWnd);
    result = plat::SendMessage(app_Instance->hWnd, plat::WM_SYSKEYUP, plat::VK_MENU, 0);
  });
  CloseAt(5);
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(fullScreen);
  EXPECT_EQ(result, 0);
}

// FPS_LIMIT is the least time a frame takes, in milliseconds, from 0 (no pacing) to a second. A
// value outside is reported once, naming the setting and its file, and read as the nearer bound;
// a negative one too (the pacing takes it as an unsigned count, far above a second).
TEST_F(ShellTest, FrameLimitPacesFramesOnTheVirtualClock) {
  struct Case {
    const char* config;
    std::int64_t frameMicros;
    const char* refused;  // the value reported, or null
  };
  for (const Case& c : {Case{"FPS_LIMIT = 20\r\n", 20000, nullptr}, Case{"FPS_LIMIT = 0\r\n", 5000, nullptr},
                        Case{"FPS_LIMIT = 3\r\n", 5000, nullptr}, Case{"FPS_LIMIT = 1000\r\n", 1000000, nullptr},
                        Case{"FPS_LIMIT = 100000\r\n", 1000000, "100000"}, Case{"FPS_LIMIT = -5\r\n", 5000, "-5"},
                        Case{"FPS_LIMIT = 1001\r\n", 1000000, "1001"}}) {
    SCOPED_TRACE(c.config);
    plat::headless::ResetGui();
    plat::headless::ClearBoxes();
    plat::headless::ScriptBoxAnswer(plat::IDIGNORE);
    WriteConfig(c.config);
    std::vector<std::int64_t> starts;
    probe_.onUpdate = [&] {
      starts.push_back(plat::PerfCounter());
      plat::headless::AdvanceClock(5000);  // each frame works 5 ms
    };
    CloseAt(6);
    ASSERT_EQ(Run(), 0);
    ASSERT_GE(starts.size(), 6u);
    for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(starts[i] - starts[i - 1], c.frameMicros) << i;
    const auto boxes = plat::headless::Boxes();
    if (c.refused) {
      EXPECT_EQ(boxes.size(), 1u);
      const std::string said = std::string("\nConfiguration file 'pellimo.cfg': 'FPS_LIMIT' has the value '") +
                               c.refused + "', which is not a number from 0 to 1000.\n";
      for (const auto& box : boxes) EXPECT_NE(box.text.find(said), std::string::npos) << box.text;
    } else {
      EXPECT_TRUE(boxes.empty()) << boxes.front().text;
    }
    EXPECT_NE(ReadConfig().find(std::string(c.config, std::strlen(c.config) - 2)), std::string::npos)
        << "the file keeps the value written";
  }
}

// SCR_BPP, the colour depth asked of the display, is 0 (the desktop's) to 32 bits a pixel: a value
// outside is reported once, naming the setting and its file, and the display is set up at the
// nearer bound.
TEST_F(ShellTest, ScreenDepthOutsideItsRangeIsReportedAndBounded) {
  const struct {
    const char* value;
    int bpp;  // the display's depth then
    bool refused;
  } cases[] = {{"24", 24, false}, {"2147483647", 32, true}, {"33", 32, true}, {"-2147483648", 16, true}, {"-1", 16, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    plat::headless::ResetGui();
    plat::headless::ClearBoxes();
    plat::headless::ScriptBoxAnswer(plat::IDIGNORE);
    WriteConfig(std::string("SCR_BPP = ") + c.value + "\r\n");
    int bpp = 0;
    At(2, [&] { bpp = gfx_Bpp; });
    CloseAt(3);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(bpp, c.bpp);
    const auto boxes = plat::headless::Boxes();
    if (c.refused) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].text.find(std::string("\nConfiguration file 'pellimo.cfg': 'SCR_BPP' has the value '") + c.value +
                                   "', which is not a number from 0 to 32.\n"),
                std::string::npos)
          << boxes[0].text;
    } else {
      EXPECT_TRUE(boxes.empty()) << boxes.front().text;
    }
  }
}

// A close asked for while frames are paced (a second each) ends the game with no pause after it.
// The frame whose drain takes the close still runs its update and draw, then the loop ends at
// once; a close asked later in a frame cuts that frame's pause short and the next frame takes it.
// The game quitting by itself (its EXIT button sets the shell's quit, with no close queued and
// nothing posted) ends the game in the frame that quit, with no pause either. The configuration
// is written either way.
TEST_F(ShellTest, CloseEndsThePacedGameWithoutWaitingOutAFrame) {
  struct Case {
    const char* name;
    void (*ask)();  // in the update of frame 3; null: the window is closed at that frame's drain
    int updates;
  };
  const Case cases[] = {
      {"window closed", nullptr, 4},
      {"SIGTERM in the update", [] { std::raise(SIGTERM); }, 5},
      {"WM_CLOSE posted in the update", [] { plat::PostMessage(app_Instance->hWnd, plat::WM_CLOSE, 0, 0); }, 5},
      {"the game quits in the update, as its EXIT button does", [] { app_Instance->quit = 1; }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::headless::ResetGui();
    WriteConfig("FPS_LIMIT = 1000\r\n");
    probe_.updates = 0;
    std::int64_t askedAt = 0;
    probe_.onUpdate = [&] {
      if (probe_.updates == 4) {
        askedAt = plat::PerfCounter();
        if (c.ask) c.ask();
      }
      plat::headless::AdvanceClock(1000);  // each frame works 1 ms
    };
    if (!c.ask) CloseAt(3);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(probe_.updates, c.updates);
    EXPECT_EQ(plat::PerfCounter() - askedAt, (c.updates - 3) * 1000) << "only the frames' work, no pause";
    EXPECT_NE(ReadConfig().find("FPS_LIMIT = 1000"), std::string::npos);
  }
}

TEST_F(ShellTest, CursorHidesOverTheWindowAndReturnsWhenTheMouseLeaves) {
  int countOver = 0, countOut = 0;
  plat::headless::AtFrame(2, {Event::MouseMove, 100, 100});
  At(3, [&] {
    countOver = plat::ShowCursor(true) - 1;
    plat::ShowCursor(false);
  });
  plat::headless::AtFrame(4, {Event::MouseMove, -10, -10});
  At(5, [&] {
    countOut = plat::ShowCursor(true) - 1;
    plat::ShowCursor(false);
  });
  CloseAt(6);
  EXPECT_EQ(Run(), 0);
  EXPECT_LT(countOver, 0);
  EXPECT_GE(countOut, 0);
}

TEST_F(ShellTest, ClickIsSeenByTheGameAtTheCursorsScreenPosition) {
  plat::headless::AtFrame(3, {Event::MouseMove, 200, 150});
  plat::headless::AtFrame(3, {Event::KeyDown, plat::VK_LBUTTON});
  plat::headless::AtFrame(3, {Event::KeyUp, plat::VK_LBUTTON});  // down and up between two polls
  std::uint32_t mark = 0;
  plat::Rect window;
  int cursorX = 0;
  At(5, [&] {
    mark = gfx_Display->primary->PelAtXY(200, 150);
    plat::GetWindowRect(app_Instance->hWnd, &window);
    cursorX = inp_CursorX();
  });
  CloseAt(6);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(app_TestScene().clicks, 1);
  EXPECT_EQ(app_TestScene().clickX, 200);
  EXPECT_EQ(app_TestScene().clickY, 150);
  EXPECT_EQ(mark, 0xF81Fu);  // the magenta marker, in 5-6-5
  EXPECT_EQ(cursorX, window.left + 3 + 200) << "screen coordinates: client origin plus position";
}

TEST_F(ShellTest, BadConfigurationLineStopsReadingWithoutAMessage) {
  WriteConfig("SCR_LX = 800\r\nnot a setting\r\nSCR_LY = 700\r\n");
  plat::Rect client;
  At(1, [&] { plat::GetClientRect(app_Instance->hWnd, &client); });
  CloseAt(2);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(client.Width(), 800);
  EXPECT_EQ(client.Height(), 480);
  EXPECT_TRUE(plat::headless::Boxes().empty());
}

TEST_F(ShellTest, WithoutGraphicsThereIsAPlainWindowAndNoDisplay) {
  WriteConfig("USE_GFX = 0\r\n");
  plat::Rect window;
  bool display = true;
  At(2, [&] {
    plat::GetWindowRect(app_Instance->hWnd, &window);
    display = gfx_Display != nullptr || gfx_DirectDraw != nullptr;
  });
  CloseAt(3);
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(display);
  EXPECT_EQ(probe_.draws, 0);
  EXPECT_EQ(probe_.updates, 4);
  const plat::Rect work = plat::WorkArea();
  EXPECT_EQ(window.Width(), work.Width() * 3 / 4) << "the platform's default size";
}

TEST_F(ShellTest, FatalErrorEndsWithNonZeroCodeAfterTheReportBox) {
  app_GameHooksTy hooks = app_GameHooks();
  hooks.Init = [] { throw tavol::Exception("the deal failed"); };
  app_SetGameHooks(hooks);
  EXPECT_EQ(Run(), 1);
  const auto boxes = plat::headless::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("the deal failed"), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "pellimo.cfg")) << "the shutdown sequence does not run";
  delete app_Instance;  // left by the fatal path, as the process would end now
  app_Instance = nullptr;
}

// Start-up that leaves nothing to run: no main window, or a display that cannot be set up. What
// went wrong is reported as before, once, and then the program ends with a failure whatever the
// answer: no frame runs and nothing keeps reporting.
struct NothingToRunCase {
  const char* name;
  const char* config;
  bool refuseWindows;
  const char* firstReport;
  const char* settingReport;  // after the start-up's reports: the setting that no display can have
};

void PrintTo(const NothingToRunCase& c, std::ostream* out) { *out << c.name; }

class NothingToRunTest : public ShellTest, public testing::WithParamInterface<std::tuple<NothingToRunCase, int>> {};

TEST_P(NothingToRunTest, StartUpEndsWithAFailureAfterTheReport) {
  const auto& [c, answer] = GetParam();
  plat::headless::ClearBoxes();
  for (int i = 0; i < 20; ++i) plat::headless::ScriptBoxAnswer(answer);
  WriteConfig(c.config);
  plat::headless::RefuseWindows(c.refuseWindows);
  At(3, [] { app_Instance->quit = 1; });  // were the program to run on, it ends here
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(probe_.updates, 0) << "no frame runs";
  const auto boxes = plat::headless::Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes[0].text.find(c.firstReport), std::string::npos) << boxes[0].text;
  std::string texts;
  std::size_t startUpReports = 0;
  for (const auto& box : boxes) {
    texts += "\n  " + box.text;
    startUpReports += box.text.find("Configuration file") == std::string::npos;
  }
  EXPECT_LE(startUpReports, 3u) << "the start-up's reports only, and the setting's:" << texts;
  EXPECT_LE(boxes.size() - startUpReports, c.settingReport ? 2u : 0u) << "the setting named once for each range:" << texts;
  if (c.settingReport) {
    EXPECT_NE(boxes.back().text.find(c.settingReport), std::string::npos) << boxes.back().text;
    EXPECT_GT(boxes.size(), 1u) << "the setting is named after the reports of what failed";
  } else {
    for (const auto& box : boxes) EXPECT_EQ(box.text.find("Configuration file"), std::string::npos) << box.text;
  }
  for (const auto& box : boxes) EXPECT_EQ(box.text.find("imgCTy::Fill"), std::string::npos) << box.text;
  EXPECT_EQ(ReadConfig(), c.config) << "nothing ran: the configuration stays as it was";
  delete app_Instance;  // left as the process would end now
  app_Instance = nullptr;
}

#define SETTING(key, value) "Configuration file 'pellimo.cfg': '" key "' has the value '" value "', which is not a number from 1 to 16384."
const NothingToRunCase kNothingToRun[] = {
    {"NoWindow", "", true, "Can't create window", nullptr},
    {"ZeroWidth", "SCR_LX = 0\r\n", false, "The display mode is not supported.", SETTING("SCR_LX", "0")},
    {"NegativeWidth", "SCR_LX = -5\r\n", false, "The display mode is not supported.", SETTING("SCR_LX", "-5")},
    {"ZeroHeight", "SCR_LY = 0\r\n", false, "The display mode is not supported.", SETTING("SCR_LY", "0")},
    {"HugeWidth", "SCR_LX = 100000\r\n", false, "The display mode is not supported.", SETTING("SCR_LX", "100000")},
    {"HugeHeightNoWindow", "SCR_LY = 100000\r\n", true, "Can't create window", SETTING("SCR_LY", "100000")},
    // Beyond an int: first reported as any such number is when the window is made, then named with
    // the range a screen size takes.
    {"WidthBeyondAnInt", "SCR_LX = 99999999999\r\n", false, "which is not a number from -2147483648 to 2147483647",
     SETTING("SCR_LX", "99999999999")},
};
#undef SETTING

INSTANTIATE_TEST_SUITE_P(Cases, NothingToRunTest,
                         testing::Combine(testing::ValuesIn(kNothingToRun), testing::Values(plat::IDIGNORE, plat::IDRETRY)),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param).name) +
                                  (std::get<1>(param.param) == plat::IDIGNORE ? "Ignore" : "Retry");
                         });

// SIGINT and SIGTERM are the request to close the window, in the frame loop and in start-up alike
// (before the window exists the request waits for it): the closing frame runs, the shutdown
// sequence writes the configuration, and the run ends with 0.
class CloseSignalTest : public ShellTest, public testing::WithParamInterface<int> {
 protected:
  static void RaiseTheSignal() { std::raise(GetParam()); }
};

TEST_P(CloseSignalTest, EndsTheRunningGameAsClosingTheWindowDoes) {
  At(3, &RaiseTheSignal);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(probe_.updates, 4) << "the frame of the signal, then the closing one";
  EXPECT_NE(ReadConfig().find("WND_NAME = Pellimo Game"), std::string::npos) << "the configuration was written";
}

TEST_P(CloseSignalTest, DuringStartUpWaitsForTheWindowAndEndsTheFirstFrame) {
  app_GameHooksTy hooks = app_GameHooks();
  hooks.PreInit = &RaiseTheSignal;
  app_SetGameHooks(hooks);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(probe_.updates, 1);
  EXPECT_NE(ReadConfig().find("WND_NAME = Pellimo Game"), std::string::npos) << "the configuration was written";
}

// A report box that the signal ends has no button pressed (IDNONE: the headless box is scripted
// so). In start-up nothing was played: start-up fails, as it does when there is nothing to run,
// with 1 and the configuration left as it was. In the frame loop the close that the signal asked
// for follows the report: status 0 and the configuration written.
TEST_P(CloseSignalTest, OverAReportInStartUpEndsStartUpWithAFailure) {
  plat::headless::ClearBoxes();
  plat::headless::ScriptBoxAnswer(plat::IDNONE);
  app_GameHooksTy hooks = app_GameHooks();
  hooks.Init = [] {
    SceneHooks().Init();
    RaiseTheSignal();
    sup_RaiseMessage(sup_SEV_ERROR, "No game can be dealt: the piece count 3 is odd.");
  };
  app_SetGameHooks(hooks);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(probe_.updates, 0) << "no frame runs";
  ASSERT_EQ(plat::headless::Boxes().size(), 1u);
  EXPECT_FALSE(fs::exists(root_ / "pellimo.cfg")) << "the shutdown sequence does not run";
  // The ended process would see no more of the close it was asked for: a drain takes it.
  plat::Message message;
  plat::PeekMessage(&message, nullptr);
  delete app_Instance;  // left as the process would end now
  app_Instance = nullptr;
}

TEST_P(CloseSignalTest, OverAReportInTheFrameLoopEndsTheGameAsClosingTheWindowDoes) {
  plat::headless::ClearBoxes();
  plat::headless::ScriptBoxAnswer(plat::IDNONE);
  probe_.onUpdate = [this] {
    if (probe_.updates != 3) return;
    RaiseTheSignal();
    sup_RaiseMessage(sup_SEV_ERROR, "No game can be dealt: the piece count 3 is odd.");
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(probe_.updates, 4) << "the frame of the report, then the closing one";
  EXPECT_EQ(plat::headless::Boxes().size(), 1u);
  EXPECT_NE(ReadConfig().find("WND_NAME = Pellimo Game"), std::string::npos) << "the configuration was written";
}

INSTANTIATE_TEST_SUITE_P(Signals, CloseSignalTest, testing::Values(SIGINT, SIGTERM),
                         [](const auto& param) { return param.param == SIGINT ? "Interrupt" : "Terminate"; });

}  // namespace
}  // namespace shelltest
