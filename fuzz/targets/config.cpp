// DoorStart with any VELKO.CFG, in local mode and from a drop file: it
// either starts with a sane DoorInfo and the door's window, or refuses
// with a message on the console.
#include <string>

#include "door/door.h"
#include "door/dropfile.h"
#include "fuzz/targets.h"
#include "fuzz/targets/harness.h"
#include "tests/support/fake_platform.h"

namespace fuzz {

namespace {

// A drop file of every format beside the configuration.
constexpr const char* DropFiles[] = {
    "DORINFO1.DEF", "DOOR.SYS", "CALLINFO.BBS", "CHAIN.TXT",
    "PCBOARD.SYS",  "GTUSER.BBS", "SFDOORS.DAT", "DOOR32.SYS",
};

void PlaceDropFiles() {
  for (const char* name : DropFiles) WriteFile(name, SampleDropFile(name));
}

void CheckStarted(door::Door& door, platform::FakePlatform& fake, bool local) {
  const door::DoorInfo& info = door.info;
  const terminal::Emulator& screen = door.Screen();
  FUZZ_CHECK(screen.WindowTop() == 1 && screen.WindowLeft() == 1 && screen.WindowBottom() == 23 &&
                 screen.WindowRight() == 80,
             "the door's window is rows 1-23");
  FUZZ_CHECK(fake.console.failure.empty(), "a start that went on reported no failure");
  if (local) {
    FUZZ_CHECK(info.LocalMode && info.UserName == info.SysopName && info.TimeLeft == 999 && info.Security == 100 &&
                   info.GraphicsMode == terminal::GraphicsMode::Ansi && info.ComPort == 0 && info.DropType == 0,
               "local mode has its fixed values");
    FUZZ_CHECK(!info.LineOpen && !fake.line.open, "local mode opens no line");
  } else {
    FUZZ_CHECK(door::KnownDropType(info.DropType), "a remote start has a drop-file format");
    FUZZ_CHECK(info.LineOpen && fake.line.open, "a remote start opens the line");
    FUZZ_CHECK(!info.DropPath.empty(), "a remote start read a drop file");
  }
}

void StartWith(const char* commandTail, bool local) {
  platform::FakePlatform fake;
  door::Door door(fake.platform);
  bool started = false;
  try {
    door.DoorStart(commandTail);
    started = true;
  } catch (const door::ProgramEnd&) {
    FUZZ_CHECK(!fake.console.failure.empty(), "a refused start says why");
    FUZZ_CHECK(!fake.line.open, "a refused start opens no line");
  }
  if (!started) return;
  CheckStarted(door, fake, local);
  // The write-back only where it stays in the scratch directory.
  if (door.info.DropDir.empty()) {
    std::string before = ReadFile(door.info.DropPath);
    door.DoorExit();
    std::string after = ReadFile(door.info.DropPath);
    FUZZ_CHECK(after.size() <= before.size() + 64, "the written-back drop file does not grow");
    FUZZ_CHECK(!fake.line.open, "DoorExit closes the line");
  }
}

}  // namespace

void RunConfig(const uint8_t* data, size_t size) {
  ClearWorkDir();
  WriteFile("VELKO.CFG", std::string_view(reinterpret_cast<const char*>(data), size));
  PlaceDropFiles();
  StartWith("VELKO.CFG LOCAL", true);
  StartWith("VELKO.CFG", false);
}

}  // namespace fuzz
