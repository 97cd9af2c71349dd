#pragma once
// The bulletins' web pages: one frame (head, style, heading, footer
// with the time written) around a page's own table, in the game's colours
// on black, readable on a desk and on a phone, needing no other file.
#include <string>
#include <string_view>

#include "platform/time/clock.h"

namespace bulletins {

// What frames a page. Texts are code page 437, as sysops and callers
// supplied them; date is mm-dd-yyyy, time its time of day in zone.
struct PageFrame {
  std::string title;
  std::string heading;
  std::string subheading;  // the line under the heading; none when empty
  std::string date;
  platform::TimeOfDay time;
  platform::Zone zone;
  std::string board;  // the board the page is of, "at BOARD" under the heading; none when empty
};

// The whole page: body (markup made with the helpers below) between the
// heading and the footer.
std::string BulletinPage(const PageFrame& frame, std::string_view body);

// Code page 437 as page text: control bytes as "?", the letters as
// Unicode, markup characters escaped.
std::string HtmlText(std::string_view cp437);

// The month and year of a date (mm-dd-yyyy), "December 2026"; empty for a
// date of another form.
std::string MonthOf(std::string_view date);

// A date (mm-dd-yyyy) as a <time> element a program can read, or as plain
// text when it is not a date.
std::string DateHtml(std::string_view date);

// Money as the bulletins write it ($12,345), whole, with its sign in red
// where the page colours it.
std::string MoneyHtml(double value);

// A board's name as page text, marked as one (the page keeps it on one
// or two lines).
std::string BoardHtml(std::string_view cp437);

// The time of day and its zone as a reader elsewhere needs them:
// "14:14 CET (UTC+01:00)", "14:14 UTC", "14:14 UTC+03:00" for a zone
// without a name of letters.
std::string TimeWithZone(platform::TimeOfDay time, const platform::Zone& zone);

}  // namespace bulletins
