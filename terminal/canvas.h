#pragma once
// A picture drawn for a file, not for a caller: the output operations on
// a screen of its own, with no line, no sound and no screen files, so that
// a bulletin made by a tool is drawn by the same code as the screen a
// caller sees.
#include <memory>
#include <string>

#include "platform/console/speaker.h"
#include "platform/console/text_screen.h"
#include "platform/storage/file_service.h"
#include "terminal/output.h"

namespace terminal {

namespace canvas_detail {
// A speaker that stays silent: a file has none.
class SilentSpeaker : public platform::Speaker {
 public:
  void Bell() override {}
  void Tone(int, int) override {}
};
// No screen file is shown on a canvas.
class NoFiles : public platform::Files {
 public:
  std::unique_ptr<platform::ReadFile> OpenRead(const std::string&) override { return nullptr; }
};
// Made before the Output that draws on them.
struct Parts {
  platform::TextScreen screen;
  SilentSpeaker speaker;
  NoFiles files;
};
}  // namespace canvas_detail

class Canvas : private canvas_detail::Parts, public Output {
 public:
  // ANSI, the door's window (rows 1 to 23), the screen cleared.
  Canvas();
  const platform::TextScreen& Cells() const { return screen; }
  // Nobody answers a prompt on a canvas: every wait ends at once.
  std::string GetKey(int16_t& source) override;

 protected:
  void NoteActivity() override {}
  void DrawStatusLine() override {}
  bool LineOpen() const override { return false; }
};

}  // namespace terminal
