#pragma once
// Everything the door kit and the game reach of the operating system.
//
// Failing: nothing in platform/ throws. A call on a file returns a
// FileStatus (platform/storage/files.h): success, or the file, the step
// that failed as the sysop reads it and the system's errno; a lock held
// past its deadline is the status whose Busy() is true. A call that has no
// file to name (the line's socket, the console, the user and working
// directory of the process) returns why not as a text, empty when it did
// it. A question whose failure is its answer (is it there, is it held,
// what does it hold) returns bool or std::optional.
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
