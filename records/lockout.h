#pragma once
// Public: LOCKOUT.USR, the sysop's list of callers who may not play: its
// items as the door reads them, and the file written so that every name
// put in it reads back as it was written.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/files.h"

namespace records {

inline constexpr char LockoutFile[] = "LOCKOUT.USR";

// The items of LOCKOUT.USR: leading blanks skipped, an item ends at a comma
// or a line end, a double-quoted item may hold commas. Empty items name
// nobody and are left out; nothing after a Ctrl-Z counts.
std::vector<std::string> LockoutItems(std::string_view contents);
// Whether an item of these contents is this name, letter case aside.
bool LocksOut(std::string_view contents, std::string_view name);

// LOCKOUT.USR as it stands. It is the sysop's own file, read through his
// links and root's, never through one another user can have put there
// (as the data files are). A file that is there and cannot be read (a
// link of another user's, a directory, one too large) fails: its path is
// set, its contents not, and the call goes on without it.
struct LockoutText {
  std::optional<std::string> path;      // the file the name answers; none when there is none
  std::optional<std::string> contents;  // its bytes; none when it cannot be read
};
platform::FileStatus ReadLockout(LockoutText& lockout);

// Whether a name can be written as an item that reads back as the name.
enum class LockoutName {
  Writable,
  Blank,           // nothing but blanks
  BreaksLine,      // a line end, a Ctrl-Z or a NUL in it
  QuoteInQuotes,   // it must be quoted (a comma, a leading blank or quote) and holds a quote
};
LockoutName CheckLockoutName(std::string_view name);
// The contents with the name on a line of its own after the last line (and
// before a Ctrl-Z); the name is one that CheckLockoutName finds Writable.
std::string WithLockedOut(std::string_view contents, std::string_view name);
// The contents without any item that is the name, letter case aside; a
// line that holds none stays byte for byte, one that holds others is
// written again from them.
std::string WithoutLockedOut(std::string_view contents, std::string_view name);
// LOCKOUT.USR replaced whole, as every data file is.
void WriteLockout(std::string_view contents);

}  // namespace records
