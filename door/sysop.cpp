#include "door/door.h"

// Placeholder until the sysop controls land.
namespace door {

bool Door::SysopKey(const std::string&) { return false; }
void Door::DosShell() {}
void Door::SysopChat() {}
std::vector<uint16_t> Door::SaveScreen() { return {}; }
void Door::RedrawScreen(const std::vector<uint16_t>&, int, int, int, int, std::string_view) {}

}  // namespace door
