#pragma once
// Uniform draws in [0,1) for the money card, the card colours and the hall
// card. The game reseeds at the start of every turn.
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "platform/storage/entropy.h"
#include "platform/time/clock.h"

namespace game {

class Random {
 public:
  virtual ~Random() = default;
  virtual void Reseed(const platform::TimeOfDay& now) = 0;
  virtual double Next() = 0;  // uniform in [0,1)
};

// The time of day mixed with the platform's entropy: two turns in the same
// second get different cards, and knowing the clock tells nothing.
class SystemRandom : public Random {
 public:
  explicit SystemRandom(platform::Entropy& entropy);
  void Reseed(const platform::TimeOfDay& now) override;
  double Next() override;

 private:
  platform::Entropy& entropy_;
  std::mt19937_64 engine_;
  bool seeded_ = false;
};

// Values from a script, for tests; 0 once the script is used up.
class ScriptedRandom : public Random {
 public:
  ScriptedRandom() = default;
  explicit ScriptedRandom(std::vector<double> script) : values(script.begin(), script.end()) {}
  void Reseed(const platform::TimeOfDay&) override { ++reseeds; }
  double Next() override;

  // The value that makes a draw of 1 to n come out as pick.
  static double For(int pick, int n) { return (pick - 0.5) / n; }

  std::deque<double> values;
  int reseeds = 0;
  int draws = 0;
};

// A card or colour draw: the whole part of (value x n) + 1, always 1 to n.
int16_t Draw(Random& random, int n);

}  // namespace game
