#pragma once
// The texts of the league's packets and of LEAGUE.DAT: lines of "key
// value", read strictly, and the numbers, months, money and times in them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace league {

// Money: finite, at most MaxMoney either way, written in plain decimal
// digits (a fraction only when there is one, and no digit more than it
// needs) that read back exactly; nothing else is read as money.
constexpr double MaxMoney = 1e15;
std::optional<double> ParseMoney(std::string_view text);
std::string MoneyText(double money);
// Plain decimal digits without a needless leading 0, at most 2^53.
std::optional<uint64_t> ParseCount(std::string_view text);

// mm-dd-yyyy, each part digits: the game's own dates.
bool IsDate(std::string_view text);
// mm-dd-yyyy hh:mm:ss, each part digits: when a packet was written.
bool IsWritten(std::string_view text);

// A text from a member or a sysop, as the league keeps it: 1 to maxBytes
// bytes, none of them a control byte, not all blanks.
bool IsFieldText(std::string_view text, size_t maxBytes);

// A line of "key value" (the key alone when there is no value), LF-ended:
// what LineReader reads. A key with a blank and no value after it is no
// line of this form: one packet has one spelling.
std::string FieldLine(std::string_view key, std::string_view value);

// Reads a text of LF-ended lines strictly, one line at a time: each line
// is "key value" (or the key alone), and nothing may differ from what the
// reader expects. The first fault is kept, with its line number.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  // The value of the next line if its key is key; else a fault.
  std::optional<std::string_view> Take(std::string_view key);
  // The next line is the key alone (an end of a part); else a fault.
  bool TakeAlone(std::string_view key);
  // The same for a line whose value is a count (ParseCount).
  std::optional<uint64_t> TakeCount(std::string_view key);
  bool AtEnd() const { return at_ >= text_.size(); }
  // How far the lines taken reach into the text.
  size_t Offset() const { return at_; }
  // Marks a fault at the line just taken; returns nothing, for a reader
  // of a value to return.
  std::nullopt_t Fail(std::string why);
  // The same for a reader that answers whether it read its lines.
  bool Refuse(std::string why) {
    Fail(std::move(why));
    return false;
  }
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  std::optional<std::string_view> NextLine(std::string_view& key, std::string_view& value) const;
  std::string_view text_;
  size_t at_ = 0;
  int line_ = 0;
  std::string error_;
};

// Splits "first rest" at its first blank; nothing when there is none.
std::optional<std::pair<std::string_view, std::string_view>> SplitFirst(std::string_view text);
// A value split at blanks into count fields, the last one the rest of it;
// false when it has fewer.
bool SplitFields(std::string_view value, size_t count, std::vector<std::string_view>& parts);

}  // namespace league
