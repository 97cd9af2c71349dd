#include "records/node_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/storage/files.h"
#include "records/records.h"

namespace records {

namespace {

constexpr char Prefix[] = "VELKO.N";
// A node file is a few short lines; anything larger is not one.
constexpr size_t MaxNodeFileBytes = 4096;
// Names tried for one node: two doors started with the same node number
// must not hide each other's call.
constexpr int MaxNamesPerNode = 10;

std::string NumberField(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : "0";
}

constexpr char HexDigits[] = "0123456789ABCDEF";

// The caller's name with its control bytes and backslashes as \xHH: the
// file stays one line a field and holds no control byte, yet velko-admin
// gets the name's exact bytes back to find the record the call is on.
std::string Escaped(std::string_view text) {
  std::string line;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127 || c == '\\') {
      line += "\\x";
      line += HexDigits[byte >> 4];
      line += HexDigits[byte & 15];
    } else {
      line += c;
    }
  }
  return line;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Unescaped(std::string_view line) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x' && HexValue(line[i + 2]) >= 0 &&
        HexValue(line[i + 3]) >= 0) {
      text += static_cast<char>(HexValue(line[i + 2]) * 16 + HexValue(line[i + 3]));
      i += 3;
    } else {
      text += line[i];
    }
  }
  return text;
}

std::string Contents(int node, const std::string& caller, int minutesLeft, double bank, int64_t written) {
  return "node " + std::to_string(node) + "\n" + "caller " + Escaped(caller) + "\n" + "minutes " +
         std::to_string(minutesLeft) + "\n" + "written " + std::to_string(written) + "\n" + "bank " +
         NumberField(bank) + "\n";
}

// VELKO.N<digits>, or VELKO.N<digits>-<digits> for a second door on a node.
bool IsNodeFileName(std::string_view name) {
  if (name.substr(0, sizeof Prefix - 1) != Prefix) return false;
  name.remove_prefix(sizeof Prefix - 1);
  size_t dash = name.find('-');
  auto digits = [](std::string_view part) {
    return !part.empty() && part.size() <= 9 &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dash == std::string_view::npos) return digits(name);
  return digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

long long FieldNumber(std::string_view text) {
  long long value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

NodeEntry Parse(const std::string& contents, const std::string& file, int64_t now) {
  NodeEntry entry;
  entry.file = file;
  long long minutes = 0;
  long long written = 0;
  size_t at = 0;
  while (at < contents.size()) {
    size_t end = contents.find('\n', at);
    if (end == std::string::npos) end = contents.size();
    std::string_view line(contents.data() + at, end - at);
    at = end + 1;
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    std::string_view key = line.substr(0, blank);
    std::string_view value = line.substr(blank + 1);
    if (key == "node") entry.node = static_cast<int>(FieldNumber(value));
    if (key == "caller") entry.caller = Unescaped(value);
    if (key == "minutes") minutes = FieldNumber(value);
    if (key == "written") written = FieldNumber(value);
    if (key == "bank") {
      double bank = 0;
      std::from_chars(value.data(), value.data() + value.size(), bank);
      entry.bank = bank;
    }
  }
  // The door counts a minute off its clock every minute between writes.
  long long elapsed = std::max<long long>(0, static_cast<long long>(now) - written) / 60;
  entry.minutesLeft = static_cast<int>(std::clamp<long long>(minutes - elapsed, 0, 99999));
  return entry;
}

}  // namespace

platform::FileStatus NodeFile::Publish(int node, const std::string& caller, int minutesLeft, double bank) {
  if (!file_.Held()) {
    std::string base = Prefix + std::to_string(node);
    name_ = base;
    for (int k = 2; k <= MaxNamesPerNode && platform::IsHeld(name_); ++k) name_ = base + "-" + std::to_string(k);
  }
  platform::FileStatus status = file_.Replace(name_, Contents(node, caller, minutesLeft, bank, clock_.UnixTime()));
  // The reason names the node file, not the temporary beside it.
  if (!status) status.file = name_;
  return status;
}

void NodeFile::Remove() { file_.Remove(); }

std::vector<NodeEntry> LiveNodes(platform::Clock& clock) {
  const int64_t now = clock.UnixTime();
  std::vector<NodeEntry> nodes;
  for (const std::string& name : platform::DirectoryNames(".")) {
    if (!IsNodeFileName(name)) continue;
    if (auto contents = platform::ReadHeldFile(name, MaxNodeFileBytes)) nodes.push_back(Parse(*contents, name, now));
  }
  std::sort(nodes.begin(), nodes.end(), [](const NodeEntry& a, const NodeEntry& b) {
    return a.node != b.node ? a.node < b.node : a.file < b.file;
  });
  return nodes;
}

}  // namespace records
