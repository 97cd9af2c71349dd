// The error log: appended a line at a time, made when missing, never
// written through a link or into something that is not a plain file.
#include "platform/storage/error_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using testing_support::TempDir;

TEST(ErrorLog, LinesAreAppendedToANewOrOldLog) {
  TempDir dir;
  mode_t old = umask(027);
  EXPECT_TRUE(AppendLogLine("VELKO.LOG", "first"));
  umask(old);
  EXPECT_TRUE(AppendLogLine("VELKO.LOG", "second"));
  EXPECT_EQ(TempDir::Read("VELKO.LOG"), "first\nsecond\n");
  struct stat st;
  ASSERT_EQ(stat("VELKO.LOG", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the mode the umask leaves";
}

// A word from a command line or a configuration file can hold anything:
// it never makes a second line nor reaches the sysop's terminal as ESC.
TEST(ErrorLog, ControlBytesNeverLeaveTheLine) {
  TempDir dir;
  EXPECT_TRUE(AppendLogLine("VELKO.LOG", "12-25-2026 10:00:00 node 1: VELKO\r\n12-25-2026 10:00:01 node 1: fake\x1b[2J"
                                         + std::string(1, '\0') + "\x7f.CFG not found..."));
  EXPECT_EQ(TempDir::Read("VELKO.LOG"),
            "12-25-2026 10:00:00 node 1: VELKO??12-25-2026 10:00:01 node 1: fake?[2J??.CFG not found...\n");
}

TEST(ErrorLog, WhatCannotBeWrittenIsSkipped) {
  TempDir dir;
  TempDir::Write("target", "kept");
  ASSERT_EQ(symlink("target", "LINKED.LOG"), 0);
  EXPECT_FALSE(AppendLogLine("LINKED.LOG", "line"));
  EXPECT_EQ(TempDir::Read("target"), "kept") << "never through a symbolic link";

  ASSERT_EQ(mkfifo("FIFO.LOG", 0600), 0);
  EXPECT_FALSE(AppendLogLine("FIFO.LOG", "line")) << "no wait on a FIFO nobody reads";

  std::filesystem::create_directory("DIR.LOG");
  EXPECT_FALSE(AppendLogLine("DIR.LOG", "line"));
  EXPECT_FALSE(AppendLogLine("missing/VELKO.LOG", "line"));
}

}  // namespace
}  // namespace platform
