#pragma once
// A caller's terminal of the VT100 family (xterm, PuTTY, tmux, the Linux
// console), as telnet and SSH callers of Linux boards have: 80 x 25, and
// unlike an ANSI-BBS terminal, ESC[2J clears without moving the cursor, a
// character put in column 80 leaves the cursor there until the next one
// wraps, and FF is a line feed. Only characters are kept: it is there to
// show where things land.
#include <array>
#include <string>
#include <string_view>

namespace testing_support {

class Vt100Screen {
 public:
  static constexpr int Rows = 25;
  static constexpr int Cols = 80;

  Vt100Screen();
  void Feed(std::string_view bytes);
  // Feeds what is new in output since the last call.
  void Sync(const std::string& output);

  std::string Row(int row) const;  // 80 bytes
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }

 private:
  enum class State { Ground, Escape, Csi };

  void Put(char c);
  void Control(char c);
  void Final(char c);
  int Param(size_t index, int fallback) const;
  void LineFeed();
  void Erase(int row, int fromCol, int toCol);

  std::array<std::string, Rows + 1> cells_;  // 1-based; 80 bytes a row
  int row_ = 1, col_ = 1;
  bool wrapPending_ = false;
  int savedRow_ = 1, savedCol_ = 1;
  State state_ = State::Ground;
  std::string params_;
  size_t fed_ = 0;
};

}  // namespace testing_support
