#include "game/game.h"

#include <algorithm>
#include <cstdlib>

#include "engine/alpha/alpha_image.h"
#include "engine/app/input.h"
#include "engine/display/display.h"
#include "engine/rle8/rle8_image.h"
#include "engine/sound/snd.h"
#include <cstdarg>

imgRowCTy game_BkgImage;
imgRowCTy game_CursorImage;
imgRowCTy game_SelImage;
imgRowCTy game_OverImage;
imgRowCTy game_VictoryImage;
imgRowCTy game_PieceImages[game_PIECE_IMAGES];
sprsCTy game_Sprites;
sprImgCTy game_BkgSprite, game_CursorSprite, game_SelFrame, game_OverSprite, game_VictorySprite;
sprImgCTy game_PieceSprites[game_MAX_PIECES];
sprDfStrCTy game_BestText, game_PointsText;
btnExitCTy game_ExitButton;
btnNewCTy game_NewButton;
btnSndCTy game_SoundButton;
midiHolder game_Music;
std::int32_t game_ScoreX, game_ScoreY, game_BestX, game_BestY, game_OverX, game_OverY, game_WinX, game_WinY;
std::int32_t game_NumKinds = 0, game_Points = 0, game_SelKind = -1;
sprCTy* game_SelSprite = nullptr;
int game_DealFailed = 0;
std::time_t (*game_Time)(std::time_t*) = &std::time;

namespace {

// The pixel format the board is held in: the back surface's, or 16-bit 5-6-5 without a display.
pelFmtCTy BoardFormat() {
  if (gfx_Display && gfx_Display->back) return gfx_Display->back->fmt;
  return pelFmtCTy(pel_FMT_R5G6B5, nullptr);
}

// Loads a picture into a temporary image and converts it into `into` at the board's format.
// `w`/`h` at 0 take the picture's size; a larger picture is clipped, the rest cleared to black.
void LoadConverted(imgRowCTy* into, const char* path, bool jpeg, int w, int h) {
  imgRowCTy picture;
  if (jpeg) {
    picture.LoadJPG(path);
  } else {
    picture.LoadBMP(path);
  }
  const pelFmtCTy format = BoardFormat();
  into->SetSize(w ? w : picture.width, h ? h : picture.height, &format);
  if (into->width <= 0 || into->height <= 0) return;
  into->Fill(0, nullptr);
  if (picture.width > 0 && picture.height > 0) picture.Draw(into, 0, 0, nullptr);
}

// Flags the whole board dirty, so the next draw redraws every sprite. The set flags nothing
// without a clip rectangle, so the board is its own clip.
void InvalidateBoard() {
  const rectCTy whole{0, 0, game_BOARD_W, game_BOARD_H};
  game_Sprites.Invalidate(&whole, &whole, spr_DIRTY_UPDATES);
}

// The game's cursor goes where the pointer is, and is drawn only while the pointer is over the
// board within the client area: beside it (on the title bar, outside the window) the system's
// pointer shows, and the game's cursor would leave its tail along the board's edge.
void FollowPointer() {
  int x = 0, y = 0;
  game_CursorPos(&x, &y);
  game_CursorSprite.Move(x, y);
  plat::Rect client{0, 0, game_BOARD_W, game_BOARD_H};
  if (app_Instance && app_Instance->hWnd) plat::GetClientRect(app_Instance->hWnd, &client);
  const bool over = x >= 0 && y >= 0 && x < std::min(client.right, game_BOARD_W) && y < std::min(client.bottom, game_BOARD_H);
  if (over) {
    game_CursorSprite.Show();
  } else {
    game_CursorSprite.Hide();
  }
}

}  // namespace

