// Windows and messages of the headless backend.
#include "platform/gui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

namespace {

using plat::headless::Event;

// Every message Recorder has seen, in arrival order, kept in one vector shared by all tests in the
// process; SetUp clears it so each test starts from an empty record.
std::vector<plat::Message>& Log() {
  static std::vector<plat::Message> log;
  return log;
}

// The procedure of the "GuiTest" class: it records each message and then hands it to
// DefWindowProc, so the default handling still happens; for example, WM_PAINT gets validated, as
// the first test checks.
std::intptr_t Recorder(plat::WindowHandle w, unsigned m, std::uintptr_t wp, std::intptr_t lp) {
  Log().push_back({w, m, wp, lp});
  return plat::DefWindowProc(w, m, wp, lp);
}

// The message ids alone, so a test can compare the whole sequence with one vector.
std::vector<unsigned> Messages() {
  std::vector<unsigned> out;
  for (const auto& m : Log()) out.push_back(m.message);
  return out;
}

// Resets the headless GUI before and after each test and registers the class only after that
// reset. TearDown also gives up any single-instance claim, so one test's claim does not refuse the
// next.
class GuiTest : public testing::Test {
 protected:
  void SetUp() override {
    plat::headless::ResetGui();
    Log().clear();
    ASSERT_TRUE(plat::RegisterWindowClass("GuiTest", &Recorder));
  }
  void TearDown() override {
    plat::headless::ResetGui();
    plat::ReleaseInstance();
  }
  // With a caption the frame takes 3 pixels at the left, right and bottom and 26 at the top. So
  // the 200x100 window at (10, 20) has a 194x71 client area whose origin on screen is (13, 46).
  plat::WindowHandle Make(unsigned style = plat::WS_POPUP | plat::WS_CAPTION) {
    return plat::CreateWindow(0, "GuiTest", "gui", style, 10, 20, 200, 100);
  }
  // Takes waiting messages for every window (a null filter) until none are left. It ends because
  // Recorder's default handling validates WM_PAINT, which would otherwise be returned again on
  // every peek.
  static void Drain() {
    plat::Message m;
    while (plat::PeekMessage(&m, nullptr)) plat::DispatchMessage(m);
  }
};

// Sequence: an unknown class gives no window; the first show activates the app and puts the window
// in front; painting comes only at the drain; minimizing deactivates.
TEST_F(GuiTest, FirstShowActivatesAndAsksForPaint) {
  EXPECT_EQ(plat::CreateWindow(0, "NoSuchClass", "x", 0, 0, 0, 1, 1), nullptr);
  plat::WindowHandle w = Make();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(plat::IsWindowVisible(w));
  EXPECT_EQ(plat::GetForegroundWindow(), nullptr);
  plat::ShowWindow(w, plat::SW_SHOWDEFAULT);
  // WM_ACTIVATEAPP is sent during ShowWindow itself, before anything is drained, with wParam 1 for
  // activation and 0 when minimized.
  EXPECT_EQ(Messages(), std::vector<unsigned>{plat::WM_ACTIVATEAPP});
  EXPECT_EQ(Log()[0].wParam, 1u);
  EXPECT_EQ(plat::GetForegroundWindow(), w);
  Drain();
  EXPECT_EQ(Messages(), (std::vector<unsigned>{plat::WM_ACTIVATEAPP, plat::WM_PAINT}));
  plat::Rect r;
  EXPECT_FALSE(plat::GetUpdateRect(w, &r)) << "the default procedure validated it";
  plat::ShowWindow(w, plat::SW_MINIMIZE);
  EXPECT_TRUE(plat::IsIconic(w));
  EXPECT_EQ(Log().back().message, plat::WM_ACTIVATEAPP);
  EXPECT_EQ(Log().back().wParam, 0u);
}

// A posted WM_USER is returned before the pending paint. Peeking without dispatching leaves the
// paint pending until ValidateRect clears it.
TEST_F(GuiTest, PostedMessagesComeFirstAndPaintStaysUntilValidated) {
  plat::WindowHandle w = Make(plat::WS_POPUP | plat::WS_VISIBLE);
  Drain();
  Log().clear();
  plat::InvalidateRect(w, nullptr);
  plat::PostMessage(w, plat::WM_USER, 7, 8);
  plat::Message m;
  ASSERT_TRUE(plat::PeekMessage(&m, w));
  EXPECT_EQ(m.message, plat::WM_USER);
  ASSERT_TRUE(plat::PeekMessage(&m, w));
  EXPECT_EQ(m.message, plat::WM_PAINT);
  ASSERT_TRUE(plat::PeekMessage(&m, w)) << "not dispatched, so still waiting";
  plat::ValidateRect(w);
  EXPECT_FALSE(plat::PeekMessage(&m, w));
}

// Four threads each post 500 messages, so exactly 4 x 500 = 2000 must reach Recorder. The window
// was shown and drained beforehand, so no other messages mix in.
TEST_F(GuiTest, PostMessageIsSafeFromOtherThreads) {
  plat::WindowHandle w = Make(plat::WS_POPUP | plat::WS_VISIBLE);
  Drain();
  Log().clear();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([w] {
      for (int i = 0; i < 500; ++i) plat::PostMessage(w, 1044, 0, i);
    });
  }
  for (auto& t : threads) t.join();
  Drain();
  EXPECT_EQ(Log().size(), 2000u);
}

