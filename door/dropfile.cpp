#include "door/dropfile.h"

// Placeholder until the drop-file formats land.
namespace door {

bool KnownDropType(int16_t dropType) { return dropType >= 1 && dropType <= 7; }
std::string DropFileName(const DoorInfo& info) { return info.DropDir + "DOOR.SYS"; }
std::optional<std::string> LocateDropFile(const DoorInfo&) { return std::nullopt; }
bool ReadDropFile(DoorInfo&, const std::string&, std::vector<std::string>&) { return false; }
bool WriteDropFile(DoorInfo&) { return true; }

}  // namespace door
