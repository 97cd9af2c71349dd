#include "platform/storage/file_lock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/storage/lock_file.h"
#include "platform/storage/record_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::LockMode;
using testing_support::TempDir;

// Another open file of the same file holds the lock (as another process
// would: locks belong to the open file): a lock is waited for up to its
// deadline, then fails as busy, which a caller tells from any other
// failure; one let go within the deadline is taken.
TEST(FileLock, ALockHeldPastItsDeadlineIsBusy) {
  TempDir dir;
  TempDir::Write("PLAYERS.DAT", std::string(43, 'x'));
  platform::RecordFile holder("PLAYERS.DAT", 43);
  ASSERT_TRUE(holder.Open());
  platform::RecordFile waiter("PLAYERS.DAT", 43, std::chrono::milliseconds(50));
  ASSERT_TRUE(waiter.Open());
  EXPECT_EQ(waiter.LockWait(), std::chrono::milliseconds(50));
  {
    platform::FileLock held;
    ASSERT_TRUE(holder.Lock(held, 0, 43, LockMode::Shared));
    platform::FileLock lock;
    platform::FileStatus busy = waiter.Lock(lock, 0, platform::ToEndOfFile, LockMode::Exclusive);
    EXPECT_TRUE(busy.Busy());
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(busy.file, "PLAYERS.DAT");
    EXPECT_EQ(busy.Reason(), "is locked by another process");
    // A shared lock shares.
    platform::FileLock shared;
    EXPECT_TRUE(waiter.Lock(shared, 0, platform::ToEndOfFile, LockMode::Shared));
    // Another record is not in the way either.
    platform::FileLock other;
    EXPECT_TRUE(waiter.Lock(other, 43, 43, LockMode::Exclusive));
  }
  platform::FileLock taken;
  EXPECT_TRUE(waiter.Lock(taken, 0, platform::ToEndOfFile, LockMode::Exclusive));
  EXPECT_TRUE(taken.Held());
  taken.Release();
  EXPECT_FALSE(taken.Held());
  // A failure that is no lock held is no busy one.
  platform::FileLock bad;
  platform::FileStatus failed = bad.Take(-1, "NOWHERE", 0, 1, LockMode::Exclusive);
  EXPECT_FALSE(failed);
  EXPECT_FALSE(failed.Busy());
  EXPECT_EQ(failed.Reason(), "cannot be locked: Bad file descriptor");
}

// A lock file is locked whole and alone, within its holder-to-be's
// deadline; it keeps its bytes across holders, never reads shorter than
// it was, and is never opened through a link.
TEST(LockFile, IsHeldAloneAndKeepsItsBytes) {
  TempDir dir;
  platform::LockFile first;
  ASSERT_TRUE(first.Take("LEAGUE.LCK", std::chrono::milliseconds(0)));
  EXPECT_TRUE(first.Held());
  EXPECT_TRUE(first.Replace("1234\n"));
  EXPECT_FALSE(first.Replace(std::string(65, 'x')));

  platform::LockFile second;
  auto start = std::chrono::steady_clock::now();
  platform::FileStatus busy = second.Take("LEAGUE.LCK", std::chrono::milliseconds(30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_TRUE(busy.Busy());
  EXPECT_EQ(busy.file + ": " + busy.Reason(), "LEAGUE.LCK: is locked by another process");
  EXPECT_FALSE(second.Held());

  first.Release();
  EXPECT_FALSE(first.Held());
  ASSERT_TRUE(second.Take("LEAGUE.LCK", std::chrono::milliseconds(0)));
  EXPECT_EQ(second.Contents(), "1234\n" + std::string(59, ' '));

  fs::create_symlink("LEAGUE.LCK", "LINK.LCK");
  platform::LockFile linked;
  platform::FileStatus refused = linked.Take("LINK.LCK", std::chrono::milliseconds(0));
  EXPECT_EQ(refused.Reason(), "is a symbolic link");
  EXPECT_FALSE(refused.Busy());
}

// The lock file is for the door's user and group alone: one that others
// could open loses their bits, so that nobody else can take its lock.
TEST(LockFile, IsNotForOthers) {
  TempDir dir;
  TempDir::Write("LEAGUE.LCK", "");
  ASSERT_EQ(chmod("LEAGUE.LCK", 0666), 0);
  platform::LockFile lock;
  ASSERT_TRUE(lock.Take("LEAGUE.LCK", std::chrono::milliseconds(0)));
  struct stat st {};
  ASSERT_EQ(stat("LEAGUE.LCK", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

}  // namespace
