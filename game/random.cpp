#include "game/random.h"

#include <chrono>
#include <cmath>

namespace game {

namespace {
// Entropy from the system; a system without a source still gets the clock.
void AddEntropy(std::vector<uint32_t>& seed) {
  try {
    std::random_device device;
    for (int i = 0; i < 8; ++i) seed.push_back(device());
  } catch (...) {
  }
  auto ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  seed.push_back(static_cast<uint32_t>(ticks));
  seed.push_back(static_cast<uint32_t>(ticks >> 32));
}
}  // namespace

SystemRandom::SystemRandom() { Reseed(platform::TimeOfDay{}); }

void SystemRandom::Reseed(const platform::TimeOfDay& now) {
  std::vector<uint32_t> seed = {static_cast<uint32_t>(now.hours), static_cast<uint32_t>(now.minutes),
                                static_cast<uint32_t>(now.seconds), static_cast<uint32_t>(now.hundredths)};
  AddEntropy(seed);
  // The old state goes in too, so not even a failing source repeats a seed.
  uint64_t carried = engine_();
  seed.push_back(static_cast<uint32_t>(carried));
  seed.push_back(static_cast<uint32_t>(carried >> 32));
  std::seed_seq sequence(seed.begin(), seed.end());
  engine_.seed(sequence);
}

double SystemRandom::Next() {
  // The top 53 bits make a double in [0,1) with every value equally likely.
  return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

double ScriptedRandom::Next() {
  ++draws;
  if (values.empty()) return 0;
  double value = values.front();
  values.pop_front();
  return value;
}

int16_t Draw(Random& random, int n) {
  double value = random.Next();
  if (!(value >= 0)) value = 0;  // NaN or negative from a faulty source
  double whole = std::floor(value * n);
  if (whole > n - 1) whole = n - 1;
  return static_cast<int16_t>(whole + 1);
}

}  // namespace game
