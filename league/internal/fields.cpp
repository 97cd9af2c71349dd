/*
 * Reads and writes the small texts that the league's files are made of. The month, count and money
 * parsers accept one spelling of a value and give nothing for another, so a text that was read is
 * written back the same. LineReader walks through lines by way of Take, on which TakeAlone and
 * TakeCount build. After its first fault it yields nothing more and keeps that fault's text. The
 * views it hands out point into the caller's text, which must outlive them.
 */
#include "league/internal/fields.h"

#include "league/standings.h"

#include <charconv>
#include <cmath>

namespace league {

namespace {

// An empty text is no number, which is how "5." and ".5" fail in ParseMoney.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Indexed by month % 12, so January must stay first.
constexpr const char* MonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};

// The largest sequence or count written: every whole number up to it is
// exact in the doubles of any script that reads the files.
constexpr uint64_t MaxCount = uint64_t{1} << 53;

}  // namespace

// The length and digit checks come first, so std::stoi below cannot throw.
std::optional<int> ParseMonth(std::string_view text) {
  if (text.size() != 7 || text[4] != '-' || !AllDigits(text.substr(0, 4)) || !AllDigits(text.substr(5, 2))) {
    return std::nullopt;
  }
  int year = std::stoi(std::string(text.substr(0, 4)));
  int month = std::stoi(std::string(text.substr(5, 2)));
  if (year < 1 || month < 1 || month > 12) return std::nullopt;
  // Months since year 0: "2024-03" is 2024 * 12 + 2 = 24290. Neighbouring months differ by 1, also
  // across a new year.
  return year * 12 + month - 1;
}

// Undoes ParseMonth: 24290 / 12 is 2024 and 24290 % 12 + 1 is 3. The zeros in front are needed, as
// ParseMonth takes exactly seven characters.
std::string MonthText(int month) {
  std::string year = std::to_string(month / 12);
  std::string number = std::to_string(month % 12 + 1);
  return std::string(year.size() < 4 ? 4 - year.size() : 0, '0') + year + "-" + (number.size() < 2 ? "0" : "") +
         number;
}

// Looks at the first ten characters, so a date with a time after it works too. The day is not
// checked: "03-15-2024" becomes "2024-03".
std::optional<int> MonthOfDate(std::string_view date) {
  if (date.size() < 10 || date[2] != '-' || date[5] != '-') return std::nullopt;
  return ParseMonth(std::string(date.substr(6, 4)) + "-" + std::string(date.substr(0, 2)));
}

std::string MonthName(int month) { return std::string(MonthNames[month % 12]) + " " + std::to_string(month / 12); }

std::optional<double> ParseMoney(std::string_view text) {
  std::string_view digits = text.substr(!text.empty() && text[0] == '-' ? 1 : 0);
  size_t point = digits.find('.');
  std::string_view whole = digits.substr(0, point);
  // Refuses an empty whole part and "007", but lets "0" and "0.5" through.
  if (!AllDigits(whole) || (whole.size() > 1 && whole[0] == '0')) return std::nullopt;
  if (point != std::string_view::npos && !AllDigits(digits.substr(point + 1))) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  // text[0] exists here, since an empty text has failed above. "-0" is refused because MoneyText
  // never writes it.
  if (std::fabs(value) > MaxMoney || (value == 0 && text[0] == '-')) return std::nullopt;
  // One spelling of an amount, the one MoneyText writes: "54321.50" and
  // "1.0" are none, so that no packet or file has two spellings.
  if (MoneyText(value) != text) return std::nullopt;
  return value;
}

std::string MoneyText(double money) {
  // Negative zero compares equal to 0, so this replaces it and drops its sign.
  if (money == 0) money = 0;  // no negative zero
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, money, std::chars_format::fixed);
  // Without a given precision to_chars writes the fewest digits that read back exactly. A number
  // too long for the buffer, such as a minute fraction, becomes "0".
  return ec == std::errc() ? std::string(buffer, end) : "0";
}