// AtFrame at the current FrameCount makes the next drain deliver the event. Trace: the move to
// (5,5) gives WM_MOUSEMOVE. After tracking, the move to -1 outside gives one WM_MOUSELEAVE and no
// move. Back inside gives WM_MOUSEMOVE. The move to 500, outside the 200-wide client, gives
// nothing because tracking has ended.
TEST_F(GuiTest, MouseLeaveIsReportedOnceWhenTracked) {
  plat::WindowHandle w = Make(plat::WS_POPUP | plat::WS_VISIBLE);
  Drain();
  Log().clear();
  plat::headless::AtFrame(plat::headless::FrameCount(), {Event::MouseMove, 5, 5});
  Drain();
  plat::TrackMouseLeave(w);
  plat::headless::AtFrame(plat::headless::FrameCount(), {Event::MouseMove, -1, 5});
  Drain();
  plat::headless::AtFrame(plat::headless::FrameCount(), {Event::MouseMove, 5, 5});
  plat::headless::AtFrame(plat::headless::FrameCount(), {Event::MouseMove, 500, 5});
  Drain();
  EXPECT_EQ(Messages(), (std::vector<unsigned>{plat::WM_MOUSEMOVE, plat::WM_MOUSELEAVE, plat::WM_MOUSEMOVE}));
  // y sits in the high 16 bits and x in the low 16: (5 << 16) | 5 = 327685.
  EXPECT_EQ(Log()[0].lParam, (5 << 16) | 5);
}

// Bit 0x8000 means the key is down now and bit 0x0001 means it was pressed since the last query;
// the query clears bit 0x0001. An up, down, up within one drain leaves the key up but pressed
// once, so the query gives 1 and then 0. Key 300 gives 0.
TEST_F(GuiTest, KeyStateTellsDownAndPressedSinceTheLastQuery) {
  Make(plat::WS_POPUP | plat::WS_VISIBLE);
  plat::headless::AtFrame(plat::headless::FrameCount(), {Event::KeyDown, 'A'});
  Drain();
  EXPECT_EQ(static_cast<std::uint16_t>(plat::GetAsyncKeyState('A')), 0x8001u);
  EXPECT_EQ(static_cast<std::uint16_t>(plat::GetAsyncKeyState('A')), 0x8000u);
  plat::headless::AtFrame(plat::headless::FrameCount(), {Event::KeyUp, 'A'});
  plat::headless::AtFrame(plat::headless::FrameCount(), {Event::KeyDown, 'A'});
  plat::headless::AtFrame(plat::headless::FrameCount(), {Event::KeyUp, 'A'});
  Drain();
  EXPECT_EQ(plat::GetAsyncKeyState('A'), 1);
  EXPECT_EQ(plat::GetAsyncKeyState('A'), 0);
  EXPECT_EQ(plat::GetAsyncKeyState(300), 0);
}

// Alt+Enter arrives as one WM_SYSKEYDOWN followed by two WM_SYSKEYUP. The second message carries
// VK_RETURN.
TEST_F(GuiTest, AltEnterArrivesAsSystemKeys) {
  Make(plat::WS_POPUP | plat::WS_VISIBLE);
  Drain();
  Log().clear();
  plat::headless::AtFrame(plat::headless::FrameCount(), {Event::AltEnter});
  Drain();
  EXPECT_EQ(Messages(), (std::vector<unsigned>{plat::WM_SYSKEYDOWN, plat::WM_SYSKEYUP, plat::WM_SYSKEYUP}));
  EXPECT_EQ(Log()[1].wParam, static_cast<std::uintptr_t>(plat::VK_RETURN));
}

