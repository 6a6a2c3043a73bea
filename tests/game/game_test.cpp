// The game played through the whole shell on the headless backend, scripted by frame, on the data
// the generator made, with the random numbers seeded from a fixed clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "draw/draw_test_util.h"
#include "engine/display/display.h"
#include "engine/sound/midi.h"
#include "engine/sound/snd.h"
#include "game/game.h"
#include "common/heap_in_use.h"
#include "common/small_address_space.h"
#include "common/special_files.h"
#include "game/game_sandbox.h"
#include "platform/ddraw.h"
#include "platform/gui.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "sound/snd_test_util.h"
#include "support/rwobj.h"
#include "tavol/log.h"
#include "tavol/test_support.h"

namespace {

namespace fs = std::filesystem;
using plat::headless::Event;

using gametest::kSeed;

struct Sound {
  int frame;
  std::string name;
};

class GameTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = std::make_unique<gametest::Sandbox>(fs::path("bin") / "sub");
    root_ = sandbox_->root();
    for (int i = 0; i < 20; ++i) plat::headless::ScriptBoxAnswer(plat::IDIGNORE);
    snd_SetPlayHook([this](const char* name) { sounds_.push_back({plat::headless::FrameCount() - 1, name}); });  // in the frame being run
    midi_SetPlayHook([this](const char* name) { music_.push_back(name); });
    std::ifstream shipped(fs::path(GAME_DATA_DIR) / "pellimo.cfg", std::ios::binary);
    std::stringstream text;
    text << shipped.rdbuf();
    config_ = text.str();
    WritePieces(Grid(20));
  }

  void TearDown() override {
    snd_SetPlayHook({});
    midi_SetPlayHook({});
    sandbox_.reset();
  }

  static std::vector<std::pair<int, int>> Grid(int count) {
    std::vector<std::pair<int, int>> at;
    for (int i = 0; i < count; ++i) at.push_back({36 + (i % 6) * 88, 64 + (i / 6) * 100});
    return at;
  }
  void WritePieces(const std::vector<std::pair<int, int>>& at) {
    std::ofstream out(root_ / "pieces.txt");
    out << at.size() << "\n";
    for (auto [x, y] : at) out << x << " " << y << "\n";
  }
  void WriteRaw(const std::string& text) { std::ofstream(root_ / "pieces.txt") << text; }
  // Makes the sandbox's data folder (both spellings) one of its own: folders made, files linked to
  // the generated ones, so that a test can replace a file without touching the generated data.
  void OwnDataFolder() {
    fs::remove(root_ / "DATA");
    fs::remove(root_ / "data");
    fs::create_directory_symlink("DATA", root_ / "data");
    const fs::path from = fs::path(GAME_DATA_DIR) / "DATA";
    for (const auto& item : fs::recursive_directory_iterator(from)) {
      const fs::path to = root_ / "DATA" / fs::relative(item.path(), from);
      if (item.is_directory()) {
        fs::create_directories(to);
      } else {
        fs::create_directories(to.parent_path());
        fs::create_symlink(item.path(), to);
      }
    }
  }

  // Runs the game with the shipped configuration plus `extra` lines, closing at frame `closeAt`.
  int Run(const std::string& extra, int closeAt) {
    {
      std::ofstream out(root_ / "pellimo.cfg", std::ios::binary);
      out << config_ << extra;
    }
    if (closeAt >= 0) plat::headless::AtFrame(closeAt, Event(Event::Close));
    char line[1] = {'\0'};
    return WinMain(nullptr, nullptr, line, plat::SW_SHOWDEFAULT);
  }

  static void At(int frame, std::function<void()> call) { plat::headless::AtFrame(frame, Event(std::move(call))); }
  // A left click (press and release) at the middle of piece j in frame `frame`.
  static void ClickAt(int frame, int x, int y) {
    plat::headless::AtFrame(frame, Event(Event::MouseMove, x, y));
    plat::headless::AtFrame(frame, Event(Event::KeyDown, plat::VK_LBUTTON));
    plat::headless::AtFrame(frame, Event(Event::KeyUp, plat::VK_LBUTTON));
  }
  // A button acts on a release seen by a later poll than the press: press in `frame`, release next.
  static void PressButton(int frame, int x, int y) {
    plat::headless::AtFrame(frame, Event(Event::MouseMove, x, y));
    plat::headless::AtFrame(frame, Event(Event::KeyDown, plat::VK_LBUTTON));
    plat::headless::AtFrame(frame + 1, Event(Event::KeyUp, plat::VK_LBUTTON));
  }
  static void ClickPiece(int frame, int j) {
    ClickAt(frame, game_PieceSprites[j].x + 32, game_PieceSprites[j].y + 32);
  }

  std::vector<std::string> SoundsIn(int frame) const {
    std::vector<std::string> names;
    for (const Sound& s : sounds_) if (s.frame == frame) names.push_back(s.name);
    return names;
  }
  int Count(const std::string& name) const {
    int n = 0;
    for (const Sound& s : sounds_) n += s.name == name;
    return n;
  }
  static std::map<std::string, std::string> Keys(std::istream& in) {
    std::map<std::string, std::string> keys;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto eq = line.find(" = ");
      if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return keys;
  }
  std::map<std::string, std::string> SavedConfig() const {
    std::ifstream in(root_ / "pellimo.cfg");
    return Keys(in);
  }
  // A point inside the new-game button, from the shipped configuration.
  plat::Point NewButton() const {
    std::istringstream in(config_);
    auto keys = Keys(in);
    return {std::stoi(keys["but_new_x"]) + 10, std::stoi(keys["but_new_y"]) + 10};
  }
  // The dealt piece j with the same kind as piece `of`, other than it.
  static int Twin(int of, int count) {
    for (int j = 0; j < count; ++j) {
      if (j != of && game_PieceSprites[j].GetValue() == game_PieceSprites[of].GetValue()) return j;
    }
    return -1;
  }
  static int Other(int of, int count) {
    for (int j = 0; j < count; ++j) {
      if (game_PieceSprites[j].GetValue() != game_PieceSprites[of].GetValue()) return j;
    }
    return -1;
  }

  std::unique_ptr<gametest::Sandbox> sandbox_;
  fs::path root_;
  std::string config_;
  std::vector<Sound> sounds_;
  std::vector<std::string> music_;
};

// The deal, replayed from the rules: kinds in turn, one pair each, one rand per dealt piece.
std::vector<int> ModelDeal(int count, int kinds) {
  std::srand(static_cast<unsigned>(kSeed));
  std::rand();  // the start sound's variant draw (start.wav has no numbered variants: rand() % 1)
  std::vector<int> deck, dealt;
  for (int i = 0; i < count / 2; ++i) deck.insert(deck.end(), 2, i % kinds + 1);
  for (int j = 0; j < count; ++j) {
    const std::size_t r = static_cast<std::size_t>(std::rand()) % deck.size();
    dealt.push_back(deck[r]);
    deck[r] = deck.back();
    deck.pop_back();
  }
  return dealt;
}

TEST_F(GameTest, DealsTheKindsInTurnWithOneRandPerPiece) {
  std::vector<int> values;
  At(1, [&] {
    for (auto& piece : game_PieceSprites) values.push_back(piece.GetValue());
    const auto at = Grid(20);
    for (int j = 0; j < 100; ++j) {
      SCOPED_TRACE(j);
      EXPECT_EQ(game_PieceSprites[j].IsVisible(), j < 20);
      if (j < 20) {
        EXPECT_EQ(game_PieceSprites[j].x, at[j].first);
        EXPECT_EQ(game_PieceSprites[j].y, at[j].second);
        EXPECT_EQ(game_PieceSprites[j].image, &game_PieceImages[0]);
      }
    }
    EXPECT_FALSE(game_SelFrame.IsVisible());
    EXPECT_FALSE(game_VictorySprite.IsVisible());
    EXPECT_FALSE(game_OverSprite.IsVisible());
    EXPECT_EQ(game_PointsText.text.value_or(""), "20");
  });
  ASSERT_EQ(Run("n_kinds = 4\r\n", 2), 0);
  const std::vector<int> model = ModelDeal(20, 4);
  std::map<int, int> perKind;
  for (int j = 0; j < 20; ++j) {
    EXPECT_EQ(values[j], model[j]) << j;
    ++perKind[values[j]];
  }
  EXPECT_EQ(perKind, (std::map<int, int>{{1, 6}, {2, 6}, {3, 4}, {4, 4}}));
  for (int j = 20; j < 100; ++j) EXPECT_EQ(values[j], 0);
  EXPECT_EQ(Count("DATA/start.wav"), 1);
  EXPECT_EQ(music_, std::vector<std::string>{"DATA/music_1.mid"});
}

