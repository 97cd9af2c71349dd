#pragma once
// A DOOR.SYS as a BBS writes it: 52 lines, the caller on line 10.
#include <string>
#include <vector>

namespace testing_support {

inline std::string DoorSys(const std::string& graphics, int minutes = 45, int security = 10,
                           const std::string& ending = "\r\n") {
  std::vector<std::string> lines(52, "");
  lines[0] = "COM1:";
  lines[1] = "38400";
  lines[2] = "8";
  lines[3] = "1";
  lines[4] = "38400";
  lines[9] = "JOHN SMITH";
  lines[10] = "SPRINGFIELD, IL";
  lines[14] = std::to_string(security);
  lines[18] = std::to_string(minutes);
  lines[19] = graphics;
  std::string out;
  for (const std::string& line : lines) out += line + ending;
  return out;
}

}  // namespace testing_support
