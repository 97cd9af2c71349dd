// A door directory that a group shares: another member may rename, swap
// and plant entries in it. The door never writes, makes or reads a file
// through a link that member put there, and what it renames into place is
// what it wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/storage/files.h"
#include "platform/storage/linux_files.h"
#include "platform/storage/mail_files.h"
#include "platform/storage/record_file.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const std::string Refused = "is a symbolic link of another user";

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Links on the way to a file: followed when the door's user or root made
// them, or when they lie where only their owner may write; refused in a
// directory that others may write, at the file's name or further on.
TEST(SharedDirectory, AnotherUsersLinkIsFollowedOnlyWhereNobodyElseWrites) {
  if (!testing_support::CanSwitchUsers()) GTEST_SKIP() << "needs root to make links of another user";
  TempDir dir;
  fs::create_directories("target/deeper");
  fs::create_directories("shared");
  fs::create_directories("private");
  testing_support::ShareWithGroup("shared", geteuid());
  ASSERT_EQ(chown("private", testing_support::PlanterUser, testing_support::SharedGroup), 0);
  ASSERT_EQ(chmod("private", 0755), 0);
  struct Case {
    const char* what;
    std::string link;        // made, pointing at the target
    std::string linkTarget;  // what the link holds
    uid_t owner;
    std::string path;        // what the door is given
    bool followed;
  } cases[] = {
      {"the door's user's link in a shared directory", "shared/PLAYERS.DAT", "../target/PLAYERS.DAT", geteuid(),
       "shared/PLAYERS.DAT", true},
      {"another user's link in a shared directory", "shared/PLAYERS.DAT", "../target/PLAYERS.DAT",
       testing_support::PlanterUser, "shared/PLAYERS.DAT", false},
      {"another user's link where only that user writes", "private/PLAYERS.DAT", dir.Path() + "/target/PLAYERS.DAT",
       testing_support::PlanterUser, "private/PLAYERS.DAT", true},
      {"another user's link on the way", "shared/hop", "../target", testing_support::PlanterUser,
       "shared/hop/PLAYERS.DAT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(c.link);
    fs::create_symlink(c.linkTarget, c.link);
    ASSERT_EQ(lchown(c.link.c_str(), c.owner, testing_support::SharedGroup), 0);
    auto reset = [] { TempDir::Write("target/PLAYERS.DAT", "old"); };
    auto expectRefused = [&](const platform::FileStatus& status) {
      EXPECT_EQ(status.file, c.link);
      EXPECT_EQ(status.Reason(), Refused);
      EXPECT_EQ(TempDir::Read("target/PLAYERS.DAT"), "old");
    };

    reset();
    std::optional<std::string> contents;
    platform::FileStatus read = platform::ReadPlainFile(c.path, 100, contents);
    if (c.followed) {
      EXPECT_EQ(contents.value_or("(none)"), "old");
    } else {
      expectRefused(read);
    }

    reset();
    platform::FileStatus written = platform::WriteFileAtomic(c.path, "new");
    if (c.followed) {
      EXPECT_TRUE(written) << written.Reason();
      EXPECT_EQ(TempDir::Read("target/PLAYERS.DAT"), "new");
      EXPECT_TRUE(fs::is_symlink(c.link));
    } else {
      expectRefused(written);
    }

    reset();
    EXPECT_EQ(static_cast<bool>(platform::OverwriteFileStart(c.path, "NEW")), c.followed);
    EXPECT_EQ(TempDir::Read("target/PLAYERS.DAT"), c.followed ? "NEW" : "old");

    reset();
    platform::RecordFile records(c.path, 3);
    platform::FileStatus opened = records.Open();
    if (opened) {
      EXPECT_TRUE(records.WriteAt(records.Offset(2), "two", true));
      EXPECT_TRUE(c.followed);
      EXPECT_EQ(TempDir::Read("target/PLAYERS.DAT"), "oldtwo");
    } else {
      EXPECT_FALSE(c.followed) << opened.Reason();
      expectRefused(opened);
    }
    EXPECT_EQ(Names("target"), (std::set<std::string>{"PLAYERS.DAT", "deeper"}));
  }
}

// A secret (LEAGUE.CFG) and a screen file are read as the data files are:
// through the door's user's or root's links, through another user's only
// where nobody else may write; refused otherwise with the reason, which
// the file service tells.
TEST(SharedDirectory, SecretsAndScreensThroughLinksOfAnotherUser) {
  if (!testing_support::CanSwitchUsers()) GTEST_SKIP() << "needs root to make links of another user";
  TempDir dir;
  fs::create_directories("shared");
  fs::create_directories("private");
  testing_support::ShareWithGroup("shared", geteuid());
  ASSERT_EQ(chown("private", testing_support::PlanterUser, testing_support::SharedGroup), 0);
  ASSERT_EQ(chmod("private", 0755), 0);
  TempDir::Write("LEAGUE.CFG", "the board's key");
  ASSERT_EQ(chmod("LEAGUE.CFG", 0600), 0);
  const std::string secret = dir.Path() + "/LEAGUE.CFG";
  struct Case {
    const char* what;
    std::string link;
    uid_t owner;
    bool followed;
  } cases[] = {
      {"the door's user's link in a shared directory", "shared/TAVVOL.ANS", geteuid(), true},
      {"root's link in a shared directory", "shared/TITLE.ANS", 0, true},
      {"another user's link in a shared directory", "shared/ART.ANS", testing_support::PlanterUser, false},
      {"another user's link where only that user writes", "private/ART.ANS", testing_support::PlanterUser, true},
  };
  std::vector<std::string> told;
  platform::LinuxFiles files;
  files.TellRefusalsTo([&](const std::string& why) { told.push_back(why); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_symlink(secret, c.link);
    ASSERT_EQ(lchown(c.link.c_str(), c.owner, testing_support::SharedGroup), 0);
    std::optional<std::string> contents;
    unsigned mode = 0;
    platform::FileStatus read = platform::ReadSecretFile(c.link, 100, contents, mode);
    std::unique_ptr<platform::ReadFile> screen = files.OpenRead(c.link);
    if (c.followed) {
      EXPECT_TRUE(read) << read.Reason();
      EXPECT_EQ(contents.value_or("(none)"), "the board's key");
      EXPECT_TRUE(screen);
      EXPECT_EQ(platform::ReadWholeFile(c.link).value_or("(none)"), "the board's key");
    } else {
      EXPECT_EQ(read.file, c.link);
      EXPECT_EQ(read.Reason(), Refused);
      EXPECT_FALSE(contents);
      EXPECT_FALSE(screen);
      EXPECT_EQ(told, std::vector<std::string>{c.link + ": " + Refused});
      EXPECT_FALSE(platform::ReadWholeFile(c.link));
    }
  }
}

// A write-back never makes a file where a link points: the BBS's file is
// replaced only when it is there.
TEST(SharedDirectory, AWriteBackThroughALinkToNoFileIsRefused) {
  TempDir dir;
  fs::create_directory("elsewhere");
  fs::create_symlink("elsewhere/DOOR.SYS", "DOOR.SYS");
  platform::FileStatus status = platform::WriteFileAtomic("DOOR.SYS", "x");
  EXPECT_EQ(status.Reason(), "is a symbolic link to no file");
  EXPECT_TRUE(Names("elsewhere").empty());
  EXPECT_TRUE(fs::is_symlink("DOOR.SYS"));
}

// A member of the group watches the directory and swaps every new entry
// (the staging directories, a file made new) for a link to a file the
// door's user may write, the moment it appears: every write still lands
// where it should, and the victim is never written nor made.
TEST(SharedDirectory, AWatcherOfAnotherUserNeverGetsAFileWritten) {
  if (!testing_support::CanSwitchUsers()) GTEST_SKIP() << "needs root to watch as another user";
  TempDir victim(TempDir::Stay, "victim");
  const std::string target = victim.File("victim");
  TempDir::Write(target, "the door's user's own file");
  TempDir dir;
  testing_support::ShareWithGroup(".", geteuid());
  TempDir::Write("DOOR.SYS", "call");
  testing_support::Watcher watcher(dir.Path(), target, victim.File("made-through-a-link"));
  ASSERT_TRUE(watcher.Watching());
  {
    platform::HeldFile node;
    for (int i = 0; i < 100; ++i) {
      const std::string n = std::to_string(i);
      platform::FileStatus s = platform::WriteFileAtomic("SCORES.TXT", "bulletin " + n, platform::Replacing::TheName);
      ASSERT_TRUE(s) << i << ": " << s.Reason();
      s = platform::WriteFileAtomic("DOOR.SYS", "call " + n);
      ASSERT_TRUE(s) << i << ": " << s.Reason();
      s = platform::CreateFileIfAbsent("MADE" + n, "made");
      ASSERT_TRUE(s) << i << ": " << s.Reason();
      s = node.Replace("VELKO.N1", "node " + n);
      ASSERT_TRUE(s) << i << ": " << s.Reason();
    }
    EXPECT_EQ(platform::ReadHeldFile("VELKO.N1", 100).value_or("(none)"), "node 99");
  }
  long swaps = watcher.Stop();
  std::printf("  the watcher swapped %ld entries\n", swaps);
  EXPECT_GT(swaps, 0);
  EXPECT_EQ(TempDir::Read(target), "the door's user's own file");
  EXPECT_EQ(Names(victim.Path()), std::set<std::string>{"victim"});
  EXPECT_EQ(TempDir::Read("SCORES.TXT"), "bulletin 99");
  EXPECT_EQ(TempDir::Read("DOOR.SYS"), "call 99");
  EXPECT_FALSE(fs::is_symlink("SCORES.TXT"));
  EXPECT_FALSE(fs::is_symlink("DOOR.SYS"));
}

}  // namespace
