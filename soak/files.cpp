/*
 * Builds the game's binary records, text files and drop file as byte strings, takes such bytes
 * apart again, and wraps the POSIX calls that move them to and from disk. Record encoders join
 * fixed-width fields through Padded and PutLE; the decoders read the same offsets back through
 * GetLE. Text is built line by line with CrLf, and the checks undo that with SplitCrLf before they
 * compare lines. The functions keep no state between calls. Faults come back as false, nullopt or
 * a message, and nothing is logged here.
 */
#include "soak/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/time/linux_clock.h"

namespace soak {

namespace {

void PutLE(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Bytes past the end of the input count as zero, so a short record decodes without reading out of
// range. The bytes 10 27 give 0x2710, which is 10000. Going through uint8_t keeps a char above
// 0x7F from being sign-extended over the higher bytes.
uint64_t GetLE(std::string_view in, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes && at + i < in.size(); ++i) value |= uint64_t(uint8_t(in[at + i])) << (8 * i);
  return value;
}

std::string Repeat(std::string_view text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// The number text of a place: one leading blank.
std::string Place(int k) { return " " + std::to_string(k); }

// The footer of the bulletin around its 22-character banner.
const std::string FooterLeft = "  " + Repeat("\xC4", 10) + Repeat("\xCD", 17);
const std::string FooterRight = Repeat("\xCD", 16) + Repeat("\xC4", 10);
constexpr size_t BannerWidth = 22;

// A footer is 29 + 22 + 26 = 77 bytes; the 22 in the middle may hold anything.
bool IsFooter(std::string_view line) {
  return line.size() == FooterLeft.size() + BannerWidth + FooterRight.size() &&
         line.substr(0, FooterLeft.size()) == FooterLeft &&
         line.substr(line.size() - FooterRight.size()) == FooterRight;
}

std::vector<std::string> BulletinHeader() {
  return {"", std::string(31, ' ') + "TOP 10 VOLKASHERS", "",
          "      PLAYERS NAME              LAST PLAYED ON             SCORE", ""};
}

}  // namespace

// The result is exactly width bytes, cut or filled with blanks; the fixed offsets in the records
// depend on that.
std::string Padded(std::string_view text, size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

std::string TrimRight(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

// The order of the appends is the record layout: 23 + 8 + 10 + 2 = 43 bytes. The bank keeps its
// exact bit pattern, so a decoded value can be compared with ==.
std::string EncodePlayer(const Player& player) {
  std::string out = Padded(player.name, NameWidth);
  PutLE(out, std::bit_cast<uint64_t>(player.bank), 8);
  out += Padded(player.lastPlayed, DateWidth);
  PutLE(out, static_cast<uint16_t>(player.turn), 2);
  return out;
}

Player DecodePlayer(std::string_view record) {
  Player player;
  player.name = std::string(record.substr(0, std::min(record.size(), NameWidth)));
  player.bank = std::bit_cast<double>(GetLE(record, 23, 8));
  // substr throws when its start lies beyond the end, so a record too short for the date leaves it
  // empty.
  if (record.size() > 31) player.lastPlayed = std::string(record.substr(31, DateWidth));
  // Narrowing to 16 bits brings the sign back: FF FF reads as 65535 and becomes -1.
  player.turn = static_cast<int16_t>(GetLE(record, 41, 2));
  return player;
}

std::string EncodeBank(double value) {
  std::string out;
  PutLE(out, std::bit_cast<uint64_t>(value), 8);
  return out;
}

// Fewer than eight bytes are filled up with zeros by GetLE, so empty input gives 0.
double DecodeBank(std::string_view bytes) { return std::bit_cast<double>(GetLE(bytes, 0, 8)); }

std::string EncodeWinner(std::string_view name, std::string_view date) {
  return Padded(name, NameWidth) + Padded(date, DateWidth);
}

// Nullopt means the file could not be opened; an empty file gives an empty string, so callers can
// tell the two apart.
std::optional<std::string> ReadFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return bytes;
}

bool WriteFile(const std::string& path, std::string_view bytes) {
  // Not for others, as the door leaves its data files (it would make them
  // so, and log it).
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
  if (fd < 0) return false;
  bool ok = true;
  while (!bytes.empty() && ok) {
    // write may take fewer bytes than offered, so what it took is cut from the front and the loop
    // offers the rest. A result of 0 counts as failure, which keeps the loop from spinning.
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) bytes.remove_prefix(static_cast<size_t>(n));
  }
  // close stands first so that it runs even after a failed write; the other way round, && would
  // skip it and leak the descriptor.
  return close(fd) == 0 && ok;
}

// Sorted, since readdir promises no order. A directory that cannot be opened looks the same as an
// empty one.
std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    // RemoveTree recurses over these names, so "." and ".." must stay out or it would climb out of
    // its tree.
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool MakeDirectory(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

void RemoveTree(const std::string& path) {
  struct stat st;
  // lstat does not follow links: a symbolic link to a directory is itself unlinked and its target
  // left alone. A path that does not exist is simply done.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // rmdir takes only empty directories, so the contents go first.
    for (const std::string& name : ListDirectory(path)) RemoveTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::string Today() { return platform::LinuxClock().Today(); }

// Empty input is true with no lines, and "A\r\n\r\n" gives "A" and "". On false, lines holds those
// found before the unended rest.
bool SplitCrLf(std::string_view bytes, std::vector<std::string>& lines) {
  lines.clear();
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string_view::npos) return false;
    lines.emplace_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return true;
}

std::string DoorSys(const std::string& caller, int node, const std::vector<std::string>& extra, int minutes) {
  std::vector<std::string> lines(52);
  for (size_t i = 0; i < lines.size(); ++i) lines[i] = "LINE " + std::to_string(i + 1);
  lines[0] = "COM1:";
  lines[1] = "38400";
  lines[2] = "8";
  lines[3] = std::to_string(node);
  lines[4] = "38400";
  lines[9] = caller;
  lines[10] = "SOAK CITY, NODE " + std::to_string(node);
  lines[14] = "10";
  lines[18] = std::to_string(minutes);
  lines[19] = "GR";
  std::string out;
  for (const std::string& line : lines) out += CrLf(line);
  for (const std::string& line : extra) out += CrLf(line);
  return out;
}

std::string WriteBackFault(std::string_view original, std::string_view now, int fewestMinutes, int mostMinutes) {
  std::vector<std::string> before, after;
  if (!SplitCrLf(original, before)) return "the original is not whole lines";
  if (!SplitCrLf(now, after)) return "it does not end its last line";
  if (before.size() != after.size()) {
    return "it has " + std::to_string(after.size()) + " lines, not " + std::to_string(before.size());
  }
  for (size_t i = 0; i < before.size(); ++i) {
    size_t line = i + 1;
    if (line == 19) {
      // The minutes left: a few counted down.
      bool number = !after[i].empty() && after[i].find_first_not_of("0123456789") == std::string::npos;
      // The limit of four digits keeps stoi from overflowing. Other text becomes -1, which is
      // below the range as long as fewestMinutes is not negative.
      int minutes = number && after[i].size() < 5 ? std::stoi(after[i]) : -1;
      if (minutes < fewestMinutes || minutes > mostMinutes) return "line 19 (time left) reads '" + after[i] + "'";
    } else if (line == 20 ? after[i] != "GR" : after[i] != before[i]) {
      return "line " + std::to_string(line) + " reads '" + after[i].substr(0, 40) + "', not '" +
             before[i].substr(0, 40) + "'";
    }
  }
  return "";
}

// Truncation is toward zero, and the sign is taken afterwards, so -0.5 gives "$0" and not "-$0".
// At width 8, -1234.9 becomes " -$1,234".
std::string MoneyField(double value, int width) {
  double whole = std::trunc(value);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0f", std::fabs(whole));
  std::string digits = buffer, grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits is left: 1234567 gets one before index 1
    // and one before index 4.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  std::string text = (whole < 0 ? "-$" : "$") + grouped;
  // Text too wide is not cut but marked in front: 12345 at width 5 gives "%$12,345", longer than
  // the field.
  if (static_cast<int>(text.size()) > width) return "%" + text;
  return std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

std::string LastMonthLine(const Player& best) {
  return CrLf(" " + Place(1) + ".) " + TrimRight(best.name) + std::string(7, ' ') + MoneyField(best.bank, 15));
}

std::string Bulletin(const std::vector<Player>& richestFirst) {
  std::string out;
  for (const std::string& line : BulletinHeader()) out += CrLf(line);
  // The order is taken as given, and players after the 20th are dropped. The extra blank for ranks
  // up to 9 makes each rank field six characters, so the names line up.
  for (size_t k = 1; k <= richestFirst.size() && k <= 20; ++k) {
    const Player& p = richestFirst[k - 1];
    out += CrLf(std::string(k <= 9 ? " " : "") + Place(static_cast<int>(k)) + ".) " + Padded(p.name, NameWidth) +
                "     " + TrimRight(p.lastPlayed) + "    " + MoneyField(p.bank, 19));
  }
  out += CrLf("");
  // The question marks stand for a banner that SameBulletin does not compare; their number must
  // stay BannerWidth for IsFooter to accept the line.
  out += CrLf(FooterLeft + std::string(BannerWidth, '?') + FooterRight);
  out += CrLf("");
  return out;
}

bool SameBulletin(std::string_view expected, std::string_view actual) {
  std::vector<std::string> want, got;
  if (!SplitCrLf(expected, want) || !SplitCrLf(actual, got) || want.size() != got.size()) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    if (IsFooter(want[i]) ? !IsFooter(got[i]) : want[i] != got[i]) return false;
  }
  return true;
}

bool WholeBulletin(std::string_view bytes) {
  std::vector<std::string> lines;
  std::vector<std::string> header = BulletinHeader();
  // At least 5 + 3 = 8 lines, which also keeps the header comparison and the n - 3 index below in
  // range. A bulletin without ranking lines passes.
  if (!SplitCrLf(bytes, lines) || lines.size() < header.size() + 3) return false;
  if (!std::equal(header.begin(), header.end(), lines.begin())) return false;
  size_t n = lines.size();
  if (!lines[n - 1].empty() || !IsFooter(lines[n - 2]) || !lines[n - 3].empty()) return false;
  // Between header and footer: the ranking lines, each ending in its money.
  for (size_t i = header.size(); i + 3 < n; ++i) {
    if (lines[i].size() < 19 + 4 || lines[i].find(".) ") == std::string::npos) return false;
  }
  return n - 3 - header.size() <= 20;
}

// Uses the first occurrence of prefix, then skips blanks and takes an optional minus. Reading
// stops at the first non-digit, so "12.5" gives 12.
std::optional<double> NumberAfter(std::string_view row, std::string_view prefix) {
  size_t at = row.find(prefix);
  if (at == std::string_view::npos) return std::nullopt;
  at += prefix.size();
  while (at < row.size() && row[at] == ' ') ++at;
  size_t start = at;
  if (at < row.size() && row[at] == '-') ++at;
  size_t digits = at;
  while (at < row.size() && row[at] >= '0' && row[at] <= '9') ++at;
  // Without a digit, as after a lone "-", there is no number, and stod would throw.
  if (at == digits) return std::nullopt;
  return std::stod(std::string(row.substr(start, at - start)));
}

}  // namespace soak
