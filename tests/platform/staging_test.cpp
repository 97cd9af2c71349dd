// The staging directories new files are made in, and the removal of what
// killed runs leave.
#include "platform/storage/staging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::StagingDirectory;
using testing_support::TempDir;

// Sorted because a directory iterator gives names in no fixed order; the tests can then compare a
// whole listing with a literal.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Looks at the entry itself, not at what a link names. A failed lstat leaves the struct zeroed, so
// a missing path shows mode 0 and fails the checks on it.
struct stat Lstat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// Dates an entry (never what a link names) back by seconds.
void Age(const std::string& path, time_t seconds) {
  timespec times[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST(Staging, MakesADirectoryOfItsOwnAndFilesWithTheModeAsked) {
  TempDir dir;
  // Under 027 the two kinds of mode part: the default 0666 becomes 0640, while an explicit 0604
  // must stay, though the mask alone would make it 0600. The umask belongs to the whole process,
  // so it is put back before the checks.
  mode_t old = umask(027);
  StagingDirectory staging;
  platform::FileStatus made = staging.Make("SCORES.TXT.", ".tmp", StagingDirectory::Others::KeptOut, "SCORES.TXT");
  ASSERT_TRUE(made) << made.Reason();
  // The length is given because the text holds a NUL; from the literal alone the string would end
  // after "a".
  ASSERT_TRUE(staging.Write("SCORES.TXT", std::string("a\0b", 3)));
  ASSERT_TRUE(staging.Write("EMPTY", ""));
  ASSERT_TRUE(staging.Write("DOOR.SYS", "x", 0604));
  umask(old);
  EXPECT_TRUE(platform::IsNewFileName(staging.Name(), "SCORES.TXT.", ".tmp")) << staging.Name();
  EXPECT_TRUE(platform::IsTemporaryName(staging.Name())) << staging.Name();
  struct stat st = Lstat(staging.Name());
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask 07777 takes in the set-ID and sticky bits, so this also shows that Make leaves no
  // sticky bit on. The Leftovers test gives that bit to a directory its maker does not hold yet.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_TRUE(staging.Own());
  EXPECT_EQ(Lstat(staging.Name() + "/SCORES.TXT").st_mode & 07777, 0640u);  // 0666 less the umask
  EXPECT_EQ(Lstat(staging.Name() + "/DOOR.SYS").st_mode & 07777, 0604u);
  // A name it has already is never opened again.
  platform::FileStatus again = staging.Write("EMPTY", "y");
  EXPECT_EQ(again.Reason(), std::string("cannot be written: ") + std::strerror(EEXIST));
  EXPECT_EQ(TempDir::Read(staging.Name() + "/EMPTY"), "");

  ASSERT_TRUE(staging.MoveOut("SCORES.TXT", "SCORES.TXT"));
  EXPECT_EQ(TempDir::Read("SCORES.TXT"), std::string("a\0b", 3));
  staging.Remove();
  EXPECT_FALSE(staging.Made());
  EXPECT_EQ(Listing("."), std::vector<std::string>{"SCORES.TXT"});

  // One that others may look into by name: searchable, never listable.
  StagingDirectory open;
  ASSERT_TRUE(open.Make("MONTHEND.", ".NEW", StagingDirectory::Others::MayLookUp, "NUMONTH.DAT"));
  EXPECT_EQ(Lstat(open.Name()).st_mode & 07777, 0711u);
}

// In a directory a group shares (set-group-ID), the files take its group
// as if they had been made beside their names.
TEST(Staging, KeepsTheSharedDirectorysGroup) {
  if (!testing_support::CanSwitchUsers()) GTEST_SKIP() << "needs root to give a directory another group";
  TempDir dir;
  testing_support::ShareWithGroup(".", geteuid());
  StagingDirectory staging;
  ASSERT_TRUE(staging.Make("BANK.DAT.", ".tmp", StagingDirectory::Others::KeptOut, "BANK.DAT"));
  struct stat st = Lstat(staging.Name());
  // The new directory takes the group and the set-group-ID bit from its parent. Files made inside
  // then take the shared group too, and a rename keeps it, which is why BANK.DAT still has it
  // after MoveOut.
  EXPECT_EQ(st.st_mode & 07777, 02700u);
  EXPECT_EQ(st.st_gid, testing_support::SharedGroup);
  ASSERT_TRUE(staging.Write("BANK.DAT", "12345678"));
  ASSERT_TRUE(staging.MoveOut("BANK.DAT", "BANK.DAT"));
  EXPECT_EQ(Lstat("BANK.DAT").st_gid, testing_support::SharedGroup);
}

TEST(Staging, FindTakesOnlyDirectoriesOfThePattern) {
  TempDir dir;
  // Only the first two fit: prefix, sixteen hexadecimal digits, suffix. The one ending in 1 is
  // made before the one ending in 0, yet the result is expected in name order.
  for (const char* d : {"MONTHEND.0000000000000001.NEW", "MONTHEND.0000000000000000.NEW", "MONTHEND.NEW",
                        "PLAYERS.0000000000000002.NEW", "MONTHEND.000000000000000g.NEW"}) {
    fs::create_directory(d);
  }
  // The next three have fitting names but are not directories. The link names a directory that
  // fits, so a check that followed links would take it as well.
  TempDir::Write("MONTHEND.0000000000000003.NEW", "a file");
  fs::create_directory_symlink("MONTHEND.0000000000000000.NEW", "MONTHEND.0000000000000004.NEW");
  ASSERT_EQ(mkfifo("MONTHEND.0000000000000005.NEW", 0600), 0);
  std::vector<std::string> names;
  for (const StagingDirectory& s : StagingDirectory::Find("MONTHEND.", ".NEW")) {
    names.push_back(s.Name());
    EXPECT_TRUE(s.Own()) << s.Name();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"MONTHEND.0000000000000000.NEW", "MONTHEND.0000000000000001.NEW"}));
}

