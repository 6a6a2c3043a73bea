// A stored window position (WINDOW_STORE_POSITION) on the headless backend: the window opens
// where it was stored when it fits there, else brought back onto the work area of the display its
// corner is on, the first display's when it is on none (wholly, or with its top-left corner inside
// when it is larger), and the place it opened at is written back.
// Expected corners are worked out by hand from the window's outer size.
#include <algorithm>
#include <cctype>
#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "app/shell_fixture.h"

namespace shelltest {
namespace {

const plat::Rect kDesktop{0, 0, 1024, 768};
const plat::Rect kWork{0, 40, 1024, 768};    // a panel along the top of the desktop
const plat::Rect kSmall{100, 40, 600, 500};  // smaller than the window

struct StoredCase {
  std::string name;
  std::string settings;  // besides the stored place
  plat::Rect work;
  int x, y;            // stored
  plat::Point opened;  // the outer corner it must open at
  std::vector<plat::Display> others = {};  // displays beside the first (kDesktop, work)
};

// Displays beside the first, as a player's desk has them.
const plat::Display kRight{{1024, 0, 2944, 1080}, {1024, 0, 2944, 1050}};   // a panel along its bottom
const plat::Display kRightPanelTop{{1024, 0, 2944, 1080}, {1024, 30, 2944, 1080}};
const plat::Display kLeft{{-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}};        // at negative x
const plat::Display kAbove{{0, -900, 1600, 0}, {0, -900, 1600, 0}};         // at negative y
const plat::Display kSecond{{1024, 0, 2048, 768}, {1024, 0, 2048, 768}};    // three side by side
const plat::Display kThird{{2048, 0, 3072, 768}, {2048, 0, 3072, 768}};
const plat::Display kBelow{{0, 768, 1280, 1792}, {0, 768, 1280, 1792}};

// The default board, 640 x 480, in the captioned frame: an outer size of 646 x 509.
const StoredCase kCases[] = {
    {"fits where stored", "", kWork, 300, 200, {300, 200}},
    {"at the work area's far corner", "", kWork, 378, 259, {378, 259}},
    {"in the work area's near corner", "", kWork, 0, 40, {0, 40}},
    {"off the right side", "", kWork, 99999, 200, {378, 200}},
    {"partly off the right side", "", kWork, 2000, 200, {378, 200}},
    {"off the bottom", "", kWork, 300, 99999, {300, 259}},
    {"one pixel past the bottom", "", kWork, 300, 260, {300, 259}},
    {"off the left and the top", "", kWork, -99999, -99999, {0, 40}},
    {"under the panel", "", kWork, 300, 0, {300, 40}},
    {"one pixel left of the screen", "", kWork, -1, 200, {0, 200}},
    {"the largest values", "", kWork, INT_MAX, INT_MAX, {378, 259}},
    {"the smallest values", "", kWork, INT_MIN, INT_MIN, {0, 40}},
    // Larger than the work area both ways: its top-left corner (the title bar) inside.
    {"larger than the area, off the far side", "", kSmall, 99999, 99999, {100, 40}},
    {"larger than the area, inside it", "", kSmall, 200, 100, {100, 40}},
    {"larger than the area, off the near side", "", kSmall, -99999, -99999, {100, 40}},
    // No caption: no frame, an outer size of 640 x 480.
    {"without a caption", "WINDOW_NO_CAPTION = 1\r\n", kWork, 99999, 99999, {384, 288}},
    // Without graphics the window keeps the size it is made with, 3/4 of the work area: 768 x 546.
    {"without graphics", "USE_GFX = 0\r\n", kWork, 99999, 99999, {256, 222}},
    {"without graphics, fits", "USE_GFX = 0\r\n", kWork, 256, 222, {256, 222}},
    // Several displays: the one the stored corner is on stands in for the screen; a corner on none
    // is brought onto the first.
    {"on a display to the right", "", kWork, 2200, 50, {2200, 50}, {kRight}},
    {"off the right of the right display", "", kWork, 2900, 50, {2298, 50}, {kRight}},
    {"over the right display's panel", "", kWork, 2200, 1000, {2200, 541}, {kRight}},
    {"in the right display's top panel", "", kWork, 2200, 10, {2200, 30}, {kRightPanelTop}},
    {"on a display to the left", "", kWork, -1000, 100, {-1000, 100}, {kLeft}},
    {"over the left display's right edge", "", kWork, -100, 100, {-646, 100}, {kLeft}},
    {"on a display above", "", kWork, 500, -800, {500, -800}, {kAbove}},
    {"over the bottom of the display above", "", kWork, 500, -100, {500, -509}, {kAbove}},
    {"on the third of three", "", kWork, 2400, 100, {2400, 100}, {kSecond, kThird}},
    {"off the right of the third", "", kWork, 3000, 100, {2426, 100}, {kSecond, kThird}},
    {"on the second of three, over its edge", "", kWork, 1900, 100, {1402, 100}, {kSecond, kThird}},
    {"on the first of three, over its edge", "", kWork, 1000, 100, {378, 100}, {kSecond, kThird}},
    // A display holds its left column and top row, and the neighbour before them its own last
    // column and last row.
    {"on the right display's left edge", "", kWork, 1024, 100, {1024, 100}, {kRight}},
    {"on the last column before the right display", "", kWork, 1023, 100, {378, 100}, {kRight}},
    {"on the third display's left edge", "", kWork, 2048, 100, {2048, 100}, {kSecond, kThird}},
    {"on the last column before the third display", "", kWork, 2047, 100, {1402, 100}, {kSecond, kThird}},
    {"on the top edge of the display below", "", kWork, 300, 768, {300, 768}, {kBelow}},
    {"on the last row above the display below", "", kWork, 300, 767, {300, 259}, {kBelow}},
    {"beyond every display", "", kWork, 5000, 100, {378, 100}, {kRight}},
    {"below the first, beside the right one", "", kWork, 300, 900, {300, 259}, {kRight}},
    {"left of every display", "", kWork, -99999, 200, {0, 200}, {kRight, kAbove}},
};

void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.name; }

class StoredPositionTest : public ShellTest, public testing::WithParamInterface<StoredCase> {};

// The value of KEY in the saved configuration ("" when it is not there).
std::string Saved(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& line : lines) {
    if (line.rfind(key + " = ", 0) == 0) return line.substr(key.size() + 3);
  }
  return {};
}

