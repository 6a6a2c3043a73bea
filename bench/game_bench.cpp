// The game on the headless backend, 800 x 600 R5G6B5, on its generated data: a scripted game of
// 1000 frames (the cursor moving every frame, 34 clicks playing every pair with four mismatches
// on the way to a win, then the new-game button and a new deal). Measured per frame in thread
// CPU time, as median and 99th percentile:
//   - the game as it runs, with the sprite set's dirty-tile update;
//   - the same game with the whole screen invalidated every frame (a full redraw and present);
//   - SDL2 composing the same scene from the same pictures every frame (background, 30 pieces,
//     ring, numbers, buttons, cursor) and copying it to a second surface, as a reference.
// And the time from entering the program's main function to the end of the first presented frame,
// in wall time (files read included) and in CPU time (steadier on a busy machine).
// Each game is one iteration; the summary pools the frames of all iterations.
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/game_sandbox.h"
#include "platform/backend.h"
#include "platform/ddraw.h"
#include "platform/gui.h"
#include "platform/msgbox.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using plat::headless::Event;

constexpr int kFrames = 1000;
constexpr int kFirstClick = 20, kClickEvery = 20, kNewGameAt = 800;
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double WallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Results {
  std::vector<double> frames;       // ms of CPU per frame
  std::vector<double> firstFrame;   // ms of wall time to the first presented frame
  std::vector<double> firstFrameCpu;  // and of this thread's CPU time
};
std::map<std::string, Results> g_results;

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

// Where the pointer is in a frame, and whether it clicks there: the path of the scripted game.
struct Step {
  int x = 0, y = 0;
  bool click = false, press = false, release = false;
};

// The pieces in the order they are clicked: pairs of equal kinds, with a mismatch before every
// fourth pair (its first piece, then the next pair's first and second pieces, then its own).
std::vector<int> ClickOrder() {
  std::map<int, std::vector<int>> byKind;
  for (int j = 0; j < game_MAX_PIECES; ++j) {
    if (game_PieceSprites[j].GetValue() != 0) byKind[game_PieceSprites[j].GetValue()].push_back(j);
  }
  std::vector<std::pair<int, int>> pairs;
  for (auto& [kind, pieces] : byKind) {
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) pairs.push_back({pieces[i], pieces[i + 1]});
  }
  std::vector<int> order;
  std::vector<bool> done(pairs.size(), false);
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    if (done[p]) continue;
    if (p % 4 == 0 && p + 1 < pairs.size()) {
      order.insert(order.end(), {pairs[p].first, pairs[p + 1].first, pairs[p + 1].second});
      done[p + 1] = true;
    }
    order.insert(order.end(), {pairs[p].first, pairs[p].second});
  }
  return order;
}

// The whole path, frames 0 to kFrames: glide to each piece and click it, glide to the new-game
// button and press it, then circle over the board.
std::vector<Step> Path() {
  std::vector<std::pair<int, int>> stops;
  for (int j : ClickOrder()) stops.push_back({game_PieceSprites[j].x + 32, game_PieceSprites[j].y + 32});
  std::vector<Step> path(kFrames + 2);
  int fromX = 400, fromY = 300, fromFrame = 0;
  auto glide = [&](int toFrame, int x, int y) {
    for (int f = fromFrame; f <= toFrame && f <= kFrames; ++f) {
      const double t = toFrame == fromFrame ? 1.0 : double(f - fromFrame) / (toFrame - fromFrame);
      path[f].x = fromX + static_cast<int>((x - fromX) * t);
      path[f].y = fromY + static_cast<int>((y - fromY) * t);
    }
    fromX = x, fromY = y, fromFrame = toFrame;
  };
  for (std::size_t k = 0; k < stops.size(); ++k) {
    const int at = kFirstClick + static_cast<int>(k) * kClickEvery;
    glide(at, stops[k].first, stops[k].second);
    path[at].click = true;
  }
  const int bx = game_NewButton.sprite.x + 75, by = game_NewButton.sprite.y + 25;
  glide(kNewGameAt, bx, by);
  path[kNewGameAt].press = true;
  path[kNewGameAt + 1] = path[kNewGameAt];
  path[kNewGameAt + 1].press = false;
  path[kNewGameAt + 1].release = true;
  for (int f = kNewGameAt + 2; f <= kFrames + 1; ++f) {
    const double a = (f - kNewGameAt) * 0.05;
    path[f].x = 290 + static_cast<int>(220 * std::cos(a));
    path[f].y = 300 + static_cast<int>(220 * std::sin(a));
  }
  return path;
}

