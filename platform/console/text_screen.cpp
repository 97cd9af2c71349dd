#include "platform/console/text_screen.h"

#include <algorithm>
#include <optional>

namespace platform {

TextScreen::TextScreen() { cells_.fill(0x0720); }

namespace {

// The part of the screen a scroll moves: the rectangle clipped to the
// screen, and the lines it moves by (all of its rows when lines is not
// between 1 and its height, as the BIOS does).
struct ScrollArea {
  int top, left, bottom, right;
  int lines;
  uint16_t blank;
  int Width() const { return right - left + 1; }
  int Kept() const { return bottom - top + 1 - lines; }
};

std::optional<ScrollArea> AreaOf(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  ScrollArea a{std::max(top, 1), std::max(left, 1), std::min(bottom, TextScreen::Rows),
               std::min(right, TextScreen::Cols), lines, static_cast<uint16_t>(' ' | (attr << 8))};
  if (a.top > a.bottom || a.left > a.right) return std::nullopt;
  const int height = a.bottom - a.top + 1;
  if (a.lines <= 0 || a.lines > height) a.lines = height;
  return a;
}

}  // namespace

void TextScreen::ScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  const std::optional<ScrollArea> a = AreaOf(top, left, bottom, right, lines, attr);
  if (!a) return;
  const int width = a->Width();
  if (width == Cols) {
    // Whole rows lie next to each other: one move and one fill.
    uint16_t* first = &cells_[Index(a->top, 1)];
    const int kept = a->Kept() * Cols;
    std::copy_n(first + a->lines * Cols, kept, first);
    std::fill_n(first + kept, a->lines * Cols, a->blank);
    return;
  }
  for (int row = a->top; row <= a->bottom; ++row) {
    uint16_t* dst = &cells_[Index(row, a->left)];
    if (row + a->lines <= a->bottom) {
      std::copy_n(&cells_[Index(row + a->lines, a->left)], width, dst);
    } else {
      std::fill_n(dst, width, a->blank);
    }
  }
}

void TextScreen::ScrollDown(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  const std::optional<ScrollArea> a = AreaOf(top, left, bottom, right, lines, attr);
  if (!a) return;
  const int width = a->Width();
  if (width == Cols) {
    uint16_t* first = &cells_[Index(a->top, 1)];
    const int kept = a->Kept() * Cols;
    std::copy_backward(first, first + kept, first + kept + a->lines * Cols);
    std::fill_n(first, a->lines * Cols, a->blank);
    return;
  }
  for (int row = a->bottom; row >= a->top; --row) {
    uint16_t* dst = &cells_[Index(row, a->left)];
    if (row - a->lines >= a->top) {
      std::copy_n(&cells_[Index(row - a->lines, a->left)], width, dst);
    } else {
      std::fill_n(dst, width, a->blank);
    }
  }
}

}  // namespace platform
