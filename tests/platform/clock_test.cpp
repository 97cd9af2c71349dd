/*
 * Checks the clock by bracketing it: the C library's time is read before and, where needed, after
 * the call, and the clock's answer must match or lie between. Sleep is measured with the steady
 * clock, so a change of the wall clock cannot disturb that result.
 */
#include "platform/time/linux_clock.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/time/signals.h"

namespace {

TEST(LinuxClock, TodayIsTheLocalDateAsMonthDayYear) {
  platform::LinuxClock clock;
  for (int attempt = 0; attempt < 3; ++attempt) {
    time_t before = time(nullptr);
    std::string today = clock.Today();
    if (time(nullptr) / 86400 != before / 86400) continue;  // midnight passed meanwhile
    struct tm local {};
    localtime_r(&before, &local);
    char expected[16];
    strftime(expected, sizeof expected, "%m-%d-%Y", &local);
    EXPECT_EQ(today, expected);
    return;
  }
}

TEST(LinuxClock, NowIsTheLocalTimeOfDayWithHundredths) {
  platform::LinuxClock clock;
  time_t before = time(nullptr);
  platform::TimeOfDay t = clock.Now();
  time_t after = time(nullptr);
  struct tm a {}, b {};
  localtime_r(&before, &a);
  localtime_r(&after, &b);
  int seconds = t.hours * 3600 + t.minutes * 60 + t.seconds;
  // Both bounds are seconds since local midnight, so 01:02:03 is 3723. Whole seconds are compared,
  // because time() gives no fraction.
  int low = a.tm_hour * 3600 + a.tm_min * 60 + a.tm_sec;
  int high = b.tm_hour * 3600 + b.tm_min * 60 + b.tm_sec;
  if (high >= low) {  // not across midnight
    EXPECT_GE(seconds, low);
    EXPECT_LE(seconds, high);
  }
  EXPECT_GE(t.hundredths, 0);
  EXPECT_LE(t.hundredths, 99);
  EXPECT_LE(t.seconds, 59);
}

TEST(LinuxClock, HundredthsAdvance) {
  platform::LinuxClock clock;
  auto hundredths = [&] {
    platform::TimeOfDay t = clock.Now();
    return ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
  };
  int first = hundredths();
  clock.Sleep(50);
  int second = hundredths();
  if (second > first) {  // else midnight passed
    // A sleep of 50 ms is 5 hundredths; 4 leaves one for a coarse reading at either end.
    EXPECT_GE(second - first, 4);  // the clock reads to a few milliseconds
  }
}

TEST(LinuxClock, SleepLastsItsWholeTimeThroughASignal) {
  // The handlers must be in place before the thread sends SIGHUP, whose default action would end
  // the test process.
  platform::InstallSignalHandling();
  platform::LinuxClock clock;
  pthread_t sleeper = pthread_self();
  std::thread interrupter([sleeper] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The signal is aimed at the sleeping thread, about 30 ms into its 150. A Sleep that gave up
    // when interrupted would measure near 30 ms and fail below.
    pthread_kill(sleeper, SIGHUP);
  });
  auto start = std::chrono::steady_clock::now();
  clock.Sleep(150);
  auto slept = std::chrono::steady_clock::now() - start;
  interrupter.join();
  platform::ClearHangupSignal();
  EXPECT_GE(slept, std::chrono::milliseconds(150));
}

}  // namespace
