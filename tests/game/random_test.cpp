// The random source: draws stay in range whatever a source returns, and the
// real source does not repeat itself when reseeded at the same moment.
#include "game/random.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "platform/storage/linux_entropy.h"
#include "tests/support/fake_platform.h"

namespace game_test {
namespace {

TEST(Draw, WholePartOfValueTimesNPlusOne) {
  struct Case {
    double value;
    int n;
    int draw;
  } cases[] = {
      {0, 3, 1},       {0.3333, 3, 1}, {0.3334, 3, 2}, {0.9999, 3, 3}, {0.5, 2, 2}, {0.4999, 2, 1},
      {0.99, 6, 6},    {0.17, 6, 2},
      // a faulty source never makes a card that does not exist
      {1.0, 3, 3},     {7.5, 6, 6},    {-0.2, 3, 1},
      {std::numeric_limits<double>::quiet_NaN(), 2, 1},
  };
  for (const Case& c : cases) {
    game::ScriptedRandom random({c.value});
    EXPECT_EQ(game::Draw(random, c.n), c.draw) << c.value << " of " << c.n;
  }
}

std::array<double, 4> Sequence(game::SystemRandom& random, const platform::TimeOfDay& at) {
  random.Reseed(at);
  std::array<double, 4> values;
  for (double& v : values) v = random.Next();
  return values;
}

TEST(SystemRandom, SameSecondGivesAnotherSequence) {
  platform::LinuxEntropy entropy;
  game::SystemRandom random(entropy);
  platform::TimeOfDay noon{12, 0, 0, 0};
  std::array<double, 4> first = Sequence(random, noon);
  EXPECT_NE(Sequence(random, noon), first);
  // A second generator started at the same moment does not follow the first.
  game::SystemRandom other(entropy);
  other.Reseed(noon);
  EXPECT_NE(other.Next(), first[0]);
}

// Without the system's entropy (or with the same bytes every time) the
// seed still changes with the time passed in and with the carried state.
TEST(SystemRandom, SourceThatGivesNothingStillSeedsFromTheClockAndTheCarriedState) {
  for (bool works : {false, true}) {
    platform::FakeEntropy entropy;
    entropy.works = works;
    game::SystemRandom random(entropy);
    platform::TimeOfDay noon{12, 0, 0, 0};
    std::array<double, 4> first = Sequence(random, noon);
    EXPECT_NE(Sequence(random, noon), first) << "works " << works;
    game::SystemRandom sameStart(entropy), laterStart(entropy);
    EXPECT_EQ(Sequence(sameStart, noon), first) << "works " << works << ": nothing else went in";
    EXPECT_NE(Sequence(laterStart, {12, 0, 0, 1}), first) << "works " << works;
    EXPECT_EQ(entropy.fills, 4) << "one draw at each reseed";
  }
}

// A draw before any reseed seeds first, from the system's entropy: no
// start ever deals from the engine's fixed first state.
TEST(SystemRandom, AFirstDrawWithoutAReseedSeedsFromTheEntropy) {
  platform::FakeEntropy one, other;
  other.byte = 0x5A;
  game::SystemRandom a(one), b(other);
  EXPECT_EQ(one.fills, 0) << "nothing drawn at the start";
  EXPECT_NE(a.Next(), b.Next());
  EXPECT_EQ(one.fills, 1);
  a.Next();
  EXPECT_EQ(one.fills, 1) << "seeded once";
}

TEST(SystemRandom, EntropyGoesIntoTheSeed) {
  platform::FakeEntropy one, other;
  other.byte = 0x5A;
  game::SystemRandom a(one), b(other);
  EXPECT_NE(Sequence(a, {12, 0, 0, 0}), Sequence(b, {12, 0, 0, 0}));
}

TEST(SystemRandom, CardsComeOutEvenly) {
  platform::LinuxEntropy entropy;
  game::SystemRandom random(entropy);
  std::array<int, 3> count{};
  for (int i = 0; i < 30000; ++i) {
    if (i % 100 == 0) random.Reseed(platform::TimeOfDay{12, 0, i / 1000, 0});
    double v = random.Next();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    ++count[static_cast<size_t>(game::Draw(random, 3) - 1)];
  }
  // Each card about 10000 times; far outside 9400-10600 means a bias.
  for (int c : count) {
    EXPECT_GT(c, 9400);
    EXPECT_LT(c, 10600);
  }
}

}  // namespace
}  // namespace game_test