// Events a scripted call queues for its own frame run in the next one: so every step below
// clicks in the frame after its call and is checked one frame later.
TEST_F(GameTest, SelectPairAndMismatch) {
  int twin = -1, other = -1;
  At(1, [&] {
    twin = Twin(0, 20);
    other = Other(0, 20);
    ClickPiece(2, 0);
  });
  At(3, [&] {
    // selected: face up, ring around it above the numbers
    EXPECT_EQ(game_SelKind, game_PieceSprites[0].GetValue());
    EXPECT_EQ(game_SelSprite, &game_PieceSprites[0]);
    EXPECT_EQ(game_PieceSprites[0].image, &game_PieceImages[game_SelKind]);
    EXPECT_TRUE(game_SelFrame.IsVisible());
    EXPECT_EQ(game_SelFrame.x, game_PieceSprites[0].x - 2);
    EXPECT_EQ(game_SelFrame.y, game_PieceSprites[0].y - 2);
    EXPECT_EQ(game_SelFrame.z, -2);
    EXPECT_EQ(SoundsIn(2), std::vector<std::string>{"DATA/select.wav"});
    ClickPiece(4, 0);  // the selected piece again: nothing
  });
  At(5, [&] {
    EXPECT_TRUE(SoundsIn(4).empty());
    EXPECT_EQ(game_SelSprite, &game_PieceSprites[0]);
    ClickPiece(6, other);  // a mismatch
  });
  At(7, [&] {
    EXPECT_EQ(game_Points, 19);
    EXPECT_EQ(game_PieceSprites[0].image, &game_PieceImages[0]);
    EXPECT_EQ(game_SelSprite, &game_PieceSprites[other]);
    EXPECT_EQ(game_SelKind, game_PieceSprites[other].GetValue());
    EXPECT_EQ(SoundsIn(6), std::vector<std::string>{"DATA/select.wav"});
    EXPECT_EQ(game_PointsText.text.value_or(""), "19");
    ClickPiece(8, 0);  // a second mismatch selects piece 0 again
  });
  At(9, [&] { ClickPiece(10, twin); });  // the pair
  At(11, [&] {
    const auto kind = static_cast<imgRowCTy*>(game_PieceSprites[twin].image) - &game_PieceImages[0];
    EXPECT_EQ(game_Points, 18);
    EXPECT_EQ(game_PieceSprites[0].GetValue(), 0);
    EXPECT_EQ(game_PieceSprites[twin].GetValue(), 0);
    EXPECT_EQ(game_PieceSprites[0].image, &game_PieceImages[kind]);
    EXPECT_TRUE(game_PieceSprites[0].IsVisible());
    EXPECT_TRUE(game_PieceSprites[twin].IsVisible());
    EXPECT_EQ(game_SelKind, -1);
    EXPECT_FALSE(game_SelFrame.IsVisible());
    EXPECT_EQ(SoundsIn(10), std::vector<std::string>{"DATA/remove.wav"});
    ClickPiece(12, 0);  // out of play: nothing
  });
  At(13, [&] {
    EXPECT_TRUE(SoundsIn(12).empty());
    EXPECT_EQ(game_SelKind, -1);
  });
  ASSERT_EQ(Run("n_kinds = 4\r\n", 14), 0);
}

// Plays a whole game to a win by reading the deal: pairs in piece order, no mismatch.
void ScriptWin(int start, int count) {
  std::vector<bool> done(count, false);
  int frame = start;
  for (int j = 0; j < count; ++j) {
    if (done[j]) continue;
    int twin = -1;
    for (int k = j + 1; k < count; ++k) {
      if (!done[k] && game_PieceSprites[k].GetValue() == game_PieceSprites[j].GetValue()) {
        twin = k;
        break;
      }
    }
    ASSERT_GE(twin, 0);
    done[j] = done[twin] = true;
    plat::headless::AtFrame(frame, Event(Event::MouseMove, game_PieceSprites[j].x + 10, game_PieceSprites[j].y + 10));
    plat::headless::AtFrame(frame, Event(Event::KeyDown, plat::VK_LBUTTON));
    plat::headless::AtFrame(frame++, Event(Event::KeyUp, plat::VK_LBUTTON));
    plat::headless::AtFrame(frame, Event(Event::MouseMove, game_PieceSprites[twin].x + 50, game_PieceSprites[twin].y + 50));
    plat::headless::AtFrame(frame, Event(Event::KeyDown, plat::VK_LBUTTON));
    plat::headless::AtFrame(frame++, Event(Event::KeyUp, plat::VK_LBUTTON));
  }
}

TEST_F(GameTest, WholeGameToAWinKeepsTheBestResult) {
  WritePieces(Grid(30));
  At(1, [] { ScriptWin(2, 30); });  // 30 frames of clicks: frames 2 to 31
  At(33, [&] {
    EXPECT_TRUE(game_VictorySprite.IsVisible());
    EXPECT_EQ(Count("DATA/gamewin.wav"), 1);
    EXPECT_EQ(SoundsIn(31).back(), "DATA/gamewin.wav");
    EXPECT_EQ(game_BestText.text.value_or(""), "7");
  });
  ASSERT_EQ(Run("start_points = 7\r\nbest_result = 5\r\n", 35), 0);
  EXPECT_EQ(SavedConfig()["best_result"], "7");

  // A later win with fewer points leaves the best result.
  config_.clear();
  std::ifstream saved(root_ / "pellimo.cfg", std::ios::binary);
  std::stringstream text;
  text << saved.rdbuf();
  config_ = text.str();
  sounds_.clear();
  plat::headless::ResetGui();
  plat::dd::headless::ResetSurfaces();
  plat::ReleaseInstance();
  At(1, [] { ScriptWin(2, 30); });
  At(33, [&] { EXPECT_TRUE(game_VictorySprite.IsVisible()); });
  ASSERT_EQ(Run("start_points = 6\r\n", 35), 0);
  EXPECT_EQ(SavedConfig()["best_result"], "7");
}

TEST_F(GameTest, LossWithOnePointAndWithNone) {
  At(1, [&] {
    ClickPiece(2, 0);
    ClickPiece(3, Other(0, 20));
  });
  At(3, [&] {
    EXPECT_FALSE(game_OverSprite.IsVisible());
    EXPECT_EQ(game_BestText.text.value_or(""), "9");
  });
  At(4, [&] {
    EXPECT_TRUE(game_OverSprite.IsVisible());
    EXPECT_EQ(SoundsIn(3), (std::vector<std::string>{"DATA/select.wav", "DATA/gameover.wav"}));
    EXPECT_EQ(game_BestText.text.value_or(""), "-");
    EXPECT_EQ(game_PointsText.text.value_or(""), "0");
    // play goes on below zero; the picture and its sound stay once
    ClickPiece(5, game_SelSprite == &game_PieceSprites[0] ? Other(0, 20) : 0);
  });
  At(6, [&] {
    EXPECT_EQ(game_PointsText.text.value_or(""), "-1");
    EXPECT_EQ(game_BestText.text.value_or(""), "9");
    EXPECT_EQ(Count("DATA/gameover.wav"), 1);
  });
  ASSERT_EQ(Run("start_points = 1\r\nbest_result = 9\r\n", 7), 0);
}