std::optional<uint64_t> ParseCount(std::string_view text) {
  // 2^53 has 16 digits, and no 16-digit number overflows 64 bits, so the loop needs no check of
  // its own.
  if (!AllDigits(text) || text.size() > 16 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) value = value * 10 + static_cast<uint64_t>(c - '0');
  if (value > MaxCount) return std::nullopt;
  return value;
}

// Checks the shape alone: "99-99-0000" passes.
bool IsDate(std::string_view text) {
  if (text.size() != 10 || text[2] != '-' || text[5] != '-') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

bool IsWritten(std::string_view text) {
  if (text.size() != 19 || !IsDate(text.substr(0, 10)) || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return false;
  }
  for (size_t i : {11, 12, 14, 15, 17, 18}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

bool IsFieldText(std::string_view text, size_t maxBytes) {
  if (text.empty() || text.size() > maxBytes) return false;
  bool shown = false;
  // Bytes from 128 up pass, so names may hold accented letters. One byte that is not a blank is
  // enough to make the text count.
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return false;
    shown = shown || c != ' ';
  }
  return shown;
}

std::optional<std::pair<std::string_view, std::string_view>> SplitFirst(std::string_view text) {
  size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  // Later blanks stay in the second part: "1:2 My Board" gives "1:2" and "My Board".
  return std::make_pair(text.substr(0, blank), text.substr(blank + 1));
}

std::optional<std::string_view> LineReader::NextLine(std::string_view& key, std::string_view& value) const {
  if (at_ >= text_.size()) return std::nullopt;
  size_t end = text_.find('\n', at_);
  // A last line without its LF counts as cut off, not as a line.
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = text_.substr(at_, end - at_);
  size_t blank = line.find(' ');
  key = line.substr(0, blank);
  value = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  return line;
}

std::optional<std::string_view> LineReader::Take(std::string_view key) {
  if (Failed()) return std::nullopt;
  std::string_view k, v;
  auto line = NextLine(k, v);
  // Counted before the checks, so a fault names the line it was found on, starting from 1.
  ++line_;
  if (!line) {
    Fail(at_ >= text_.size() ? "ends before its " + std::string(key) + " line" : "ends in the middle of a line");
    return std::nullopt;
  }
  if (k != key) {
    // Quotes at most 20 characters of the key, so a damaged file cannot flood the message.
    Fail("has \"" + std::string(k.substr(0, 20)) + "\" where its " + std::string(key) + " line belongs");
    return std::nullopt;
  }
  if (v.empty() && line->size() > k.size()) {
    Fail("has a blank after its " + std::string(key) + " and nothing after it");
    return std::nullopt;
  }
  // Moves past the line and its LF, and only after all checks, so Offset covers accepted lines
  // alone.
  at_ += line->size() + 1;
  return v;
}

bool LineReader::TakeAlone(std::string_view key) {
  auto value = Take(key);
  if (!value) return false;
  if (!value->empty()) {
    Fail("has something after its " + std::string(key));
    return false;
  }
  return true;
}

std::optional<uint64_t> LineReader::TakeCount(std::string_view key) {
  auto value = Take(key);
  if (!value) return std::nullopt;
  auto count = ParseCount(*value);
  if (!count) return Fail("gives no plain number");
  return count;
}

bool SplitFields(std::string_view value, size_t count, std::vector<std::string_view>& parts) {
  parts.clear();
  // Splits count - 1 times: "a b c d" in three fields gives "a", "b" and "c d". A name with blanks
  // can therefore stand last.
  for (size_t k = 1; k < count; ++k) {
    auto split = SplitFirst(value);
    if (!split) return false;
    parts.push_back(split->first);
    value = split->second;
  }
  parts.push_back(value);
  return true;
}

std::nullopt_t LineReader::Fail(std::string why) {
  // Later faults follow from the first, so they do not replace it.
  if (error_.empty()) error_ = "line " + std::to_string(line_) + " " + why;
  return std::nullopt;
}

std::string FieldLine(std::string_view key, std::string_view value) {
  std::string line(key);
  // An empty value gets no blank, since Take refuses a key with a blank and nothing after it.
  if (!value.empty()) {
    line += ' ';
    line += value;
  }
  return line + "\n";
}

}  // namespace league
