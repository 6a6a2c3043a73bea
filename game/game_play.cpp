// Deal, clicks on pieces and the selection frame.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <vector>

#include "engine/app/input.h"
#include "engine/sound/snd.h"
#include "game/game.h"
#include "platform/file.h"
#include "platform/gui.h"
#include "support/errors.h"

namespace {

// Reads a decimal integer as "%d" does (white space, an optional sign, digits), keeping the text
// as written (up to 40 characters, then "..."), so that a number too large for an int is told as
// written, never wrapped. False when no digit comes; value saturates at the range of long long.
bool ReadNumber(std::FILE* file, std::string* text, long long* value) {
  constexpr std::size_t kShown = 40;
  int c;
  do {
    c = std::getc(file);
  } while (c != EOF && std::isspace(c));
  text->clear();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    text->push_back(static_cast<char>(c));
    c = std::getc(file);
  }
  unsigned long long magnitude = 0;
  bool digits = false;
  for (; c != EOF && std::isdigit(c); c = std::getc(file)) {
    digits = true;
    if (text->size() < kShown) {
      text->push_back(static_cast<char>(c));
    } else if (text->size() == kShown) {
      text->append("...");
    }
    const unsigned digit = static_cast<unsigned>(c - '0');
    magnitude = magnitude > (ULLONG_MAX - digit) / 10 ? ULLONG_MAX : magnitude * 10 + digit;
  }
  if (c != EOF) std::ungetc(c, file);
  if (!digits) return false;
  const auto limit = static_cast<unsigned long long>(LLONG_MAX);
  *value = magnitude > limit ? (negative ? LLONG_MIN : LLONG_MAX)
                             : (negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude));
  return true;
}

}  // namespace

bool game_ReadLayout(std::FILE* file, game_LayoutTy* out, std::string* problem) {
  std::string written;
  long long value = 0;
  if (!ReadNumber(file, &written, &value)) {
    *problem = "the file does not start with a piece count";
    return false;
  }
  if (value < 2 || value > game_MAX_PIECES) {
    *problem = game_Fmt("the piece count %s is outside 2 to %d", written.c_str(), game_MAX_PIECES);
    return false;
  }
  const int count = static_cast<int>(value);
  if (count % 2 != 0) {
    *problem = game_Fmt("the piece count %d is odd", count);
    return false;
  }
  // A piece's position is a pixel of the board: every piece starts on the board, and no position
  // plus a picture's size leaves the range of an int.
  int read = 0;
  for (; read < count; ++read) {
    std::string writtenX, writtenY;
    long long x = 0, y = 0;
    if (!ReadNumber(file, &writtenX, &x) || !ReadNumber(file, &writtenY, &y)) break;
    if (x < 0 || x >= game_BOARD_W || y < 0 || y >= game_BOARD_H) {
      *problem = game_Fmt("the position %s %s of piece %d is outside the board (x 0 to %d, y 0 to %d)",
                          writtenX.c_str(), writtenY.c_str(), read + 1, game_BOARD_W - 1, game_BOARD_H - 1);
      return false;
    }
    // Every piece starts face down, one picture at one size and one depth, and of two pieces at
    // one depth the earlier is drawn and hit on top: a piece at an earlier one's position could
    // never be clicked, and the board never cleared.
    for (int earlier = 0; earlier < read; ++earlier) {
      if (out->x[earlier] == x && out->y[earlier] == y) {
        *problem = game_Fmt("the position %s %s of piece %d is that of piece %d, which covers it wholly", writtenX.c_str(),
                            writtenY.c_str(), read + 1, earlier + 1);
        return false;
      }
    }
    out->x[read] = static_cast<int>(x);
    out->y[read] = static_cast<int>(y);
  }
  if (read < count) {
    *problem = game_Fmt("it holds %d positions for %d pieces", read, count);
    return false;
  }
  out->count = count;
  return true;
}

