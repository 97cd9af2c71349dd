#pragma once
// The BBS drop files: read at start-up into DoorInfo, written back at exit
// with the values that may have changed (time left, security, graphics).
#include <optional>
#include <string>
#include <vector>

#include "door/door_info.h"
#include "platform/storage/files.h"

namespace door {

// Drop-file types, as the configuration file's line 4 gives them.
constexpr int16_t DORINFO = 1;   // DORINFOn.DEF
constexpr int16_t DOORSYS = 2;   // DOOR.SYS
constexpr int16_t CALLINFO = 3;  // CALLINFO.BBS
constexpr int16_t CHAINTXT = 4;  // CHAIN.TXT
constexpr int16_t PCBOARD = 5;   // PCBOARD.SYS
constexpr int16_t GTUSER = 6;    // GTUSER.BBS
constexpr int16_t SFDOORS = 7;   // SFDOORS.DAT
constexpr int16_t DOOR32 = 8;    // DOOR32.SYS

bool KnownDropType(int16_t dropType);

// The drop file's name as written (DropDir + the format's name).
std::string DropFileName(const DoorInfo& info);

// The file that exists for it (found without regard to letter case; for
// DORINFO of node 10 and above also the one-letter form), or nothing.
std::optional<std::string> LocateDropFile(const DoorInfo& info);

// Reads the file at path into info (DropPath, DropLines, the fields of the
// format), never through a link that another user can have put there.
// Warnings (a line the file lacks) are appended to warnings. Fails when
// the file cannot be read, is missing or is too large for a drop file.
platform::FileStatus ReadDropFile(DoorInfo& info, const std::string& path, std::vector<std::string>& warnings);

// Writes the changed values back into info.DropPath; nothing in local mode.
platform::FileStatus WriteDropFile(DoorInfo& info);

}  // namespace door
