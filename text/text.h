#pragma once
// Numbers in texts: reading a typed number, rounding, the number text.
//
// Failing: nothing here fails. A text that holds no number reads as 0, and
// every call returns its answer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// The number at the start of a text: leading blanks skipped, an optional
// sign, digits with an optional decimal point; 0 when there is none.
double NumericValue(std::string_view text);

// Nearest whole number, halves to the even neighbour.
double RoundHalfEven(double value);
// Rounded and held at the ends of the 16-bit / 32-bit range.
int16_t RoundTo16(double value);
int32_t RoundTo32(double value);

// The number text: one leading blank for 0 or more, "-" for negatives, no
// grouping, a fraction only when there is one. Money is truncated first by
// the caller where the screen says so (see MoneyText).
std::string NumberText(double value);
// Money on screen: truncated toward zero, then NumberText.
std::string MoneyText(double value);

// Upper case of the letters a to z only.
std::string UpperAscii(std::string_view text);
std::string TrimRight(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string Trim(std::string_view text);

// The lines of a text file: a line ends at LF, and a CR right before it
// belongs to the ending.
std::vector<std::string> SplitLines(std::string_view contents);

// Visible length: colour codes (a bar and a code letter) not counted.
int VisibleLength(std::string_view text);

// What a caller supplied (a name), made safe to show or write anywhere:
// every control byte (0-31 and 127) becomes "?", so no terminal, emulator
// or line-based file ever takes it for a command. Other bytes, code page
// 437 letters included, stay as they are.
std::string ShownText(std::string_view text);
bool IsControlByte(char c);
// The same for a text put among colour codes (a screen): each bar too
// becomes code page 437's vertical line (0xB3), so that a name never
// starts a colour code of its own.
std::string ShownAmongColourCodes(std::string_view text);

}  // namespace text
