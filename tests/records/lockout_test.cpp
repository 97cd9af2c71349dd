// LOCKOUT.USR written as it is read: every name the writer takes reads back
// as that name, the rest of the file stays byte for byte, and the sysop's
// file is read through any link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/lockout.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"
#include "text/text.h"

namespace records {
namespace {

using testing_support::TempDir;

std::vector<std::string> Plus(std::vector<std::string> items, const std::string& name) {
  items.push_back(name);
  return items;
}

TEST(LockoutWriter, EveryNameItTakesReadsBackAsWritten) {
  struct Case {
    const char* what;
    std::string name;
    LockoutName check;
  } cases[] = {
      {"plain", "MALLORY", LockoutName::Writable},
      {"a comma", "SMITH, JR", LockoutName::Writable},
      {"a leading blank", " DOE", LockoutName::Writable},
      {"trailing blanks", "EVE  ", LockoutName::Writable},
      {"a quote inside", "O\"BRIEN", LockoutName::Writable},
      {"a tab and code page 437", "\xFE\tTAVRO", LockoutName::Writable},
      {"a leading quote", "\"QUOTED", LockoutName::QuoteInQuotes},
      {"a comma and a quote", "A,\"B", LockoutName::QuoteInQuotes},
      {"empty", "", LockoutName::Blank},
      {"blanks", "   ", LockoutName::Blank},
      {"a CR", "A\rB", LockoutName::BreaksLine},
      {"an LF", "A\nB", LockoutName::BreaksLine},
      {"a Ctrl-Z", "A\x1A", LockoutName::BreaksLine},
      {"a NUL", std::string("A\0B", 3), LockoutName::BreaksLine},
  };
  // Files as sysops leave them: none, no line end at the end, LF only,
  // several items a line, notes after a Ctrl-Z.
  const std::string files[] = {"", "EVE", "EVE\r\n", "EVE\n", "EVE, \"SMITH, JR\"\r\n\x1AOLD NOTES, \"X\r\n"};
  for (const Case& c : cases) {
    EXPECT_EQ(CheckLockoutName(c.name), c.check) << c.what;
    if (c.check != LockoutName::Writable) continue;
    for (const std::string& before : files) {
      std::string after = WithLockedOut(before, c.name);
      EXPECT_EQ(LockoutItems(after), Plus(LockoutItems(before), c.name)) << c.what << " after " << before;
      EXPECT_TRUE(LocksOut(after, text::UpperAscii(c.name))) << c.what;
      // What was there stays, up to the line end a last line was missing.
      size_t stop = before.find('\x1A');
      std::string head = before.substr(0, stop);
      EXPECT_EQ(after.substr(0, head.size()), head) << c.what;
      if (stop != std::string::npos) {
        EXPECT_TRUE(after.ends_with(before.substr(stop))) << c.what;
      }
    }
  }
}

TEST(LockoutWriter, ARemovalRewritesOnlyTheLinesThatNamedHim) {
  struct Case {
    const char* what;
    std::string before, name, after;
  } cases[] = {
      {"one item of a line", "EVE, \"SMITH, JR\",TRUDY\r\nMALLORY\r\n", "trudy", "EVE,\"SMITH, JR\"\r\nMALLORY\r\n"},
      {"a line of its own", "EVE\r\nMALLORY\r\nTRUDY\r\n", "Mallory", "EVE\r\nTRUDY\r\n"},
      {"on two lines", "EVE\r\nBOB,EVE\r\n", "EVE", "BOB\r\n"},
      {"a line's own ending kept", "A,B\nC\n", "B", "A\nC\n"},
      {"a last line without an ending", "A\r\nB,C", "C", "A\r\nB"},
      {"a quoted item kept quoted", "X,\" DOE, JANE\"\r\n", "X", "\" DOE, JANE\"\r\n"},
      {"the notes after a Ctrl-Z kept", "EVE\r\n\x1A" "EVE\r\n", "EVE", "\x1A" "EVE\r\n"},
      {"nothing after a Ctrl-Z is an item", "A\r\n\x1A" "B\r\n", "B", "A\r\n\x1A" "B\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutLockedOut(c.before, c.name), c.after) << c.what;
}

// LOCKOUT.USR is read through the sysop's own link, never through one that
// another member of a group that shares the directory put there (it could
// name any file the door's user may read).
TEST(LockoutFile, ReadThroughTheSysopsLinksOnly) {
  TempDir dir;
  LockoutText read;
  EXPECT_TRUE(ReadLockout(read));
  EXPECT_FALSE(read.path) << "no file";

  TempDir elsewhere(TempDir::Stay, "lockout");
  TempDir::Write(elsewhere.File("sysop.usr"), "EVE\r\n");
  ASSERT_EQ(symlink(elsewhere.File("sysop.usr").c_str(), "lockout.usr"), 0);
  EXPECT_TRUE(ReadLockout(read));
  ASSERT_TRUE(read.path);
  EXPECT_EQ(read.contents.value_or("(none)"), "EVE\r\n");
  // Written, the name takes a file of its own: nothing is written through
  // the link.
  WriteLockout("MALLORY\r\n");
  EXPECT_FALSE(std::filesystem::is_symlink("lockout.usr"));
  EXPECT_EQ(TempDir::Read("lockout.usr"), "MALLORY\r\n");
  EXPECT_EQ(TempDir::Read(elsewhere.File("sysop.usr")), "EVE\r\n");

  if (testing_support::CanSwitchUsers()) {
    testing_support::ShareWithGroup(".", geteuid());
    ASSERT_TRUE(testing_support::PlantLinkOver(".", "lockout.usr", elsewhere.File("sysop.usr")));
    platform::FileStatus refused = ReadLockout(read);
    EXPECT_TRUE(read.path) << "there, but not read";
    EXPECT_FALSE(read.contents);
    EXPECT_EQ(refused.file + ": " + refused.Reason(), "lockout.usr: is a symbolic link of another user");
  }

  unlink("lockout.usr");
  std::filesystem::create_directory("LOCKOUT.USR");
  platform::FileStatus refused = ReadLockout(read);
  EXPECT_TRUE(read.path) << "there, but no file to read";
  EXPECT_FALSE(read.contents);
  EXPECT_EQ(refused.file + ": " + refused.Reason(), "LOCKOUT.USR: is not a plain file");
}

}  // namespace
}  // namespace records
