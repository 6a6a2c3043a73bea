// The desktop the sdl backend reports: read from the display, once the display answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "common/exit_bound.h"
#include "platform/backend.h"
#include "platform/gui.h"

namespace {

// A display that cannot be opened when the desktop is first asked for (an X server starting or
// refusing connections for a moment) is asked again later: the desktop is then the display's,
// not the defaults that stood in for it. SDL's offscreen driver stands for the display that
// answers at last (its one display is 1024x768, with no panel: the work area is all of it).
TEST(GuiDesktopTest, ADisplayThatAnswersLateGivesItsDesktop) {
  EXPECT_EXIT(
      {
        testing_exit::BoundTheChild(60);
        plat::SelectBackend(plat::Backend::Sdl);
        setenv("SDL_VIDEODRIVER", "no_such_driver", 1);
        plat::WorkArea();  // no display yet
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const plat::Rect desktop = plat::DesktopRect();
        const plat::Rect work = plat::WorkArea();
        const bool display = desktop.left == 0 && desktop.top == 0 && desktop.right == 1024 && desktop.bottom == 768;
        const bool workIsDisplay = work.left == 0 && work.top == 0 && work.right == 1024 && work.bottom == 768;
        // The list of displays holds the same one, first.
        const std::vector<plat::Display> displays = plat::Displays();
        const bool listed = displays.size() == 1 && displays[0].bounds.right == desktop.right &&
                            displays[0].bounds.bottom == desktop.bottom && displays[0].workArea.right == work.right &&
                            displays[0].workArea.bottom == work.bottom;
        std::_Exit(!display ? 3 : !workIsDisplay ? 4 : !listed ? 5 : 0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
