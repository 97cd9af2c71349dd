#pragma once
// Local time of day and date: what stands in for the DOS clock.
#include <string>

namespace platform {

struct TimeOfDay {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay Now() = 0;
  virtual std::string Today() = 0;  // mm-dd-yyyy
  virtual void Sleep(int milliseconds) = 0;
};

}  // namespace platform
