#pragma once
// Local time of day and date: what stands in for the DOS clock.
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

struct TimeOfDay {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
};

// The local time's zone: its abbreviation ("CET"; empty or digits, "+03",
// where the zone has none) and how far it is ahead of UTC. None is UTC.
struct Zone {
  std::string name;
  int offsetMinutes = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay Now() = 0;
  // Now() in hundredths of a second since midnight, which the call clock
  // reads at every key poll and every send.
  virtual int32_t DayHundredths() {
    TimeOfDay t = Now();
    return (t.hours * 3600 + t.minutes * 60 + t.seconds) * 100 + t.hundredths;
  }
  virtual std::string Today() = 0;  // mm-dd-yyyy
  // The zone local time is in now, for what a reader elsewhere must place.
  virtual Zone ZoneNow() = 0;
  // Seconds since 1970 (UTC), for what must be compared across days: how
  // old a file is, when a packet was taken.
  virtual int64_t UnixTime() = 0;
  virtual void Sleep(int milliseconds) = 0;
};

// "mm-dd-yyyy hh:mm:ss", as VELKO.LOG and the league's packets date a
// moment. The date is read on both sides of the time, so that a moment at
// midnight never pairs one day's date with the other day's time.
inline std::string DateTimeText(Clock& clock) {
  std::string date = clock.Today();
  TimeOfDay t = clock.Now();
  if (std::string after = clock.Today(); after != date) {
    date = after;
    t = clock.Now();
  }
  char time[16];
  std::snprintf(time, sizeof time, " %02d:%02d:%02d", t.hours % 100, t.minutes % 100, t.seconds % 100);
  return date + time;
}

}  // namespace platform