// Worked numbers: the caption frame grows 640x480 by 3 on three sides and 26 at the top. Dropping
// the caption makes the client area the full 200x100 at the window origin (10, 20). Full screen
// covers the desktop and keeps the normal rectangle, which un-fullscreening restores.
TEST_F(GuiTest, GeometryFollowsTheStylesFrame) {
  plat::WindowHandle w = Make();
  plat::Rect client, outer;
  plat::GetClientRect(w, &client);
  plat::GetWindowRect(w, &outer);
  EXPECT_EQ(outer, (plat::Rect{10, 20, 210, 120}));
  EXPECT_EQ(client, (plat::Rect{0, 0, 194, 71}));
  plat::Rect grown{0, 0, 640, 480};
  plat::AdjustWindowRectEx(&grown, plat::WS_POPUP | plat::WS_CAPTION, 0);
  EXPECT_EQ(grown, (plat::Rect{-3, -26, 643, 483}));
  plat::SetWindowLong(w, plat::GWL_STYLE, plat::WS_POPUP);
  plat::GetClientRect(w, &client);
  EXPECT_EQ(client, (plat::Rect{0, 0, 200, 100})) << "a popup has no frame";
  plat::Point p{1, 2};
  plat::ClientToScreen(w, &p);
  EXPECT_EQ(p, (plat::Point{11, 22}));
  plat::ScreenToClient(w, &p);
  EXPECT_EQ(p, (plat::Point{1, 2}));
  plat::SetWindowFullScreen(w, true, 640, 480);
  plat::GetWindowRect(w, &outer);
  EXPECT_EQ(outer, plat::DesktopRect());
  plat::Rect normal;
  plat::GetNormalPosition(w, &normal);
  EXPECT_EQ(normal, (plat::Rect{10, 20, 210, 120}));
  plat::SetWindowFullScreen(w, false, 0, 0);
  plat::GetWindowRect(w, &outer);
  EXPECT_EQ(outer, normal);
}

// A child's position is relative to its parent's client origin, and a plain WS_CHILD has no frame.
// So the child at (10, 20) lands at (13+10, 46+20) = (23, 66). After the parent moves to (300,
// 300), the client origin is (303, 326). Destroying the parent destroys both the child and the
// owned window.
TEST_F(GuiTest, ChildWindowLivesInItsParentsClientAreaAndOwnedWindowsGoWithTheirOwner) {
  EXPECT_EQ(plat::CreateWindow(0, "GuiTest", "c", plat::WS_CHILD, 0, 0, 5, 5), nullptr) << "a child needs a parent";
  plat::WindowHandle parent = Make();  // client area from screen (13, 46)
  plat::WindowHandle child = plat::CreateWindow(0, "GuiTest", "c", plat::WS_CHILD, 10, 20, 50, 40, parent);
  plat::WindowHandle owned = plat::CreateWindow(0, "GuiTest", "o", plat::WS_POPUP, 500, 400, 60, 30, parent);
  ASSERT_NE(child, nullptr);
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(plat::GetParent(child), parent);
  EXPECT_EQ(plat::GetOwner(child), nullptr);
  EXPECT_EQ(plat::GetOwner(owned), parent);
  EXPECT_EQ(plat::GetParent(owned), nullptr);
  EXPECT_EQ(plat::GetParent(parent), nullptr);
  EXPECT_EQ(plat::GetOwner(parent), nullptr);

  plat::Rect r;
  plat::GetWindowRect(child, &r);
  EXPECT_EQ(r, (plat::Rect{23, 66, 73, 106}));
  plat::SetWindowPos(parent, 300, 300, 0, 0, plat::SWP_NOSIZE);  // the child moves with it
  plat::GetWindowRect(child, &r);
  EXPECT_EQ(r, (plat::Rect{313, 346, 363, 386}));
  plat::SetWindowPos(child, 0, 1, 0, 0, plat::SWP_NOSIZE);  // in the parent's client area
  plat::GetWindowRect(child, &r);
  EXPECT_EQ(r, (plat::Rect{303, 327, 353, 367}));
  plat::Point p{2, 3};
  plat::ClientToScreen(child, &p);
  EXPECT_EQ(p, (plat::Point{305, 330}));
  plat::GetWindowRect(owned, &r);
  EXPECT_EQ(r, (plat::Rect{500, 400, 560, 430})) << "an owned window does not move with its owner";

  plat::ShowWindow(parent, plat::SW_SHOW);
  plat::ShowWindow(child, plat::SW_SHOW);
  EXPECT_EQ(plat::GetForegroundWindow(), parent) << "a child never takes the front";

  plat::DestroyWindow(parent);
  EXPECT_FALSE(plat::IsWindow(child));
  EXPECT_FALSE(plat::IsWindow(owned));
}

