#include "text/text.h"

#include <gtest/gtest.h>

namespace text {
namespace {

TEST(NumericValue, ReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"12X", 12}, {"", 0}, {"abc", 0}, {"0", 0}, {"  -5", -5},
               {"12.5", 12.5}, {".5", 0.5}, {"1.2.3", 1.2}, {"+7", 7}, {"- 7", 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(NumericValue(c.text), c.value) << c.text;
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(RoundHalfEven(33.5), 34);
  EXPECT_EQ(RoundHalfEven(32.5), 32);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
  EXPECT_EQ(RoundHalfEven(10.49), 10);
  EXPECT_EQ(RoundTo16(70000), 32767);
  EXPECT_EQ(RoundTo16(-70000), -32768);
  EXPECT_EQ(RoundTo32(1e12), 2147483647);
}

TEST(NumberText, LeadingBlankOrMinus) {
  EXPECT_EQ(NumberText(10000), " 10000");
  EXPECT_EQ(NumberText(-5), "-5");
  EXPECT_EQ(NumberText(12.5), " 12.5");
  EXPECT_EQ(NumberText(0), " 0");
  EXPECT_EQ(MoneyText(10000.75), " 10000");
  EXPECT_EQ(MoneyText(9987.5), " 9987");
  EXPECT_EQ(MoneyText(-0.5), " 0");
}

TEST(VisibleLength, ColourCodesTakeNoRoom) {
  EXPECT_EQ(VisibleLength("Hey! |RNEMO|w..."), 12);
  EXPECT_EQ(VisibleLength("a|xb"), 4);
  EXPECT_EQ(VisibleLength("end|"), 4);
}

}  // namespace
}  // namespace text

TEST(ShownText, ControlBytesBecomeQuestionMarks) {
  struct Case {
    std::string in;
    std::string shown;
  } cases[] = {
      {"JOHN SMITH", "JOHN SMITH"},
      {std::string("AB\0CD", 5), "AB?CD"},
      {"EVE \x1b[2J\x1b]0;PWN\x07", "EVE ?[2J?]0;PWN?"},
      {"TAB\tDEL\x7f", "TAB?DEL?"},
      // Code page 437 letters and the 0xFF blank are text.
      {"\x8e\x99\xe1\xff", "\x8e\x99\xe1\xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::ShownText(c.in), c.shown) << c.shown;
}

// On a screen a name's bar would start a colour code: it is drawn as the
// line of code page 437 instead, and the control bytes as "?" as before.
TEST(ShownAmongColourCodes, BarsBecomeLinesAndControlBytesQuestionMarks) {
  EXPECT_EQ(text::ShownAmongColourCodes("EVE|RED|"), "EVE\xB3RED\xB3");
  EXPECT_EQ(text::ShownAmongColourCodes("A\x1b|W"), "A?\xB3W");
  EXPECT_EQ(text::VisibleLength(text::ShownAmongColourCodes("EVE|RED")), 7);
}
