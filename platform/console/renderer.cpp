#include "platform/console/renderer.h"

#include <algorithm>

#include "platform/console/cp437.h"

namespace platform {

namespace {

constexpr uint16_t Blank = 0x0720;  // a blank, light grey on black
constexpr uint8_t BrightBit = 0x08;
constexpr uint8_t BlinkBit = 0x80;
// A run of unchanged cells shorter than this is drawn again rather than
// skipped with a cursor move.
constexpr int RedrawGap = 4;

// PC colour numbers to ANSI ones (the PC puts blue at 1, ANSI red).
constexpr char AnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

int Index(int row, int col) { return (row - 1) * TextScreen::Cols + (col - 1); }

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void Cup(std::string& out, int row, int col) {
  out += "\x1B[";
  if (row != 1 || col != 1) {
    AppendNumber(out, row);
    out += ';';
    AppendNumber(out, col);
  }
  out += 'H';
}

}  // namespace

std::string_view Renderer::Setup() { return "\x1B[?7l\x1B[?25l"; }
std::string_view Renderer::Teardown() { return "\x1B[0m\x1B[?7h\x1B[?25h"; }

std::string Renderer::Clear() {
  std::string out(Setup());
  attr_ = -1;
  SetAttr(out, Blank >> 8);
  out += "\x1B[2J\x1B[H";
  shown_.fill(Blank);
  row_ = col_ = 1;
  cursorShown_ = 0;
  valid_ = true;
  return out;
}

void Renderer::SetAttr(std::string& out, uint8_t attr) {
  if (attr_ == attr) return;
  const int old = attr_;
  const char fg = AnsiColour[attr & 7];
  const char bg = AnsiColour[(attr >> 4) & 7];
  out += "\x1B[";
  // Bright and blink can only be turned off by a reset.
  if (old < 0 || (old & ~attr & (BrightBit | BlinkBit))) {
    out += '0';
    if (attr & BrightBit) out += ";1";
    if (attr & BlinkBit) out += ";5";
    out += ";3";
    out += fg;
    out += ";4";
    out += bg;
  } else {
    std::string parts;
    auto add = [&](std::string_view p) {
      if (!parts.empty()) parts += ';';
      parts += p;
    };
    if (attr & ~old & BrightBit) add("1");
    if (attr & ~old & BlinkBit) add("5");
    if ((old & 7) != (attr & 7)) add(std::string{'3', fg});
    if (((old >> 4) & 7) != ((attr >> 4) & 7)) add(std::string{'4', bg});
    out += parts;
  }
  out += 'm';
  attr_ = attr;
}

void Renderer::MoveTo(std::string& out, int row, int col, const TextScreen& screen) {
  if (row == row_ && col == col_) return;
  if (row == row_ && col_ > 0 && col > col_) {
    int gap = col - col_;
    bool sameAttr = true;
    for (int c = col_; c < col && sameAttr; ++c) sameAttr = screen.Attr(row, c) == attr_;
    if (gap < RedrawGap && sameAttr) {
      for (int c = col_; c < col; ++c) {
        out += Cp437ToUtf8(screen.Char(row, c));
        shown_[Index(row, c)] = screen.Cell(row, c);
      }
    } else {
      out += "\x1B[";
      if (gap > 1) AppendNumber(out, gap);
      out += 'C';
    }
  } else {
    Cup(out, row, col);
  }
  row_ = row;
  col_ = col;
}

void Renderer::DrawCells(std::string& out, const TextScreen& screen) {
  for (int row = 1; row <= TextScreen::Rows; ++row) {
    for (int col = 1; col <= TextScreen::Cols; ++col) {
      uint16_t cell = screen.Cell(row, col);
      if (shown_[Index(row, col)] == cell) continue;
      if (cursorShown_ != 0) {
        // Hidden while drawing, so that it does not run across the screen.
        out += "\x1B[?25l";
        cursorShown_ = 0;
      }
      MoveTo(out, row, col, screen);
      SetAttr(out, static_cast<uint8_t>(cell >> 8));
      out += Cp437ToUtf8(static_cast<uint8_t>(cell & 0xFF));
      shown_[Index(row, col)] = cell;
      // Where the cursor stops at the right margin differs between
      // terminals: the next cell is reached with an absolute move.
      col_ = col < TextScreen::Cols ? col + 1 : 0;
    }
  }
}

void Renderer::DrawCursor(std::string& out, const TextScreen& screen) {
  if (!screen.CursorShown()) {
    if (cursorShown_ != 0) out += "\x1B[?25l";
    cursorShown_ = 0;
    return;
  }
  int row = std::clamp(screen.CursorRow(), 1, TextScreen::Rows);
  int col = std::clamp(screen.CursorCol(), 1, TextScreen::Cols);
  if (row != row_ || col != col_) {
    Cup(out, row, col);
    row_ = row;
    col_ = col;
  }
  if (cursorShown_ != 1) out += "\x1B[?25h";
  cursorShown_ = 1;
}

std::string Renderer::Render(const TextScreen& screen) {
  std::string out;
  if (!valid_) out = Clear();
  DrawCells(out, screen);
  DrawCursor(out, screen);
  return out;
}

}  // namespace platform
