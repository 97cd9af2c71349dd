#include "terminal/screen_export.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/invariant.h"

namespace terminal {

namespace {

using platform::TextScreen;

constexpr int Cols = TextScreen::Cols;
// What ESC[0m leaves.
constexpr uint8_t PlainAttribute = 0x07;
// A PC colour number as an ANSI one, and back.
constexpr std::array<int, 8> AnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsBlank(uint8_t ch) { return ch == 0 || ch == ' ' || ch == 0xFF; }
int Background(uint8_t attr) { return (attr >> 4) & 0x07; }

// A blank on black shows nothing of its foreground or blink, so it can be
// written in whatever colour is in force when that colour's background is
// black too.
bool BlankOnBlack(const TextScreen& screen, int row, int col) {
  return IsBlank(screen.Char(row, col)) && Background(screen.Attr(row, col)) == 0;
}

// The last column of a row that shows anything; 0 for a row of blanks on black.
int LastShown(const TextScreen& screen, int row) {
  int last = Cols;
  while (last > 0 && BlankOnBlack(screen, row, last)) --last;
  return last;
}

// Bytes that terminals act on are never sent as cells' characters.
char AnsiCharacter(uint8_t ch) {
  if (ch == 0) return ' ';
  if (ch < 32 || ch == 127) return '?';
  return static_cast<char>(ch);
}

// The SGR sequence that turns attribute from into to; empty when they match.
// Intensity and blink can only be turned off by a reset, after which the
// other parts are set again. At most five numbers, the most a PC terminal
// keeps.
std::string ColourChange(uint8_t from, uint8_t to) {
  if (from == to) return "";
  std::string numbers;
  auto add = [&numbers](int n) {
    if (!numbers.empty()) numbers += ';';
    numbers += std::to_string(n);
  };
  // After a reset both colours are set again: a terminal's own default
  // colours need not be the PC's grey on black.
  bool reset = ((from & 0x08) && !(to & 0x08)) || ((from & 0x80) && !(to & 0x80));
  if (reset) add(0);
  if ((to & 0x08) && (reset || !(from & 0x08))) add(1);
  if ((to & 0x80) && (reset || !(from & 0x80))) add(5);
  if (reset || (to & 0x07) != (from & 0x07)) add(30 + AnsiColour[to & 0x07]);
  if (reset || Background(to) != Background(from)) add(40 + AnsiColour[Background(to)]);
  return "\x1b[" + numbers + "m";
}

// Cuts a code page 437 text to a SAUCE field, blank-padded; control bytes
// become blanks.
std::string SauceField(std::string_view text, size_t width) {
  std::string field(width, ' ');
  for (size_t i = 0; i < width && i < text.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    field[i] = ch < 32 || ch == 127 ? ' ' : static_cast<char>(ch);
  }
  return field;
}

void PutLittleEndian(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string ScreenToAnsi(const TextScreen& screen, int rows) {
  rows = std::clamp(rows, 0, TextScreen::Rows);
  std::string out = "\x1b[0;37;40m\x1b[2J\x1b[H";
  uint8_t attr = PlainAttribute;
  bool filled = false;  // the last row written reached column 80
  for (int row = 1; row <= rows; ++row) {
    if (row > 1) out += filled ? "\x1b[" + std::to_string(row) + ";1H" : "\r\n";
    const int last = LastShown(screen, row);
    for (int col = 1; col <= last; ++col) {
      uint8_t cellAttr = screen.Attr(row, col);
      if (!(BlankOnBlack(screen, row, col) && Background(attr) == 0)) {
        out += ColourChange(attr, cellAttr);
        attr = cellAttr;
      }
      out += AnsiCharacter(screen.Char(row, col));
    }
    filled = last == Cols;
  }
  if (attr != PlainAttribute) out += "\x1b[0m";
  out += filled ? "\x1b[" + std::to_string(rows + 1) + ";1H" : "\r\n";
  return out;
}

std::string SauceRecord(const SauceInfo& info, size_t bodySize, int rows) {
  std::string out = "\x1a";
  out += "SAUCE00";
  out += SauceField(info.title, 35);
  out += SauceField(info.author, 20);
  out += SauceField(info.group, 20);
  out += SauceField(info.date, 8);
  PutLittleEndian(out, static_cast<uint32_t>(std::min<size_t>(bodySize, UINT32_MAX)), 4);
  out += '\x01';                                         // data type: character
  out += '\x01';                                         // file type: ANSi
  PutLittleEndian(out, Cols, 2);                         // columns
  PutLittleEndian(out, static_cast<uint32_t>(rows), 2);  // lines
  PutLittleEndian(out, 0, 4);                            // tinfo3, tinfo4
  out += '\0';                                           // no comment lines
  out += '\0';                                           // flags: blink is blink, no spacing or aspect asked
  std::string font = "IBM VGA";
  font.resize(22, '\0');
  out += font;
  VELKO_ASSERT(out.size() == 1 + SauceRecordLength, "a SAUCE record is 128 bytes after the end-of-file byte");
  return out;
}

}  // namespace terminal