// Places and sizes from a configuration can be anything an int holds: the window ends up a
// well-formed rectangle whose sides, frame and client origin are all representable.
TEST_F(GuiTest, ExtremePlacesAndSizesGiveWellFormedRectangles) {
  // (The least int itself asks for the default place.)
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  // Each case is tried both at creation and through SetWindowPos on an ordinary window.
  const struct {
    int x, y, width, height;
  } cases[] = {{kMax - 10, kMax - 10, 800, 600}, {kMin + 1, kMin + 1, 800, 600}, {0, 0, kMax, kMax},
               {kMax, kMin, kMax, kMax},        {-5, 7, kMin, -1},      {100000, 100000, 100000, 100000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
    for (const bool created : {true, false}) {
      plat::WindowHandle w = created ? plat::CreateWindow(0, "GuiTest", "gui", plat::WS_POPUP | plat::WS_CAPTION, c.x,
                                                          c.y, c.width, c.height)
                                     : Make();
      ASSERT_NE(w, nullptr);
      if (!created) {
        ASSERT_TRUE(plat::SetWindowPos(w, c.x, c.y, c.width, c.height, 0));
      }
      plat::Rect r;
      ASSERT_TRUE(plat::GetWindowRect(w, &r));
      EXPECT_LE(r.left, r.right);
      EXPECT_LE(r.top, r.bottom);
      // A position never flips to the other side of zero: a huge x stays positive and a very
      // negative x stays non-positive.
      EXPECT_EQ(r.left <= 0, c.x <= 0);
      EXPECT_EQ(r.top <= 0, c.y <= 0);
      // Only widths from 0 to 100000 are kept exactly. Others may be limited, as long as the
      // rectangle stays well formed.
      if (c.width >= 0 && c.width <= 100000) {
        EXPECT_EQ(r.Width(), c.width);
      }
      plat::Rect frame = r;
      EXPECT_TRUE(plat::AdjustWindowRectEx(&frame, plat::WS_POPUP | plat::WS_CAPTION, 0));
      EXPECT_LE(frame.left, r.left);
      EXPECT_GE(frame.right, r.right);
      plat::Point origin{0, 0};
      EXPECT_TRUE(plat::ClientToScreen(w, &origin));
      EXPECT_GE(origin.x, r.left);
      plat::DestroyWindow(w);
    }
  }
}

// DestroyWindow discards messages already posted to the window and clears the foreground, so
// draining afterwards reaches Recorder with nothing.
TEST_F(GuiTest, DestroyedWindowIsGoneWithItsMessages) {
  plat::WindowHandle w = Make(plat::WS_POPUP | plat::WS_VISIBLE);
  plat::PostMessage(w, plat::WM_USER, 0, 0);
  plat::DestroyWindow(w);
  EXPECT_FALSE(plat::IsWindow(w));
  Log().clear();
  Drain();
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(plat::GetForegroundWindow(), nullptr);
}

// EXPECT_EXIT runs its statement in a child process, which stands for a second program. The
// child's NotifyInstance reaches this process and is counted as one front request once a window
// exists and the queue is drained.
TEST_F(GuiTest, SecondHolderOfTheInstanceIsRefusedAndCanCallTheFirst) {
  ASSERT_TRUE(plat::AcquireInstance("GuiTest", "Single"));
  // Another process with the same class and title is refused; with another title it is not.
  EXPECT_EXIT(std::exit(plat::AcquireInstance("GuiTest", "Single") ? 1 : 0), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(plat::AcquireInstance("GuiTest", "Other") ? 0 : 1), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(plat::NotifyInstance("GuiTest", "Single") ? 0 : 1), testing::ExitedWithCode(0), "");
  Make(plat::WS_POPUP | plat::WS_VISIBLE);
  Drain();
  EXPECT_EQ(plat::headless::FrontRequests(), 1);
  plat::ReleaseInstance();
  EXPECT_FALSE(plat::NotifyInstance("GuiTest", "Single")) << "nobody listens any more";
}

}  // namespace
