#pragma once
// The DOS clock on Linux: local time of day with hundredths, the date, and
// a sleep that lasts its whole time.
#include "platform/time/clock.h"

namespace platform {

// A time (seconds since 1970) as local time, mm-dd-yyyy hh:mm.
std::string LocalDateTime(int64_t unixTime);

class LinuxClock : public Clock {
 public:
  TimeOfDay Now() override;
  int32_t DayHundredths() override;
  std::string Today() override;  // mm-dd-yyyy
  Zone ZoneNow() override;
  int64_t UnixTime() override;
  // Sleeps the whole time even when a signal (SIGHUP) interrupts it.
  void Sleep(int milliseconds) override;
};

}  // namespace platform
