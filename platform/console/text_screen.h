#pragma once
// The 80 x 25 PC text screen: 16-bit cells, low byte the character, high
// byte the attribute. Rows and columns count from 1.
#include <array>
#include <cstdint>

namespace platform {

class TextScreen {
 public:
  static constexpr int Rows = 25;
  static constexpr int Cols = 80;

  TextScreen();

  uint16_t Cell(int row, int col) const { return cells_[Index(row, col)]; }
  uint8_t Char(int row, int col) const { return Cell(row, col) & 0xFF; }
  uint8_t Attr(int row, int col) const { return Cell(row, col) >> 8; }
  void Put(int row, int col, uint8_t ch, uint8_t attr) {
    cells_[Index(row, col)] = static_cast<uint16_t>(ch | (attr << 8));
  }

  // Scrolls the rectangle up or down by lines, blanking with attr;
  // 0 lines (or lines beyond its height) blanks the whole rectangle.
  // Coordinates are clipped to the screen.
  void ScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attr);
  void ScrollDown(int top, int left, int bottom, int right, int lines, uint8_t attr);

  void SetCursor(int row, int col) {
    cursorRow_ = row;
    cursorCol_ = col;
  }
  int CursorRow() const { return cursorRow_; }
  int CursorCol() const { return cursorCol_; }
  void ShowCursor(bool shown) {
    cursorShown_ = shown;
  }
  bool CursorShown() const { return cursorShown_; }

  const std::array<uint16_t, Rows * Cols>& Cells() const { return cells_; }

 private:
  static int Index(int row, int col) { return (row - 1) * Cols + (col - 1); }

  std::array<uint16_t, Rows * Cols> cells_;
  int cursorRow_ = 1;
  int cursorCol_ = 1;
  bool cursorShown_ = true;
};

}  // namespace platform
