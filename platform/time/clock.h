#pragma once
// Local time of day and date: what stands in for the DOS clock.
#include <cstdint>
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
  // Seconds since 1970 (UTC), for what must be compared across days: how
  // old a file is, when a packet was taken.
  virtual int64_t UnixTime() = 0;
  virtual void Sleep(int milliseconds) = 0;
};

}  // namespace platform