TEST_F(GameTest, NoPointsLosesInTheFirstFrame) {
  At(1, [&] {
    EXPECT_TRUE(game_OverSprite.IsVisible());
    EXPECT_EQ(game_BestText.text.value_or(""), "-");
    EXPECT_EQ(Count("DATA/gameover.wav"), 1);
  });
  ASSERT_EQ(Run("start_points = 0\r\n", 2), 0);
}

// The background's file name holds bkg_n + 1 and board_n + 1, counted on past the range of an
// int: the file that is not there is reported by that name, as any missing background is.
TEST_F(GameTest, TheBackgroundsNumbersCountOnPastTheRangeOfAnInt) {
  const struct {
    const char* keys;
    const char* file;
  } cases[] = {
      {"bkg_n = 2147483647\r\n", "DATA/bkg2147483648_1.jpg"},
      {"board_n = 2147483647\r\n", "DATA/bkg1_2147483648.jpg"},
      {"bkg_n = -2147483648\r\nboard_n = -2\r\n", "DATA/bkg-2147483647_-1.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    plat::headless::ClearBoxes();
    EXPECT_EQ(Run(c.keys, 3), 1);
    const auto boxes = plat::headless::Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "tavol::io::Failure");
    EXPECT_NE(boxes[0].text.find(std::string("('") + c.file + "')"), std::string::npos) << boxes[0].text;
    delete app_Instance;  // left by the fatal path, as the process would end now
    app_Instance = nullptr;
  }
}

// Points go on falling after the loss, mismatch by mismatch, and stop at the least int.
TEST_F(GameTest, PointsBelowZeroStopAtTheLeastInt) {
  At(1, [&] {
    game_Points = INT32_MIN + 1;
    ClickPiece(2, 0);
    ClickPiece(3, Other(0, 20));
    ClickPiece(4, 0);
  });
  At(4, [&] { EXPECT_EQ(game_Points, INT32_MIN); });
  At(5, [&] {
    EXPECT_EQ(game_Points, INT32_MIN);
    EXPECT_EQ(game_PointsText.text.value_or(""), "-2147483648");
    EXPECT_TRUE(game_OverSprite.IsVisible());
    EXPECT_EQ(Count("DATA/gameover.wav"), 1);
  });
  ASSERT_EQ(Run("", 6), 0);
}

// The POINTS panel of the board picture: a box 140 pixels wide centred on score_x.
constexpr int kPointsPanelW = 140;

// Every number of points a game can start with, drawn by the game's text sprite in its font, lies
// within the panel; so does the most a player can ask for, which is read as the largest.
TEST_F(GameTest, EveryStartingNumberOfPointsFitsThePointsPanel) {
  At(1, [&] {
    EXPECT_EQ(game_Points, game_MAX_START_POINTS);
    for (int points = 0; points <= game_MAX_START_POINTS; ++points) {
      game_PointsText.Printf("%d", points);
      rectCTy drawn;
      game_PointsText.GetBounds(&drawn);
      ASSERT_GE(drawn.x, game_ScoreX - kPointsPanelW / 2) << points;
      ASSERT_LE(drawn.x + drawn.w, game_ScoreX + kPointsPanelW / 2) << points;
    }
  });
  ASSERT_EQ(Run("start_points = 2147483647\r\n", 2), 0);
}

// A setting written by hand outside its range is reported once, naming it and the configuration
// file, and read as the nearer bound: the points a game starts with, and the places of the texts,
// the end pictures and the buttons, which lie on the board as the pieces do.
struct HostileSetting {
  const char* name;
  const char* suffix;  // the keys set: "start_points", or every position's "_x" or "_y"
  const char* value;
  int used;
};

void PrintTo(const HostileSetting& c, std::ostream* out) { *out << c.suffix << " = " << c.value; }

class GameSettingTest : public GameTest, public testing::WithParamInterface<HostileSetting> {};

TEST_P(GameSettingTest, IsReportedAndReadAsTheNearerBound) {
  const HostileSetting& c = GetParam();
  const bool points = std::string(c.suffix) == "start_points";
  const bool x = std::string(c.suffix) == "_x";
  // Each element with the sprite the game placed at its position.
  const std::pair<const char*, const sprCTy*> elements[] = {
      {"score", &game_PointsText},       {"best_result", &game_BestText},         {"game_over", &game_OverSprite},
      {"game_win", &game_VictorySprite}, {"but_exit", &game_ExitButton.sprite}, {"but_new", &game_NewButton.sprite},
  };
  std::vector<std::string> keys;
  if (points) {
    keys.push_back("start_points");
  } else {
    for (const auto& element : elements) keys.push_back(std::string(element.first) + c.suffix);
  }
  std::string extra;
  for (const std::string& key : keys) extra += key + " = " + c.value + "\r\n";
  const int max = points ? game_MAX_START_POINTS : (x ? game_BOARD_W : game_BOARD_H) - 1;

  At(1, [&] {
    if (points) {
      EXPECT_EQ(game_Points, c.used);
      EXPECT_EQ(game_OverSprite.IsVisible(), c.used == 0);
      return;
    }
    for (const auto& [element, sprite] : elements) EXPECT_EQ(x ? sprite->x : sprite->y, c.used) << element;
  });
  ASSERT_EQ(Run(extra, 2), 0);

  const auto boxes = plat::headless::Boxes();
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    const std::string report = "Configuration file 'pellimo.cfg': '" + key + "' has the value '" + c.value +
                               "', which is not a number from 0 to " + std::to_string(max) + ".";
    const auto saying = [&](const plat::headless::BoxRecord& box) { return box.text.find(report) != std::string::npos; };
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), saying), 1);
  }
  EXPECT_EQ(boxes.size(), keys.size());
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, GameSettingTest,
    testing::Values(HostileSetting{"pointsLeastInt", "start_points", "-2147483648", 0},
                    HostileSetting{"pointsMinusOne", "start_points", "-1", 0},
                    HostileSetting{"pointsAboveTheTop", "start_points", "1000", game_MAX_START_POINTS},
                    HostileSetting{"pointsMostInt", "start_points", "2147483647", game_MAX_START_POINTS},
                    HostileSetting{"pointsBeyondAnInt", "start_points", "99999999999", game_MAX_START_POINTS},
                    HostileSetting{"xLeastInt", "_x", "-2147483648", 0},
                    HostileSetting{"xMinusOne", "_x", "-1", 0},
                    HostileSetting{"xBoardWidth", "_x", "800", game_BOARD_W - 1},
                    HostileSetting{"xMostInt", "_x", "2147483647", game_BOARD_W - 1},
                    HostileSetting{"yLeastInt", "_y", "-2147483648", 0},
                    HostileSetting{"yMinusOne", "_y", "-1", 0},
                    HostileSetting{"yBoardHeight", "_y", "600", game_BOARD_H - 1},
                    HostileSetting{"yMostInt", "_y", "2147483647", game_BOARD_H - 1}),
    [](const testing::TestParamInfo<HostileSetting>& param) { return std::string(param.param.name); });

