// A run's trace budget: each line marked and cut, and after the last line a
// run may write, one that says so, then nothing.
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(TraceBudget, LinesAreMarkedAndCut) {
  TraceBudget budget;
  EXPECT_EQ(budget.Take("LOCKOUT.USR: none here"), "trace: LOCKOUT.USR: none here");
  std::string cut = *budget.Take(std::string(MaxTraceLineBytes, 'a') + "bc");
  EXPECT_EQ(cut, "trace: " + std::string(MaxTraceLineBytes, 'a') + "...");
  EXPECT_EQ(budget.Take(std::string(MaxTraceLineBytes, 'a')), "trace: " + std::string(MaxTraceLineBytes, 'a'));
}

TEST(TraceBudget, TheLastLineSaysTheTraceStops) {
  TraceBudget budget;
  for (size_t i = 0; i < MaxTraceLines; ++i) ASSERT_TRUE(budget.Take("a packet taken")) << i;
  EXPECT_EQ(budget.Take("a packet taken"), "trace: 1000 lines; the rest of this run is not traced");
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(budget.Take("a packet taken"));
}

}  // namespace
}  // namespace platform
