#include "terminal/emulator.h"

// Placeholder until the emulator lands: plain characters only.
namespace terminal {

Emulator::Emulator(platform::TextScreen& screen, platform::Speaker& speaker)
    : screen_(screen), speaker_(speaker) {}

void Emulator::LocalScreenInit(bool monoDisplay) {
  mono_ = monoDisplay;
  SetWindow(1, 1, 80, 25);
  textAttribute_ = 7;
}

void Emulator::SetWindow(int left, int top, int right, int bottom) {
  windowLeft_ = static_cast<int16_t>(left);
  windowTop_ = static_cast<int16_t>(top);
  windowRight_ = static_cast<int16_t>(right);
  windowBottom_ = static_cast<int16_t>(bottom);
  cursorRow_ = windowTop_;
  cursorCol_ = windowLeft_;
  screen_.SetCursor(cursorRow_, cursorCol_);
}

void Emulator::LocalEmulate(uint8_t byte) {
  screen_.Put(cursorRow_, cursorCol_, byte, static_cast<uint8_t>(textAttribute_));
  if (++cursorCol_ > windowRight_) {
    cursorCol_ = windowLeft_;
    if (++cursorRow_ > windowBottom_) cursorRow_ = windowBottom_;
  }
}

void Emulator::Emulate(std::string_view bytes) {
  for (char c : bytes) LocalEmulate(static_cast<uint8_t>(c));
}

}  // namespace terminal