std::string game_Fmt(const char* format, ...) {
  char text[512];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

cfgCTy* game_Cfg() { return app_Instance ? app_Instance->cfg : nullptr; }

int game_CfgInt(const char* name) {
  cfgCTy* cfg = game_Cfg();
  return cfg ? cfg->GetInt(name) : 0;
}

int game_CfgIntIn(const char* name, int min, int max) {
  cfgCTy* cfg = game_Cfg();
  return cfg ? cfg->GetIntIn(name, min, max) : std::clamp(0, min, max);
}

// Texts, pictures and buttons are placed on the board as the pieces are: no position plus the
// size of what is drawn there leaves the range of an int.
void game_ReadCfgPos(std::int32_t* x, std::int32_t* y, const char* name) {
  *x = game_CfgIntIn((std::string(name) + "_x").c_str(), 0, game_BOARD_W - 1);
  *y = game_CfgIntIn((std::string(name) + "_y").c_str(), 0, game_BOARD_H - 1);
}

void game_PlaceSprite(sprCTy* sprite, int z, int x, int y) {
  game_Sprites.Add(sprite);
  sprite->Move(x, y);
  sprite->SetZ(z);
  sprite->Show();
}

void game_PlaceImageSprite(sprImgCTy* sprite, imgCTy* image, int z, int x, int y) {
  game_PlaceSprite(sprite, z, x, y);
  sprite->SetImage(image);
}

void game_PlaceTextSprite(sprDfStrCTy* sprite, const char* font, int z, int x, int y) {
  game_PlaceSprite(sprite, z, x, y);
  sprite->AddFont(font);
  sprite->SetAlign(1);
}

void game_CursorPos(int* x, int* y) {
  plat::Point p{inp_CursorX(), inp_CursorY()};
  if (app_Instance && app_Instance->hWnd) plat::ScreenToClient(app_Instance->hWnd, &p);
  *x = p.x;
  *y = p.y;
}

void game_LoadBoard() {
  // The numbers of the file name are the keys plus 1, counted past the range of int rather than wrapped.
  const std::string bkg = game_Fmt("DATA/bkg%lld_%lld.jpg", game_CfgInt("bkg_n") + 1LL, game_CfgInt("board_n") + 1LL);
  LoadConverted(&game_BkgImage, bkg.c_str(), true, game_BOARD_W, game_BOARD_H);
  const int folder = game_CfgInt("pieces_n");
  for (int i = 0; i < 16; ++i) {
    const std::string name = game_Fmt("DATA/%d/piece%d.bmp", folder, i);
    LoadConverted(&game_PieceImages[i], name.c_str(), false, 0, 0);
  }
  InvalidateBoard();
}

void game_PreInit() {
  game_ReadCfgPos(&game_ScoreX, &game_ScoreY, "score");
  game_ReadCfgPos(&game_BestX, &game_BestY, "best_result");
  game_ReadCfgPos(&game_OverX, &game_OverY, "game_over");
  game_ReadCfgPos(&game_WinX, &game_WinY, "game_win");
  std::srand(static_cast<unsigned>(game_Time(nullptr)));
}

void game_Init() {
  game_Music.player = std::make_unique<midiCTy>(app_Instance ? app_Instance->hWnd : nullptr);
  if (const int music = game_CfgInt("music_n")) {
    game_Music.player->Play(game_Fmt("DATA/music_%d.mid", music).c_str());
  }
  inp_Update();
  plat::ShowCursor(true);
  game_LoadBoard();
  game_Sprites.SetScreenSize(game_BOARD_W, game_BOARD_H);
  game_PlaceImageSprite(&game_BkgSprite, &game_BkgImage, game_Z_BKG, 0, 0);

  game_OverImage.LoadBMP("DATA/gameover.bmp");
  game_PlaceImageSprite(&game_OverSprite, &game_OverImage, game_Z_END, game_OverX, game_OverY);
  game_OverSprite.Hide();
  game_VictoryImage.LoadBMP("DATA/gamewin.bmp");
  game_PlaceImageSprite(&game_VictorySprite, &game_VictoryImage, game_Z_END, game_WinX, game_WinY);
  game_VictorySprite.Hide();

  const std::uint8_t green[4] = {0, 255, 0, 255};  // blue, green, red, alpha
  game_CursorImage.LoadBMP("DATA/cursor.bmp");
  game_CursorImage.SetColorKey(green);
  game_PlaceImageSprite(&game_CursorSprite, &game_CursorImage, game_Z_CURSOR, 0, 0);
  FollowPointer();

  const std::uint8_t black[4] = {0, 0, 0, 255};
  game_SelImage.LoadBMP("DATA/selection.bmp");
  game_SelImage.SetColorKey(black);
  game_PlaceImageSprite(&game_SelFrame, &game_SelImage, game_Z_SEL_HIDDEN, 0, 0);
  game_SelFrame.Hide();

  game_ExitButton.Load("but_exit");
  game_NewButton.Load("but_new");
  snd_SetEffectsVolume(game_CfgInt("snd_volume"));

  for (sprImgCTy& piece : game_PieceSprites) game_PlaceImageSprite(&piece, &game_PieceImages[0], game_Z_PIECE, 0, 0);
  game_PlaceTextSprite(&game_BestText, "data/big-digits", game_Z_TEXT, game_BestX, game_BestY);
  game_PlaceTextSprite(&game_PointsText, "data/big-digits", game_Z_TEXT, game_ScoreX, game_ScoreY);
  game_New();
}

void game_Update() {
  game_HandleInput();
  FollowPointer();

  if (game_Points <= 0) {
    if (!game_OverSprite.IsVisible()) {
      snd_PlayFile("DATA/gameover.wav");
      game_OverSprite.Show();
    }
  } else {
    game_OverSprite.Hide();
    bool inPlay = game_DealFailed != 0;
    for (const sprImgCTy& piece : game_PieceSprites) inPlay = inPlay || piece.GetValue() != 0;
    if (inPlay) {
      game_VictorySprite.Hide();
    } else {
      if (!game_VictorySprite.IsVisible()) {
        snd_PlayFile("DATA/gamewin.wav");
        game_VictorySprite.Show();
      }
      if (cfgCTy* cfg = game_Cfg(); cfg && game_Points > cfg->GetInt("best_result")) cfg->SetInt("best_result", game_Points);
    }
  }

  if (game_Points == 0) {
    game_BestText.Printf("-");
  } else {
    game_BestText.Printf("%d", game_CfgInt("best_result"));
  }
  game_PointsText.Printf("%d", game_Points);
}

int game_Draw() {
  game_UpdateSelection();
  if (gfx_Display && gfx_Display->back) game_Sprites.Update(gfx_Display->back);
  gfx_Present();
  return 1;
}

namespace {

// The font cache is freed after the game shuts down: the text sprites give their fonts back first,
// so that no sprite keeps a font that no longer exists.
void ReleaseFonts(sprDfStrCTy* text) {
  for (fntFont* font : text->fonts) fnt_Release(font);
  text->fonts.clear();
  text->fontNames.clear();
  text->fontCount = 0;
  text->curFont = 0;
}

}  // namespace

void game_Shutdown() {
  // The music stops before the sound device goes: its synthesiser feeds the device's mix.
  game_Music.player.reset();
  game_Sprites.Clear();
  ReleaseFonts(&game_BestText);
  ReleaseFonts(&game_PointsText);
}

int game_OnMessage(plat::WindowHandle, unsigned message, std::uintptr_t, std::intptr_t) {
  if (game_Music.player) game_Music.player->OnMessage(message);
  return 0;
}

// Coming to the front hides the system cursor a step, so that over the board the game's own
// cursor is the only one (the shell's mouse tracking shows it off the window and hides it over
// it). Going to the back leaves it as the shell made it, visible: the game draws nothing while
// inactive, so its own cursor would stand still while the pointer moves on.
void game_Invalidate() {
  InvalidateBoard();
  if (app_Instance && app_Instance->active) plat::ShowCursor(false);
}

// The platform has no icon resources; the window class takes the default icon.
void* game_LoadIcon() { return nullptr; }

app_GameHooksTy game_Hooks() {
  app_GameHooksTy hooks;
  hooks.PreInit = &game_PreInit;
  hooks.Init = &game_Init;
  hooks.Update = &game_Update;
  hooks.Draw = &game_Draw;
  hooks.Shutdown = &game_Shutdown;
  hooks.OnMessage = &game_OnMessage;
  hooks.Invalidate = &game_Invalidate;
  hooks.LoadIcon = &game_LoadIcon;
  return hooks;
}

app_ServicesTy game_Services() {
  // Image classes that object streams and fonts may name although no game code does.
  imgRle8CTy::Register();
  imgAlpha::Register();
  app_ServicesTy services;
  services.SoundInit = &snd_Init;
  services.SoundSetGlobalFocus = &snd_SetGlobalFocus;
  services.SoundShutdown = &snd_Shutdown;
  services.FontStartup = [] { fnt_Startup(); };
  services.FontShutdown = [] { fnt_Shutdown(); };
  return services;
}
