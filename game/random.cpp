#include "game/random.h"

#include <cmath>

#include "platform/invariant.h"

namespace game {

namespace {
constexpr size_t EntropyWords = 8;  // 256 bits of the platform's entropy a seed
}  // namespace

// Seeded at the first draw (every turn reseeds before its own), so that a
// call's start does not wait for it.
SystemRandom::SystemRandom(platform::Entropy& entropy) : entropy_(entropy) {}

void SystemRandom::Reseed(const platform::TimeOfDay& now) {
  std::vector<uint32_t> seed = {static_cast<uint32_t>(now.hours), static_cast<uint32_t>(now.minutes),
                                static_cast<uint32_t>(now.seconds), static_cast<uint32_t>(now.hundredths)};
  // A system that gives none still has the clock and the carried state.
  unsigned char bytes[EntropyWords * 4];
  if (entropy_.Fill(bytes, sizeof bytes)) {
    for (size_t i = 0; i < sizeof bytes; i += 4) {
      seed.push_back(uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8 | uint32_t{bytes[i + 2]} << 16 |
                     uint32_t{bytes[i + 3]} << 24);
    }
  }
  // The old state goes in too, so not even a failing source repeats a seed.
  uint64_t carried = engine_();
  seed.push_back(static_cast<uint32_t>(carried));
  seed.push_back(static_cast<uint32_t>(carried >> 32));
  std::seed_seq sequence(seed.begin(), seed.end());
  engine_.seed(sequence);
  seeded_ = true;
}

double SystemRandom::Next() {
  if (!seeded_) Reseed(platform::TimeOfDay{});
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
  VELKO_ASSERT(n >= 1, "a draw is among one or more");
  double value = random.Next();
  if (!(value >= 0)) value = 0;  // NaN or negative from a faulty source
  double whole = std::floor(value * n);
  if (whole > n - 1) whole = n - 1;
  return static_cast<int16_t>(whole + 1);
}

}  // namespace game
