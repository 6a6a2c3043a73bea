// A stand-in game module until the real game is linked: it draws a fixed test scene (four
// colour patches, one drawn through the software blitters, a square that moves along a track,
// a marker at the last click and a line of text), counts left clicks and quits on Escape.
#pragma once

#include "engine/app/app.h"

struct app_TestSceneTy {
  int frames = 0;       // update hook calls
  int draws = 0;        // draw hook calls
  int clicks = 0;       // left-button presses seen by the poller
  int clickX = -1;      // client position of the last click
  int clickY = -1;
  int squareX = 0;      // the moving square's left edge
  int fullRedraws = 0;  // draws that painted the whole scene
};

// The scene's state (reset by app_TestSceneHooks).
app_TestSceneTy& app_TestScene();
app_GameHooksTy app_TestSceneHooks();

// Where the scene puts things, in board pixels.
inline constexpr int app_SCENE_PATCH_Y = 96;
inline constexpr int app_SCENE_PATCH_W = 64;
inline constexpr int app_SCENE_PATCH_H = 48;
inline constexpr int app_SCENE_PATCH_X[4] = {32, 128, 224, 320};  // red, green, blue, grey ramp
inline constexpr int app_SCENE_SQUARE_Y = 240;
inline constexpr int app_SCENE_SQUARE = 32;
inline constexpr int app_SCENE_MARK = 16;
// Colours as one value of the bytes blue, green, red, alpha (red in bits 16 to 23).
inline constexpr std::uint32_t app_SCENE_BACKGROUND = 0x000080;  // dark blue
inline constexpr std::uint32_t app_SCENE_PATCH_COLOUR[3] = {0xFF0000, 0x00FF00, 0x0000FF};  // red, green, blue
inline constexpr std::uint32_t app_SCENE_SQUARE_COLOUR = 0xFFFFFF;
inline constexpr std::uint32_t app_SCENE_MARK_COLOUR = 0xFF00FF;
