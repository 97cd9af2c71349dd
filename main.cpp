// velko: TAVRO's VOLKASH!, a three-card betting door for BBSes.
#include <exception>
#include <string>

#include "door/door.h"
#include "game/game.h"
#include "platform/linux_platform.h"
#include "records/game_files.h"

int main(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  platform::LinuxPlatform host;
  door::Door door(host.Get());
  try {
    game::RunGame(door, tail);
  } catch (const door::ProgramEnd&) {
  } catch (const records::DataFileError& e) {
    // A data file failed: the call ends cleanly, the drop file goes back,
    // and the sysop finds the reason in the log.
    door.DoorExit();
    host.Restore();
    door.LogError(e.file + ": " + e.what);
    host.Get().console.Warning("velko: " + e.file + ": " + e.what);
  } catch (const std::exception& e) {
    // Out of memory and the like: still hand the line back cleanly.
    door.DoorExit();
    host.Restore();
    door.LogError(e.what());
    host.Get().console.Warning(std::string("velko: ") + e.what());
  }
  host.Restore();
  return 0;
}
