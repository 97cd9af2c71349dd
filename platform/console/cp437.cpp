#include "platform/console/cp437.h"

#include <array>

namespace platform {

namespace {
// What the PC shows for each byte, as UTF-8 (this file is UTF-8: the table is
// what the sysop's terminal receives, never what the caller does).
constexpr std::array<std::string_view, 256> Glyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•",  // 00
    "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 08
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨",  // 10
    "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 18
    " ", "!", "\"", "#", "$", "%", "&", "'",  // 20
    "(", ")", "*", "+", ",", "-", ".", "/",  // 28
    "0", "1", "2", "3", "4", "5", "6", "7",  // 30
    "8", "9", ":", ";", "<", "=", ">", "?",  // 38
    "@", "A", "B", "C", "D", "E", "F", "G",  // 40
    "H", "I", "J", "K", "L", "M", "N", "O",  // 48
    "P", "Q", "R", "S", "T", "U", "V", "W",  // 50
    "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 58
    "`", "a", "b", "c", "d", "e", "f", "g",  // 60
    "h", "i", "j", "k", "l", "m", "n", "o",  // 68
    "p", "q", "r", "s", "t", "u", "v", "w",  // 70
    "x", "y", "z", "{", "|", "}", "~", "⌂",  // 78
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç",  // 80
    "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 88
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù",  // 90
    "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  // 98
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",  // A0
    "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  // A8
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖",  // B0
    "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  // B8
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟",  // C0
    "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  // C8
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫",  // D0
    "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  // D8
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ",  // E0
    "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  // E8
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈",  // F0
    "°", "∙", "·", "√", "ⁿ", "²", "■", "\xC2\xA0",  // F8 (FF: no-break space)
};

// The code point of a short UTF-8 text (the table's entries are one each).
char32_t CodePoint(std::string_view utf8) {
  auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[i])); };
  if (utf8.size() == 1) return b(0);
  if (utf8.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}
}  // namespace

std::string_view Cp437ToUtf8(unsigned char ch) { return Glyphs[ch]; }

int UnicodeToCp437(char32_t codePoint) {
  if (codePoint >= 32 && codePoint <= 126) return static_cast<int>(codePoint);
  for (int b = 128; b < 256; ++b) {
    if (CodePoint(Glyphs[static_cast<size_t>(b)]) == codePoint) return b;
  }
  return -1;
}

}  // namespace platform
