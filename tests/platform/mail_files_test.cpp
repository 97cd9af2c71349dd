#include "platform/storage/mail_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

// A busy flag is taken at once or not at all: another's flag keeps it,
// and one that cannot be made at all says why, as a file's failure does.
TEST(BusyFlag, TakenAtOnceOrSaysWhyNot) {
  TempDir dir;
  std::filesystem::create_directory("out");
  platform::BusyFlag first = platform::TakeBusyFlag("out/00640001.bsy");
  EXPECT_TRUE(first.taken);
  EXPECT_TRUE(first.made);

  platform::BusyFlag second = platform::TakeBusyFlag("out/00640001.bsy");
  EXPECT_FALSE(second.taken) << "a live process holds it";
  EXPECT_TRUE(second.made) << "another's flag is no failure";
  platform::ReleaseBusyFlag("out/00640001.bsy");

  platform::BusyFlag nowhere = platform::TakeBusyFlag("missing/00640001.bsy");
  EXPECT_FALSE(nowhere.taken);
  EXPECT_EQ(nowhere.made.file + ": " + nowhere.made.Reason(),
            "missing/00640001.bsy: cannot be made: No such file or directory");
}

}  // namespace