// One game in a fresh folder beside the generated data (the program writes its configuration).
class Game {
 public:
  explicit Game(bool fullRedraw) : fullRedraw_(fullRedraw) {
    fs::copy_file(fs::path(GAME_DATA_DIR) / "pieces.txt", sandbox_.root() / "pieces.txt");
    fs::copy_file(fs::path(GAME_DATA_DIR) / "pellimo.cfg", sandbox_.root() / "pellimo.cfg");
  }

  // Plays the scripted game; the frame times go into `out`. False when the game did not end well.
  bool Play(Results* out) {
    cpu_.assign(kFrames + 2, 0.0);
    plat::headless::AtFrame(1, Event([this] { Frame(1); }));
    start_ = WallMs();
    startCpu_ = CpuMs();
    char line[1] = {'\0'};
    const int code = WinMain(nullptr, nullptr, line, plat::SW_SHOWDEFAULT);
    for (int f = 1; f <= kFrames; ++f) out->frames.push_back(cpu_[f + 1] - cpu_[f]);
    out->firstFrame.push_back(firstFrame_);
    out->firstFrameCpu.push_back(firstFrameCpu_);
    return code == 0 && won_;
  }

 private:
  // Runs at the start of frame f, i.e. when frame f-1 has been drawn and presented, and queues
  // the input of frame f+1 (the script is read once per frame, before this call).
  void Frame(int f) {
    cpu_[f] = CpuMs();
    if (f == 1) {
      firstFrame_ = WallMs() - start_;
      firstFrameCpu_ = cpu_[1] - startCpu_;
      path_ = Path();
    }
    if (f == kNewGameAt) won_ = game_VictorySprite.IsVisible();
    if (f > kFrames) {
      plat::headless::AtFrame(f + 1, Event(Event::Close));
      return;
    }
    if (fullRedraw_) game_Invalidate();  // the whole board dirty, as on an activation
    const Step& s = path_[f + 1];
    plat::headless::AtFrame(f + 1, Event(Event::MouseMove, s.x, s.y));
    if (s.click || s.press) plat::headless::AtFrame(f + 1, Event(Event::KeyDown, plat::VK_LBUTTON));
    if (s.click || s.release) plat::headless::AtFrame(f + 1, Event(Event::KeyUp, plat::VK_LBUTTON));
    plat::headless::AtFrame(f + 1, Event([this, f] { Frame(f + 1); }));
  }

  gametest::Sandbox sandbox_;
  bool fullRedraw_;
  std::vector<double> cpu_;
  std::vector<Step> path_;
  double start_ = 0, firstFrame_ = 0, startCpu_ = 0, firstFrameCpu_ = 0;
  bool won_ = false;
};

void BM_Game(benchmark::State& state, bool fullRedraw, const char* name) {
  Results& results = g_results[name];
  for (auto _ : state) {
    Game game(fullRedraw);
    if (!game.Play(&results)) {
      state.SkipWithError("the scripted game did not end in a win with exit code 0");
      break;
    }
  }
  state.counters["median_ms"] = Percentile(results.frames, 0.5);
  state.counters["p99_ms"] = Percentile(results.frames, 0.99);
  state.counters["first_frame_ms"] = Percentile(results.firstFrame, 0.5);
  state.counters["first_frame_cpu_ms"] = Percentile(results.firstFrameCpu, 0.5);
}

// ---- The reference: SDL2 composing the same scene every frame ----

SDL_Surface* Load565(const std::string& path, bool keyed, Uint8 r, Uint8 g, Uint8 b) {
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (!loaded) return nullptr;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB565, 0);
  SDL_FreeSurface(loaded);
  if (s && keyed) SDL_SetColorKey(s, SDL_TRUE, SDL_MapRGB(s->format, r, g, b));
  return s;
}

