// The input poller: a snapshot of the cursor (screen coordinates) and of the 256 virtual keys
// per poll; the queries answer from the last two snapshots whether a key is down, has just gone
// down or has just come up. A press that went down and up between two polls still counts.
#pragma once

#include <cstdint>

struct inp_StateTy {
  std::uint8_t ready = 0;  // 0 until the first poll has cleared the record
  std::int32_t cursorX = 0;
  std::int32_t cursorY = 0;
  std::uint8_t keysNow[256] = {};     // 0x80 down, 0 up
  std::uint8_t keysBefore[256] = {};  // the poll before
};

extern inp_StateTy inp_State;

void inp_Reset(inp_StateTy* state);  // only while ready is 0
void inp_Poll(inp_StateTy* state);
void inp_Update();  // inp_Poll of inp_State
// Keys outside 0 to 255 read as up.
int inp_KeyDown(int key);
int inp_KeyPressed(int key);
int inp_KeyReleased(int key);
int inp_CursorX();
int inp_CursorY();
