/*
 * Scrolls rectangles of the cell grid in place and fills the rows left over with spaces in the
 * given attribute. Both directions clip first, then move a full-width rectangle as one block and a
 * narrower one row by row. The cursor stays where it was.
 */
#include "platform/console/text_screen.h"

#include <algorithm>

namespace platform {

TextScreen::TextScreen() { cells_.fill(0x0720); }

namespace {
struct Rect {
  int top, left, bottom, right;
  bool Empty() const { return top > bottom || left > right; }
};

// A rectangle wholly off the screen comes back inverted, such as top 30 with bottom 25, so Empty()
// must be checked before a height is taken.
Rect Clip(int top, int left, int bottom, int right) {
  return {std::max(top, 1), std::max(left, 1), std::min(bottom, TextScreen::Rows),
          std::min(right, TextScreen::Cols)};
}
}  // namespace

void TextScreen::ScrollUp(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  Rect r = Clip(top, left, bottom, right);
  if (r.Empty()) return;
  int height = r.bottom - r.top + 1;
  // For rows 5 to 10 the height is 6, so 0 or 9 lines become 6 and no row is kept.
  if (lines <= 0 || lines > height) lines = height;
  const uint16_t blank = static_cast<uint16_t>(' ' | (attr << 8));
  const int width = r.right - r.left + 1;
  if (width == Cols) {
    // Whole rows lie next to each other: one move and one fill.
    uint16_t* first = &cells_[Index(r.top, 1)];
    const int kept = (height - lines) * Cols;
    std::copy_n(first + lines * Cols, kept, first);
    std::fill_n(first + kept, lines * Cols, blank);
    return;
  }
  // Top row first, so each source row is read before it is overwritten.
  for (int row = r.top; row <= r.bottom; ++row) {
    uint16_t* dst = &cells_[Index(row, r.left)];
    if (row + lines <= r.bottom) {
      std::copy_n(&cells_[Index(row + lines, r.left)], width, dst);
    } else {
      std::fill_n(dst, width, blank);
    }
  }
}

void TextScreen::ScrollDown(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  Rect r = Clip(top, left, bottom, right);
  if (r.Empty()) return;
  int height = r.bottom - r.top + 1;
  if (lines <= 0 || lines > height) lines = height;
  const uint16_t blank = static_cast<uint16_t>(' ' | (attr << 8));
  const int width = r.right - r.left + 1;
  if (width == Cols) {
    uint16_t* first = &cells_[Index(r.top, 1)];
    const int kept = (height - lines) * Cols;
    // The target overlaps the source further on, so copying starts from the end.
    std::copy_backward(first, first + kept, first + kept + lines * Cols);
    std::fill_n(first, lines * Cols, blank);
    return;
  }
  // Bottom row first: scrolling rows 5 to 10 by 2, row 10 takes row 8, and rows 6 and 5 are
  // blanked.
  for (int row = r.bottom; row >= r.top; --row) {
    uint16_t* dst = &cells_[Index(row, r.left)];
    if (row - lines >= r.top) {
      std::copy_n(&cells_[Index(row - lines, r.left)], width, dst);
    } else {
      std::fill_n(dst, width, blank);
    }
  }
}

}  // namespace platform
