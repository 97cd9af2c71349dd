#include "terminal/output.h"

// Placeholder until the output path lands.
namespace terminal {

Output::Output(platform::Platform& platform)
    : platform_(platform), emulator_(platform.screen, platform.speaker) {}

void Output::SendRaw(std::string_view text) {
  NoteActivity();
  emulator_.Emulate(text);
  if (LineOpen()) platform_.line.Send(text);
}
void Output::DoorPrint(std::string_view text) { SendRaw(text); }
void Output::SetColor(int, int) {}
void Output::GotoXY(int, int) {}
void Output::PrintAt(int row, int column, std::string_view text, int foreground, int background) {
  SetColor(foreground, background);
  GotoXY(row, column);
  DoorPrint(text);
}
void Output::RepeatChar(std::string_view character, int count) {
  for (int i = 0; i < count; ++i) SendRaw(character.substr(0, 1));
}
void Output::NewLines(int count) {
  for (int i = 0; i < count; ++i) SendRaw("\r\n");
}
void Output::ClearScreen() { DrawStatusLine(); }
void Output::ClearToEOL() {}
void Output::CursorUp(int) {}
void Output::CursorDown(int) {}
void Output::CursorRight(int) {}
void Output::CursorLeft(int) {}
void Output::BlinkOn() {}
void Output::DrawBox(int, int, int, int, std::string_view, std::string_view, int, int, int, int, int) {}
void Output::WaitEnter(std::string_view, int, int, int, int) {}
int Output::ShowFile(std::string&) { return -1; }

}  // namespace terminal
