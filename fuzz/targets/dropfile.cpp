// Every drop-file format on the same bytes: read, write back unchanged,
// read and write again. The write-back keeps every line (every byte of
// PCBOARD.SYS) but those the format rewrites, and a second round trip
// changes nothing more.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "door/door_info.h"
#include "door/dropfile.h"
#include "fuzz/targets.h"
#include "fuzz/targets/harness.h"

namespace fuzz {

namespace {

// The drop file as the BBS left it.
constexpr char DropName[] = "DROPFILE";

// The lines each text format writes back.
struct Rewrites {
  int16_t type;
  std::initializer_list<int> lines;
};
constexpr Rewrites TextFormats[] = {
    {door::DORINFO, {10, 11, 12}},
    {door::DOORSYS, {15, 19, 20}},
    {door::CALLINFO, {4, 5, 6}},
    {door::CHAINTXT, {11, 14, 16}},
    {door::SFDOORS, {2, 5, 6, 7, 10, 11, 32}},
    {door::DOOR32, {8, 9, 10}},
};

// Lines with their endings, split as a BBS writes them: at LF.
struct Line {
  std::string text;
  std::string ending;
};

std::vector<Line> SplitKeepingEndings(std::string_view bytes) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back({std::string(bytes.substr(start)), ""});
      break;
    }
    size_t stop = (lf > start && bytes[lf - 1] == '\r') ? lf - 1 : lf;
    lines.push_back({std::string(bytes.substr(start, stop - start)), std::string(bytes.substr(stop, lf + 1 - stop))});
    start = lf + 1;
  }
  return lines;
}

void CheckTextLines(std::string_view before, std::string_view after, std::initializer_list<int> rewritten) {
  std::vector<Line> was = SplitKeepingEndings(before);
  std::vector<Line> now = SplitKeepingEndings(after);
  FUZZ_CHECK(was.size() == now.size(), "a text drop file keeps its number of lines");
  for (size_t i = 0; i < was.size(); ++i) {
    int number = static_cast<int>(i) + 1;
    FUZZ_CHECK(was[i].ending == now[i].ending, "every line keeps its ending");
    bool mayChange = std::find(rewritten.begin(), rewritten.end(), number) != rewritten.end();
    FUZZ_CHECK(mayChange || was[i].text == now[i].text, "a line the format does not write stays as read");
  }
}

// GTUSER.BBS: one line of the words, each with one blank after it.
void CheckWords(std::string_view before, std::string_view after) {
  std::string_view first = before.substr(0, before.find('\n'));
  // A CR belongs to the line's ending only when the LF follows it.
  std::string_view words = first;
  if (first.size() < before.size() && !words.empty() && words.back() == '\r') words.remove_suffix(1);
  if (words.find_first_not_of(' ') == std::string_view::npos) {
    FUZZ_CHECK(after == before, "a GTUSER.BBS without words is left alone");
    return;
  }
  FUZZ_CHECK(after.size() >= 2 && after.substr(after.size() - 2) == "\r\n", "GTUSER.BBS ends its line");
  FUZZ_CHECK(after.find('\n') == after.size() - 1, "GTUSER.BBS is one line");
  // Word 6 may grow to "ASCII" and word 8 to "-32768".
  FUZZ_CHECK(after.size() <= first.size() + 16, "GTUSER.BBS does not grow beyond its rewritten words");
}

// GTUSER.BBS's word 6 gives both the mode and (LOCAL) the speed text; a
// LOCAL written back as ASCII gives the speed of word 5 next time.
bool SameFields(const door::DoorInfo& a, const door::DoorInfo& b) {
  bool sameSpeed = a.BaudText == b.BaudText || a.DropType == door::GTUSER;
  return a.UserName == b.UserName && a.Location == b.Location && sameSpeed &&
         a.ComPort == b.ComPort && a.GraphicsMode == b.GraphicsMode && a.TimeLeft == b.TimeLeft &&
         a.Security == b.Security && a.Node == b.Node && a.CommType == b.CommType && a.LineHandle == b.LineHandle;
}

// Reads the drop file, writes it back and returns what it then holds.
std::string RoundTrip(door::DoorInfo& info) {
  std::vector<std::string> warnings;
  FUZZ_CHECK(door::ReadDropFile(info, DropName, warnings), "an existing drop file is read");
  FUZZ_CHECK(static_cast<bool>(door::WriteDropFile(info)), "the drop file is written back");
  return ReadFile(DropName);
}

void RunFormat(int16_t type, std::string_view bytes) {
  WriteFile(DropName, bytes);
  door::DoorInfo first;
  first.DropType = type;
  std::string once = RoundTrip(first);

  if (type == door::PCBOARD) {
    FUZZ_CHECK(once == bytes, "PCBOARD.SYS with nothing changed is written back byte for byte");
  } else if (type == door::GTUSER) {
    CheckWords(bytes, once);
  } else {
    for (const Rewrites& format : TextFormats) {
      if (format.type == type) CheckTextLines(bytes, once, format.lines);
    }
  }

  door::DoorInfo second;
  second.DropType = type;
  std::string twice = RoundTrip(second);
  FUZZ_CHECK(SameFields(first, second), "the written-back file reads as the original did");
  FUZZ_CHECK(twice == once, "a second round trip changes nothing");
}

}  // namespace

void RunDropFile(const uint8_t* data, size_t size) {
  WorkDir();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (int16_t type = door::DORINFO; type <= door::DOOR32; ++type) RunFormat(type, bytes);
  RemoveFile(DropName);
}

}  // namespace fuzz
