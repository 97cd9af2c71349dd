#include "bulletins/web_page.h"

#include <array>
#include <cstdio>

#include "platform/console/cp437.h"
#include "records/game_files.h"
#include "text/text.h"

namespace bulletins {

namespace {

constexpr std::array<const char*, 12> MonthNames = {"January", "February", "March",     "April",   "May",      "June",
                                                    "July",    "August",   "September", "October", "November", "December"};

bool Digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

// 1-12 from a date's first two characters, 0 when they are no month.
int MonthNumberOf(std::string_view date) {
  if (date.size() != 10 || !Digits(date.substr(0, 2)) || !Digits(date.substr(6, 4))) return 0;
  int month = (date[0] - '0') * 10 + (date[1] - '0');
  return month >= 1 && month <= 12 ? month : 0;
}

int DaysIn(int month, int year) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// yyyy-mm-dd for a date mm-dd-yyyy that is a day of the calendar; empty else.
std::string IsoDate(std::string_view date) {
  int month = MonthNumberOf(date);
  if (month == 0 || date[2] != '-' || date[5] != '-' || !Digits(date.substr(3, 2))) return "";
  int day = (date[3] - '0') * 10 + (date[4] - '0');
  int year = (date[6] - '0') * 1000 + (date[7] - '0') * 100 + (date[8] - '0') * 10 + (date[9] - '0');
  if (day < 1 || day > DaysIn(month, year)) return "";
  return std::string(date.substr(6, 4)) + "-" + std::string(date.substr(0, 2)) + "-" + std::string(date.substr(3, 2));
}

std::string TwoDigits(int n) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", n < 0 || n > 99 ? 0 : n);
  return buffer;
}

void AppendEscaped(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c; break;
    }
  }
}

// The game's colours as a VGA shows them, each at 4.5:1 or more against
// the black it stands on (and the red of the high scorer's box, where it
// is used). Dark grey and blue are too dark for text and only draw lines.
constexpr char PageStyle[] =
    "html{color-scheme:dark;background:#000;color:#aaaaaa;-webkit-text-size-adjust:100%;text-size-adjust:100%}"
    // The monospace faces of every common system: the screen's letters.
    "body{margin:0;font:1rem/1.5 \"DejaVu Sans Mono\",Menlo,Consolas,\"Liberation Mono\",\"Noto Sans Mono\","
    "\"Cascadia Mono\",\"Courier New\",monospace}"
    "main,footer{box-sizing:border-box;max-width:48rem;margin:0 auto;padding:0 1rem}"
    "main{padding-top:2rem}"
    "header{margin-bottom:1.5rem;padding-bottom:.75rem;border-bottom:2px solid #555555}"
    "h1{margin:0;color:#ffff55;font-size:1.75rem;line-height:1.25;overflow-wrap:anywhere}"
    // The board on a line of its own under the game's or the league's name.
    "h1 .at{display:block;margin-top:.25rem;font-size:1.125rem}"
    "header p{margin:.25rem 0 0;color:#55ffff;font-size:1.125rem}"
    // The rankings box: grey edges lit from the top left.
    "table{width:100%;border-collapse:collapse;border:2px solid;border-color:#aaaaaa #555555 #555555 #aaaaaa}"
    // The caption as the title on the game's rankings box, then a line in grey.
    "caption{caption-side:top;padding-bottom:.75rem}"
    "caption .title{display:block;color:#ffff55;font-weight:bold;font-size:1.125rem}"
    "caption .stars{color:#55ffff}caption .count{color:#ff5555}"
    "th,td{padding:.5rem .75rem;text-align:left;vertical-align:top}"
    "thead th{color:#55ffff;border-bottom:2px solid #555555;white-space:nowrap}"
    "tbody tr+tr>*{border-top:1px solid #333333}"
    // The name takes what the other columns leave; a name is broken only
    // where it has no room even on a line of its own, never to narrow a column.
    ".rank,.money,.date{width:1%}"
    ".rank{text-align:right;white-space:nowrap}tbody .rank{color:#ff5555}"
    ".name{color:#ffffff;font-weight:bold;overflow-wrap:break-word}"
    ".money{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}tbody .money{color:#55ff55}"
    ".money .dollar{color:#ff5555}"
    ".date{white-space:nowrap}"
    // A board's name; in the league's table each player's, under his name.
    ".board{overflow-wrap:anywhere}.player .board{display:block;color:#55ffff;font-weight:normal}"
    ".none{color:#ffffff}"
    // Last month's high scorer in the colours of the game's box.
    ".winner{margin:2rem 0;padding:.75rem 1rem;text-align:center;background:#aa0000;color:#ffffff;"
    "border:2px solid;border-color:#55ffff #555555 #555555 #55ffff}"
    ".winner h2{margin:0 0 .25rem;color:#ffff55;font-size:1.125rem}"
    ".winner p{margin:0;overflow-wrap:break-word}.winner .of{display:block}"
    "footer{padding-top:.5rem;padding-bottom:2rem;font-size:.875rem}"
    // Money too wide for any window moves the table alone, not the page.
    ".ranking{overflow-x:auto}"
    // A phone: each player a card of lines: the place, the name (and his
    // board) and the money, which moves under them when they do not fit;
    // then the day last played under the name, which says what it is: no
    // row of column heads.
    "@media (max-width:32rem){main,footer{padding:0 .5rem}main{padding-top:1rem}h1{font-size:1.375rem}"
    "h1 .at{font-size:1rem}.winner{padding:.75rem .5rem}"
    ".ranking table,.ranking tbody{display:block}.ranking table{font-size:.9375rem}.ranking caption{display:block}"
    ".ranking thead{display:none}"
    ".ranking tr{display:flex;flex-wrap:wrap;align-items:baseline;column-gap:.625rem;padding:.5rem .5rem}"
    ".ranking tbody tr+tr{border-top:1px solid #333333}"
    ".ranking tr>*{display:block;padding:0;border:0;width:auto}"
    ".ranking .rank{flex:0 0 3ch}.ranking .name,.ranking .player{flex:1 1 auto}.ranking .money{margin-left:auto}"
    ".ranking .date{flex:1 0 100%;box-sizing:border-box;padding-left:calc(3ch + .625rem)}"
    ".ranking .date::before{content:\"last played \"}}";

