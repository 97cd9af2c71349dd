#include "records/lockout.h"

namespace records {

namespace {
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

}  // namespace records
