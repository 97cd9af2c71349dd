// lockout list|add|remove: LOCKOUT.USR, kept in the door's own item format.
// Lines the change does not concern stay byte for byte as they were.
#include <cstdio>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "records/lockout.h"
#include "text/text.h"

namespace admin {

namespace {

// The name is converted to code page 437 and its ASCII letters are made capitals before it is
// checked, so the same form is tested, searched for and written. No case falls into the next,
// because Fail does not return.
std::string CheckedName(const std::string& typed) {
  std::string name = text::UpperAscii(FromUtf8(typed));
  switch (records::CheckLockoutName(name)) {
    case records::LockoutName::Writable: break;
    case records::LockoutName::Blank: Fail("no name given", Usage);
    case records::LockoutName::BreaksLine: Fail("a name cannot hold a line end or a Ctrl-Z");
    case records::LockoutName::QuoteInQuotes:
      Fail("LOCKOUT.USR cannot hold a name with both a comma (or a leading blank) and a double quote");
  }
  return name;
}

}  // namespace

int Lockout(const Command& command) {
  const auto& w = command.words;
  std::string action = w.size() > 1 ? w[1] : "";
  bool list = action == "list";
  // The words include "lockout" itself: list takes exactly two, add and remove exactly three. A
  // name with blanks must therefore be quoted in the shell.
  if (!(list && w.size() == 2) && !((action == "add" || action == "remove") && w.size() == 3)) {
    Fail("give lockout list, lockout add NAME or lockout remove NAME", Usage);
  }
  records::LockoutText file;
  (void)records::ReadLockout(file);
  // A path without contents is a file that could not be read. Going on would treat it as empty,
  // and an add would then write a list without the names it holds.
  if (file.path && !file.contents) Fail(*file.path + " cannot be read");
  std::string contents = file.contents.value_or("");

  if (list) {
    std::vector<std::string> items = records::LockoutItems(contents);
    if (command.json) {
      std::string out = "{\"lockout\":[";
      for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        out += JsonString(items[i]);
      }
      std::printf("%s]}\n", out.c_str());
    } else if (!file.path) {
      std::printf("No LOCKOUT.USR here: nobody is locked out.\n");
    } else if (items.empty()) {
      std::printf("LOCKOUT.USR locks nobody out.\n");
    } else {
      for (const std::string& item : items) std::printf("%s\n", ToUtf8(item).c_str());
    }
    return Ok;
  }

  std::string name = CheckedName(w[2]);
  // Adding a name that is already locked out writes nothing and still succeeds, so a script may
  // repeat it. Removing one that is not there fails with exit status 1.
  bool present = records::LocksOut(contents, name);
  std::string done;
  if (action == "add") {
    if (present) {
      done = "already locked out";
    } else {
      records::WriteLockout(records::WithLockedOut(contents, name));
      done = "locked out";
    }
  } else {
    if (!present) Fail(ToUtf8(name) + " is not in LOCKOUT.USR");
    records::WriteLockout(records::WithoutLockedOut(contents, name));
    done = "no longer locked out";
  }
  if (command.json) {
    std::printf("{\"name\":%s,\"lockedOut\":%s}\n", JsonString(name).c_str(), action == "add" ? "true" : "false");
  } else {
    std::printf("%s: %s\n", ToUtf8(name).c_str(), done.c_str());
  }
  return Ok;
}

}  // namespace admin