// What a month's end keeps to be compared later: a second name that holds
// the file it named, not whatever takes the name afterwards.
TEST(Staging, RememberedFilesAndTheirEnds) {
  TempDir dir;
  TempDir::Write("PLAYERS.DAT", "last month");
  struct stat st = Lstat("PLAYERS.DAT");
  platform::FileId players{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  StagingDirectory staging;
  ASSERT_TRUE(staging.Make("MONTHEND.", ".NEW", StagingDirectory::Others::MayLookUp, "NUMONTH.DAT"));
  EXPECT_FALSE(staging.Remember("PLAYERS.DAT", "WRONG", platform::FileId{players.device, players.inode + 1}));
  EXPECT_FALSE(staging.Has("WRONG"));
  ASSERT_TRUE(staging.Remember("PLAYERS.DAT", "PLAYERS.OLD", players));
  EXPECT_TRUE(staging.Same("PLAYERS.OLD", "PLAYERS.DAT"));
  TempDir::Write("NEW", "this month");
  // The rename gives PLAYERS.DAT another inode. The old one lives on through PLAYERS.OLD, so last
  // month's bytes stay readable while Same turns false.
  fs::rename("NEW", "PLAYERS.DAT");
  EXPECT_FALSE(staging.Same("PLAYERS.OLD", "PLAYERS.DAT"));
  EXPECT_EQ(TempDir::Read(staging.Name() + "/PLAYERS.OLD"), "last month");

  ASSERT_TRUE(staging.Write("LINE", "one line\r\n"));
  ASSERT_TRUE(staging.Write("A", "a"));
  ASSERT_TRUE(staging.Link("LINE", "LINE.ID"));
  // The target is relative to the link's own directory, so LINK does lead to a readable file;
  // ReadEnd refuses it for being a link, not for leading nowhere.
  fs::create_symlink("LINE", staging.Name() + "/LINK");
  auto end = staging.ReadEnd("LINE", 2);
  ASSERT_TRUE(end);
  // "one line" is 8 bytes and its line end 2, hence 10, and a tail of 2 is just the line end. A
  // has 1 byte, less than the tail asked for, and gives what it has.
  EXPECT_EQ(end->size, 10);
  EXPECT_EQ(end->tail, "\r\n");
  EXPECT_EQ(staging.ReadEnd("A", 2).value_or(platform::FileEnd{}).tail, "a");
  EXPECT_FALSE(staging.ReadEnd("LINK", 2));  // never through a link
  EXPECT_FALSE(staging.ReadEnd("MISSING", 2));
  EXPECT_TRUE(staging.Has("LINE.ID"));
  EXPECT_FALSE(staging.Has("MISSING"));
}

// Its name may come to answer something else (a group member may rename
// entries of a directory it writes): that is never removed.
TEST(Staging, RemoveLeavesWhatTookItsName) {
  TempDir dir;
  StagingDirectory staging;
  ASSERT_TRUE(staging.Make("SCORES.TXT.", ".tmp", StagingDirectory::Others::KeptOut, "SCORES.TXT"));
  ASSERT_TRUE(staging.Write("SCORES.TXT", "mine"));
  const std::string name = staging.Name();
  fs::rename(name, "moved");
  fs::create_directory(name);
  TempDir::Write(name + "/theirs", "theirs");
  // Remove still reaches its own files under the new name and deletes them, but takes neither
  // directory away: "moved" stays, empty, and the one now at the old name keeps its file.
  staging.Remove();
  EXPECT_EQ(TempDir::Read(name + "/theirs"), "theirs");
  EXPECT_EQ(Listing("moved"), std::vector<std::string>{});  // its own files went
}

TEST(Staging, AnotherUsersIsNeverMovedFromNorRemoved) {
  if (!testing_support::CanSwitchUsers()) GTEST_SKIP() << "needs root to make a directory of another user";
  TempDir dir;
  fs::create_directory("MONTHEND.0123456789ABCDEF.NEW");
  TempDir::Write("MONTHEND.0123456789ABCDEF.NEW/PLAYERS.DAT", "theirs");
  ASSERT_EQ(chown("MONTHEND.0123456789ABCDEF.NEW", testing_support::PlanterUser, testing_support::SharedGroup), 0);
  std::vector<StagingDirectory> found = StagingDirectory::Find("MONTHEND.", ".NEW");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(found[0].Own());
  EXPECT_TRUE(found[0].Has("PLAYERS.DAT"));
  // Looking inside is allowed, moving out is not. The test runs as root, whom the system itself
  // would let do it, so EPERM comes from the class's own check of the directory's owner.
  EXPECT_EQ(found[0].MoveOut("PLAYERS.DAT", "PLAYERS.DAT").error, EPERM);
  found[0].Remove();
  EXPECT_EQ(TempDir::Read("MONTHEND.0123456789ABCDEF.NEW/PLAYERS.DAT"), "theirs");
  EXPECT_FALSE(fs::exists("PLAYERS.DAT"));
}

TEST(Staging, TheTemporaryNamePattern) {
  struct Case {
    const char* name;
    bool matches;
  } cases[] = {
      {"SCORES.TXT.0123456789ABCDEF.tmp", true},
      {"X.FFFFFFFFFFFFFFFF.tmp", true},
      {".0123456789ABCDEF.tmp", false},
      {"SCORES.TXT0123456789ABCDEF.tmp", false},
      {"SCORES.TXT.0123456789abcdef.tmp", false},
      {"SCORES.TXT.0123456789ABCDE.tmp", false},
      {"SCORES.TXT.0123456789ABCDEF.NEW", false},
      {"SCORES.TXT.0123456789ABCDEF.tmp.taken", false},
      {".tmp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::IsTemporaryName(c.name), c.matches) << c.name;
}

// What killed runs leave: only the door's user's own, of the pattern, a
// staging directory once nobody holds it and a plain file once it is an
// hour old, and never what a link names.
TEST(Leftovers, OnlyTheDoorsOwnThatNobodyHoldsGo) {
  TempDir victim(TempDir::Stay, "victim");
  TempDir::Write(victim.File("victim"), "keep");
  TempDir dir;
  const time_t Old = 2 * 60 * 60;
  struct Case {
    const char* what;
    std::string name;
    bool gone;
  };
  // The setup and the ageing loop below refer to these rows by index, so a row put in between
  // shifts the meaning of the numbers there.
  std::vector<Case> cases = {
      {"a staging directory an hour old", "SCORES.TXT.0000000000000001.tmp", true},
      {"a staging directory of a live write", "SCORES.TXT.0000000000000002.tmp", false},
      {"a temporary file of an earlier version", "NUMONTH.DAT.0000000000000003.tmp", true},
      {"a file of another name", "NOTES.TXT", false},
      {"a link of the pattern", "BANK.DAT.0000000000000004.tmp", false},
      {"a FIFO of the pattern", "LMNTHWIN.DAT.0000000000000005.tmp", false},
      {"a staging directory a killed run left a moment ago", "BANK.DAT.0000000000000008.tmp", true},
      {"a staging directory just made, before its maker holds it", "BANK.DAT.0000000000000009.tmp", false},
      {"a temporary file of a moment ago", "PLAYERS.DAT.000000000000000A.tmp", false},
      {"a staging directory made and never held, its maker killed before it could", "BANK.DAT.000000000000000C.tmp",
       true},
  };
  fs::create_directory(cases[0].name);
  TempDir::Write(cases[0].name + "/SCORES.TXT", "half");
  // A live write holds its directory.
  fs::create_directory(cases[1].name);
  // The lock lasts as long as this open descriptor, so it must stay open until RemoveLeftovers has
  // run. Another open of the directory meets the lock even within one process.
  platform::Descriptor held(open(cases[1].name.c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_EQ(flock(held.Get(), LOCK_EX), 0);
  ASSERT_EQ(mkdir(cases[6].name.c_str(), 0700), 0);
  TempDir::Write(cases[6].name + "/BANK.DAT", "half");
  ASSERT_EQ(mkdir(cases[7].name.c_str(), 0700), 0);
  // The sticky bit stands for a directory not held yet. This one keeps its fresh date and must
  // stay; cases[9] has the same mode but is dated back 30 seconds, and must go.
  ASSERT_EQ(chmod(cases[7].name.c_str(), 01700), 0);
  ASSERT_EQ(mkdir(cases[9].name.c_str(), 0700), 0);
  ASSERT_EQ(chmod(cases[9].name.c_str(), 01700), 0);
  TempDir::Write(cases[8].name, "x");
  TempDir::Write(cases[2].name, "x");
  TempDir::Write(cases[3].name, "x");
  fs::create_symlink(victim.File("victim"), cases[4].name);
  ASSERT_EQ(mkfifo(cases[5].name.c_str(), 0600), 0);
  const size_t theirs = cases.size();
  if (testing_support::CanSwitchUsers()) {
    cases.push_back({"another user's directory", "PLAYERS.DAT.0000000000000006.tmp", false});
    cases.push_back({"another user's file", "BANK.DAT.0000000000000007.tmp", false});
    cases.push_back({"another user's directory of a moment ago", "PLAYERS.DAT.000000000000000B.tmp", false});
    fs::create_directory(cases[theirs].name);
    TempDir::Write(cases[theirs].name + "/PLAYERS.DAT", "theirs");
    TempDir::Write(cases[theirs + 1].name, "theirs");
    fs::create_directory(cases[theirs + 2].name);
    for (size_t i = theirs; i < theirs + 3; ++i) {
      ASSERT_EQ(lchown(cases[i].name.c_str(), testing_support::PlanterUser, testing_support::SharedGroup), 0);
    }
  }
  // Dates are set after all entries are made, since making a file inside a directory renews the
  // directory's modification time.
  for (size_t i = 0; i < cases.size(); ++i) {
    if (i == 7) continue;  // made this moment
    // At 30 seconds, 6 and 9 go, being directories nobody holds, while 8 stays as a plain file
    // under an hour old and 1 because it is locked. Without the rows of another user, theirs + 2
    // matches no index.
    bool young = i == 1 || (i >= 6 && i <= 9) || i == theirs + 2;
    Age(cases[i].name, young ? 30 : Old);
  }
  platform::RemoveLeftovers([](std::string_view name) { return platform::IsTemporaryName(name); });
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    // symlink_status looks at the link itself; a plain exists would follow it and report on the
    // victim instead.
    EXPECT_EQ(!fs::exists(fs::symlink_status(c.name)), c.gone) << c.what;
    if (!c.gone) expected.push_back(c.name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing("."), expected) << "no trash is left behind";
  EXPECT_EQ(TempDir::Read(victim.File("victim")), "keep");
  if (testing_support::CanSwitchUsers()) {
    EXPECT_EQ(TempDir::Read(cases[theirs].name + "/PLAYERS.DAT"), "theirs");
  }
}

// A staging directory is held by its maker from before it is claimed to
// its end: one left by a process killed with SIGKILL goes at the next
// removal, at once; one whose maker lives stays.
TEST(Leftovers, AStagingDirectoryOfAKilledRunGoesAtOnceAndALiveOnesStays) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  auto maker = [&](const char* prefix) {
    pid_t pid = fork();
    if (pid == 0) {
      StagingDirectory staging;
      bool made = static_cast<bool>(staging.Make(prefix, ".tmp", StagingDirectory::Others::KeptOut, "FILE"));
      char byte = made ? 'y' : 'n';
      (void)!write(ready[1], &byte, 1);
      // The child sleeps with staging still in scope, so its hold lasts until SIGKILL; its
      // destructor does not run then.
      pause();
      _exit(0);
    }
    char byte = 0;
    // Blocks until the child has finished Make; otherwise the kill could come before the directory
    // exists or is held.
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    return pid;
  };
  pid_t killed = maker("KILLED.");
  pid_t live = maker("LIVE.");
  kill(killed, SIGKILL);
  // Once this returns, the child's descriptors are closed and its hold is gone before
  // RemoveLeftovers looks.
  waitpid(killed, nullptr, 0);
  ASSERT_EQ(Listing(".").size(), 2u);
  platform::RemoveLeftovers([](std::string_view name) { return platform::IsTemporaryName(name); });
  std::vector<std::string> left = Listing(".");
  // The live child is ended after the listing is taken but before the asserts on it: a failing
  // ASSERT returns at once and would leave the child asleep.
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with("LIVE.")) << left[0];
}

// Between the look at an entry and its removal, somebody swaps in another:
// that one is put back, under its name or, when the name has been taken
// again meanwhile, beside it; nothing of it is lost.
TEST(RemoveEntry, WhatIsSwappedInMeanwhileIsPutBack) {
  for (bool takenAgain : {false, true}) {
    TempDir dir;
    TempDir::Write("VELKO.N1", "the door's");
    TempDir::Write("theirs", "theirs");
    const ino_t door = Lstat("VELKO.N1").st_ino;
    int looks = 0;
    platform::StagingDirectory trash;
    platform::Descriptor here(open(".", O_PATH | O_DIRECTORY));
    // The predicate also plays the intruder. At the first look st still describes the door's file,
    // so it agrees, though "theirs" has just taken the name. The second look sees another inode
    // and declines. By then the entry is away from its name, so "taken again" is written to a new
    // file, not over "theirs".
    bool removed = platform::RemoveEntry(here.Get(), "VELKO.N1", [&](const struct stat& st) {
      if (++looks == 1) {
        fs::rename("theirs", "VELKO.N1");
      } else if (takenAgain) {
        TempDir::Write("VELKO.N1", "taken again");
      }
      return st.st_ino == door;
    }, trash);
    // Any trash directory must be gone before the listing below, which counts every entry.
    trash.Remove();
    SCOPED_TRACE(takenAgain ? "the name taken again" : "the name free");
    EXPECT_FALSE(removed);
    std::vector<std::string> names = Listing(".");
    if (takenAgain) {
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(TempDir::Read("VELKO.N1"), "taken again");
      // Sorting puts VELKO.N1 before a longer name that begins with it, so names[1] is the file
      // put beside.
      EXPECT_TRUE(names[1].starts_with("VELKO.N1.")) << names[1];
      EXPECT_EQ(TempDir::Read(names[1]), "theirs");
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"VELKO.N1"});
      EXPECT_EQ(TempDir::Read("VELKO.N1"), "theirs");
    }
  }
}

}  // namespace