namespace {

void HideAllPieces() {
  for (sprImgCTy& piece : game_PieceSprites) {
    piece.Hide();
    piece.SetValue(0);  // a piece that is not dealt is out of play
  }
}

// Reads "pieces.txt" and checks the kind count; reports and returns false when either is unusable.
bool ReadDeal(game_LayoutTy* layout) {
  std::string problem;
  if (game_NumKinds < 1 || game_NumKinds > game_MAX_KINDS) {
    const cfgCTy* cfg = game_Cfg();
    const std::string from = cfg && !cfg->Source().empty() ? game_Fmt(" in \"%s\"", cfg->Source().c_str()) : std::string();
    problem = game_Fmt("n_kinds %d%s is outside 1 to %d", game_NumKinds, from.c_str(), game_MAX_KINDS);
  } else if (std::FILE* file = plat::OpenStream("pieces.txt", "r")) {
    const bool good = game_ReadLayout(file, layout, &problem);
    std::fclose(file);
    if (good) return true;
    problem = "\"pieces.txt\": " + problem;
  } else {
    problem = "\"pieces.txt\" cannot be opened";
  }
  sup_RaiseMessage(sup_SEV_ERROR, "No game can be dealt: %s.", problem.c_str());
  return false;
}

}  // namespace

void game_New() {
  snd_PlayFile("DATA/start.wav");
  game_LoadBoard();
  game_NumKinds = game_CfgInt("n_kinds");
  game_Points = game_CfgIntIn("start_points", 0, game_MAX_START_POINTS);
  game_LayoutTy layout;
  const bool good = ReadDeal(&layout);
  HideAllPieces();
  game_SelKind = -1;
  game_SelSprite = nullptr;
  game_DealFailed = good ? 0 : 1;
  if (!good) return;

  std::vector<std::int32_t> deck;
  for (int i = 0; i < layout.count / 2; ++i) {
    deck.push_back(i % game_NumKinds + 1);
    deck.push_back(i % game_NumKinds + 1);
  }
  for (int j = 0; j < layout.count; ++j) {
    const std::size_t r = static_cast<std::size_t>(std::rand()) % deck.size();
    sprImgCTy& piece = game_PieceSprites[j];
    piece.SetValue(deck[r]);
    piece.Show();
    deck[r] = deck.back();
    deck.pop_back();
    piece.SetImage(&game_PieceImages[0]);
    piece.Move(layout.x[j], layout.y[j]);
  }
}

namespace {

void ClickPiece() {
  int cx = 0, cy = 0;
  game_CursorPos(&cx, &cy);
  sprCTy* hit = game_Sprites.HitTest(-10000, 10000, cx, cy, nullptr);
  if (!hit || hit->GetValue() == 0) return;
  auto* piece = static_cast<sprImgCTy*>(hit);  // only pieces carry a value
  const int kind = piece->GetValue();
  if (game_SelKind == -1) {
    game_SelKind = kind;
    snd_PlayFile("DATA/select.wav");
    piece->SetImage(&game_PieceImages[kind]);
    game_SelSprite = piece;
  } else if (kind == game_SelKind) {
    if (piece == game_SelSprite) return;
    piece->SetImage(&game_PieceImages[kind]);
    game_SelSprite->SetValue(0);
    game_SelSprite = nullptr;
    piece->SetValue(0);
    game_SelKind = -1;
    snd_PlayFile("DATA/remove.wav");
  } else {
    static_cast<sprImgCTy*>(game_SelSprite)->SetImage(&game_PieceImages[0]);
    game_SelKind = kind;
    piece->SetImage(&game_PieceImages[kind]);
    if (game_Points > INT32_MIN) game_Points -= 1;  // after the loss the points fall on, as far as an int goes
    game_SelSprite = piece;
    snd_PlayFile("DATA/select.wav");
  }
}

}  // namespace

void game_HandleInput() {
  game_ExitButton.Poll();
  game_NewButton.Poll();
  if (inp_KeyPressed(plat::VK_LBUTTON)) ClickPiece();
  if (inp_KeyPressed(plat::VK_F9)) game_Screenshot();
  inp_Update();
}

void game_UpdateSelection() {
  if (game_SelKind == -1 || !game_SelSprite) {
    game_SelFrame.Hide();
    return;
  }
  game_SelFrame.Show();
  game_SelFrame.Move(game_SelSprite->x - 2, game_SelSprite->y - 2);
  game_SelFrame.SetZ(game_Z_SEL_SHOWN);
}
