#include "records/lockout.h"

#include "platform/compat.h"
#include "platform/storage/files.h"
#include "records/data_file.h"
#include "text/text.h"

namespace records {

namespace {
// The largest list read: a runaway one must not exhaust memory.
constexpr size_t MaxLockoutBytes = 64 * 1024 * 1024;
// DOS text ends at a Ctrl-Z.
constexpr char EndOfText = 0x1A;

bool LineEnd(char c) { return c == '\r' || c == '\n'; }

// One item from position i on; i is left after the comma or line end.
std::string NextItem(std::string_view text, size_t& i) {
  while (i < text.size() && text[i] == ' ') ++i;
  std::string item;
  if (i < text.size() && text[i] == '"') {
    ++i;
    while (i < text.size() && text[i] != '"' && !LineEnd(text[i])) item += text[i++];
    // Whatever follows the closing quote up to the separator is dropped.
    while (i < text.size() && text[i] != ',' && !LineEnd(text[i])) ++i;
  } else {
    while (i < text.size() && text[i] != ',' && !LineEnd(text[i])) item += text[i++];
  }
  if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  if (i < text.size()) ++i;
  return item;
}

bool SameName(std::string_view a, std::string_view b) {
  return text::UpperAscii(a) == text::UpperAscii(b);
}

// The reader would take a comma for the item's end and skip leading
// blanks, and takes a leading quote for an opening one.
bool NeedsQuotes(std::string_view name) {
  return name.find(',') != std::string_view::npos || name.front() == ' ' || name.front() == '"';
}

std::string ItemText(std::string_view name) {
  if (!NeedsQuotes(name)) return std::string(name);
  return platform::Concat({"\"", name, "\""});
}

// The file's lines with their endings, up to a Ctrl-Z, and what follows.
struct Lines {
  std::vector<std::string> lines;  // each with its own ending, if any
  std::string tail;                // the Ctrl-Z and after: the door reads no further
};

Lines Split(std::string_view contents) {
  Lines text;
  size_t stop = contents.find(EndOfText);
  std::string_view head = contents.substr(0, stop);
  if (stop != std::string_view::npos) text.tail = contents.substr(stop);
  size_t at = 0;
  while (at < head.size()) {
    size_t end = head.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      end = head.size();
    } else if (head[end] == '\r' && end + 1 < head.size() && head[end + 1] == '\n') {
      end += 2;
    } else {
      end += 1;
    }
    text.lines.emplace_back(head.substr(at, end - at));
    at = end;
  }
  return text;
}

std::string Join(const Lines& text) {
  std::string out;
  for (const std::string& line : text.lines) out += line;
  return out + text.tail;
}
}  // namespace

std::vector<std::string> LockoutItems(std::string_view contents) {
  contents = contents.substr(0, contents.find(EndOfText));
  std::vector<std::string> items;
  size_t i = 0;
  while (i < contents.size()) {
    std::string item = NextItem(contents, i);
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

bool LocksOut(std::string_view contents, std::string_view name) {
  for (const std::string& item : LockoutItems(contents)) {
    if (SameName(item, name)) return true;
  }
  return false;
}

platform::FileStatus ReadLockout(LockoutText& lockout) {
  lockout = {};
  std::optional<std::string> contents;
  std::string path;
  platform::FileStatus read = platform::ReadFoundFile(LockoutFile, MaxLockoutBytes, contents, &path);
  if (!read || !contents) {
    if (!read) lockout.path = path;
    return read;
  }
  lockout.path = path;
  if (contents->size() > MaxLockoutBytes) return {path, "is too large for a list of names", 0};
  lockout.contents = std::move(contents);
  return {};
}

LockoutName CheckLockoutName(std::string_view name) {
  if (text::Trim(name).empty()) return LockoutName::Blank;
  for (char c : name) {
    if (LineEnd(c) || c == EndOfText || c == '\0') return LockoutName::BreaksLine;
  }
  if (NeedsQuotes(name) && name.find('"') != std::string_view::npos) return LockoutName::QuoteInQuotes;
  return LockoutName::Writable;
}

std::string WithLockedOut(std::string_view contents, std::string_view name) {
  Lines text = Split(contents);
  if (!text.lines.empty()) {
    std::string& last = text.lines.back();
    if (!LineEnd(last.back())) last += "\r\n";
  }
  text.lines.push_back(ItemText(name) + "\r\n");
  return Join(text);
}

std::string WithoutLockedOut(std::string_view contents, std::string_view name) {
  Lines text = Split(contents);
  std::vector<std::string> kept;
  for (std::string& line : text.lines) {
    std::vector<std::string> items = LockoutItems(line);
    std::vector<std::string> others;
    for (const std::string& item : items) {
      if (!SameName(item, name)) others.push_back(item);
    }
    if (others.size() == items.size()) {
      kept.push_back(line);
      continue;
    }
    if (others.empty()) continue;
    size_t body = line.find_last_not_of("\r\n");
    std::string ending = line.substr(body == std::string::npos ? 0 : body + 1);
    std::string rebuilt;
    for (const std::string& item : others) {
      if (!rebuilt.empty()) rebuilt += ',';
      rebuilt += ItemText(item);
    }
    kept.push_back(rebuilt + ending);
  }
  text.lines = kept;
  return Join(text);
}

// The sysop's own list, readable as he made it.
void WriteLockout(std::string_view contents) { ReplaceFile(LockoutFile, contents, Readers::Everyone); }

}  // namespace records
