// InputLine with any parameters and any bytes from the caller: every line
// it returns fits the field, and the editing keys never end up in it.
#include <algorithm>
#include <string>

#include "door/door.h"
#include "fuzz/targets.h"
#include "fuzz/targets/harness.h"
#include "tests/support/fake_platform.h"

namespace fuzz {

namespace {

constexpr const char* AutoReturns[] = {"", "Y", "y", "N", "YES", " Y"};

size_t EditingKeys(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return c == 8 || c == 13 || c == 27 || c == 127;
  }));
}

void CheckLine(const std::string& line, int maxLength, std::string_view initial) {
  if (maxLength < 1) {
    FUZZ_CHECK(line.empty(), "a field without room returns an empty line");
    return;
  }
  FUZZ_CHECK(line.size() <= static_cast<size_t>(maxLength), "the line fits the field");
  // Only the initial text can bring them in; typed ones edit or end the line.
  FUZZ_CHECK(EditingKeys(line) <= EditingKeys(initial), "no editing key is kept in the line");
}

}  // namespace

// Input: the field's length (signed), colours, the lengths of the initial
// and echo texts, the auto-return choice, the two texts, then the caller's
// bytes; InputLine is called again for as long as they last.
void RunInputLine(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const int maxLength = static_cast<int8_t>(in.Byte());
  const uint8_t colours = in.Byte();
  const uint8_t initialLength = in.Byte() % 32;
  const uint8_t echoLength = in.Byte() % 4;
  const char* autoReturn = AutoReturns[in.Byte() % std::size(AutoReturns)];
  std::string initial(in.Take(initialLength));
  std::string echo(in.Take(echoLength));

  platform::FakePlatform fake;
  door::Door kit(fake.platform);
  OpenDoorByHand(kit);
  fake.line.Type(in.Rest());
  try {
    for (int calls = 0; calls < 100000; ++calls) {
      std::string line = kit.InputLine(maxLength, colours % 16, (colours >> 4) % 8, initial, echo, autoReturn);
      CheckLine(line, maxLength, initial);
      const terminal::Emulator& e = kit.Screen();
      FUZZ_CHECK(e.CursorRow() >= 1 && e.CursorRow() <= 23, "the cursor stays in the door's window");
    }
    CheckFailed("InputLine keeps returning with the caller's bytes used up", __FILE__, __LINE__);
  } catch (const door::ProgramEnd&) {
    FUZZ_CHECK(fake.line.input.empty(), "only the end of the caller's bytes ends the call");
  }
}

}  // namespace fuzz
