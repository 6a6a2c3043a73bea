// Centring a window: on its owner or the work area for a top-level window, on its owner's client
// area inside its parent for a child. Expected positions are worked out by hand from the rule.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "engine/app/app.h"
#include "platform/gui.h"

namespace plat {
void PrintTo(const Point& p, std::ostream* out) { *out << "(" << p.x << ", " << p.y << ")"; }
}  // namespace plat

namespace {

using plat::Rect;
using plat::WindowHandle;

constexpr unsigned kCaption = plat::WS_POPUP | plat::WS_CAPTION;  // a frame of 3, 26, 3, 3
constexpr unsigned kChild = plat::WS_CHILD;                        // no frame

// A work area that does not start at the desktop's origin and reaches into negative coordinates
// (a screen left of and above the first), so that truncation toward zero shows.
const Rect kWork{-640, -480, 1280, 1000};

class CenterWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    plat::headless::ResetGui();
    plat::headless::SetDesktop({-640, -480, 1280, 1024}, kWork);
    ASSERT_TRUE(plat::RegisterWindowClass("CenterTest", &plat::DefWindowProc));
  }
  void TearDown() override { plat::headless::ResetGui(); }

  static WindowHandle Make(unsigned style, int x, int y, int w, int h, WindowHandle parent = nullptr) {
    WindowHandle made = plat::CreateWindow(0, "CenterTest", "t", style, x, y, w, h, parent);
    EXPECT_NE(made, nullptr);
    return made;
  }
  // The window's outer top-left corner in screen coordinates.
  static plat::Point Corner(WindowHandle w) {
    Rect r;
    EXPECT_TRUE(plat::GetWindowRect(w, &r));
    return {r.left, r.top};
  }
};

struct TopLevelCase {
  std::string name;
  // Makes the owner (or none) and says whether it is passed explicitly.
  std::function<WindowHandle()> owner;
  bool pass;
  int width, height;  // the centred window's outer size
  plat::Point at;     // where its outer top-left corner must go, screen coordinates
};

TEST_F(CenterWindowTest, TopLevelWindowGoesToItsOwnerOrTheWorkArea) {
  auto shown = [](int x, int y, int w, int h) {
    return [=] {
      WindowHandle o = Make(kCaption, x, y, w, h);
      plat::ShowWindow(o, plat::SW_SHOW);
      return o;
    };
  };
  const TopLevelCase cases[] = {
      // work area centre (320, 260)
      {"no owner", [] { return WindowHandle{}; }, false, 300, 200, {170, 160}},
      {"owned, found by itself", shown(200, 100, 400, 300), false, 300, 200, {250, 150}},
      {"owner passed", shown(200, 100, 400, 300), true, 300, 200, {250, 150}},
      {"hidden owner", [] { return Make(kCaption, 200, 100, 400, 300); }, false, 300, 200, {170, 160}},
      {"minimised owner",
       [] {
         WindowHandle o = Make(kCaption, 200, 100, 400, 300);
         plat::ShowWindow(o, plat::SW_MINIMIZE);
         return o;
       },
       true, 300, 200, {170, 160}},
      // centre (1250, 1000): pushed back inside the right and bottom edges
      {"owner at the bottom right", shown(1100, 900, 300, 200), false, 300, 200, {980, 800}},
      // centre (-900, -700): pushed back inside the left and top edges
      {"owner beyond the top left", shown(-1000, -800, 200, 200), false, 300, 200, {-640, -480}},
      // centre rectangle {-301, -201, -300, -200}: (-601) / 2 = -300 and (-401) / 2 = -200 when
      // truncated toward zero; less 301 / 2 = 150 and 201 / 2 = 100
      {"odd sizes at negative coordinates", shown(-301, -201, 1, 1), false, 301, 201, {-450, -300}},
      // the window as large as the work area lands on its corner
      {"as large as the work area", [] { return WindowHandle{}; }, false, 1920, 1480, {-640, -480}},
  };
  for (const TopLevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    plat::headless::ResetGui();
    plat::headless::SetDesktop({-640, -480, 1280, 1024}, kWork);
    ASSERT_TRUE(plat::RegisterWindowClass("CenterTest", &plat::DefWindowProc));
    WindowHandle owner = c.owner();
    WindowHandle w = Make(kCaption, 7, 9, c.width, c.height, c.pass ? nullptr : owner);
    Rect before;
    plat::GetWindowRect(w, &before);
    app_CenterWindow(c.pass ? owner : nullptr, w);
    EXPECT_EQ(Corner(w), c.at);
    Rect after;
    plat::GetWindowRect(w, &after);
    EXPECT_EQ(after.Width(), before.Width());
    EXPECT_EQ(after.Height(), before.Height());
  }
}

TEST_F(CenterWindowTest, ChildGoesToItsOwnersClientAreaInsideItsParent) {
  // The parent's client area: 594 by 371 from screen (103, 106).
  WindowHandle parent = Make(kCaption, 100, 80, 600, 400);
  plat::ShowWindow(parent, plat::SW_SHOW);
  struct ChildCase {
    std::string name;
    std::function<WindowHandle()> owner;  // null: the parent by default
    plat::Point at;                      // the child's corner in the parent's client area
  };
  const ChildCase cases[] = {
      // centre (297, 185) less half of 100 by 50
      {"on its parent", [] { return WindowHandle{}; }, {247, 160}},
      // a hidden sibling at (10, 20), 80 by 60: centre (50, 50); hiding does not drop a child's owner
      {"on a sibling", [&] { return Make(kChild, 10, 20, 80, 60, parent); }, {0, 25}},
      // a sibling at (560, 340), 30 by 30: centre (575, 355), pushed inside the right and bottom
      {"on a sibling at the corner", [&] { return Make(kChild, 560, 340, 30, 30, parent); }, {494, 321}},
      // a top-level window whose client area starts at screen (403, 226), 200 by 100: in the
      // parent's client coordinates {300, 120, 500, 220}, centre (400, 170)
      {"on another window",
       [] {
         WindowHandle o = Make(kCaption, 400, 200, 206, 129);
         plat::ShowWindow(o, plat::SW_SHOW);
         return o;
       },
       {350, 145}},
  };
  for (const ChildCase& c : cases) {
    SCOPED_TRACE(c.name);
    WindowHandle child = Make(kChild, 5, 5, 100, 50, parent);
    app_CenterWindow(c.owner(), child);
    EXPECT_EQ(Corner(child), (plat::Point{103 + c.at.x, 106 + c.at.y}));
    plat::DestroyWindow(child);
  }
}

}  // namespace
