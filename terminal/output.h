#pragma once
// The output path: every byte the caller or the sysop sees goes through
// SendRaw, which draws it on the local screen and sends it down the line.
// Colour codes, colours, cursor moves and the widgets build on it.
//
// Failing: nothing fails back. What cannot be shown is not shown: ShowFile
// tells a file it could not open by -1.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "terminal/emulator.h"
#include "terminal/graphics_mode.h"

namespace terminal {

class Output {
 public:
  // The caller's line is written only while LineOpen() says so; a picture
  // drawn for a file has none. ShowFile reads through files.
  Output(platform::TextScreen& screen, platform::Speaker& speaker, platform::Files& files, platform::Line* line);
  virtual ~Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The output operations.
  void SendRaw(std::string_view text);
  void DoorPrint(std::string_view text);
  void SetColor(int foreground, int background);
  void GotoXY(int row, int column);
  void PrintAt(int row, int column, std::string_view text, int foreground, int background);
  void RepeatChar(std::string_view character, int count);
  void NewLines(int count);
  void ClearScreen();
  void ClearToEOL();
  void CursorUp(int count);
  void CursorDown(int count);
  void CursorRight(int count);
  void CursorLeft(int count);
  void BlinkOn();

  // The widgets.
  void DrawBox(int top, int left, int bottom, int right, std::string_view title,
               std::string_view footer, int frameStyle, int frameColour, int secondFrameColour,
               int background, int titleColour);
  void WaitEnter(std::string_view prompt, int foreground, int background, int row, int column);
  int ShowFile(std::string& name);  // 0 shown, -1 cannot be opened

  // The caller's terminal type, set once when the call starts.
  void SetGraphicsMode(GraphicsMode mode) { graphicsMode_ = mode; }
  GraphicsMode Graphics() const { return graphicsMode_; }

  // Input, supplied by the door kit above. GetKeyFor is GetKey for a wait
  // that only the key `wanted` ends: the caller's bytes before it may be
  // taken in bulk.
  virtual std::string GetKey(int16_t& source) = 0;
  virtual std::string GetKeyFor(int16_t& source, char wanted) {
    (void)wanted;
    return GetKey(source);
  }

  Emulator& Screen() { return emulator_; }
  const Emulator& Screen() const { return emulator_; }
  int16_t LastForeground() const { return lastForeground_; }
  int16_t LastBackground() const { return lastBackground_; }

 protected:
  // SendRaw restarts the idle time; the door kit keeps the clock.
  virtual void NoteActivity() = 0;
  // ClearScreen redraws the sysop status line.
  virtual void DrawStatusLine() = 0;
  // Whether a caller's line is open.
  virtual bool LineOpen() const = 0;

  Emulator emulator_;

 private:
  platform::Files& files_;
  platform::Line* line_;
  GraphicsMode graphicsMode_ = GraphicsMode::Ansi;
  int16_t lastForeground_ = 0;
  int16_t lastBackground_ = 0;
};

}  // namespace terminal