// +01:00, -03:30: the zone's offset as ISO 8601 writes it.
std::string OffsetText(int offsetMinutes) {
  int whole = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  return std::string(offsetMinutes < 0 ? "-" : "+") + TwoDigits(whole / 60 % 100) + ":" + TwoDigits(whole % 60);
}

// A zone's name that says something to a reader: letters, not the digits
// of zones that have no name.
bool NamedZone(std::string_view name) {
  if (name.empty() || name.size() > 10) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

std::string Written(const PageFrame& frame) {
  std::string clock = TwoDigits(frame.time.hours) + ":" + TwoDigits(frame.time.minutes);
  std::string shown = (frame.date.empty() ? "" : HtmlText(frame.date) + " ") + "at " + TimeWithZone(frame.time, frame.zone);
  std::string iso = IsoDate(frame.date);
  if (iso.empty()) return shown;
  std::string offset = frame.zone.offsetMinutes == 0 ? "Z" : OffsetText(frame.zone.offsetMinutes);
  return "<time datetime=\"" + iso + "T" + clock + offset + "\">" + shown + "</time>";
}

}  // namespace

std::string HtmlText(std::string_view cp437) {
  std::string out;
  for (char c : text::ShownText(cp437)) AppendEscaped(out, platform::Cp437ToUtf8(static_cast<unsigned char>(c)));
  return out;
}

std::string MonthOf(std::string_view date) {
  int month = MonthNumberOf(date);
  if (month == 0) return "";
  return std::string(MonthNames[static_cast<size_t>(month - 1)]) + " " + std::string(date.substr(6, 4));
}

std::string DateHtml(std::string_view date) {
  std::string iso = IsoDate(date);
  if (iso.empty()) return HtmlText(text::Trim(date));
  return "<time datetime=\"" + iso + "\">" + HtmlText(date) + "</time>";
}

std::string TimeWithZone(platform::TimeOfDay time, const platform::Zone& zone) {
  std::string clock = TwoDigits(time.hours) + ":" + TwoDigits(time.minutes);
  std::string utc = zone.offsetMinutes == 0 ? "UTC" : "UTC" + OffsetText(zone.offsetMinutes);
  if (!NamedZone(zone.name) || zone.name == "UTC") return clock + " " + utc;
  return clock + " " + zone.name + " (" + (zone.offsetMinutes == 0 ? "UTC+00:00" : utc) + ")";
}

std::string BoardHtml(std::string_view cp437) { return "<span class=\"board\">" + HtmlText(cp437) + "</span>"; }

std::string MoneyHtml(double value) {
  // Wide enough for any double, so never the "%" of a full field.
  std::string money = text::TrimLeft(records::MoneyField(value, 1000));
  size_t dollar = money.find('$');
  return money.substr(0, dollar) + "<span class=\"dollar\">$</span>" + money.substr(dollar + 1);
}

std::string BulletinPage(const PageFrame& frame, std::string_view body) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      HtmlText(frame.title) + "</title>\n<style>" + PageStyle + "</style>\n</head>\n<body>\n<main>\n<header>\n<h1>" +
      HtmlText(frame.heading);
  if (!frame.board.empty()) page += " <span class=\"at\">at " + BoardHtml(frame.board) + "</span>";
  page += "</h1>\n";
  if (!frame.subheading.empty()) page += "<p>" + HtmlText(frame.subheading) + "</p>\n";
  page += "</header>\n";
  page += body;
  page += "</main>\n<footer>\n<p>Written " + Written(frame) + ".</p>\n</footer>\n</body>\n</html>\n";
  return page;
}

}  // namespace bulletins
