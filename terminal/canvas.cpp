/*
 * Prepares an ANSI screen of its own and answers key requests with Enter.
 */
#include "terminal/canvas.h"

namespace terminal {

Canvas::Canvas() : Output(screen, speaker, files, nullptr) {
  SetGraphicsMode(GraphicsMode::Ansi);
  Screen().LocalScreenInit();
  // Must follow LocalScreenInit, which resets the window to 25 rows.
  Screen().SetWindow(1, 1, 80, 23);
  ClearScreen();
}

std::string Canvas::GetKey(int16_t& source) {
  source = 0;
  return "\r";
}

}  // namespace terminal
