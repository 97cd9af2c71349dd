#pragma once
// The local screen's terminal emulator: every byte the caller is sent is
// also drawn here, so the sysop sees what the caller sees. It decides what
// a byte means and calls the text screen's cell operations.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/speaker.h"
#include "platform/text_screen.h"

namespace terminal {

class Emulator {
 public:
  Emulator(platform::TextScreen& screen, platform::Speaker& speaker);

  void LocalScreenInit(bool monoDisplay = false);
  void SetWindow(int left, int top, int right, int bottom);
  void LocalEmulate(uint8_t byte);
  void Emulate(std::string_view bytes);  // LocalEmulate of each byte

  // Where the answer to a cursor-position request goes; unset in local mode.
  void SetReply(std::function<void(std::string_view)> reply) { reply_ = std::move(reply); }

  int16_t CursorRow() const { return cursorRow_; }
  int16_t CursorCol() const { return cursorCol_; }
  int16_t TextAttribute() const { return textAttribute_; }
  int16_t WindowTop() const { return windowTop_; }
  int16_t WindowLeft() const { return windowLeft_; }
  int16_t WindowBottom() const { return windowBottom_; }
  int16_t WindowRight() const { return windowRight_; }
  bool InsertMode() const { return insertMode_; }
  bool MonoDisplay() const { return mono_; }
  platform::TextScreen& Screen() { return screen_; }
  const platform::TextScreen& Screen() const { return screen_; }

 private:
  // Implementation detail of the emulator: see emulator.cpp.
  platform::TextScreen& screen_;
  platform::Speaker& speaker_;
  std::function<void(std::string_view)> reply_;

  int16_t cursorRow_ = 1, cursorCol_ = 1;
  int16_t windowTop_ = 1, windowLeft_ = 1, windowBottom_ = 25, windowRight_ = 80;
  int16_t savedRow_ = 1, savedCol_ = 1;
  int16_t textAttribute_ = 7;
  bool mono_ = false;
  bool insertMode_ = false;
};

}  // namespace terminal