TEST_P(StoredPositionTest, OpensOnTheWorkAreaAndWritesBackWhereItOpened) {
  const StoredCase& c = GetParam();
  plat::headless::SetDesktop(kDesktop, c.work);
  plat::headless::SetOtherDisplays(c.others);
  WriteConfig("WINDOW_STORE_POSITION = 1\r\nWINDOW_X = " + std::to_string(c.x) + "\r\nWINDOW_Y = " +
              std::to_string(c.y) + "\r\n" + c.settings);
  plat::Rect window{};
  At(2, [&] { plat::GetWindowRect(app_Instance->hWnd, &window); });
  CloseAt(3);
  EXPECT_EQ(Run(), 0);

  EXPECT_EQ((plat::Point{window.left, window.top}), c.opened)
      << "outer rectangle " << window.left << "," << window.top << " - " << window.right << "," << window.bottom;
  if (window.Width() <= c.work.Width() && window.Height() <= c.work.Height()) {
    std::vector<plat::Rect> areas{c.work};
    for (const plat::Display& d : c.others) areas.push_back(d.workArea);
    EXPECT_TRUE(std::any_of(areas.begin(), areas.end(), [&](const plat::Rect& a) {
      return window.left >= a.left && window.top >= a.top && window.right <= a.right && window.bottom <= a.bottom;
    })) << "the window is not wholly on one display's work area";
  }
  const std::vector<std::string> lines = ConfigLines();
  EXPECT_EQ(Saved(lines, "WINDOW_X"), std::to_string(c.opened.x));
  EXPECT_EQ(Saved(lines, "WINDOW_Y"), std::to_string(c.opened.y));
}

std::string CaseName(const testing::TestParamInfo<StoredCase>& param) {
  std::string name;
  for (char ch : param.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredPositionTest, testing::ValuesIn(kCases), CaseName);

// A screen size no display can have, with a stored place: the window's size worked out for the
// place leaves no int range, and start-up ends after its reports as it does for such a size.
TEST_F(ShellTest, AStoredPlaceWithAScreenSizeNoDisplayCanHave) {
  for (const char* size : {"SCR_LX = 2147483647\r\n", "SCR_LY = 2147483647\r\n", "SCR_LX = -2147483648\r\n"}) {
    SCOPED_TRACE(size);
    plat::headless::ClearBoxes();
    for (int i = 0; i < 5; ++i) plat::headless::ScriptBoxAnswer(plat::IDIGNORE);
    WriteConfig(std::string("WINDOW_STORE_POSITION = 1\r\nWINDOW_X = 2147483647\r\nWINDOW_Y = 2147483647\r\n") + size);
    CloseAt(3);
    EXPECT_EQ(Run(), 1);
    const auto boxes = plat::headless::Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find("which is not a number from 1 to 16384"), std::string::npos) << boxes.back().text;
    delete app_Instance;  // left as the process would end now
    app_Instance = nullptr;
  }
}

}  // namespace
}  // namespace shelltest
