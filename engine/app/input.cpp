/*
 * Keeps one global snapshot record. inp_Update copies the current key bytes into the previous ones
 * and reads every virtual key anew, so the queries compare the last two polls. The cursor keeps
 * its last value when the platform read fails.
 */
#include "engine/app/input.h"

#include <cstring>

#include "platform/gui.h"

inp_StateTy inp_State;

namespace {

// Out-of-range keys fail here first, so the arrays are never indexed outside 0 to 255.
bool Valid(int key) { return key >= 0 && key < 256; }
bool Down(const std::uint8_t* keys, int key) { return (keys[key] & 0x80) != 0; }

}  // namespace

void inp_Reset(inp_StateTy* state) {
  if (state->ready) return;
  state->cursorX = state->cursorY = 0;
  std::memset(state->keysNow, 0, sizeof state->keysNow);
  std::memset(state->keysBefore, 0, sizeof state->keysBefore);
  state->ready = 1;
}

void inp_Poll(inp_StateTy* state) {
  if (!state->ready) inp_Reset(state);
  plat::Point cursor;
  if (plat::GetCursorPos(&cursor)) {
    state->cursorX = cursor.x;
    state->cursorY = cursor.y;
  }
  std::memcpy(state->keysBefore, state->keysNow, sizeof state->keysNow);
  // Any nonzero state the platform reports counts as down.
  for (int k = 0; k < 256; ++k) state->keysNow[k] = plat::GetAsyncKeyState(k) != 0 ? 0x80 : 0;
}

void inp_Update() { inp_Poll(&inp_State); }

int inp_KeyDown(int key) { return Valid(key) && Down(inp_State.keysNow, key) ? 1 : 0; }

int inp_KeyPressed(int key) {
  return Valid(key) && Down(inp_State.keysNow, key) && !Down(inp_State.keysBefore, key) ? 1 : 0;
}

int inp_KeyReleased(int key) {
  return Valid(key) && !Down(inp_State.keysNow, key) && Down(inp_State.keysBefore, key) ? 1 : 0;
}

int inp_CursorX() { return inp_State.cursorX; }
int inp_CursorY() { return inp_State.cursorY; }
