#include <string>

#include "door/text.h"
#include "game/game.h"
#include "platform/files.h"

namespace game {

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

void Game::LockoutCheck() {
  auto path = platform::FindFile("LOCKOUT.USR");
  if (!path) return;
  kit.ClearScreen();
  auto contents = platform::ReadWholeFile(*path);
  if (!contents) return;
  std::string caller = door::UpperAscii(kit.info.UserName);
  for (const std::string& item : LockoutItems(*contents)) {
    if (door::UpperAscii(item) == caller) RefuseLockedOut();
  }
}

// A locked-out caller is told only that the door is out of order.
void Game::RefuseLockedOut() {
  kit.DrawBox(9, 15, 13, 65, " \xFE Sorry... \xFE ", " " + kit.info.BbsName + " ", 1, 12, 15, 4, 11);
  kit.PrintAt(11, 21, " This Door is Temporarily Out Of Order! ", 15, 4);
  kit.SetColor(7, 0);
  files.CloseGameFiles();
  kit.Pause(2000);
  kit.DoorExit();
  kit.EndProgram();
}

}  // namespace game
