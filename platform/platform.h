#pragma once
// Everything the door kit and the game reach of the operating system.
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "platform/shell.h"
#include "platform/speaker.h"
#include "platform/text_screen.h"

namespace platform {

struct Platform {
  Line& line;
  Keyboard& keyboard;
  Clock& clock;
  Console& console;
  Speaker& speaker;
  Shell& shell;
  Idle& idle;
  TextScreen& screen;
};

}  // namespace platform
