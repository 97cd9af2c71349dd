// lockout list|add|remove: LOCKOUT.USR, kept in the door's own item format.
// Lines the change does not concern stay byte for byte as they were.
#include <cstdio>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "platform/storage/files.h"
#include "records/data_file.h"
#include "records/lockout.h"
#include "text/text.h"

namespace admin {

namespace {

constexpr char EndOfText = 0x1A;

// The file's lines with their endings, up to a Ctrl-Z, and what follows.
struct LockoutText {
  std::vector<std::string> lines;  // each with its own ending, if any
  std::string tail;                // the Ctrl-Z and after: the door reads no further
};

LockoutText Split(const std::string& contents) {
  LockoutText text;
  size_t stop = contents.find(EndOfText);
  std::string head = contents.substr(0, stop);
  if (stop != std::string::npos) text.tail = contents.substr(stop);
  size_t at = 0;
  while (at < head.size()) {
    size_t end = head.find_first_of("\r\n", at);
    if (end == std::string::npos) {
      end = head.size();
    } else if (head[end] == '\r' && end + 1 < head.size() && head[end + 1] == '\n') {
      end += 2;
    } else {
      end += 1;
    }
    text.lines.push_back(head.substr(at, end - at));
    at = end;
  }
  return text;
}

bool Same(const std::string& a, const std::string& b) { return text::UpperAscii(a) == text::UpperAscii(b); }

// An item as the door reads it back: quoted when it holds a comma or
// starts with a blank or a quote.
std::string ItemText(const std::string& name) {
  bool quote = name.find(',') != std::string::npos || name[0] == ' ' || name[0] == '"';
  return quote ? "\"" + name + "\"" : name;
}

std::string CheckedName(const std::string& typed) {
  std::string name = text::UpperAscii(FromUtf8(typed));
  if (text::Trim(name).empty()) Fail("no name given", Usage);
  for (char c : name) {
    if (c == '\r' || c == '\n' || c == EndOfText || c == '\0') Fail("a name cannot hold a line end or a Ctrl-Z");
  }
  bool quoted = name.find(',') != std::string::npos || name[0] == ' ' || name[0] == '"';
  if (quoted && name.find('"') != std::string::npos) {
    Fail("LOCKOUT.USR cannot hold a name with both a comma (or a leading blank) and a double quote");
  }
  return name;
}

std::string Join(const LockoutText& text) {
  std::string out;
  for (const std::string& line : text.lines) out += line;
  return out + text.tail;
}

}  // namespace

int Lockout(const Command& command) {
  const auto& w = command.words;
  std::string action = w.size() > 1 ? w[1] : "";
  bool list = action == "list";
  if (!(list && w.size() == 2) && !((action == "add" || action == "remove") && w.size() == 3)) {
    Fail("give lockout list, lockout add NAME or lockout remove NAME", Usage);
  }
  auto path = platform::FindFile(records::LockoutFile);
  std::string contents;
  if (path) {
    auto read = platform::ReadWholeFile(*path);
    if (!read) Fail(*path + " cannot be read");
    contents = *read;
  }
  std::vector<std::string> items = records::LockoutItems(contents);

  if (list) {
    if (command.json) {
      std::string out = "{\"lockout\":[";
      for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + JsonString(items[i]);
      std::printf("%s]}\n", out.c_str());
    } else {
      for (const std::string& item : items) std::printf("%s\n", ToUtf8(item).c_str());
    }
    return Ok;
  }

  std::string name = CheckedName(w[2]);
  bool present = false;
  for (const std::string& item : items) present = present || Same(item, name);
  LockoutText text = Split(contents);
  std::string done;
  if (action == "add") {
    if (present) {
      done = "already locked out";
    } else {
      if (!text.lines.empty()) {
        std::string& last = text.lines.back();
        if (last.back() != '\n' && last.back() != '\r') last += "\r\n";
      }
      text.lines.push_back(ItemText(name) + "\r\n");
      records::ReplaceFile(records::LockoutFile, Join(text));
      done = "locked out";
    }
  } else {
    if (!present) Fail(ToUtf8(name) + " is not in LOCKOUT.USR");
    std::vector<std::string> kept;
    for (std::string& line : text.lines) {
      std::vector<std::string> lineItems = records::LockoutItems(line);
      std::vector<std::string> others;
      for (const std::string& item : lineItems) {
        if (!Same(item, name)) others.push_back(item);
      }
      if (others.size() == lineItems.size()) {
        kept.push_back(line);
        continue;
      }
      if (others.empty()) continue;
      // The line is written again from the items it keeps.
      size_t body = line.find_last_not_of("\r\n");
      std::string ending = line.substr(body == std::string::npos ? 0 : body + 1);
      std::string rebuilt;
      for (const std::string& item : others) rebuilt += (rebuilt.empty() ? "" : ",") + ItemText(item);
      kept.push_back(rebuilt + ending);
    }
    text.lines = kept;
    records::ReplaceFile(records::LockoutFile, Join(text));
    done = "no longer locked out";
  }
  if (command.json) {
    std::printf("{\"name\":%s,\"lockedOut\":%s}\n", JsonString(name).c_str(), action == "add" ? "true" : "false");
  } else {
    std::printf("%s: %s\n", ToUtf8(name).c_str(), done.c_str());
  }
  return Ok;
}

}  // namespace admin
