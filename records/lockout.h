#pragma once
// Public: LOCKOUT.USR, the sysop's list of callers who may not play.
#include <string>
#include <string_view>
#include <vector>

namespace records {

inline constexpr char LockoutFile[] = "LOCKOUT.USR";

// The items of LOCKOUT.USR: leading blanks skipped, an item ends at a comma
// or a line end, a double-quoted item may hold commas. Empty items name
// nobody and are left out; nothing after a Ctrl-Z counts.
std::vector<std::string> LockoutItems(std::string_view contents);

}  // namespace records