TEST_F(GameTest, NewGameButtonActsOnReleaseOverIt) {
  const int bx = 601 + 20, by = 430 + 20;
  At(1, [&] {
    ClickPiece(2, 0);
    plat::headless::AtFrame(3, Event(Event::MouseMove, bx, by));
    plat::headless::AtFrame(3, Event(Event::KeyDown, plat::VK_LBUTTON));
  });
  At(4, [&] {
    EXPECT_EQ(game_NewButton.sprite.image, &game_NewButton.images[1]);
    EXPECT_EQ(game_ExitButton.sprite.image, &game_ExitButton.images[0]);
    EXPECT_NE(game_SelKind, -1);
    plat::headless::AtFrame(5, Event(Event::MouseMove, 300, 590));  // off the button while held
  });
  At(6, [&] {
    EXPECT_EQ(game_NewButton.sprite.image, &game_NewButton.images[0]);
    plat::headless::AtFrame(7, Event(Event::MouseMove, bx, by));
  });
  At(8, [&] {
    EXPECT_EQ(game_NewButton.sprite.image, &game_NewButton.images[1]);
    EXPECT_TRUE(SoundsIn(7).empty());
    plat::headless::AtFrame(9, Event(Event::KeyUp, plat::VK_LBUTTON));
  });
  At(10, [&] {
    EXPECT_EQ(SoundsIn(9), (std::vector<std::string>{"DATA/start.wav", "DATA/click.wav"}));
    EXPECT_EQ(game_SelKind, -1);
    EXPECT_EQ(game_NewButton.sprite.image, &game_NewButton.images[0]);
    // a press on the button released elsewhere does nothing
    plat::headless::AtFrame(11, Event(Event::KeyDown, plat::VK_LBUTTON));
    plat::headless::AtFrame(12, Event(Event::MouseMove, 300, 590));
    plat::headless::AtFrame(12, Event(Event::KeyUp, plat::VK_LBUTTON));
  });
  At(13, [&] { EXPECT_EQ(Count("DATA/click.wav"), 1); });
  ASSERT_EQ(Run("", 14), 0);
}

// A press and release within one frame (a tap, a synthetic click) is a click: NEW GAME deals once
// and EXIT ends the game, each in the frame after the click, as after a slow click. A quick
// click on a piece turns it over in its own frame, once.
TEST_F(GameTest, QuickClicksOnTheButtonsActOnce) {
  int selected = -2, kind = -3;
  At(1, [&] { ClickPiece(2, 0); });
  At(3, [&] {
    selected = game_SelKind;
    kind = game_PieceSprites[0].GetValue();
    ClickAt(4, 601 + 20, 430 + 20);  // NEW GAME
  });
  int afterNew = 0;
  At(6, [&] {
    afterNew = game_SelKind;
    ClickAt(7, 601 + 30, 500 + 20);  // EXIT
  });
  ASSERT_EQ(Run("", 30), 0);
  EXPECT_EQ(selected, kind) << "the piece took its click in the click's frame";
  EXPECT_EQ(SoundsIn(2), std::vector<std::string>{"DATA/select.wav"});
  EXPECT_TRUE(SoundsIn(4).empty());
  EXPECT_EQ(SoundsIn(5), (std::vector<std::string>{"DATA/start.wav", "DATA/click.wav"}));
  EXPECT_EQ(afterNew, -1) << "a new game was dealt";
  EXPECT_EQ(Count("DATA/start.wav"), 2);
  EXPECT_EQ(SoundsIn(8), std::vector<std::string>{"DATA/click.wav"});
  EXPECT_EQ(plat::headless::FrameCount(), 9) << "EXIT ended the game in the frame after its click";
}

TEST_F(GameTest, ExitButtonWritesTheConfigurationAndEnds) {
  fs::remove(root_ / "pellimo.cfg");
  PressButton(3, 601 + 30, 500 + 20);
  EXPECT_EQ(Run("best_result = 4\r\n", 30), 0);
  ASSERT_FALSE(SoundsIn(4).empty());
  EXPECT_EQ(SoundsIn(4).back(), "DATA/click.wav");
  EXPECT_EQ(plat::headless::FrameCount(), 5);  // the frame of the click was the last
  EXPECT_EQ(SavedConfig()["best_result"], "4");
  EXPECT_EQ(SavedConfig()["n_kinds"], "15");
}

// The colour of a board image's pixel as blue, green, red.
std::uint32_t ColourAt(imgCTy& image, int x, int y) {
  std::uint32_t c = 0;
  image.ColorAtXY(&c, x, y);
  return c & 0xFFFFFF;
}

TEST_F(GameTest, ScreenshotTakesTheFirstFreeNumberAndThePreviousFrame) {
  { std::ofstream(root_ / "screen_1.bmp") << "taken"; }
  std::uint32_t back = 0, face = 0, bkg = 0;
  int px = 0, py = 0;
  // F9 in frame 3 saves frame 2 (piece 0 face down); piece 0 is turned over in frame 4; F9 in
  // frame 6 saves frame 5 (piece 0 face up).
  At(3, [&] {
    px = game_PieceSprites[0].x;
    py = game_PieceSprites[0].y;
    back = ColourAt(game_PieceImages[0], 20, 32);
    face = ColourAt(game_PieceImages[game_PieceSprites[0].GetValue()], 20, 32);
    bkg = ColourAt(game_BkgImage, 700, 580);
    ClickPiece(4, 0);
  });
  plat::headless::AtFrame(3, Event(Event::KeyDown, plat::VK_F9));
  plat::headless::AtFrame(3, Event(Event::KeyUp, plat::VK_F9));
  plat::headless::AtFrame(6, Event(Event::KeyDown, plat::VK_F9));
  plat::headless::AtFrame(6, Event(Event::KeyUp, plat::VK_F9));
  ASSERT_EQ(Run("", 8), 0);
  ASSERT_TRUE(fs::exists(root_ / "screen_0.bmp"));
  ASSERT_TRUE(fs::exists(root_ / "screen_2.bmp"));
  EXPECT_FALSE(fs::exists(root_ / "screen_3.bmp"));
  ASSERT_NE(back, face);
  for (const auto& [name, expected] : {std::pair{"screen_0.bmp", back}, std::pair{"screen_2.bmp", face}}) {
    SCOPED_TRACE(name);
    imgRowCTy shot;
    shot.LoadBMP((root_ / name).string().c_str());
    ASSERT_EQ(shot.width, 800);
    ASSERT_EQ(shot.height, 600);
    EXPECT_EQ(shot.fmt.id, static_cast<std::uint32_t>(pel_FMT_R8G8B8));
    EXPECT_EQ(ColourAt(shot, px + 20, py + 32), expected);
    EXPECT_EQ(ColourAt(shot, 700, 580), bkg);
  }
}

// A FIFO or a link to /dev/zero wearing the layout's or a screenshot's name stops nothing: the
// deal reports the layout as unopenable, and F9 skips the name without opening or replacing it.
class SpecialGameFileTest : public GameTest, public testing::WithParamInterface<testing_special::SpecialCase> {};

TEST_P(SpecialGameFileTest, InPlaceOfTheLayoutAndAScreenshot) {
  const testing_special::SpecialCase& special = GetParam();
  testing_special::HangGuard guard;
  testing_special::MakeSpecial((root_ / "pieces.txt").string(), special.kind);
  testing_special::MakeSpecial((root_ / "screen_0.bmp").string(), special.kind);
  plat::headless::AtFrame(2, Event(Event::KeyDown, plat::VK_F9));
  plat::headless::AtFrame(2, Event(Event::KeyUp, plat::VK_F9));
  ASSERT_EQ(Run("", 4), 0);
  const auto boxes = plat::headless::Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes[0].text.find("No game can be dealt: \"pieces.txt\" cannot be opened."), std::string::npos)
      << boxes[0].text;
  const fs::file_status kept = fs::symlink_status(root_ / "screen_0.bmp");
  EXPECT_EQ(kept.type(), special.kind == testing_special::Special::Fifo ? fs::file_type::fifo : fs::file_type::symlink);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ / "screen_1.bmp")));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialGameFileTest, testing::ValuesIn(testing_special::kSpecialCases),
                         testing_special::SpecialCaseName);

struct BadLayout {
  const char* name;
  const char* text;  // null: no file
  const char* extra;
  const char* problem;
};

class BadLayoutTest : public GameTest, public testing::WithParamInterface<BadLayout> {};

