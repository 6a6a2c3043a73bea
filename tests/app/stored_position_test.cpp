// A stored window position (WINDOW_STORE_POSITION) on the headless backend: the window opens
// where it was stored when it fits there, else brought back onto the work area (wholly, or with
// its top-left corner inside when it is larger), and the place it opened at is written back.
// Expected corners are worked out by hand from the window's outer size.
#include <cctype>
#include <climits>
#include <ostream>
#include <string>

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
};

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
  WriteConfig("WINDOW_STORE_POSITION = 1\r\nWINDOW_X = " + std::to_string(c.x) + "\r\nWINDOW_Y = " +
              std::to_string(c.y) + "\r\n" + c.settings);
  plat::Rect window{};
  At(2, [&] { plat::GetWindowRect(app_Instance->hWnd, &window); });
  CloseAt(3);
  EXPECT_EQ(Run(), 0);

  EXPECT_EQ((plat::Point{window.left, window.top}), c.opened)
      << "outer rectangle " << window.left << "," << window.top << " - " << window.right << "," << window.bottom;
  if (window.Width() <= c.work.Width() && window.Height() <= c.work.Height()) {
    EXPECT_TRUE(window.left >= c.work.left && window.top >= c.work.top && window.right <= c.work.right &&
                window.bottom <= c.work.bottom)
        << "the window is not wholly on the work area";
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
