// The push buttons, the unused sound toggle and the screenshot.
#include "engine/app/input.h"
#include "engine/display/display.h"
#include "engine/sound/snd.h"
#include "game/game.h"
#include "platform/file.h"
#include "platform/gui.h"

void btnCTy::Load(const char* name) {
  std::int32_t x = 0, y = 0;
  game_ReadCfgPos(&x, &y, name);
  for (int i = 0; i < 2; ++i) images[i].LoadBMP(game_Fmt("DATA/%s%d.bmp", name, i).c_str());
  game_Sprites.Add(&sprite);
  sprite.SetImage(&images[0]);
  sprite.Move(x, y);
  sprite.SetZ(game_Z_BUTTON);
  sprite.Show();
}

void btnCTy::Poll() {
  // A click is a release after a press that this poll saw the frame before. The poll between
  // (the game's own, at the end of its input handling) is not compared with: a press and release
  // within one frame read as down at the frame's first poll and as up already at that second one,
  // and would never come up here.
  const bool down = inp_KeyDown(plat::VK_LBUTTON) != 0;
  const bool released = leftDownBefore && !down;
  leftDownBefore = down;
  int cx = 0, cy = 0;
  game_CursorPos(&cx, &cy);
  if (game_Sprites.HitTest(-50002, -45000, cx, cy, nullptr) != &sprite) {
    sprite.SetImage(&images[0]);
    return;
  }
  sprite.SetImage(&images[down ? 1 : 0]);
  if (released) {
    OnClick();
    snd_PlayFile("DATA/click.wav");
  }
}

void btnNewCTy::OnClick() { game_New(); }

void btnExitCTy::OnClick() {
  if (app_Instance) app_Instance->quit = 1;
}

void btnSndCTy::OnSwitchOn() {
  if (cfgCTy* cfg = game_Cfg()) cfg->SetInt("snd_volume", 100);
  snd_SetEffectsVolume(game_CfgInt("snd_volume"));
}

void btnSndCTy::OnSwitchOff() {
  if (cfgCTy* cfg = game_Cfg()) cfg->SetInt("snd_volume", 0);
  snd_SetEffectsVolume(game_CfgInt("snd_volume"));
}

std::string game_Screenshot() {
  if (!gfx_Display || !gfx_Display->back) return "";  // nothing was drawn without a display
  imgRowCTy shot;
  const pelFmtCTy format(pel_FMT_R8G8B8, nullptr);
  shot.SetSize(game_BOARD_W, game_BOARD_H, &format);
  shot.Fill(0, nullptr);
  gfx_Display->back->Draw(&shot, 0, 0, nullptr);
  std::string name;
  // A name is free when nothing at all carries it: whatever else is there (a FIFO, a link, a
  // file that cannot be read) is neither opened nor replaced.
  for (int n = 0;; ++n) {
    name = game_Fmt("screen_%d.bmp", n);
    if (!plat::PathTaken(name.c_str())) break;
  }
  shot.SaveBMP(name.c_str());
  return name;
}
