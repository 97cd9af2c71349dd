#include "terminal/output.h"

#include <cstdlib>
#include <cstring>

// The output path: every byte goes through SendRaw; the other operations
// build the byte sequence of the caller's terminal type and hand it on.
namespace terminal {

namespace {

constexpr char Esc = 27;       // ESC: starts an ANSI sequence
constexpr char FormFeed = 12;  // FF: AVATAR clear screen
constexpr char Avatar = 22;    // ^V: starts an AVATAR command
constexpr char RepeatCode = 25;  // ^Y: AVATAR character repeat
constexpr int MaxAvatarCount = 255;  // a repeat count travels as one byte

// PC colour 0-7 to the ANSI colour number (add 30 for a foreground, 40 for
// a background).
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Colour-code letter to PC colour; -1 for a letter that is not a code.
int CodeColour(char letter) {
  switch (letter) {
    case 'b': return 1;
    case 'g': return 2;
    case 'c': return 3;
    case 'r': return 4;
    case 'm': return 5;
    case 'y': return 6;
    case 'w': return 7;
    case 'L': return 8;
    case 'B': return 9;
    case 'G': return 10;
    case 'C': return 11;
    case 'R': return 12;
    case 'M': return 13;
    case 'Y': return 14;
    case 'W': return 15;
    default: return -1;
  }
}

// A colour outside its range takes the number 0 in the sequence.
int AnsiForeground(int colour) {
  return colour >= 0 && colour <= 15 ? 30 + AnsiColour[colour & 7] : 0;
}
int AnsiBackground(int colour) { return colour >= 0 && colour <= 7 ? 40 + AnsiColour[colour] : 0; }

// Numbers inside sequences are plain digits: no sign, no blank.
std::string Digits(int value) { return std::to_string(std::llabs(static_cast<long long>(value))); }

std::string AvatarCode(char command) { return {Avatar, command}; }

// One byte of a count, row or column (callers keep these within 0-255).
char ByteOf(int value) { return static_cast<char>(static_cast<uint8_t>(value)); }

// The AVATAR attribute: background in bits 4-6, foreground in bits 0-3,
// never the blink bit.
char AttributeByte(int foreground, int background) {
  return ByteOf(static_cast<int>((static_cast<unsigned>(background) * 16u +
                                  static_cast<unsigned>(foreground)) & 127u));
}

// The text for the mode in force; nothing in plain text.
std::string ModeText(GraphicsMode mode, std::string ansi, std::string avatar) {
  switch (mode) {
    case GraphicsMode::Ansi: return ansi;
    case GraphicsMode::Avatar: return avatar;
    case GraphicsMode::Plain: break;
  }
  return {};
}

// ANSI moves by any count in one sequence (a count of 1 is left out);
// AVATAR moves one step per command. Nothing in plain text.
std::string MoveText(GraphicsMode mode, int count, char ansiFinal, char avatarCommand) {
  std::string text;
  if (mode == GraphicsMode::Ansi) {
    text = {Esc, '['};
    if (count != 1) text += Digits(count);
    text += ansiFinal;
  } else if (mode == GraphicsMode::Avatar) {
    for (int i = 0; i < count; ++i) text += AvatarCode(avatarCommand);
  }
  return text;
}

// An AVATAR step is sent on its own.
void MoveCursor(Output& out, GraphicsMode mode, int count, char ansiFinal, char avatarCommand) {
  if (mode == GraphicsMode::Ansi) {
    out.SendRaw(MoveText(mode, count, ansiFinal, avatarCommand));
  } else if (mode == GraphicsMode::Avatar) {
    for (int i = 0; i < count; ++i) out.SendRaw(AvatarCode(avatarCommand));
  }
}

}  // namespace

Output::Output(platform::TextScreen& screen, platform::Speaker& speaker, platform::Files& files,
               platform::Line* line)
    : emulator_(screen, speaker), files_(files), line_(line) {}

// Each byte is drawn locally before it goes down the line. The emulator
// answers a cursor-position request (ending in "n") straight to the line,
// so the bytes before an "n" go out before the emulator sees it.
void Output::SendRaw(std::string_view text) {
  SendHeldEchoes();
  NoteActivity();
  const bool send = line_ != nullptr && LineOpen();
  size_t start = 0;
  while (start < text.size()) {
    // Most texts are an echo of a few bytes: looked through here, not
    // with a library call each.
    size_t end = start + 1;
    while (end < text.size() && text[end] != 'n') ++end;
    std::string_view piece = text.substr(start, end - start);
    emulator_.Emulate(piece);
    if (send) line_->Send(piece);
    start = end;
  }
}

// An echo never holds the "n" of a cursor-position request: one with an
// "n" goes the ordinary way.
void Output::Echo(std::string_view text, bool drawNow) {
  bool request = false;
  for (size_t i = 0; i < text.size() && !request; ++i) request = text[i] == 'n';
  if (request || !holdEchoes_) {
    SendRaw(text);
    return;
  }
  heldEchoes_.append(text);
  if (drawNow) DrawHeldEchoes();
}

void Output::DrawHeldEchoes() {
  if (heldDrawn_ == heldEchoes_.size()) return;
  emulator_.Emulate(std::string_view(heldEchoes_).substr(heldDrawn_));
  heldDrawn_ = heldEchoes_.size();
}

void Output::SendHeldEchoes() {
  if (heldEchoes_.empty()) return;
  DrawHeldEchoes();
  NoteActivity();
  if (line_ != nullptr && LineOpen()) line_->Send(heldEchoes_);
  heldEchoes_.clear();
  heldDrawn_ = 0;
}

void Output::DoorPrint(std::string_view text) {
  for (;;) {
    size_t bar = text.find('|');
    if (bar == std::string_view::npos) {
      SendRaw(text);
      return;
    }
    SendRaw(text.substr(0, bar));
    int colour = bar + 1 < text.size() ? CodeColour(text[bar + 1]) : -1;
    if (colour < 0) {
      // Not a code: the bar is shown, and what follows is read afresh.
      SendRaw("|");
      text.remove_prefix(bar + 1);
      continue;
    }
    // Keep the background already on screen.
    SetColor(colour, emulator_.TextAttribute() / 16);
    text.remove_prefix(bar + 2);
  }
}

// The generated sequences go through SendRaw rather than DoorPrint: an
// AVATAR colour, row or column byte may be a "|", which must never be read
// as a colour code.
void Output::SetColor(int foreground, int background) {
  if (foreground == lastForeground_ && background == lastBackground_) return;
  lastForeground_ = static_cast<int16_t>(foreground);
  lastBackground_ = static_cast<int16_t>(background);
  switch (Graphics()) {
    case GraphicsMode::Ansi:
      SendRaw(std::string{Esc, '['} + (foreground > 7 ? "1;" : "0;") +
              std::to_string(AnsiForeground(foreground)) + ";" +
              std::to_string(AnsiBackground(background)) + "m");
      break;
    case GraphicsMode::Avatar:
      SendRaw(AvatarCode(1) + AttributeByte(foreground, background));
      break;
    case GraphicsMode::Plain: break;
  }
}

void Output::GotoXY(int row, int column) {
  DrawHeldEchoes();  // the cursor as they leave it
  if (row == emulator_.CursorRow() && column == emulator_.CursorCol()) return;
  switch (Graphics()) {
    case GraphicsMode::Ansi:
      SendRaw(std::string{Esc, '['} + Digits(row) + ";" + Digits(column) + "H");
      break;
    case GraphicsMode::Avatar:
      SendRaw(AvatarCode(8) + ByteOf(row) + ByteOf(column));
      break;
    case GraphicsMode::Plain: break;
  }
}

void Output::PrintAt(int row, int column, std::string_view text, int foreground, int background) {
  SetColor(foreground, background);
  GotoXY(row, column);
  DoorPrint(text);
}

// Only the first character is repeated; an AVATAR repeat carries its count
// in one byte, so longer runs are sent as several repeats.
void Output::RepeatChar(std::string_view character, int count) {
  if (character.empty() || count < 0) return;
  const char c = character[0];
  if (Graphics() != GraphicsMode::Avatar) {
    char run[128];
    while (count > 0) {
      const int piece = count < static_cast<int>(sizeof run) ? count : static_cast<int>(sizeof run);
      std::memset(run, c, static_cast<size_t>(piece));
      SendRaw(std::string_view(run, static_cast<size_t>(piece)));
      count -= piece;
    }
    return;
  }
  do {
    int run = count > MaxAvatarCount ? MaxAvatarCount : count;
    SendRaw(std::string{RepeatCode, c, ByteOf(run)});
    count -= run;
  } while (count > 0);
}

void Output::NewLines(int count) {
  for (int i = 0; i < count; ++i) SendRaw("\r\n");
}

void Output::ClearScreen() {
  const GraphicsMode mode = Graphics();
  if (mode == GraphicsMode::Plain) return;
  SetColor(0, 0);
  // VT100-family terminals (xterm, PuTTY, tmux) leave the cursor where it
  // was on ESC[2J, and the emulator homes it: ESC[H puts both at 1,1, so a
  // GotoXY(1, 1) skipped as "already there" is right on every terminal.
  // AVATAR's FF homes by itself.
  SendRaw(mode == GraphicsMode::Ansi ? std::string{Esc, '[', '2', 'J', Esc, '[', 'H'} : std::string{FormFeed});
  DrawStatusLine();
}

void Output::ClearToEOL() {
  std::string text = ModeText(Graphics(), {Esc, '[', 'K'}, AvatarCode(7));
  if (!text.empty()) SendRaw(text);
}

void Output::CursorUp(int count) { MoveCursor(*this, Graphics(), count, 'A', 3); }
void Output::CursorDown(int count) { MoveCursor(*this, Graphics(), count, 'B', 4); }
void Output::CursorRight(int count) { MoveCursor(*this, Graphics(), count, 'C', 6); }
void Output::CursorLeft(int count) { MoveCursor(*this, Graphics(), count, 'D', 5); }

std::string Output::RuboutText() const {
  std::string left = MoveText(Graphics(), 1, 'D', 5);
  return left + " " + left;
}

void Output::BlinkOn() {
  std::string text = ModeText(Graphics(), {Esc, '[', '5', 'm'}, AvatarCode(2));
  if (!text.empty()) SendRaw(text);
}

}  // namespace terminal
