#pragma once
// A screen's characters read back as text, for comparing with what a row
// should show.
#include <string>

#include "platform/console/text_screen.h"

namespace testing_support {

// The characters of a row from column on, length of them, or fewer where
// the row ends first.
inline std::string ScreenText(const platform::TextScreen& screen, int row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length && c <= platform::TextScreen::Cols; ++c) {
    text += static_cast<char>(screen.Char(row, c));
  }
  return text;
}

// The whole row.
inline std::string ScreenRow(const platform::TextScreen& screen, int row) {
  return ScreenText(screen, row, 1, platform::TextScreen::Cols);
}

// The row without its trailing blanks.
inline std::string RowText(const platform::TextScreen& screen, int row) {
  std::string text = ScreenRow(screen, row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace testing_support
