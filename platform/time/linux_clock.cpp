#include "platform/time/linux_clock.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace platform {

namespace {
// The clock is read on every key poll and every send; the local time of a
// second is worked out once. The coarse clock (a few milliseconds, finer
// than the hundredths asked for) costs a fraction of the precise one, which
// counts in a flood of keys.
struct LocalSecond {
  time_t second = -1;
  struct tm local {};
  TimeOfDay time;  // its hours, minutes and seconds
  int32_t dayHundredths = 0;  // the same, in hundredths since midnight
};

const LocalSecond& LocalNow(long* nanoseconds) {
  static thread_local LocalSecond cached;
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  if (now.tv_sec != cached.second) {
    localtime_r(&now.tv_sec, &cached.local);
    cached.second = now.tv_sec;
    cached.time.hours = cached.local.tm_hour;
    cached.time.minutes = cached.local.tm_min;
    // A leap second reads as the last second of its minute, as DOS knew none.
    cached.time.seconds = cached.local.tm_sec > 59 ? 59 : cached.local.tm_sec;
    cached.dayHundredths = (cached.time.hours * 3600 + cached.time.minutes * 60 + cached.time.seconds) * 100;
  }
  if (nanoseconds != nullptr) *nanoseconds = now.tv_nsec;
  return cached;
}
}  // namespace

TimeOfDay LinuxClock::Now() {
  long ns = 0;
  TimeOfDay t = LocalNow(&ns).time;
  t.hundredths = static_cast<int>(ns / 10000000);
  return t;
}

int32_t LinuxClock::DayHundredths() {
  long ns = 0;
  const LocalSecond& now = LocalNow(&ns);
  return now.dayHundredths + static_cast<int32_t>(ns / 10000000);
}

std::string LinuxClock::Today() {
  struct tm local = LocalNow(nullptr).local;
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", (local.tm_mon + 1) % 100, local.tm_mday % 100,
                (local.tm_year + 1900) % 10000);
  return text;
}

Zone LinuxClock::ZoneNow() {
  struct tm local = LocalNow(nullptr).local;
  Zone zone;
  zone.name = local.tm_zone != nullptr ? local.tm_zone : "";
  zone.offsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
  return zone;
}

std::string LocalDateTime(int64_t unixTime) {
  time_t when = static_cast<time_t>(unixTime);
  struct tm local {};
  localtime_r(&when, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d", (local.tm_mon + 1) % 100, local.tm_mday % 100,
                (local.tm_year + 1900) % 10000, local.tm_hour % 100, local.tm_min % 100);
  return text;
}

int64_t LinuxClock::UnixTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

void LinuxClock::Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec rest{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
