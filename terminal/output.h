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
  // The echo of a key: SendRaw, except that while holdEchoes_ says more
  // keys of a burst follow, its bytes wait to go down the line with the
  // next SendRaw, flush or exit (SendHeldEchoes), and are drawn then too
  // unless drawNow (for a caller that looks at the screen before that).
  // GotoXY draws them first.
  void Echo(std::string_view text, bool drawNow);
  void SendHeldEchoes();
  void DrawHeldEchoes();
  bool HoldsEchoes() const { return !heldEchoes_.empty(); }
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
  // What erases the character left of the cursor: CursorLeft 1, a blank,
  // CursorLeft 1, as one text (built once, sent as one piece).
  std::string RuboutText() const;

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
  // More keys of a burst are being taken (the door kit says so): their
  // echoes go down the line together.
  bool holdEchoes_ = false;

  Emulator emulator_;

 private:
  platform::Files& files_;
  platform::Line* line_;
  std::string heldEchoes_;
  size_t heldDrawn_ = 0;  // how much of it is on the local screen already
  GraphicsMode graphicsMode_ = GraphicsMode::Ansi;
  int16_t lastForeground_ = 0;
  int16_t lastBackground_ = 0;
};

}  // namespace terminal
