// LOCKOUT.USR of any content: its items are well formed, and the check
// turns away exactly the callers it names, in any letter case.
#include <string>
#include <vector>

#include "door/door.h"
#include "fuzz/targets.h"
#include "fuzz/targets/harness.h"
#include "game/game.h"
#include "game/random.h"
#include "tests/game/call_probe.h"
#include "tests/support/fake_platform.h"
#include "text/text.h"

namespace fuzz {

namespace {

// Nobody puts this name in a lockout file by chance.
constexpr char Stranger[] = "JOHN SMITH";

void CheckItems(const std::vector<std::string>& items, std::string_view contents) {
  size_t total = 0;
  for (const std::string& item : items) {
    FUZZ_CHECK(!item.empty(), "an empty item names nobody and is left out");
    FUZZ_CHECK(item.find_first_of("\r\n\x1A") == std::string::npos, "an item ends at its line");
    total += item.size();
  }
  FUZZ_CHECK(total <= contents.size(), "the items come from the file's bytes");
}

// The name in another letter case: the check must not care.
std::string OtherCase(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

bool Listed(const std::vector<std::string>& items, const std::string& caller) {
  for (const std::string& item : items) {
    if (text::UpperAscii(item) == text::UpperAscii(caller)) return true;
  }
  return false;
}

// True when the caller was turned away.
bool Refused(const std::string& caller) {
  platform::FakePlatform fake;
  door::Door kit(fake.platform);
  OpenDoorByHand(kit);
  kit.info.UserName = caller;
  game::ScriptedRandom rng;
  game::Game game(kit, rng);
  return game::CallProbe(game).LockedOut();
}

}  // namespace

// Input: one byte choosing the caller (a listed item or a stranger), then
// the file.
void RunLockout(const uint8_t* data, size_t size) {
  ClearWorkDir();
  Bytes in(data, size);
  uint8_t pick = in.Byte();
  std::string_view contents = in.Rest();
  std::vector<std::string> items = game::LockoutItems(contents);
  CheckItems(items, contents);

  // DOS names: the sysop's file may be in any letter case.
  WriteFile((pick & 0x80) ? "lockout.usr" : "LOCKOUT.USR", contents);
  if (!items.empty() && (pick & 1)) {
    std::string listed = items[(pick >> 1) % items.size()];
    FUZZ_CHECK(Refused(OtherCase(listed)), "a listed caller is turned away in any letter case");
  } else {
    FUZZ_CHECK(Refused(Stranger) == Listed(items, Stranger), "a caller is turned away only when listed");
  }
}

}  // namespace fuzz
