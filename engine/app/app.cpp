#include "engine/app/app.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "engine/app/input.h"
#include "engine/display/display.h"
#include "engine/display/screen.h"
#include "platform/clock.h"
#include "platform/ddraw.h"
#include "platform/file.h"
#include "platform/process.h"
#include "support/timer.h"
#include "tavol/archive.h"
#include "tavol/exception.h"
#include "tavol/report.h"

gaCTy* app_Instance = nullptr;
std::uint8_t app_MouseTracked = 0;

namespace {

app_GameHooksTy g_game;
app_ServicesTy g_services;

int Report(const char* text) { return sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, "%s", text)); }

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// The folder part of a path, up to and including its last separator; "" when it has none.
std::string FolderOf(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return path.substr(0, i);
  }
  return {};
}

bool IsFolder(const std::string& path) {
  const std::string resolved = plat::ResolvePath(path.c_str());
  const unsigned attributes = plat::GetFileAttributes(resolved.c_str());
  return attributes != plat::INVALID_FILE_ATTRIBUTES && (attributes & plat::FILE_ATTRIBUTE_DIRECTORY);
}

void ShowCursorUntilVisible() {
  while (plat::ShowCursor(true) < 0) {
  }
}

void HideCursorUntilHidden() {
  while (plat::ShowCursor(false) >= 0) {
  }
}

bool DisplayFullScreen() { return gfx_Display && (gfx_Display->flags & gfx_FLAG_FULLSCREEN); }

// After the reports of a window or display that could not be set up: a screen size that no
// display can have is named with the file that gave it, so the player knows what to mend.
void ReportScreenSizeOutOfRange(cfgCTy& cfg) {
  for (const char* key : {"SCR_LX", "SCR_LY"}) cfg.GetIntIn(key, 1, plat::dd::kMaxSurfaceSide);
}

// The colour depth asked of the display: 0 (the desktop's) to 32 bits a pixel; a value outside
// is reported with its file and read as the nearer bound.
int ScreenBpp(cfgCTy& cfg) { return cfg.GetIntIn("SCR_BPP", 0, 32); }

// Start-up cannot go on, and what stopped it has been reported: WinMain ends with a failure.
struct NothingToRun {};

// A report came with a close signal: the signal ended its box, or came before it and the box was
// answered at once. The close that the signal asked for follows: in the frame loop, at its next
// drain of the messages; in start-up, a start-up that failed and may not go on to play ends.
bool g_reportClosed = false;

void EndStartUpIfClosed() {
  if (g_reportClosed) throw NothingToRun{};
}

}  // namespace

void app_SetGameHooks(const app_GameHooksTy& hooks) { g_game = hooks; }
const app_GameHooksTy& app_GameHooks() { return g_game; }
void app_SetServices(const app_ServicesTy& services) { g_services = services; }

