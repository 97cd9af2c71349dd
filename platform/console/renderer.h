#pragma once
// Draws the text screen on a terminal (xterm, VT, the Linux console):
// code page 437 as UTF-8, attributes as SGR colours, only the cells that
// changed since the last call, as the terminal is known to show them.
#include <array>
#include <cstdint>
#include <string>

#include "platform/console/text_screen.h"

namespace platform {

class Renderer {
 public:
  // The bytes that bring the terminal from what this renderer last drew to
  // the screen given; empty when nothing changed.
  std::string Render(const TextScreen& screen);
  // The terminal shows something unknown (a shell ran, updates were lost):
  // the next Render clears it and draws every cell.
  void Invalidate() { valid_ = false; }
  // Bytes that clear the terminal; the renderer then knows it blank.
  std::string Clear();

  // Autowrap off (so the 25th row's last cell does not scroll), cursor hidden,
  // and the reverse of it.
  static std::string_view Setup();
  static std::string_view Teardown();

 private:
  void MoveTo(std::string& out, int row, int col, const TextScreen& screen);
  void SetAttr(std::string& out, uint8_t attr);
  void DrawCells(std::string& out, const TextScreen& screen);
  void DrawCursor(std::string& out, const TextScreen& screen);

  std::array<uint16_t, TextScreen::Rows * TextScreen::Cols> shown_{};
  bool valid_ = false;
  int attr_ = -1;      // the terminal's attribute; -1 unknown
  int row_ = 0;        // the terminal's cursor; 0 unknown
  int col_ = 0;
  int cursorShown_ = -1;  // -1 unknown
};

}  // namespace platform
