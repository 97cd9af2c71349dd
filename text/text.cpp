/*
 * Turns typed text into numbers and numbers into screen text, and trims, splits, measures and
 * cleans strings. The functions share no state and build on one another: both integer roundings go
 * through RoundHalfEven, MoneyText ends in NumberText, and ShownAmongColourCodes starts from
 * ShownText. Text comes in as views and goes out as new strings, so the input is left unchanged.
 */
#include "text/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace text {

double NumericValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  double value = 0;
  bool point = false;
  double scale = 1;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      // After the point each digit weighs a tenth of the one before: "12.5" gives 12, then adds 5
      // * 0.1.
      if (point) {
        scale /= 10;
        value += (c - '0') * scale;
      } else {
        value = value * 10 + (c - '0');
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      // A second point or any other character ends the number, so "1.2.3" reads as 1.2 and "- 7"
      // as 0.
      break;
    }
  }
  // A very long run of digits overflows to infinity; the result is kept finite.
  if (!std::isfinite(value)) value = std::numeric_limits<double>::max();
  return negative ? -value : value;
}

double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  double floor = std::floor(value);
  double diff = value - floor;
  if (diff > 0.5) return floor + 1;
  if (diff < 0.5) return floor;
  // An exact half: 32.5 has the even floor 32 and stays there, while -2.5 has the odd floor -3 and
  // goes up to -2.
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

int16_t RoundTo16(double value) {
  double r = RoundHalfEven(value);
  if (std::isnan(r)) return 0;
  // The range is checked before the cast, because converting an out-of-range double is undefined
  // behaviour. Infinities end up here too.
  if (r < INT16_MIN) return INT16_MIN;
  if (r > INT16_MAX) return INT16_MAX;
  return static_cast<int16_t>(r);
}

int32_t RoundTo32(double value) {
  double r = RoundHalfEven(value);
  if (std::isnan(r)) return 0;
  if (r < INT32_MIN) return INT32_MIN;
  if (r > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(r);
}

std::string NumberText(double value) {
  if (value == 0) value = 0;  // no "-0"
  char buf[400];
  // Fixed format without a precision writes the fewest digits that read back as the same double,
  // never an exponent.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
  std::string digits = ec == std::errc() ? std::string(buf, end) : std::string("0");
  return (value < 0 ? "-" : " ") + digits;
}

std::string MoneyText(double value) { return NumberText(std::trunc(value)); }

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string TrimRight(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string TrimLeft(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

std::vector<std::string> SplitLines(std::string_view contents) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < contents.size()) {
    size_t lf = contents.find('\n', start);
    size_t end = lf == std::string_view::npos ? contents.size() : lf;
    // Testing end > start keeps an empty line from looking at a byte before its own start.
    size_t stop = (end > start && contents[end - 1] == '\r') ? end - 1 : end;
    lines.emplace_back(contents.substr(start, stop - start));
    // Text after the last LF is still a line, but a final LF adds no empty one: "a\r\n\nb\n" gives
    // "a", "" and "b".
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

namespace {
bool IsCodeLetter(char c) {
  switch (c) {
    case 'b': case 'g': case 'c': case 'r': case 'm': case 'y': case 'w':
    case 'B': case 'G': case 'C': case 'R': case 'M': case 'Y': case 'W': case 'L':
      return true;
    default:
      return false;
  }
}
}  // namespace

int VisibleLength(std::string_view text) {
  int length = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A bar at the end or before another character counts as visible, so "a|xb" is 4 long.
    if (text[i] == '|' && i + 1 < text.size() && IsCodeLetter(text[i + 1])) {
      ++i;
      continue;
    }
    ++length;
  }
  return length;
}

bool IsControlByte(char c) {
  // Where char is signed, 0xFF would be negative and pass for a control byte without this cast.
  auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

std::string ShownText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (IsControlByte(c)) c = '?';
  }
  return shown;
}

std::string ShownAmongColourCodes(std::string_view text) {
  std::string shown = ShownText(text);
  std::replace(shown.begin(), shown.end(), '|', '\xB3');
  return shown;
}

}  // namespace text
