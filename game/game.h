#pragma once
// The game's main line, from DoorStart to the end of the call.
#include <string_view>

#include "door/door.h"

namespace game {

// Runs the whole program for one call. Returns only by ProgramEnd (or a
// DataFileError) unwinding through it.
void RunGame(door::Door& door, std::string_view commandTail);

}  // namespace game
