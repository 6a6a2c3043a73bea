// The sdl backend's list of displays against the layout an X server was given (tests/platform/
// xorg_displays_test.sh): every display, in order, with its bounds and its work area.
//   displays_check <display> ...   each "left,top,right,bottom,left,top,right,bottom": the
//                                  display's bounds, then its work area; the first display first
// Prints both lists and ends with 0 when they are the same, 1 when not, 2 on a wrong argument.
#include <cstdio>
#include <vector>

#include "platform/backend.h"
#include "platform/gui.h"

namespace {

bool Same(const plat::Rect& a, const plat::Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool Same(const plat::Display& a, const plat::Display& b) {
  return Same(a.bounds, b.bounds) && Same(a.workArea, b.workArea);
}

void Print(const char* title, const std::vector<plat::Display>& displays) {
  std::printf("%s:\n", title);
  for (const plat::Display& d : displays) {
    std::printf("  bounds %d,%d,%d,%d  work area %d,%d,%d,%d\n", d.bounds.left, d.bounds.top, d.bounds.right,
                d.bounds.bottom, d.workArea.left, d.workArea.top, d.workArea.right, d.workArea.bottom);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<plat::Display> expected;
  for (int i = 1; i < argc; ++i) {
    plat::Display d{};
    char end = 0;
    if (std::sscanf(argv[i], "%d,%d,%d,%d,%d,%d,%d,%d%c", &d.bounds.left, &d.bounds.top, &d.bounds.right,
                    &d.bounds.bottom, &d.workArea.left, &d.workArea.top, &d.workArea.right, &d.workArea.bottom,
                    &end) != 8) {
      std::fprintf(stderr, "not a display: %s\n", argv[i]);
      return 2;
    }
    expected.push_back(d);
  }
  if (expected.empty()) {
    std::fprintf(stderr, "usage: %s <left,top,right,bottom,left,top,right,bottom> ...\n", argv[0]);
    return 2;
  }
  plat::SelectBackend(plat::Backend::Sdl);
  const std::vector<plat::Display> listed = plat::Displays();
  // The first display is also the one the desktop and its work area are read from.
  const std::vector<plat::Display> first{{plat::DesktopRect(), plat::WorkArea()}};
  Print("expected", expected);
  Print("listed", listed);
  Print("desktop and work area", first);
  bool same = listed.size() == expected.size() && Same(first[0], expected[0]);
  for (std::size_t i = 0; same && i < listed.size(); ++i) same = Same(listed[i], expected[i]);
  std::printf("%s\n", same ? "the same" : "NOT the same");
  return same ? 0 : 1;
}