TEST_P(BadLayoutTest, ReportsAndDealsNothing) {
  const BadLayout& c = GetParam();
  if (c.text) {
    WriteRaw(c.text);
  } else {
    fs::remove(root_ / "pieces.txt");
  }
  int shown = -1;
  bool won = true, windowShown = false, active = false;
  At(2, [&] {
    shown = 0;
    for (auto& piece : game_PieceSprites) shown += piece.IsVisible();
    won = game_VictorySprite.IsVisible();
    windowShown = plat::IsWindowVisible(app_Instance->hWnd);
    active = app_Instance->active && plat::GetForegroundWindow() == app_Instance->hWnd;
  });
  ClickAt(1, 400, 300);  // finds nothing to play, wherever a refused layout would have put a piece
  ASSERT_EQ(Run(c.extra, 3), 0);
  EXPECT_EQ(Count("DATA/select.wav"), 0);
  EXPECT_EQ(shown, 0);
  EXPECT_FALSE(won);
  EXPECT_TRUE(windowShown) << "the report box returned: the window is shown again";
  EXPECT_TRUE(active);
  const auto boxes = plat::headless::Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes[0].text.find(c.problem), std::string::npos) << boxes[0].text;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BadLayoutTest,
    testing::Values(BadLayout{"missing", nullptr, "", "\"pieces.txt\" cannot be opened"},
                    BadLayout{"empty", "", "", "\"pieces.txt\": the file does not start with a piece count"},
                    BadLayout{"odd", "3 1 1 2 2 3 3", "", "\"pieces.txt\": the piece count 3 is odd"},
                    BadLayout{"large", "102", "", "\"pieces.txt\": the piece count 102 is outside 2 to 100"},
                    BadLayout{"zero", "0", "", "the piece count 0 is outside"},
                    BadLayout{"huge", "30000000000 10 10 100 10", "",
                              "\"pieces.txt\": the piece count 30000000000 is outside 2 to 100"},
                    BadLayout{"hugeNegative", "-18446744073709551616", "",
                              "the piece count -18446744073709551616 is outside 2 to 100"},
                    BadLayout{"short", "4 10 10 100 10 200", "", "it holds 2 positions for 4 pieces"},
                    BadLayout{"kinds16", "2 10 10 100 10", "n_kinds = 16\r\n",
                              "No game can be dealt: n_kinds 16 in \"pellimo.cfg\" is outside 1 to 15."},
                    BadLayout{"kinds0", "2 10 10 100 10", "n_kinds = 0\r\n",
                              "No game can be dealt: n_kinds 0 in \"pellimo.cfg\" is outside 1 to 15."},
                    BadLayout{"covered", "4 10 10 100 64 200 10 100 64", "",
                              "\"pieces.txt\": the position 100 64 of piece 4 is that of piece 2, which covers it wholly"},
                    // A position is a pixel of the board, told as written with its piece's number.
                    BadLayout{"leftEnd", "2 -2147483648 10 100 10", "",
                              "\"pieces.txt\": the position -2147483648 10 of piece 1 is outside the board "
                              "(x 0 to 799, y 0 to 599)"},
                    BadLayout{"topEnd", "2 10 10 100 -2147483648", "",
                              "the position 100 -2147483648 of piece 2 is outside the board"},
                    BadLayout{"rightEnd", "2 2147483647 10 100 10", "",
                              "the position 2147483647 10 of piece 1 is outside the board"},
                    BadLayout{"overflowsWithThePiece", "2 10 10 2147483600 2147483600", "",
                              "the position 2147483600 2147483600 of piece 2 is outside the board"},
                    BadLayout{"beyondAnInt", "2 4294967396 10 100 10", "",
                              "the position 4294967396 10 of piece 1 is outside the board"},
                    BadLayout{"farBeyond", "2 10 10 100 -123456789012345678901234567890123456789012345678901234567890", "",
                              "the position 100 -123456789012345678901234567890123456789... of piece 2 is outside"},
                    BadLayout{"justRight", "4 0 0 799 599 800 10 10 10", "",
                              "the position 800 10 of piece 3 is outside the board"},
                    BadLayout{"justBelow", "2 0 0 10\n600\n", "", "the position 10 600 of piece 2 is outside the board"},
                    BadLayout{"justLeft", "2 -1 0 10 10", "", "the position -1 0 of piece 1 is outside the board"},
                    BadLayout{"justAbove", "2 10 10 +0 -1", "", "the position +0 -1 of piece 2 is outside the board"}),
    [](const testing::TestParamInfo<BadLayout>& param) { return std::string(param.param.name); });

