/*
 * Checks files that count only while their writer holds them: HeldFile replaces and removes them,
 * and IsHeld and ReadHeldFile look at them from the reader's side.
 */
#include "platform/storage/record_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

}  // namespace
