// A broken invariant is loud where it breaks: an abort with the place in
// the builds that look for faults, an exception that ends the call cleanly
// in every other; one that holds costs nothing and says nothing.
#include "platform/invariant.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <type_traits>

namespace platform {
namespace {

// What a call's end catches: main ends the call cleanly on any of these.
static_assert(std::is_base_of_v<std::exception, BrokenInvariant>);

int Checked(int value) {
  VELKO_ASSERT(value >= 0, "a count is never below 0");
  return value;
}

int Kind(int kind) {
  switch (kind) {
    case 0: return 10;
    case 1: return 11;
  }
  VELKO_UNREACHABLE("a kind without a case");
}

TEST(Invariant, OneThatHoldsIsSilent) {
  EXPECT_EQ(Checked(3), 3);
  EXPECT_EQ(Kind(1), 11);
}

TEST(Invariant, TheConditionIsEvaluatedOnce) {
  int evaluated = 0;
  VELKO_ASSERT(++evaluated == 1, "once");
  EXPECT_EQ(evaluated, 1);
}

struct Broken {
  const char* name;
  void (*broken)();
  const char* said;  // after the file and line
};
const Broken BrokenCases[] = {
    {"an assertion", [] { Checked(-1); }, "broken invariant: a count is never below 0 (value >= 0)"},
    {"an unreachable branch", [] { Kind(7); }, "broken invariant: a kind without a case"},
};

// The place, the reason and the test that failed.
TEST(Invariant, ABrokenOneThrowsSayingWhereAndWhy) {
  if (BrokenInvariantAborts()) GTEST_SKIP() << "this build aborts";
  for (const Broken& c : BrokenCases) {
    try {
      c.broken();
      ADD_FAILURE() << c.name << ": went on";
    } catch (const BrokenInvariant& e) {
      std::string said = e.what();
      std::string place = "invariant_test.cpp:";
      size_t at = said.find(place);
      ASSERT_NE(at, std::string::npos) << said;
      size_t colon = said.find(": ", at + place.size());
      ASSERT_NE(colon, std::string::npos) << said;
      EXPECT_GT(std::stoi(said.substr(at + place.size())), 0) << said;
      EXPECT_EQ(said.substr(colon + 2), c.said) << c.name;
    }
  }
}

TEST(InvariantDeathTest, TheFaultFindingBuildsAbortSayingWhereAndWhy) {
  if (!BrokenInvariantAborts()) GTEST_SKIP() << "this build throws";
  EXPECT_DEATH(Checked(-1), "invariant_test.cpp:[0-9]+: broken invariant: a count is never below 0 \\(value >= 0\\)");
  EXPECT_DEATH(Kind(7), "invariant_test.cpp:[0-9]+: broken invariant: a kind without a case");
}

}  // namespace
}  // namespace platform
