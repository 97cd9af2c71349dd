/*
 * Plays a byte stream as a terminal would and keeps the resulting characters in a grid with a
 * cursor. Feed is a small state machine whose state and collected parameters outlive the call, so
 * a sequence may be split between feeds. Put, Control and Final do the work on the shared cursor,
 * and wrapPending_ holds back the wrap after column 80 until another character is printed.
 */
#include "tests/support/vt100_screen.h"

#include <algorithm>

namespace testing_support {

Vt100Screen::Vt100Screen() {
  for (std::string& row : cells_) row.assign(Cols, ' ');
}

void Vt100Screen::Sync(const std::string& output) {
  // The output is meant to be one growing string: fed_ counts the bytes of it already shown. If it
  // has been emptied, nothing is fed and the mark drops to 0, so the next text is taken from its
  // start.
  if (output.size() > fed_) Feed(std::string_view(output).substr(fed_));
  fed_ = output.size();
}

std::string Vt100Screen::Row(int row) const { return row >= 1 && row <= Rows ? cells_[row] : std::string(); }

void Vt100Screen::Feed(std::string_view bytes) {
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 24 || byte == 26) {  // CAN, SUB: a sequence is dropped
      state_ = State::Ground;
      continue;
    }
    if (byte == 27) {
      state_ = State::Escape;
      params_.clear();
      continue;
    }
    switch (state_) {
      case State::Ground:
        if (byte < 32) {
          Control(c);
        } else if (byte != 127) {
          Put(c);
        }
        break;
      case State::Escape:
        state_ = State::Ground;
        if (c == '[') state_ = State::Csi;
        if (c == '7') {
          savedRow_ = row_;
          savedCol_ = col_;
        }
        if (c == '8') {
          row_ = savedRow_;
          col_ = savedCol_;
          wrapPending_ = false;
        }
        break;
      case State::Csi:
        if (byte < 32) {
          Control(c);  // controls inside a sequence act at once
        } else if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::Ground;
          Final(c);
        } else {
          params_ += c;
        }
        break;
    }
  }
}

void Vt100Screen::Put(char c) {
  // The 80th character leaves the cursor in column 80 with the wrap pending; the 81st first moves
  // to column 1 of the next row, scrolling if need be.
  if (wrapPending_) {
    wrapPending_ = false;
    col_ = 1;
    LineFeed();
  }
  cells_[row_][col_ - 1] = c;
  if (col_ == Cols) {
    wrapPending_ = true;
  } else {
    ++col_;
  }
}

void Vt100Screen::Control(char c) {
  switch (c) {
    case '\r': col_ = 1; wrapPending_ = false; break;
    case '\n': case '\v': case '\f': LineFeed(); break;
    case '\b': col_ = std::max(1, col_ - 1); wrapPending_ = false; break;
    // Stops are 9, 17 and so on: column 9 gives 8 / 8 * 8 + 9 = 17, and from column 73 on the sum
    // of 81 is cut to 80.
    case '\t': col_ = std::min(Cols, (col_ - 1) / 8 * 8 + 9); wrapPending_ = false; break;
    default: break;  // the bell and the rest show nothing
  }
}

void Vt100Screen::LineFeed() {
  wrapPending_ = false;
  if (row_ < Rows) {
    ++row_;
    return;
  }
  for (int r = 1; r < Rows; ++r) cells_[r] = cells_[r + 1];
  cells_[Rows].assign(Cols, ' ');
}

// The n-th number of the sequence (from 0); an absent or 0 number is the fallback.
int Vt100Screen::Param(size_t index, int fallback) const {
  // A private sequence such as ESC[?25l yields no numbers: each one is the fallback.
  if (!params_.empty() && params_[0] == '?') return fallback;
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    start = params_.find(';', start);
    if (start == std::string::npos) return fallback;
    ++start;
  }
  int value = 0;
  bool digits = false;
  for (size_t i = start; i < params_.size() && params_[i] >= '0' && params_[i] <= '9'; ++i) {
    // The cap keeps a long run of digits from overflowing the int.
    value = std::min(value * 10 + (params_[i] - '0'), 9999);
    digits = true;
  }
  return digits && value != 0 ? value : fallback;
}

void Vt100Screen::Erase(int row, int fromCol, int toCol) {
  for (int c = fromCol; c <= toCol; ++c) cells_[row][c - 1] = ' ';
}

void Vt100Screen::Final(char c) {
  const bool private_ = !params_.empty() && params_[0] == '?';
  switch (c) {
    case 'H': case 'f':
      row_ = std::clamp(Param(0, 1), 1, Rows);
      col_ = std::clamp(Param(1, 1), 1, Cols);
      break;
    case 'A': row_ = std::max(1, row_ - Param(0, 1)); break;
    case 'B': row_ = std::min(Rows, row_ + Param(0, 1)); break;
    case 'C': col_ = std::min(Cols, col_ + Param(0, 1)); break;
    case 'D': col_ = std::max(1, col_ - Param(0, 1)); break;
    case 'J': {
      // The cursor stays where it is.
      const int mode = private_ ? 0 : (params_.empty() ? 0 : Param(0, 0));
      // Mode 2 takes both branches, which together blank the whole screen.
      if (mode == 0 || mode == 2) {
        Erase(row_, mode == 2 ? 1 : col_, Cols);
        for (int r = row_ + 1; r <= Rows; ++r) Erase(r, 1, Cols);
      }
      if (mode == 1 || mode == 2) {
        for (int r = 1; r < row_; ++r) Erase(r, 1, Cols);
        Erase(row_, 1, mode == 2 ? Cols : col_);
      }
      break;
    }
    case 'K': {
      const int mode = params_.empty() ? 0 : Param(0, 0);
      if (mode == 0) Erase(row_, col_, Cols);
      if (mode == 1) Erase(row_, 1, col_);
      if (mode == 2) Erase(row_, 1, Cols);
      break;
    }
    // Returns instead of breaking, so a save, like a colour change, leaves a pending wrap in
    // force.
    case 's': savedRow_ = row_; savedCol_ = col_; return;
    case 'u': row_ = savedRow_; col_ = savedCol_; break;
    default: return;  // colours and the rest move nothing
  }
  wrapPending_ = false;
}

}  // namespace testing_support
