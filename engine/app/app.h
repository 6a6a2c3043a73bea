// The application shell: the entry WinMain, the one application object gaCTy (reached through
// app_Instance) with its window, start-up and shutdown orders, data-folder search, single
// instance rule and frame loop, and the window procedure's rules. The game and the services that
// come with their own subsystems (sound, fonts) are called through hook tables they fill in.
#pragma once

#include <cstdint>
#include <string>

#include "engine/app/config.h"
#include "platform/gui.h"
#include "support/errors.h"

// The game's hooks; any may be null (nothing is called, Draw counts as 0).
struct app_GameHooksTy {
  void (*PreInit)() = nullptr;     // before the window: screen positions, random seed
  void (*Init)() = nullptr;        // images, sprites, music, first deal
  void (*Update)() = nullptr;      // every frame, active or not
  int (*Draw)() = nullptr;         // nonzero: the shell updates the screen
  void (*Shutdown)() = nullptr;
  // First handler of every window message; above 0 means handled.
  int (*OnMessage)(plat::WindowHandle, unsigned, std::uintptr_t, std::intptr_t) = nullptr;
  void (*Invalidate)() = nullptr;  // everything must be drawn again
  void* (*LoadIcon)() = nullptr;   // the window class's icon
};
void app_SetGameHooks(const app_GameHooksTy& hooks);
const app_GameHooksTy& app_GameHooks();

// Start-up and shutdown of the subsystems the shell hosts but does not implement.
struct app_ServicesTy {
  void (*SoundInit)(plat::WindowHandle window) = nullptr;
  void (*SoundSetGlobalFocus)(int on) = nullptr;
  void (*SoundShutdown)() = nullptr;
  void (*FontStartup)() = nullptr;
  void (*FontShutdown)() = nullptr;
};
void app_SetServices(const app_ServicesTy& services);

// The window class that the single-instance rule is keyed on, with the window title.
inline constexpr const char* app_WND_CLASS = "GameAppWndClass";

class gaCTy {
 public:
  gaCTy();
  gaCTy(const gaCTy&) = delete;
  gaCTy& operator=(const gaCTy&) = delete;

  // The virtual operations, in their fixed order.
  virtual ~gaCTy();  // the shutdown sequence
  virtual void SetDefaults();
  virtual void InitModuleName();
  virtual void InitDisplay();
  virtual void ShutDisplay();
  virtual void UpdateScreen();
  virtual void GameInit();
  virtual void ChangeMode(int width, int height, int bpp);
  virtual std::intptr_t WndProc(plat::WindowHandle window, unsigned message, std::uintptr_t wParam,
                                std::intptr_t lParam);
  virtual void GameUpdate();
  virtual void Reserved10();
  virtual void GameShutdown();
  virtual void GamePreInit();
  virtual void Reserved13();

  void Init(void* instance, int nCmdShow);
  void Run();
  void FindDataDir();
  void CreateMainWindow(int nCmdShow);
  // The configuration file's name, "%s.cfg" of exeName.
  std::string ConfigName() const { return exeName + ".cfg"; }

  void* hInstance = nullptr;
  void* hAccel = nullptr;  // never loaded; the loop would translate accelerators while set
  plat::WindowHandle hWnd = nullptr;
  cfgCTy* cfg = nullptr;
  std::int32_t quit = 0;
  std::int32_t active = 0;
  char* cmdLine = nullptr;
  std::uint32_t fpsLimit = 0;
  std::int32_t pollInput = 1;
  // Paths of any length: the executable's folder (ending in a separator), after the search the
  // folder that holds the data folder; the executable's name without folder and extension.
  std::string homeDir;
  std::string exeName;

 private:
  void AltEnter();
  bool InFront() const;
};

extern gaCTy* app_Instance;
extern std::uint8_t app_MouseTracked;

// The platform's entry: returns 0 after a normal run and 1 after a fatal error.
int WinMain(void* instance, void* previous, char* cmdLine, int nCmdShow);
gaCTy* app_NewApp();
std::intptr_t app_WndProc(plat::WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
// Centres a window on its owner (null: a child's parent, else the window's owner) and keeps it
// inside its parent's client area (a child) or the work area; a top-level window is centred on
// the work area when the owner is hidden, minimised or absent.
void app_CenterWindow(plat::WindowHandle owner, plat::WindowHandle window);
// The file name of a path without folder and extension.
std::string app_BaseName(const std::string& path);
void app_ErrorCallback(sup_ErrorState* state);
