#include "platform/storage/record_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Counts the entries of the current directory, so a leftover temporary file would raise the
// number.
size_t EntriesHere() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(".")) ++n;
  return n;
}

TEST(HeldFile, ReadersSeeOnlyAFileItsWriterStillHolds) {
  TempDir dir;
  TempDir::Write("LEFT", "left by a process that was killed");
  EXPECT_FALSE(platform::IsHeld("LEFT"));
  EXPECT_FALSE(platform::ReadHeldFile("LEFT", 100));

  {
    platform::HeldFile held;
    ASSERT_TRUE(held.Replace("NODE", "first"));
    ASSERT_TRUE(held.Replace("NODE", "second"));
    EXPECT_TRUE(held.Held());
    EXPECT_TRUE(platform::IsHeld("NODE"));
    EXPECT_EQ(platform::ReadHeldFile("NODE", 100), "second");
    EXPECT_FALSE(platform::ReadHeldFile("NODE", 3));  // larger than a file of its kind
    // The two are LEFT and NODE.
    EXPECT_EQ(EntriesHere(), 2u);                      // no temporary file left
  }
  EXPECT_FALSE(fs::exists("NODE"));
  EXPECT_TRUE(fs::exists("LEFT"));
}

TEST(HeldFile, AFailedReplaceKeepsTheFileHeldBefore) {
  TempDir dir;
  platform::HeldFile held;
  ASSERT_TRUE(held.Replace("NODE", "first"));
  // The directory does not exist, so the new file can't be made; the old one must not be released
  // before its replacement is ready.
  platform::FileStatus status = held.Replace("missing/NODE", "second");
  EXPECT_FALSE(status);
  EXPECT_EQ(status.failed, "cannot be written");
  EXPECT_TRUE(held.Held());
  EXPECT_EQ(platform::ReadHeldFile("NODE", 100), "first");
}

TEST(HeldFile, RemoveLeavesAFileThatIsNoLongerItsOwn) {
  TempDir dir;
  platform::HeldFile held;
  ASSERT_TRUE(held.Replace("NODE", "mine"));
  // The name now belongs to a different file, so Remove can't go by the name alone.
  fs::remove("NODE");
  TempDir::Write("NODE", "another's");
  held.Remove();
  EXPECT_FALSE(held.Held());
  EXPECT_EQ(TempDir::Read("NODE"), "another's");
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A record file made new is its user's and group's alone; one of the
// door's user's that others may open loses their bits when it is opened,
// and says so once.
TEST(RecordFile, NewFilesAreNotForOthersAndOldOnesAreMadeSo) {
  TempDir dir;
  mode_t before = umask(022);
  platform::RecordFile made("NEW.DAT", 8);
  ASSERT_TRUE(made.Open());
  EXPECT_EQ(ModeOf("NEW.DAT"), 0640u);
  EXPECT_FALSE(made.ModeTakenFrom());
  umask(002);
  platform::RecordFile group("GROUP.DAT", 8);
  ASSERT_TRUE(group.Open());
  EXPECT_EQ(ModeOf("GROUP.DAT"), 0660u);
  umask(before);

  TempDir::Write("OLD.DAT", "12345678");
  ASSERT_EQ(chmod("OLD.DAT", 0646), 0);
  platform::RecordFile old("OLD.DAT", 8);
  ASSERT_TRUE(old.Open());
  EXPECT_EQ(old.ModeTakenFrom().value_or(0), 0646u);
  EXPECT_EQ(ModeOf("OLD.DAT"), 0640u);
  ASSERT_TRUE(old.Open());
  EXPECT_FALSE(old.ModeTakenFrom()) << "told once";
  if (testing_support::CanSwitchUsers()) {
    // Another user's file is his to set.
    TempDir::Write("THEIRS.DAT", "12345678");
    ASSERT_EQ(chmod("THEIRS.DAT", 0666), 0);
    ASSERT_EQ(chown("THEIRS.DAT", testing_support::PlanterUser, testing_support::SharedGroup), 0);
    platform::RecordFile theirs("THEIRS.DAT", 8);
    ASSERT_TRUE(theirs.Open());
    EXPECT_FALSE(theirs.ModeTakenFrom());
    EXPECT_EQ(ModeOf("THEIRS.DAT"), 0666u);
  }
}

// The node file is made for the door's user and group too, and held from
// before it has its name.
TEST(HeldFile, IsNotForOthers) {
  TempDir dir;
  mode_t before = umask(022);
  platform::HeldFile held;
  ASSERT_TRUE(held.Replace("NODE", "first"));
  EXPECT_EQ(ModeOf("NODE"), 0640u);
  ASSERT_TRUE(held.Replace("NODE", "second"));
  EXPECT_EQ(ModeOf("NODE"), 0640u);
  umask(before);
}

}  // namespace