std::string app_BaseName(const std::string& path) {
  std::string name = path.substr(FolderOf(path).size());
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

void app_ErrorCallback(sup_ErrorState* state) {
  sup_ErrorReport(state->sourceFile, state->sourceLine, state->code, "%s", state->text ? state->text : "");
  if (plat::CloseSignalPending()) g_reportClosed = true;
}

// ---- Entry ----

gaCTy* app_NewApp() { return new (std::nothrow) gaCTy; }

int WinMain(void* instance, void*, char* cmdLine, int nCmdShow) {
  plat::CloseOnSignals();
  const tavol::io::ZipFormat zipFormat;  // zip archives stand in for folders while the program runs
  try {
    app_Instance = app_NewApp();
    if (!app_Instance) return 1;
    app_Instance->cmdLine = cmdLine;
    app_Instance->Init(instance, nCmdShow);
    app_Instance->Run();
    delete app_Instance;
    app_Instance = nullptr;
    return 0;
  } catch (const tavol::Exception& failure) {
    plat::ShowCursor(true);
    plat::WindowHandle window = app_Instance ? app_Instance->hWnd : nullptr;
    if (window) {
      plat::ShowWindow(window, plat::SW_MINIMIZE);
      plat::SetWindowPos(window, 0, 0, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOMOVE | plat::SWP_HIDEWINDOW);
    }
    t::report_exception(failure, 0, window);
    return 1;  // a fatal error is not a success
  } catch (const NothingToRun&) {
    return 1;
  }
}

std::intptr_t app_WndProc(plat::WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (!app_Instance) return plat::DefWindowProc(window, message, wParam, lParam);
  return app_Instance->WndProc(window, message, wParam, lParam);
}

// ---- gaCTy ----

gaCTy::gaCTy() : cfg(new cfgCTy) {}

void gaCTy::SetDefaults() {
  static constexpr struct {
    const char* key;
    int value;
  } kNumbers[] = {
      {"USE_GFX", 1},          {"AUTO_FOCUS", 1},       {"FULL_SCREEN", 0},           {"FULL_SCREEN_CLIPPER", 10},
      {"WINDOW_NO_CAPTION", 0}, {"WINDOW_STORE_POSITION", 0}, {"WINDOW_X", 0},      {"WINDOW_Y", 0},
      {"ENABLE_ALT_ENTER", 0},  {"USE_VID_MEM", 1},      {"NEED_FLIP", 0},             {"SCR_LX", 640},
      {"SCR_LY", 480},          {"SCR_BPP", 16},         {"NEED_GFX", 10},             {"NEED_DRAW_FPS", 1},
      {"FPS_LIMIT", 0},
  };
  for (const auto& n : kNumbers) cfg->SetInt(n.key, n.value);
  cfg->SetStr("WND_NAME", "Pellimo Game");
  cfg->SetStr("DATA_DIR", "DATA");
  cfg->SetInt("DBG_CRT_BLK_N", -1);
  cfg->SetInt("KAV_GUI_DEBUGGER", 1);
  cfg->SetInt("SOUNDBUFFER_ENABLE_GLOBAL_FOCUS", 10);
}

void gaCTy::InitModuleName() { exeName = app_BaseName(plat::ExecutablePath()); }

void gaCTy::Init(void* instance, int nCmdShow) {
  hInstance = instance;
  g_reportClosed = false;
  sup_InitFileErrors();
  sup_SetErrorHook(&app_ErrorCallback);
  SetDefaults();
  FindDataDir();
  EndStartUpIfClosed();
  const std::string cfgName = ConfigName();
  // A bad line ends the reading quietly; what was read before it stays.
  if (sup_Catch([&] { cfg->Load(cfgName.c_str()); }) != 0) sup_ClearError();

  const char* title = cfg->GetStr("WND_NAME");
  if (!plat::AcquireInstance(app_WND_CLASS, title)) {
    plat::NotifyInstance(app_WND_CLASS, title);
    plat::ExitProcess(0);
  }
  hAccel = nullptr;
  sup_TimerInit();
  GamePreInit();
  CreateMainWindow(nCmdShow);
  // Without its window, or with a display that could not be set up, there is nothing to run:
  // after the report, whatever its answer, the program ends rather than run on unseen.
  if (!hWnd || (cfg->GetInt("USE_GFX") && !gfx_Ready())) {
    ReportScreenSizeOutOfRange(*cfg);
    throw NothingToRun{};
  }
  EndStartUpIfClosed();
  if (g_services.SoundInit) g_services.SoundInit(hWnd);
  if (g_services.SoundSetGlobalFocus) g_services.SoundSetGlobalFocus(cfg->GetInt("SOUNDBUFFER_ENABLE_GLOBAL_FOCUS") ? 1 : 0);
  if (g_services.FontStartup) g_services.FontStartup();
  res_Init();
  scr_Startup();
  scr_FpsOn = cfg->GetInt("NEED_DRAW_FPS");
  // Milliseconds a frame, at most a second. A value outside is reported and read as the nearer
  // bound; a negative one is refused too (as the unsigned count the pacing takes it is far above a
  // second) and reads as 0, no pacing.
  fpsLimit = static_cast<std::uint32_t>(cfg->GetIntIn("FPS_LIMIT", 0, 1000));
  GameInit();
  EndStartUpIfClosed();
}

void gaCTy::FindDataDir() {
  homeDir = FolderOf(plat::ExecutablePath());
  InitModuleName();
  const std::string dataDir = cfg->GetStr("DATA_DIR");
  for (;;) {
    if (IsFolder(homeDir + "/" + dataDir)) {
      if (chdir(plat::ResolvePath(homeDir.c_str()).c_str()) != 0) break;
      return;
    }
    if (homeDir.empty()) break;
    homeDir.pop_back();
    homeDir = FolderOf(homeDir);
    if (homeDir.empty()) break;
  }
  Report("Initialization.\n Can't find data directory!");
  homeDir.clear();  // the working directory stays as it was
}

namespace {

// Where a span of `size` at `pos` goes to lie inside [low, high): to low when it starts before
// it, else back to end at high when it ends after it (a span longer than the range then starts
// before low).
int KeptInside(int pos, int size, int low, int high) {
  if (pos < low) return low;
  if (std::int64_t{pos} + size > high) return high - size;
  return pos;
}

// The work area of the display the point lies on (within its bounds, a task bar included), the
// first display's when it lies on none.
plat::Rect WorkAreaAt(int x, int y) {
  const std::vector<plat::Display> displays = plat::Displays();
  const auto on = std::find_if(displays.begin(), displays.end(), [&](const plat::Display& d) {
    return x >= d.bounds.left && x < d.bounds.right && y >= d.bounds.top && y < d.bounds.bottom;
  });
  return (on != displays.end() ? *on : displays.front()).workArea;
}

// Where a window stored at (x, y) with that outer size opens: wholly inside the work area of the
// display its corner is on, or, where it is larger than that area, with its top-left corner (its
// title bar) inside.
plat::Point StoredPlace(int x, int y, int width, int height) {
  const plat::Rect area = WorkAreaAt(x, y);
  const int left = KeptInside(x, width, area.left, area.right);
  const int top = KeptInside(y, height, area.top, area.bottom);
  return {left < area.left ? area.left : left, top < area.top ? area.top : top};
}

}  // namespace

void gaCTy::CreateMainWindow(int nCmdShow) {
  if (!plat::RegisterWindowClass(app_WND_CLASS, &app_WndProc)) {
    Report("Can't register window class");
    return;
  }
  if (g_game.LoadIcon) g_game.LoadIcon();
  const char* title = cfg->GetStr("WND_NAME");
  if (cfg->GetInt("USE_GFX") == 0) {
    hWnd = plat::CreateWindow(0, app_WND_CLASS, title, plat::WS_OVERLAPPEDWINDOW, plat::CW_USEDEFAULT, 0,
                              plat::CW_USEDEFAULT, 0);
  } else {
    const bool popup = cfg->GetInt("WINDOW_NO_CAPTION") || cfg->GetInt("FULL_SCREEN");
    const std::uint32_t style = popup ? plat::WS_POPUP
                                      : plat::WS_POPUP | plat::WS_VISIBLE | plat::WS_CAPTION | plat::WS_SYSMENU |
                                            plat::WS_MINIMIZEBOX;
    const std::uint32_t exStyle = cfg->GetInt("FULL_SCREEN") ? plat::WS_EX_TOPMOST : plat::WS_EX_APPWINDOW;
    hWnd = plat::CreateWindow(exStyle, app_WND_CLASS, title, style, 0, 0, cfg->GetInt("SCR_LX"), cfg->GetInt("SCR_LY"));
  }
  if (!hWnd) {
    Report("Can't create window");
    return;
  }
  plat::ShowWindow(hWnd, static_cast<plat::ShowCommand>(nCmdShow));
  plat::UpdateWindow(hWnd);
  if (cfg->GetInt("WINDOW_STORE_POSITION")) {
    // Kept on the screen at the size the window opens with: with graphics, the display's first
    // mode gives its client area the board's size around the same corner.
    plat::Rect outer;
    plat::GetWindowRect(hWnd, &outer);
    if (cfg->GetInt("USE_GFX")) {
      // At most the largest a display can be (a larger size is reported when the display fails),
      // so that no frame added to it leaves the range of an int.
      const auto side = [&](const char* key) { return std::clamp(cfg->GetInt(key), 0, plat::dd::kMaxSurfaceSide); };
      outer = {0, 0, side("SCR_LX"), side("SCR_LY")};
      plat::AdjustWindowRectEx(&outer, plat::GetWindowLong(hWnd, plat::GWL_STYLE), plat::WS_EX_APPWINDOW);
    }
    const plat::Point at =
        StoredPlace(cfg->GetInt("WINDOW_X"), cfg->GetInt("WINDOW_Y"), outer.Width(), outer.Height());
    plat::SetWindowPos(hWnd, at.x, at.y, 0, 0,
                       plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOREDRAW | plat::SWP_NOOWNERZORDER);
  } else if (cfg->GetInt("WINDOW_NO_CAPTION") == 0) {
    app_CenterWindow(nullptr, hWnd);
  }
  if (cfg->GetInt("AUTO_FOCUS")) plat::SetFocus(hWnd);
  InitDisplay();
  if (cfg->GetInt("USE_GFX") && DisplayFullScreen()) HideCursorUntilHidden();
}

void gaCTy::InitDisplay() {
  std::uint32_t flags = 0;
  if (cfg->GetInt("FULL_SCREEN")) flags |= gfx_FLAG_FULLSCREEN;
  if (cfg->GetInt("USE_VID_MEM")) flags |= gfx_FLAG_VIDMEM;
  if (cfg->GetInt("NEED_FLIP")) flags |= gfx_FLAG_FLIP;
  if (cfg->GetInt("USE_GFX")) {
    gfx_Init(hWnd, flags, cfg->GetInt("SCR_LX"), cfg->GetInt("SCR_LY"), ScreenBpp(*cfg));
  }
}

void gaCTy::ShutDisplay() {
  scr_FreeGrid();
  if (g_services.FontShutdown) g_services.FontShutdown();
  if (cfg->GetInt("USE_GFX")) gfx_Shutdown();
}

void gaCTy::UpdateScreen() {
  if (gfx_DirectDraw) scr_Update();
}

void gaCTy::GameInit() {
  if (g_game.Init) g_game.Init();
}

void gaCTy::ChangeMode(int width, int height, int bpp) {
  std::uint32_t flags = 0;
  if (cfg->GetInt("FULL_SCREEN")) flags |= gfx_FLAG_FULLSCREEN;
  if (cfg->GetInt("USE_VID_MEM")) flags |= gfx_FLAG_VIDMEM;
  if (cfg->GetInt("NEED_FLIP")) flags |= gfx_FLAG_FLIP;
  if (cfg->GetInt("FULL_SCREEN_CLIPPER")) flags |= gfx_FLAG_CLIPPER;
  if (bpp == 0) bpp = ScreenBpp(*cfg);
  if (width == gfx_ScreenW && height == gfx_ScreenH && bpp == gfx_Bpp) return;
  if (cfg->GetInt("USE_GFX")) gfx_SetMode(flags, width, height, bpp);
  scr_Init();
  plat::ShowCursor(false);
  if (cfg->GetInt("WINDOW_NO_CAPTION") == 0) app_CenterWindow(nullptr, hWnd);
}

void gaCTy::GameUpdate() {
  if (g_game.Update) g_game.Update();
}

void gaCTy::Reserved10() {}

void gaCTy::GameShutdown() {
  if (g_game.Shutdown) g_game.Shutdown();
}

void gaCTy::GamePreInit() {
  if (g_game.PreInit) g_game.PreInit();
}

void gaCTy::Reserved13() {}

bool gaCTy::InFront() const { return active && !plat::IsIconic(hWnd) && plat::GetForegroundWindow() == hWnd; }

void gaCTy::Run() {
  while (!quit) {
    const std::int64_t t0 = sup_TimerMs();
    plat::Message message;
    while (plat::PeekMessage(&message, hWnd)) plat::DispatchMessage(message);
    if (pollInput && InFront()) inp_Update();
    GameUpdate();
    if (cfg->GetInt("USE_GFX") && InFront()) {
      if (g_game.Draw && g_game.Draw() && InFront()) UpdateScreen();
    }
    // The frame that closed the game ends it at once; any other frame's pause ends early at a
    // close asked meanwhile, so that the next frame answers it.
    const auto elapsed = static_cast<std::uint32_t>(sup_TimerMs() - t0);
    if (!quit && fpsLimit > 0 && elapsed < fpsLimit) plat::SleepUnlessClosing(fpsLimit - elapsed);
  }
}

std::intptr_t gaCTy::WndProc(plat::WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (g_game.OnMessage && g_game.OnMessage(window, message, wParam, lParam) > 0) {
    return plat::DefWindowProc(window, message, wParam, lParam);
  }
  switch (message) {
    case plat::WM_PAINT: {
      plat::Rect r;
      if (plat::GetUpdateRect(window, &r)) {
        plat::ValidateRect(window);
        if (gfx_DirectDraw && scr_Enabled) {
          scr_Invalidate(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
          if (window == hWnd && InFront()) scr_Update();
        }
      }
      break;
    }
    case plat::WM_CLOSE:
      quit = 1;
      plat::ShowWindow(window, plat::SW_HIDE);
      plat::PostQuitMessage(0);
      return 0;
    case plat::WM_ERASEBKGND:
      return 1;
    case plat::WM_ACTIVATEAPP:
      active = static_cast<std::int32_t>(wParam);
      if (!active) {
        if (!DisplayFullScreen()) ShowCursorUntilVisible();
        app_MouseTracked = 0;
        if (g_game.Invalidate) g_game.Invalidate();
      } else {
        if (scr_Enabled) scr_Invalidate(0, 0, cfg->GetInt("SCR_LX"), cfg->GetInt("SCR_LY"));
        if (g_game.Invalidate) g_game.Invalidate();
      }
      break;
    case plat::WM_SYSKEYUP:
      if (wParam == plat::VK_RETURN && cfg->GetInt("ENABLE_ALT_ENTER")) AltEnter();
      return 0;  // every system key is consumed: a lone Alt does not open a menu
    case plat::WM_MOUSEMOVE:
      if (!app_MouseTracked && active) {
        if (!DisplayFullScreen()) HideCursorUntilHidden();
        plat::TrackMouseLeave(window);
        app_MouseTracked = 1;
      }
      break;
    case plat::WM_MOUSELEAVE:
      if (active) {
        if (!DisplayFullScreen()) ShowCursorUntilVisible();
        app_MouseTracked = 0;
      }
      break;
    default:
      break;
  }
  return plat::DefWindowProc(window, message, wParam, lParam);
}

void gaCTy::AltEnter() {
  std::uint32_t flags = 0;
  if (cfg->GetInt("USE_VID_MEM")) flags |= gfx_FLAG_VIDMEM;
  if (cfg->GetInt("NEED_FLIP")) flags |= gfx_FLAG_FLIP;
  const int w = cfg->GetInt("SCR_LX"), h = cfg->GetInt("SCR_LY"), bpp = ScreenBpp(*cfg);
  if (cfg->GetInt("FULL_SCREEN")) {
    plat::SetWindowLong(hWnd, plat::GWL_STYLE, plat::WS_POPUP);
    plat::SetWindowLong(hWnd, plat::GWL_EXSTYLE, plat::WS_EX_TOPMOST);
    if (cfg->GetInt("USE_GFX")) gfx_SetMode(flags, w, h, bpp);
    cfg->UpdateInt("FULL_SCREEN", 0);
  } else {
    flags |= gfx_FLAG_FULLSCREEN;
    HideCursorUntilHidden();
    if (cfg->GetInt("USE_GFX")) gfx_SetMode(flags, w, h, bpp);
    cfg->UpdateInt("FULL_SCREEN", 1);
    plat::ShowWindow(hWnd, plat::SW_SHOW);
  }
  // The new surfaces start black: the whole screen is flagged and the game draws everything
  // again, so no black or stale frame stays after the switch.
  if (cfg->GetInt("USE_GFX")) scr_Init();
  if (g_game.Invalidate) g_game.Invalidate();
}

gaCTy::~gaCTy() {
  if (g_game.Shutdown) g_game.Shutdown();
  plat::Rect normal;
  if (plat::GetNormalPosition(hWnd, &normal)) {
    cfg->UpdateInt("WINDOW_X", normal.left);
    cfg->UpdateInt("WINDOW_Y", normal.top);
  }
  cfg->Save(ConfigName().c_str());
  scr_FreeGrid();
  if (g_services.FontShutdown) g_services.FontShutdown();
  if (cfg->GetInt("USE_GFX")) gfx_Shutdown();
  res_Shutdown();
  if (g_services.SoundShutdown) g_services.SoundShutdown();
  sup_TimerDone();
  app_FreeScratch();
  plat::DestroyWindow(hWnd);
  plat::ReleaseInstance();
  sup_ShutdownErrors();
  delete cfg;
}

void app_CenterWindow(plat::WindowHandle owner, plat::WindowHandle window) {
  const bool child = (plat::GetWindowLong(window, plat::GWL_STYLE) & plat::WS_CHILD) != 0;
  const plat::WindowHandle parent = child ? plat::GetParent(window) : nullptr;
  if (!owner) owner = child ? parent : plat::GetOwner(window);
  plat::Rect r;
  if (!plat::GetWindowRect(window, &r)) return;
  plat::Rect limit, centre;
  if (!child) {
    // A top-level window is centred on a visible owner, else on the work area, and kept inside
    // the work area.
    if (owner && (!plat::IsWindowVisible(owner) || plat::IsIconic(owner))) owner = nullptr;
    limit = plat::WorkArea();
    if (!owner || !plat::GetWindowRect(owner, &centre)) centre = limit;
  } else {
    // A child is centred on its owner's client area (its parent's unless another is given) and
    // kept inside its parent's client area, all in the parent's client coordinates.
    if (!plat::GetClientRect(parent, &limit) || !plat::GetClientRect(owner, &centre)) return;
    plat::Point corners[2] = {{centre.left, centre.top}, {centre.right, centre.bottom}};
    for (plat::Point& p : corners) {
      plat::ClientToScreen(owner, &p);
      plat::ScreenToClient(parent, &p);
    }
    centre = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  }
  const int w = r.Width(), h = r.Height();
  int x = (centre.left + centre.right) / 2 - w / 2;
  int y = (centre.top + centre.bottom) / 2 - h / 2;
  x = KeptInside(x, w, limit.left, limit.right);
  y = KeptInside(y, h, limit.top, limit.bottom);
  plat::SetWindowPos(window, x, y, -1, -1, plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE);
}
