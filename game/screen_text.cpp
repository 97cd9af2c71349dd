/*
 * Rounds and clamps numbers and prepares texts for the screens, bringing odd input to a value that
 * can be shown.
 */
#include "game/screen_text.h"

#include <cmath>
#include <limits>

#include "text/text.h"

namespace game {

int64_t RoundTo64(double value) {
  double r = text::RoundHalfEven(value);
  // NaN would fail both range tests below, and casting it to an integer is undefined.
  if (std::isnan(r)) return 0;
  // 2^63 is the first double beyond the range.
  if (r >= 0x1.0p63) return INT64_MAX;
  if (r < -0x1.0p63) return INT64_MIN;
  return static_cast<int64_t>(r);
}

std::string ShownName(std::string_view name) { return text::ShownAmongColourCodes(text::TrimRight(name)); }

std::string Blanks(int count) { return std::string(count > 0 ? static_cast<size_t>(count) : 0, ' '); }

int16_t AddTurns(int16_t turn, int delta) {
  int value = turn + delta;
  if (value > INT16_MAX) value = INT16_MAX;
  if (value < INT16_MIN) value = INT16_MIN;
  return static_cast<int16_t>(value);
}

}  // namespace game
