#pragma once
// Everything the door kit and the game reach of the operating system.
#include "platform/time/clock.h"
#include "platform/console/console.h"
#include "platform/time/idle.h"
#include "platform/console/keyboard.h"
#include "platform/line/line.h"
#include "platform/console/shell.h"
#include "platform/console/speaker.h"
#include "platform/console/text_screen.h"
#include "platform/process/background.h"
#include "platform/storage/entropy.h"
#include "platform/storage/file_service.h"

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
  Entropy& entropy;
  Files& files;
  Background& background;
};

}  // namespace platform
