// The staging directories new files are made in.
#include "platform/staging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::StagingDirectory;
using testing_support::TempDir;

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct stat Lstat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

TEST(Staging, MakesADirectoryOfItsOwnAndFilesWithTheModeAsked) {
  TempDir dir;
  mode_t old = umask(027);
  StagingDirectory staging;
  platform::FileStatus made = staging.Make("SCORES.TXT.", ".tmp", StagingDirectory::Others::KeptOut, "SCORES.TXT");
  ASSERT_TRUE(made) << made.Reason();
  ASSERT_TRUE(staging.Write("SCORES.TXT", std::string("a\0b", 3)));
  ASSERT_TRUE(staging.Write("EMPTY", ""));
  ASSERT_TRUE(staging.Write("DOOR.SYS", "x", 0604));
  umask(old);
  EXPECT_TRUE(platform::IsNewFileName(staging.Name(), "SCORES.TXT.", ".tmp")) << staging.Name();
  struct stat st = Lstat(staging.Name());
  EXPECT_TRUE(S_ISDIR(st.st_mode));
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
  EXPECT_EQ(st.st_mode & 07777, 02700u);
  EXPECT_EQ(st.st_gid, testing_support::SharedGroup);
  ASSERT_TRUE(staging.Write("BANK.DAT", "12345678"));
  ASSERT_TRUE(staging.MoveOut("BANK.DAT", "BANK.DAT"));
  EXPECT_EQ(Lstat("BANK.DAT").st_gid, testing_support::SharedGroup);
}

TEST(Staging, FindTakesOnlyDirectoriesOfThePattern) {
  TempDir dir;
  for (const char* d : {"MONTHEND.0000000000000001.NEW", "MONTHEND.0000000000000000.NEW", "MONTHEND.NEW",
                        "PLAYERS.0000000000000002.NEW", "MONTHEND.000000000000000g.NEW"}) {
    fs::create_directory(d);
  }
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
  fs::rename("NEW", "PLAYERS.DAT");
  EXPECT_FALSE(staging.Same("PLAYERS.OLD", "PLAYERS.DAT"));
  EXPECT_EQ(TempDir::Read(staging.Name() + "/PLAYERS.OLD"), "last month");

  ASSERT_TRUE(staging.Write("LINE", "one line\r\n"));
  ASSERT_TRUE(staging.Write("A", "a"));
  ASSERT_TRUE(staging.Link("LINE", "LINE.ID"));
  fs::create_symlink("LINE", staging.Name() + "/LINK");
  auto end = staging.ReadEnd("LINE", 2);
  ASSERT_TRUE(end);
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
  EXPECT_EQ(found[0].MoveOut("PLAYERS.DAT", "PLAYERS.DAT").error, EPERM);
  found[0].Remove();
  EXPECT_EQ(TempDir::Read("MONTHEND.0123456789ABCDEF.NEW/PLAYERS.DAT"), "theirs");
  EXPECT_FALSE(fs::exists("PLAYERS.DAT"));
}

}  // namespace
