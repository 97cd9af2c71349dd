#pragma once
// The caller and the connection, filled once by DoorStart.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/graphics_mode.h"

namespace door {

struct DoorInfo {
  // Caller and system information.
  std::string UserName;
  std::string Location = "N/A";
  std::string BaudText;
  std::string BbsName;
  std::string SysopName;

  // Drop file settings.
  std::string DropDir;
  int16_t DropType = 0;  // 0 local, 1-7 the formats of dropfile.h

  // Connection.
  int16_t ComPort = 0;       // as the drop file or -P gives it
  bool LineOpen = false;     // a caller's line is open (every non-local start)
  terminal::GraphicsMode GraphicsMode = terminal::GraphicsMode::Ansi;
  int16_t TimeLeft = 999;    // minutes
  int32_t Security = 100;
  int16_t Node = 1;
  int16_t CommType = 0;    // DOOR32.SYS line 1: 0 local, 1 serial, 2 telnet
  int32_t LineHandle = -1; // DOOR32.SYS line 2: an inherited socket, or none
  bool LocalMode = false;

  // Optional configuration lines 5 and 6: names exempt from the turn limit.
  std::array<std::string, 2> ExemptNames;
  // Optional configuration line 7, TRACE: each decision into VELKO.LOG.
  bool Trace = false;

  // The drop file as read, for the write-back.
  std::string DropPath;                 // the file actually read
  std::vector<std::string> DropLines;   // 1-based: element 0 unused
  std::vector<std::string> DropEndings; // each line's own ending, parallel to DropLines
  std::array<uint8_t, 128> PcbRecord{};
  bool PcbHasTail = false;
};

}  // namespace door
