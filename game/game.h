// The pair-matching puzzle: free functions over global objects, called by the application shell
// through its game hooks. The board is 800 x 600 pixels with its origin at the top-left corner of
// the window's client area.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "engine/app/app.h"
#include "engine/image/img_row.h"
#include "engine/sound/midi.h"
#include "engine/sprites/sprites.h"

inline constexpr int game_BOARD_W = 800;
inline constexpr int game_BOARD_H = 600;
inline constexpr int game_MAX_PIECES = 100;
inline constexpr int game_MAX_KINDS = 15;
inline constexpr int game_PIECE_IMAGES = 20;  // 0 face down, 1..15 faces, the rest never loaded
// The most points a game starts with: the POINTS panel of the board picture, 140 pixels wide and
// centred on score_x, shows every number of up to three digits whole in the big-digits font.
inline constexpr int game_MAX_START_POINTS = 999;

// Depth keys (smaller is in front).
inline constexpr int game_Z_BKG = 100000;
inline constexpr int game_Z_PIECE = -1;
inline constexpr int game_Z_TEXT = -1;
inline constexpr int game_Z_SEL_HIDDEN = -99999;
inline constexpr int game_Z_SEL_SHOWN = -2;
inline constexpr int game_Z_END = -5000;
inline constexpr int game_Z_BUTTON = -50001;
inline constexpr int game_Z_CURSOR = -100000;

// ---- Buttons ----

// A push button drawn from two pictures: normal (0) and pressed (1). It acts on a release of the
// left mouse button over it, once per click, however short the click.
class btnCTy {
 public:
  btnCTy() = default;
  virtual ~btnCTy() = default;
  btnCTy(const btnCTy&) = delete;
  btnCTy& operator=(const btnCTy&) = delete;
  virtual void OnClick() {}

  // Reads "<name>_x"/"<name>_y", loads "DATA/<name>0.bmp" and "DATA/<name>1.bmp" and places the
  // sprite in the game's set.
  void Load(const char* name);
  // Hover, press and click handling of one frame.
  void Poll();

  imgRowCTy images[3];
  sprImgCTy sprite;
  bool leftDownBefore = false;  // the left button as the previous Poll saw it
};

class btnNewCTy : public btnCTy {
 public:
  void OnClick() override;
};

class btnExitCTy : public btnCTy {
 public:
  void OnClick() override;
};

// A two-state button; the game constructs one but never loads, places or polls it.
class btnTglCTy {
 public:
  btnTglCTy() = default;
  virtual ~btnTglCTy() = default;
  btnTglCTy(const btnTglCTy&) = delete;
  btnTglCTy& operator=(const btnTglCTy&) = delete;
  virtual void OnSwitchOn() {}
  virtual void OnSwitchOff() {}

  imgRowCTy images[3];
  sprImgCTy sprite;
};

class btnSndCTy : public btnTglCTy {
 public:
  void OnSwitchOn() override;   // snd_volume 100
  void OnSwitchOff() override;  // snd_volume 0
};

// Owns the music player.
struct midiHolder {
  std::unique_ptr<midiCTy> player;
};

// ---- Globals ----

extern imgRowCTy game_BkgImage;
extern imgRowCTy game_CursorImage;
extern imgRowCTy game_SelImage;
extern imgRowCTy game_OverImage;
extern imgRowCTy game_VictoryImage;
extern imgRowCTy game_PieceImages[game_PIECE_IMAGES];
extern sprsCTy game_Sprites;
extern sprImgCTy game_BkgSprite, game_CursorSprite, game_SelFrame, game_OverSprite, game_VictorySprite;
extern sprImgCTy game_PieceSprites[game_MAX_PIECES];
extern sprDfStrCTy game_BestText, game_PointsText;
extern btnExitCTy game_ExitButton;
extern btnNewCTy game_NewButton;
extern btnSndCTy game_SoundButton;
extern midiHolder game_Music;
extern std::int32_t game_ScoreX, game_ScoreY, game_BestX, game_BestY, game_OverX, game_OverY, game_WinX, game_WinY;
extern std::int32_t game_NumKinds, game_Points, game_SelKind;
extern sprCTy* game_SelSprite;
// 1 after a new game that could not be dealt (bad layout file or kind count): no pieces are in
// play and the game is neither won nor lost.
extern int game_DealFailed;

// The calendar time that seeds the random numbers; tests put a fixed clock here.
extern std::time_t (*game_Time)(std::time_t*);

// ---- Hooks ----
void game_PreInit();
void game_Init();
void game_Update();
int game_Draw();
void game_Shutdown();
int game_OnMessage(plat::WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
void game_Invalidate();
void* game_LoadIcon();
// The hook table and the services (fonts) the game needs from the shell.
app_GameHooksTy game_Hooks();
app_ServicesTy game_Services();

// ---- Module functions ----
// printf into a string (at most 511 characters).
std::string game_Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
cfgCTy* game_Cfg();
int game_CfgInt(const char* name);  // 0 without a configuration
// A setting that must lie from min to max; a value outside is reported and read as the nearer bound.
int game_CfgIntIn(const char* name, int min, int max);
// "<name>_x" and "<name>_y": a pixel of the board, as a piece's position is.
void game_ReadCfgPos(std::int32_t* x, std::int32_t* y, const char* name);
void game_PlaceSprite(sprCTy* sprite, int z, int x, int y);
void game_PlaceImageSprite(sprImgCTy* sprite, imgCTy* image, int z, int x, int y);
void game_PlaceTextSprite(sprDfStrCTy* sprite, const char* font, int z, int x, int y);
void game_LoadBoard();
// The cursor in board coordinates (the poller's screen position made relative to the client area).
void game_CursorPos(int* x, int* y);

void game_New();
void game_HandleInput();
void game_UpdateSelection();
// Saves the previous frame as the first free "screen_%d.bmp"; the name taken, "" when none.
std::string game_Screenshot();

// ---- The layout file ----
struct game_LayoutTy {
  int count = 0;
  int x[game_MAX_PIECES] = {};
  int y[game_MAX_PIECES] = {};
};
// Reads a piece count and that many positions. False with a one-line problem when the count is
// missing, odd or outside 2..100, when a position lies outside the board or is that of an earlier
// piece, or when fewer positions than pieces follow; numbers are told as written.
bool game_ReadLayout(std::FILE* file, game_LayoutTy* out, std::string* problem);