void BM_SdlCompose(benchmark::State& state) {
  const std::string data = std::string(GAME_DATA_DIR) + "/DATA/";
  SDL_Surface* background = Load565(data + "bkg1_1.jpg", false, 0, 0, 0);
  SDL_Surface* back = Load565(data + "0/piece0.bmp", false, 0, 0, 0);
  SDL_Surface* face = Load565(data + "0/piece1.bmp", false, 0, 0, 0);
  SDL_Surface* ring = Load565(data + "selection.bmp", true, 0, 0, 0);
  SDL_Surface* cursor = Load565(data + "cursor.bmp", true, 0, 255, 0);
  SDL_Surface* digits = Load565(data + "big-digits.bmp", true, 255, 0, 255);
  SDL_Surface* buttons[2] = {Load565(data + "but_new0.bmp", false, 0, 0, 0), Load565(data + "but_exit0.bmp", false, 0, 0, 0)};
  SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 16, SDL_PIXELFORMAT_RGB565);
  SDL_Surface* window = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 16, SDL_PIXELFORMAT_RGB565);
  std::ifstream fda(data + "big-digits.fda", std::ios::binary);
  std::vector<char> table((std::istreambuf_iterator<char>(fda)), std::istreambuf_iterator<char>());
  if (!background || !back || !face || !ring || !cursor || !digits || !buttons[0] || !buttons[1] || table.size() < 4128) {
    state.SkipWithError("the game's data cannot be loaded");
    return;
  }
  auto glyph = [&](char ch) {
    std::int32_t v[4];
    std::memcpy(v, &table[28 + 16 * static_cast<unsigned char>(ch)], sizeof v);
    return SDL_Rect{v[0], v[1], v[2], v[3]};
  };
  auto text = [&](const char* s, int cx, int y) {
    int w = 0;
    for (const char* c = s; *c; ++c) w += glyph(*c).w;
    int x = cx - w / 2;
    for (const char* c = s; *c; ++c) {
      SDL_Rect from = glyph(*c), to{x, y, 0, 0};
      SDL_BlitSurface(digits, &from, frame, &to);
      x += from.w;
    }
  };
  Results& results = g_results["sdl_full_compose"];
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      const double t0 = CpuMs();
      SDL_BlitSurface(background, nullptr, frame, nullptr);
      for (int j = 0; j < 30; ++j) {
        SDL_Rect at{36 + (j % 6) * 88, 64 + (j / 6) * 100, 0, 0};
        SDL_BlitSurface(j == f % 30 ? face : back, nullptr, frame, &at);
      }
      SDL_Rect sel{36 + (f % 6) * 88 - 2, 64 + (f % 30 / 6) * 100 - 2, 0, 0};
      SDL_BlitSurface(ring, nullptr, frame, &sel);
      text(std::to_string(20 - f / 250).c_str(), 676, 110);
      text("0", 676, 250);
      for (int b = 0; b < 2; ++b) {
        SDL_Rect at{601, 430 + 70 * b, 0, 0};
        SDL_BlitSurface(buttons[b], nullptr, frame, &at);
      }
      SDL_Rect mouse{290 + static_cast<int>(220 * std::cos(f * 0.05)), 300 + static_cast<int>(220 * std::sin(f * 0.05)), 0, 0};
      SDL_BlitSurface(cursor, nullptr, frame, &mouse);
      SDL_BlitSurface(frame, nullptr, window, nullptr);
      benchmark::DoNotOptimize(window->pixels);
      results.frames.push_back(CpuMs() - t0);
    }
  }
  state.counters["median_ms"] = Percentile(results.frames, 0.5);
  state.counters["p99_ms"] = Percentile(results.frames, 0.99);
  for (SDL_Surface* s : {background, back, face, ring, cursor, digits, buttons[0], buttons[1], frame, window}) SDL_FreeSurface(s);
}

}  // namespace

int main(int argc, char** argv) {
  plat::SelectBackend(plat::Backend::Headless);
  plat::headless::ScriptBoxAnswer(plat::IDIGNORE);
  benchmark::RegisterBenchmark("game_dirty_tiles", [](benchmark::State& s) { BM_Game(s, false, "game_dirty_tiles"); })
      ->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("game_full_redraw", [](benchmark::State& s) { BM_Game(s, true, "game_full_redraw"); })
      ->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("sdl_full_compose", BM_SdlCompose)->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nCPU per frame over %d-frame games (ms):\n%-20s %8s %8s %8s\n", kFrames, "", "median", "p99", "max");
  for (const char* name : {"game_dirty_tiles", "game_full_redraw", "sdl_full_compose"}) {
    const Results& r = g_results[name];
    if (r.frames.empty()) continue;
    std::printf("%-20s %8.3f %8.3f %8.3f\n", name, Percentile(r.frames, 0.5), Percentile(r.frames, 0.99),
                Percentile(r.frames, 1.0));
  }
  const double dirty = Percentile(g_results["game_dirty_tiles"].frames, 0.5);
  const double full = Percentile(g_results["game_full_redraw"].frames, 0.5);
  const double sdl = Percentile(g_results["sdl_full_compose"].frames, 0.5);
  if (dirty > 0 && full > 0 && sdl > 0) {
    std::printf("median ratios: dirty / full redraw = %.3f, dirty / SDL2 compose = %.3f, full redraw / SDL2 compose = %.3f\n",
                dirty / full, dirty / sdl, full / sdl);
  }
  const Results& first = g_results["game_dirty_tiles"];
  if (!first.firstFrame.empty()) {
    std::printf("start to the first presented frame over %zu starts: wall median %.1f ms (max %.1f), CPU median %.1f ms (max %.1f)\n",
                first.firstFrame.size(), Percentile(first.firstFrame, 0.5), Percentile(first.firstFrame, 1.0),
                Percentile(first.firstFrameCpu, 0.5), Percentile(first.firstFrameCpu, 1.0));
  }
  return 0;
}
