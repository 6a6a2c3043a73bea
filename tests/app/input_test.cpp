// The input poller over the headless window system's scripted keys and mouse.
#include <gtest/gtest.h>

#include "engine/app/input.h"
#include "platform/gui.h"

namespace {

using plat::headless::Event;

std::intptr_t Proc(plat::WindowHandle w, unsigned m, std::uintptr_t wp, std::intptr_t lp) {
  return plat::DefWindowProc(w, m, wp, lp);
}

class InputTest : public testing::Test {
 protected:
  void SetUp() override {
    plat::headless::ResetGui();
    // Starting from a zeroed record makes the first poll of each test compare against every key
    // up, which the first test relies on for its press edge.
    inp_State = inp_StateTy{};
    // The window class needs some procedure; Proc passes every message to the default one.
    plat::RegisterWindowClass("InputTest", &Proc);
    window_ = plat::CreateWindow(0, "InputTest", "input", plat::WS_POPUP | plat::WS_VISIBLE | plat::WS_CAPTION, 200,
                                 100, 320, 240);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override { plat::headless::ResetGui(); }

  // Plays the events of the next frame (one drain of the queue), then polls.
  void Frame(std::initializer_list<Event> events) {
    // Queuing the events at the current frame count makes the drain just below play all of them at
    // once, as one frame's worth.
    const int frame = plat::headless::FrameCount();
    for (const Event& e : events) plat::headless::AtFrame(frame, e);
    plat::Message m;
    while (plat::PeekMessage(&m, nullptr)) plat::DispatchMessage(m);
    inp_Update();
  }

  plat::WindowHandle window_ = nullptr;
};

TEST_F(InputTest, HeldKeyIsPressedOnceAndStaysDown) {
  Frame({{Event::KeyDown, plat::VK_LBUTTON}});
  EXPECT_EQ(inp_KeyPressed(plat::VK_LBUTTON), 1) << "the first poll counts everything as up before";
  EXPECT_EQ(inp_KeyDown(plat::VK_LBUTTON), 1);
  Frame({});
  EXPECT_EQ(inp_KeyPressed(plat::VK_LBUTTON), 0);
  EXPECT_EQ(inp_KeyDown(plat::VK_LBUTTON), 1);
  Frame({{Event::KeyUp, plat::VK_LBUTTON}});
  EXPECT_EQ(inp_KeyReleased(plat::VK_LBUTTON), 1);
  EXPECT_EQ(inp_KeyDown(plat::VK_LBUTTON), 0);
  Frame({});
  EXPECT_EQ(inp_KeyReleased(plat::VK_LBUTTON), 0);
}

// The empty first frame ensures the press is compared against an earlier poll, not the zeroed
// start.
TEST_F(InputTest, PressAndReleaseBetweenPollsStillCounts) {
  Frame({});
  // Down and up in the same drain: the poll still reports the key as down and pressed, and the
  // release shows only at the next poll.
  Frame({{Event::KeyDown, plat::VK_F9}, {Event::KeyUp, plat::VK_F9}});
  EXPECT_EQ(inp_KeyDown(plat::VK_F9), 1);
  EXPECT_EQ(inp_KeyPressed(plat::VK_F9), 1);
  Frame({});
  EXPECT_EQ(inp_KeyReleased(plat::VK_F9), 1);
  EXPECT_EQ(inp_KeyDown(plat::VK_F9), 0);
}

TEST_F(InputTest, SecondPollComparesAgainstTheFirst) {
  Frame({{Event::KeyDown, plat::VK_RETURN}});
  inp_Update();  // polled again at once, as the game's input handling does
  EXPECT_EQ(inp_KeyPressed(plat::VK_RETURN), 0) << "the edge was reported by the first poll";
  EXPECT_EQ(inp_KeyDown(plat::VK_RETURN), 1);
}

TEST_F(InputTest, CursorIsInScreenCoordinates) {
  Frame({{Event::MouseMove, 10, 20}});
  plat::Point origin{0, 0};
  plat::ClientToScreen(window_, &origin);
  EXPECT_EQ(origin.x, 203);  // the frame of a captioned window: 3 at the side, 26 on top
  EXPECT_EQ(origin.y, 126);
  EXPECT_EQ(inp_CursorX(), origin.x + 10);
  EXPECT_EQ(inp_CursorY(), origin.y + 20);
}

TEST_F(InputTest, KeysOutsideTheTableReadAsUp) {
  // 255 is the top of the key table, so it is tracked; -1, 256 and 100000 fall outside it and read
  // as up.
  Frame({{Event::KeyDown, 255}});
  EXPECT_EQ(inp_KeyDown(255), 1);
  for (int key : {-1, 256, 100000}) {
    EXPECT_EQ(inp_KeyDown(key), 0);
    EXPECT_EQ(inp_KeyPressed(key), 0);
    EXPECT_EQ(inp_KeyReleased(key), 0);
  }
}

TEST_F(InputTest, ResetOnlyClearsARecordThatIsNotReady) {
  inp_StateTy state;
  state.cursorX = 5;
  state.keysNow[3] = 0x80;
  // The first reset clears the record and sets ready to 1; the second finds it ready and leaves
  // cursorX at 7.
  inp_Reset(&state);
  EXPECT_EQ(state.ready, 1);
  EXPECT_EQ(state.cursorX, 0);
  EXPECT_EQ(state.keysNow[3], 0);
  state.cursorX = 7;
  inp_Reset(&state);
  EXPECT_EQ(state.cursorX, 7);
}

}  // namespace