// The board's background taken from the data archive (DATA.zip made by the zip tool, the folder
// holding every other file), with the address space capped as a small machine's would be. The real
// picture runs; 812 bytes whose header claims 26000 x 26000 pixels are refused by the entry's
// length from the archive's directory before anything that large is had: the game ends with the
// loader's report (exit 1), never by std::bad_alloc.
TEST_F(GameTest, BackgroundsInTheDataArchiveAreBoundByTheirEntrysLengthInSmallAddressSpace) {
  std::ifstream in(fs::path(GAME_DATA_DIR) / "DATA" / "bkg1_1.jpg", std::ios::binary);
  const std::string real((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string claiming = real;
  for (std::size_t i = 2; i + 9 <= claiming.size(); ++i) {
    if (claiming[i] == '\xFF' && (claiming[i + 1] == '\xC0' || claiming[i + 1] == '\xC2')) {
      claiming.replace(i + 5, 4, std::string{'\x65', '\x90', '\x65', '\x90'});  // 26000 x 26000
      break;
    }
  }
  claiming.resize(812);
  ASSERT_NE(claiming.substr(0, 812), real.substr(0, 812));
  // The data folder without the background, which only the archive beside it holds.
  OwnDataFolder();
  fs::remove(root_ / "DATA" / "bkg1_1.jpg");
  const struct {
    const char* name;
    const std::string* picture;
    const char* want;
  } cases[] = {{"real", &real, "exit 0, no report"},
               {"claiming", &claiming, "exit 1, tavol::io::Failure: i/o error ('DATA.zip?bkg1_1.jpg')"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(root_ / "bkg1_1.jpg", std::ios::binary) << *c.picture;
    fs::remove(root_ / "DATA.zip");
    const std::string made = "cd '" + root_.string() + "' && zip -q DATA.zip bkg1_1.jpg && rm bkg1_1.jpg";
    ASSERT_EQ(std::system(made.c_str()), 0) << made;
    testing_memory::expect_in_small_address_space(
        [this]() -> std::string {
          const int status = Run("", 3);
          const auto boxes = plat::headless::Boxes();
          std::string said = "no report";
          if (!boxes.empty()) said = boxes[0].caption + ": " + boxes[0].text.substr(0, boxes[0].text.find('\n'));
          return "exit " + std::to_string(status) + ", " + said;
        },
        c.want);
  }
}

// A picture of the game cut short: the report keeps "Data error" and names the file, and the log
// says which file and why, as the house library's i/o errors do.
class CutPictureTest : public GameTest, public testing::WithParamInterface<const char*> {};

TEST_P(CutPictureTest, IsReportedByNameAndLogged) {
  const std::string path = GetParam();
  OwnDataFolder();
  const fs::path file = root_ / path;
  const std::uintmax_t size = fs::file_size(file);
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes.resize(size / 2);
  fs::remove(file);
  std::ofstream(file, std::ios::binary) << bytes;
  tavol::reset_log_for_testing();
  Run("", 3);
  const std::string said = "Data error ('" + path + "')";
  bool reported = false;
  std::string texts;
  for (const auto& box : plat::headless::Boxes()) {
    reported = reported || box.text.find(said) != std::string::npos;
    texts += box.text + "\n";
  }
  EXPECT_TRUE(reported) << texts;
  const std::string logged = tavol_test::read_file(tavol::io::error_log.file_name());
  EXPECT_NE(logged.find("'" + path + "' reading failed: the file ends before its picture does"), std::string::npos)
      << logged;
}

INSTANTIATE_TEST_SUITE_P(Pictures, CutPictureTest,
                         testing::Values("DATA/gameover.bmp", "DATA/0/piece3.bmp", "DATA/cursor.bmp",
                                         "DATA/selection.bmp", "data/big-digits.bmp"),
                         [](const testing::TestParamInfo<const char*>& p) {
                           std::string name = fs::path(p.param).stem().string();
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

TEST_F(GameTest, ASmallerDealAfterALargerOneCanBeWon) {
  WritePieces(Grid(30));
  At(1, [&] { WritePieces(Grid(4)); });
  PressButton(1, 601 + 20, 430 + 20);  // new game with 4 pieces in frame 2
  At(3, [&] {
    for (int j = 4; j < 100; ++j) EXPECT_EQ(game_PieceSprites[j].GetValue(), 0) << j;
    ScriptWin(4, 4);
  });
  At(9, [&] { EXPECT_TRUE(game_VictorySprite.IsVisible()); });
  ASSERT_EQ(Run("", 10), 0);
}

// Every activation change makes the whole board dirty: a back surface that lost its picture is
// drawn again in full at the next frame, also where no sprite changed. (The start-up's own
// full redraw is over by frame 5: a tile is drawn in three frames after it is flagged.)
TEST_F(GameTest, ActivationRedrawsTheWholeBoard) {
  std::vector<std::pair<int, int>> spots = {{790, 590}, {400, 590}, {676, 330}, {20, 300}};
  std::vector<std::uint32_t> before, blank, after;
  auto read = [&](std::vector<std::uint32_t>* out) {
    for (auto [x, y] : spots) out->push_back(gfx_Display->back->PelAtXY(x, y));
  };
  At(5, [&] {
    spots.push_back({game_PieceSprites[7].x + 32, game_PieceSprites[7].y + 32});
    read(&before);
    gfx_Display->back->Fill(0, nullptr);
    read(&blank);
    plat::headless::AtFrame(6, Event(Event::Activate, 0));
    plat::headless::AtFrame(7, Event(Event::Activate, 1));
  });
  At(9, [&] { read(&after); });
  ASSERT_EQ(Run("", 10), 0);
  ASSERT_EQ(before.size(), spots.size());
  EXPECT_EQ(blank, std::vector<std::uint32_t>(spots.size(), 0));
  for (std::uint32_t pel : before) EXPECT_NE(pel, 0u);
  EXPECT_EQ(after, before);
}

// A report in the middle of play (NEW GAME with a layout that became bad), answered with Ignore:
// the window hidden under the box comes back, active, and the board is drawn again.
TEST_F(GameTest, AfterAReportDuringPlayTheWindowIsShownAndDrawnAgain) {
  At(1, [&] { WriteRaw("3 1 1 2 2 3 3"); });
  PressButton(2, 601 + 20, 430 + 20);  // the new game, and its report, in frame 3
  bool shownBefore = false, shownAfter = false, activeAfter = false;
  std::uint32_t blanked = 1, redrawn = 0;
  At(3, [&] { shownBefore = plat::IsWindowVisible(app_Instance->hWnd); });
  At(4, [&] {
    shownAfter = plat::IsWindowVisible(app_Instance->hWnd);
    activeAfter = app_Instance->active && plat::GetForegroundWindow() == app_Instance->hWnd;
    gfx_Display->back->Fill(0, nullptr);  // a spot no sprite changes must be drawn again
    blanked = gfx_Display->back->PelAtXY(790, 590);
  });
  At(8, [&] { redrawn = gfx_Display->back->PelAtXY(790, 590); });
  ASSERT_EQ(Run("", 9), 0);
  ASSERT_EQ(plat::headless::Boxes().size(), 1u);
  EXPECT_NE(plat::headless::Boxes()[0].text.find("the piece count 3 is odd"), std::string::npos);
  EXPECT_TRUE(shownBefore);
  EXPECT_TRUE(shownAfter);
  EXPECT_TRUE(activeAfter);
  EXPECT_EQ(blanked, 0u);
  EXPECT_NE(redrawn, 0u);
}

// The system cursor's display count across rounds of another application taking the front and
// giving it back, with the pointer over the board: while the game is inactive the system pointer
// shows over its window (the game draws nothing then, its own cursor stands still); back in
// front, only the game's own cursor is over the board. In one round the pointer moves over the
// board while the game is inactive.
TEST_F(GameTest, TheSystemCursorIsHiddenOverTheBoardOnlyWhileActive) {
  auto count = [] {
    const int c = plat::ShowCursor(true) - 1;
    plat::ShowCursor(false);
    return c;
  };
  struct Seen {
    bool active;
    int count;
  };
  std::vector<Seen> seen;
  auto record = [&] { seen.push_back({app_Instance->active != 0, count()}); };
  plat::headless::AtFrame(2, Event(Event::MouseMove, 400, 300));
  for (int round = 0; round < 3; ++round) {
    const int f = 3 + 5 * round;
    At(f, record);
    plat::headless::AtFrame(f + 1, Event(Event::Activate, 0));
    At(f + 2, record);
    if (round == 1) plat::headless::AtFrame(f + 2, Event(Event::MouseMove, 420, 310));
    At(f + 3, record);
    plat::headless::AtFrame(f + 4, Event(Event::Activate, 1));
  }
  At(18, record);
  ASSERT_EQ(Run("", 19), 0);
  ASSERT_EQ(seen.size(), 10u);
  // The model of the rules: leaving the front shows the cursor until the count is not negative;
  // coming back hides it a step.
  std::vector<int> model = {seen[0].count};
  for (int round = 0; round < 3; ++round) {
    model.push_back(std::max(model.back() + 1, 0));
    model.push_back(model.back());
    model.push_back(model.back() - 1);
  }
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].active, i % 3 == 0) << "at look " << i;
    EXPECT_EQ(seen[i].count, model[i]) << "at look " << i;
    if (seen[i].active) {
      EXPECT_LT(seen[i].count, 0) << "hidden over the board while active, at look " << i;
    } else {
      EXPECT_GE(seen[i].count, 0) << "shown while inactive, at look " << i;
    }
  }
}

// The game's cursor is drawn only while the pointer is over the board: on the title bar or beside
// the window its tail would show along the board's edge next to the system's pointer. The window's
// picture around the cursor's place (where only the background lies) must be the background,
// with the cursor picture drawn over it at the pointer when the pointer is over the board.
TEST_F(GameTest, TheGameCursorIsDrawnOnlyWhileThePointerIsOverTheBoard) {
  struct Case {
    const char* where;
    int x, y;
    bool drawn;
  };
  const Case cases[] = {
      {"on the title bar", 300, -10, false},    {"left of the window", -10, 300, false},
      {"above and left of it", -6, -6, false},  {"at the board's corner", 0, 0, true},
      {"below the pieces", 300, 440, true},    {"on the title bar again", 20, -1, false},
      {"back over the board", 440, 4, true},
  };
  const int margin = 8;
  std::vector<std::string> differences;
  int frame = 2;
  for (const Case& c : cases) {
    plat::headless::AtFrame(frame, Event(Event::MouseMove, c.x, c.y));
    At(frame + 1, [&] {
      const std::uint32_t id = gfx_Display->back->fmt.id;
      auto want = drawtest::MakeImage(id, game_BOARD_W, game_BOARD_H);
      game_BkgImage.Draw(want.get(), 0, 0, nullptr);
      if (c.drawn) game_CursorImage.Draw(want.get(), c.x, c.y, nullptr);
      const plat::ClientPicture shown = plat::headless::ShownPictureOf(app_Instance->hWnd);
      const int bpp = pel_BytesPerPixel[id];
      if (shown.width != game_BOARD_W || shown.height != game_BOARD_H || shown.bytesPerPixel != bpp) {
        differences.push_back(std::string(c.where) + ": the window shows no board");
        return;
      }
      const int left = std::max(0, c.x - margin), top = std::max(0, c.y - margin);
      const int right = std::min(game_BOARD_W, c.x + game_CursorImage.width + margin);
      const int bottom = std::min(game_BOARD_H, c.y + game_CursorImage.height + margin);
      for (int y = top; y < bottom; ++y) {
        const auto* got = shown.pixels + y * shown.pitchBytes;
        const auto* expected = want->pixels + static_cast<std::ptrdiff_t>(y) * want->rowPitch * bpp;
        for (int x = left; x < right; ++x) {
          if (std::memcmp(got + x * bpp, expected + x * bpp, static_cast<std::size_t>(bpp)) != 0) {
            differences.push_back(std::string(c.where) + ": pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                  ") is not " + (c.drawn ? "the cursor's picture over " : "") + "the background");
            return;
          }
        }
      }
    });
    frame += 2;
  }
  ASSERT_EQ(Run("", frame + 1), 0);
  EXPECT_EQ(differences, std::vector<std::string>{});
}

// A frame in which nothing changes costs nothing to show: with the pointer resting on the new-game
// button (whose picture is set at every poll) and both numbers printed every frame, no tile of
// the board is flagged and no part of a picture reaches the window. (The start-up's redraw and the
// pointer's move are over by frame 6.)
TEST_F(GameTest, AnIdleFrameFlagsNothingAndShowsNothing) {
  const plat::Point button = NewButton();
  plat::headless::AtFrame(2, Event(Event::MouseMove, button.x, button.y));
  std::vector<int> flagged;
  int partsBefore = 0, partsAfter = 0;
  At(7, [&] { partsBefore = plat::headless::ShownParts(); });
  for (int frame = 7; frame < 15; ++frame) {
    At(frame, [&] {
      int n = 0;
      for (std::int32_t counter : game_Sprites.tiles.counters) n += counter > 0;
      flagged.push_back(n);
    });
  }
  At(15, [&] { partsAfter = plat::headless::ShownParts(); });
  ASSERT_EQ(Run("", 16), 0);
  EXPECT_EQ(flagged, std::vector<int>(8, 0));
  EXPECT_EQ(partsAfter, partsBefore);
}

// What is shown follows only the changes, yet it is always the whole frame: after a selection, a
// mismatch, a pair, a button held and let go elsewhere, an idle spell, an expose of a scribbled
// window and a minimise and restore, the back surface, the primary surface and the window's
// picture each equal the scene drawn afresh.
TEST_F(GameTest, WindowShowsTheSceneDrawnAfreshAfterPartialUpdates) {
  std::vector<std::string> differences;
  auto check = [&](const std::string& when) {
    gSurfDxdCTy* back = gfx_Display->back;
    const std::uint32_t id = back->fmt.id;
    auto fresh = drawtest::MakeImage(id, 800, 600);
    game_Sprites.Draw(fresh.get(), game_Sprites.originX, game_Sprites.originY, nullptr);
    const auto want = drawtest::FromEngine(*fresh);
    auto backCopy = drawtest::MakeImage(id, 800, 600);
    back->Draw(backCopy.get(), 0, 0, nullptr);
    auto primaryCopy = drawtest::MakeImage(id, 800, 600);
    gfx_Display->primary->Draw(primaryCopy.get(), 0, 0, nullptr);
    const plat::ClientPicture shown = plat::headless::ShownPictureOf(app_Instance->hWnd);
    auto shownCopy = drawtest::MakeImage(id, 800, 600);
    if (shown.width == 800 && shown.height == 600 && shown.bytesPerPixel == pel_BytesPerPixel[id]) {
      std::memcpy(shownCopy->pixels, shown.pixels, static_cast<std::size_t>(shown.pitchBytes) * 600);
    }
    const std::pair<const char*, imgRowCTy*> copies[] = {
        {"back", backCopy.get()}, {"primary", primaryCopy.get()}, {"window", shownCopy.get()}};
    for (auto [what, copy] : copies) {
      const std::string d = drawtest::FirstDifference(want, *copy);
      if (!d.empty()) differences.push_back(when + ", " + what + ": " + d);
    }
  };
  int other = -1;
  ClickPiece(3, 0);
  At(4, [&] { check("a selection"); });
  At(5, [&] {
    other = Other(0, 20);
    ClickPiece(6, other);
  });
  At(7, [&] { check("a mismatch"); });
  At(8, [&] { ClickPiece(9, Twin(other, 20)); });
  At(10, [&] { check("a pair"); });
  const plat::Point button = NewButton();
  plat::headless::AtFrame(11, Event(Event::MouseMove, button.x, button.y));
  plat::headless::AtFrame(11, Event(Event::KeyDown, plat::VK_LBUTTON));
  At(12, [&] { check("a button held"); });
  plat::headless::AtFrame(13, Event(Event::MouseMove, 300, 590));
  plat::headless::AtFrame(14, Event(Event::KeyUp, plat::VK_LBUTTON));
  At(15, [&] { check("the button let go elsewhere"); });
  At(25, [&] {
    check("an idle spell");
    plat::Point at{100, 100};  // a windowed primary's fills are in screen coordinates
    plat::ClientToScreen(app_Instance->hWnd, &at);
    const rectCTy scribble{at.x, at.y, 200, 150};
    gfx_Display->primary->Fill(0x1234, &scribble);
    plat::InvalidateRect(app_Instance->hWnd, nullptr);
  });
  At(26, [&] { check("an expose"); });
  plat::headless::AtFrame(27, Event(Event::Minimise, 1));
  plat::headless::AtFrame(29, Event(Event::Minimise, 0));
  At(33, [&] { check("a minimise and restore"); });
  ASSERT_EQ(Run("", 34), 0);
  EXPECT_EQ(differences, std::vector<std::string>{});
}

// The program is linked like this test: every image class an object stream or a font can name is
// registered (the run-length ones register themselves, unreferenced by the game's code).
TEST(GameLink, EveryImageClassIsRegistered) {
  for (const char* name : {"imgRowCTy", "imgRle8CTy", "imgAlpha"}) EXPECT_NE(rw_FindClass(name), nullptr) << name;
}

// The board's edges, written with signs, leading zeros or across lines, are positions on the board.
// The layout reader over a text, as it reads "pieces.txt".
bool ReadLayoutText(std::string text, game_LayoutTy* layout, std::string* problem) {
  std::FILE* file = fmemopen(text.data(), text.size(), "r");
  if (!file) {
    *problem = "fmemopen failed";
    return false;
  }
  const bool read = game_ReadLayout(file, layout, problem);
  std::fclose(file);
  return read;
}

TEST(GameLayout, PositionsAtTheBoardsEdgesAreTaken) {
  const struct {
    const char* text;
    std::vector<std::pair<int, int>> at;
  } cases[] = {
      {"2 0 0 799 599", {{0, 0}, {799, 599}}},
      {"2\n799\n0\n0\n599\n", {{799, 0}, {0, 599}}},
      {"2 +0 -0 0799 00599", {{0, 0}, {799, 599}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    game_LayoutTy layout;
    std::string problem;
    EXPECT_TRUE(ReadLayoutText(c.text, &layout, &problem)) << problem;
    ASSERT_EQ(layout.count, static_cast<int>(c.at.size()));
    for (int i = 0; i < layout.count; ++i) EXPECT_EQ(std::make_pair(layout.x[i], layout.y[i]), c.at[i]) << i;
  }
}

TEST(GameLayout, ReadsCountsAndPositionsWithAnyWhiteSpace) {
  game_LayoutTy layout;
  std::string problem;
  ASSERT_TRUE(ReadLayoutText("4\n10 20\t30\n\n40 50 60   70 80 90", &layout, &problem)) << problem;
  EXPECT_EQ(layout.count, 4);
  EXPECT_EQ(layout.x[3], 70);
  EXPECT_EQ(layout.y[3], 80);
}

// A piece at the very place of an earlier one lies wholly under it (same picture, same depth, the
// earlier on top) and is refused, naming both; pieces that overlap only in part are taken.
TEST(GameLayout, APieceWhollyCoveredIsRefusedOneCoveredInPartTaken) {
  const struct {
    const char* text;
    const char* problem;  // empty: taken
  } cases[] = {
      {"2 100 64 100 64", "the position 100 64 of piece 2 is that of piece 1, which covers it wholly"},
      {"6 0 0 100 64 5 5 300 300 +100 064 9 9", "the position +100 064 of piece 5 is that of piece 2, which covers it wholly"},
      {"4 799 599 10 10 20 20 799 599", "the position 799 599 of piece 4 is that of piece 1, which covers it wholly"},
      {"4 100 64 101 64 100 65 99 63", ""},
      {"4 0 0 63 63 0 63 63 0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    game_LayoutTy layout;
    std::string problem;
    EXPECT_EQ(ReadLayoutText(c.text, &layout, &problem), *c.problem == '\0');
    EXPECT_EQ(problem, c.problem);
  }
}

// The sounds the hook saw, at 80% effects volume (-2000 hundredths of a decibel), started at the
// mix position of their frames: the whole mix must be them, sample for sample, but for the mix
// frames from `silent.first` to `silent.second`, where nothing is heard.
void ExpectSoundsInMix(const std::vector<Sound>& sounds, const std::map<int, std::uint64_t>& mixAt,
                       std::pair<std::uint64_t, std::uint64_t> silent = {0, 0}) {
  std::map<std::string, sndtest::Pcm> pcm;
  std::vector<sndtest::Voice> voices;
  for (const Sound& s : sounds) {
    if (!pcm.count(s.name)) pcm[s.name] = sndtest::ReadWavPcm((fs::path(GAME_DATA_DIR) / s.name).string());
    ASSERT_TRUE(mixAt.count(s.frame)) << s.frame;
    voices.push_back({&pcm[s.name], mixAt.at(s.frame), -2000, 0});
  }
  const std::vector<std::int16_t> mix = plat::ds::headless::Mix();
  ASSERT_GT(mix.size(), 0u);
  std::vector<std::int16_t> model = sndtest::ModelMix(voices, mix.size() / 2);
  for (std::uint64_t f = silent.first; f < silent.second && f < model.size() / 2; ++f) model[2 * f] = model[2 * f + 1] = 0;
  EXPECT_EQ(sndtest::FirstDifference(mix, model, 0, mix.size() / 2), "");
  EXPECT_NE(sndtest::LastSound(mix), -1);
}

TEST_F(GameTest, SoundsReachTheMixInTheirFrames) {
  WritePieces(Grid(4));
  std::map<int, std::uint64_t> mixAt;
  for (int f = 0; f < 40; ++f) At(f, [&mixAt, f] { mixAt[f] = plat::ds::headless::MixedFrames(); });
  At(1, [] { ScriptWin(2, 4); });  // select, remove, select, remove and win: frames 2 to 5
  PressButton(20, 601 + 20, 430 + 20);  // a new game: its click and start sounds in frame 21
  ASSERT_EQ(Run("music_n = 0\r\nn_kinds = 2\r\n", 40), 0);
  std::vector<std::string> names;
  for (const Sound& s : sounds_) names.push_back(std::to_string(s.frame) + " " + s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"-1 DATA/start.wav", "2 DATA/select.wav", "3 DATA/remove.wav",
                                             "4 DATA/select.wav", "5 DATA/remove.wav", "5 DATA/gamewin.wav",
                                             "21 DATA/start.wav", "21 DATA/click.wav"}));
  mixAt[-1] = mixAt[0];  // the first deal comes before the first frame, at the same time
  ExpectSoundsInMix(sounds_, mixAt);
}

TEST_F(GameTest, MismatchAndLossSoundsReachTheMix) {
  WritePieces(Grid(4));
  std::map<int, std::uint64_t> mixAt;
  for (int f = 0; f < 30; ++f) At(f, [&mixAt, f] { mixAt[f] = plat::ds::headless::MixedFrames(); });
  At(1, [&] {
    ClickPiece(2, 0);
    ClickPiece(3, Other(0, 4));
  });
  ASSERT_EQ(Run("music_n = 0\r\nn_kinds = 2\r\nstart_points = 1\r\n", 30), 0);
  std::vector<std::string> names;
  for (const Sound& s : sounds_) names.push_back(std::to_string(s.frame) + " " + s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"-1 DATA/start.wav", "2 DATA/select.wav", "3 DATA/select.wav",
                                             "3 DATA/gameover.wav"}));
  mixAt[-1] = mixAt[0];
  ExpectSoundsInMix(sounds_, mixAt);
}

// SOUNDBUFFER_ENABLE_GLOBAL_FOCUS = 0: the effects are not heard while another application is in
// front, and go on where they would be by now when the game is back; with it set (the default)
// they are heard throughout.
TEST_F(GameTest, EffectsFollowTheFocusUnlessGlobalFocusIsSet) {
  for (const char* focus : {"0", "1"}) {
    SCOPED_TRACE(focus);
    sounds_.clear();
    plat::headless::ResetGui();
    plat::dd::headless::ResetSurfaces();
    plat::ReleaseInstance();
    std::map<int, std::uint64_t> mixAt;
    for (int f = 0; f < 30; ++f) At(f, [&mixAt, f] { mixAt[f] = plat::ds::headless::MixedFrames(); });
    plat::headless::AtFrame(3, Event(Event::Activate, 0));
    plat::headless::AtFrame(8, Event(Event::Activate, 1));
    ASSERT_EQ(Run(std::string("music_n = 0\r\nSOUNDBUFFER_ENABLE_GLOBAL_FOCUS = ") + focus + "\r\n", 30), 0);
    std::vector<std::string> names;
    for (const Sound& s : sounds_) names.push_back(std::to_string(s.frame) + " " + s.name);
    ASSERT_EQ(names, std::vector<std::string>{"-1 DATA/start.wav"});
    mixAt[-1] = mixAt[0];
    ASSERT_LT(mixAt[8], mixAt[0] + 22050 * 28 / 100) << "the start sound still plays when the game is back";
    if (std::string(focus) == "0") {
      ExpectSoundsInMix(sounds_, mixAt, {mixAt[3], mixAt[8]});
    } else {
      ExpectSoundsInMix(sounds_, mixAt);
    }
  }
}

// A long game with sound, as the program plays it (its headless device keeping nothing it has
// mixed): a click on a piece every third frame and a new game every 150 frames, over a thousand
// sounds played and ended by the streaming thread. The bytes in use once every sound has been
// loaded and played are the bytes in use at the end, within what a frame's own work allocates.
TEST_F(GameTest, ALongGameWithSoundKeepsTheMemoryItUses) {
  constexpr int kFrames = 6000, kSettled = 1000;
  plat::ds::headless::SetRecording(false);
  struct RecordAgain {
    ~RecordAgain() { plat::ds::headless::SetRecording(true); }
  } recordAgain;
  int plays = 0;
  snd_SetPlayHook([&plays](const char*) { ++plays; });
  std::size_t settled = 0, last = 0;
  At(1, [] {
    for (int f = 2; f < kFrames; ++f) {
      if (f % 150 == 0) {
        PressButton(f, 601 + 20, 430 + 20);
      } else if (f % 3 == 0) {
        ClickPiece(f, f / 3 % 20);
      }
    }
  });
  At(kSettled, [&settled] { settled = testing_heap::BytesInUse(); });
  At(kFrames, [&last] { last = testing_heap::BytesInUse(); });
  ASSERT_EQ(Run("", kFrames + 1), 0);
  EXPECT_GT(plays, 1000);
  EXPECT_LT(last, settled + 256 * 1024) << "settled " << settled << " bytes, at the end " << last;
}

}  // namespace
