/*
 * Checks the storage functions against a real Linux file system: finding paths without regard to
 * ASCII case, replacing files as a whole, and reading or overwriting plain files alone. Tests that
 * touch files first construct a TempDir, which becomes the working directory, so the relative
 * names that follow land in it and tests share no files. Make then lays out the starting entries,
 * the function under test runs, and the result is judged from the returned value together with
 * what is on disk. Listing is the usual last step, since it shows names that should not have been
 * left behind. Modes, links, FIFOs and a second thread are set up with plain system calls, so
 * those states do not depend on the functions being tested.
 */
#include "platform/storage/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "platform/storage/linux_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Folds by explicit range instead of toupper, so the locale plays no part and bytes above 0x7F
// stay as they are. The argument is a copy; the caller's string is not changed.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Names ending in "/" are made as directories, the others as files.
void Make(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    // back() needs at least one character, so an entry must not be the empty string.
    if (entry.back() == '/') {
      fs::create_directories(entry);
    } else {
      fs::path p(entry);
      // A bare name such as "door.sys" has an empty parent path, and there is no directory to make
      // for it.
      if (p.has_parent_path()) fs::create_directories(p.parent_path());
      // The content "x" is relied on later: tests read it back to show that a file was not
      // written.
      TempDir::Write(entry, "x");
    }
  }
}

// Directory iteration has no defined order, so the names are sorted to make comparison with a
// fixed list possible. Names starting with a dot are included; only "." and ".." are left out by
// the iterator.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct FindCase {
  const char* name;
  std::vector<std::string> entries;
  std::string query;
  const char* expected;  // nullptr: not found
};

TEST(FindFile, AnswersWithoutRegardToCaseOneComponentAtATime) {
  // Byte order puts capitals first: of "velko.cfg" and "Velko.cfg", V (0x56) comes before v
  // (0x76), so the second answers "VELKO.CFG". A component with more path after it must be a
  // directory, which is why the file "NODE1" yields to "node1". The last bytes of the two accented
  // letters (0xA9 and 0x89), and "[" and "{" (0x5B and 0x7B), differ by 0x20 just as ASCII letters
  // do, so a fold that merely flipped that bit would match them wrongly.
  const FindCase cases[] = {
      {"exact name", {"VELKO.CFG"}, "VELKO.CFG", "VELKO.CFG"},
      {"lower-case file, upper-case question", {"velko.cfg"}, "VELKO.CFG", "velko.cfg"},
      {"mixed case both ways", {"Velko.Cfg"}, "vELKO.cFG", "Velko.Cfg"},
      {"exact spelling preferred", {"velko.cfg", "VELKO.CFG", "Velko.cfg"}, "Velko.cfg", "Velko.cfg"},
      {"no exact spelling: first in byte order", {"velko.cfg", "Velko.cfg"}, "VELKO.CFG", "Velko.cfg"},
      {"every directory folded", {"home/bbs/node1/door.sys"}, "HOME/BBS/NODE1/DOOR.SYS",
       "home/bbs/node1/door.sys"},
      {"trailing slash names the directory", {"home/bbs/node1/"}, "HOME/BBS/NODE1/", "home/bbs/node1/"},
      {"dot and dot-dot", {"home/bbs/node1/door.sys"}, "HOME/./BBS/../BBS/NODE1/DOOR.SYS",
       "home/./bbs/../bbs/node1/door.sys"},
      {"empty components", {"home/bbs/door.sys"}, "HOME//BBS///DOOR.SYS", "home/bbs/door.sys"},
      {"leading dot slash", {"door.sys"}, "./DOOR.SYS", "./door.sys"},
      {"a file where a directory is needed gives way", {"NODE1", "node1/door.sys"}, "Node1/DOOR.SYS",
       "node1/door.sys"},
      {"missing file", {"velko.cfg"}, "VELKO.DAT", nullptr},
      {"missing directory", {"node1/door.sys"}, "NODE2/DOOR.SYS", nullptr},
      {"a file is no directory", {"door.sys"}, "DOOR.SYS/X", nullptr},
      {"only ASCII letters fold", {"\xC3\xA9t\xC3\xA9.txt"}, "\xC3\x89T\xC3\x89.TXT", nullptr},
      {"punctuation is not folded", {"a[1].txt"}, "A{1}.TXT", nullptr},
      {"empty path", {"x"}, "", nullptr},
  };
  for (const FindCase& c : cases) {
    // A new directory for each case, so that spellings made for one case cannot answer the next.
    TempDir dir;
    Make(c.entries);
    auto found = platform::FindFile(c.query);
    if (c.expected == nullptr) {
      EXPECT_FALSE(found.has_value()) << c.name << ": " << found.value_or("");
    } else {
      // A miss becomes "(none)", which fails the comparison with a readable message instead of
      // dereferencing an empty optional.
      EXPECT_EQ(found.value_or("(none)"), c.expected) << c.name;
    }
  }
}

TEST(FindFile, AbsolutePathInUpperCase) {
  TempDir dir;
  Make({"home/bbs/node1/door.sys"});
  // The temporary directory's own name (under /tmp) is upper-cased too.
  std::string query = Upper(dir.Path() + "/home/bbs/node1/");
  // The answer has the spelling on disk for every component from the root down, and the query's
  // trailing slash is kept.
  EXPECT_EQ(platform::FindFile(query).value_or("(none)"), dir.Path() + "/home/bbs/node1/");
  EXPECT_EQ(platform::FindFile(Upper(dir.Path() + "/home/bbs/node1/door.sys")).value_or("(none)"),
            dir.Path() + "/home/bbs/node1/door.sys");
}

// Within one listing of the working directory, a name missing as written
// is looked for in the names listed first (or by the last DirectoryNames
// of "."); a name there as written is always found, and once the listing
// goes, every look is new again.
TEST(FindFile, OneListingAnswersTheOtherSpellingsWhileItLives) {
  TempDir dir;
  Make({"lockout.usr"});
  {
    platform::OneListingOfHere listing;
    EXPECT_EQ(platform::FindFile("LOCKOUT.USR").value_or("(none)"), "lockout.usr");
    // This miss must not be remembered as "look again": the file made on the next line stays
    // unseen under this spelling until the names are listed anew.
    EXPECT_FALSE(platform::FindFile("LEAGUE.CFG").has_value());
    TempDir::Write("league.cfg", "x");
    EXPECT_FALSE(platform::FindFile("LEAGUE.CFG").has_value()) << "came after the listing";
    EXPECT_EQ(platform::FindFile("league.cfg").value_or("(none)"), "league.cfg") << "there as written";
    // The two names are lockout.usr and league.cfg. The call is also what renews the listing, so
    // it has to stand between the failed look above and the successful one below.
    EXPECT_EQ(platform::DirectoryNames(".").size(), 2u);
    EXPECT_EQ(platform::FindFile("LEAGUE.CFG").value_or("(none)"), "league.cfg") << "the new listing";
  }
  TempDir::Write("numonth.dat", "x");
  EXPECT_EQ(platform::FindFile("NUMONTH.DAT").value_or("(none)"), "numonth.dat");
}

// A path of as many components as the system takes (a configuration line
// of "./") is walked without a stack frame for each.
TEST(FindFile, APathOfThousandsOfComponentsIsWalkedAsAnyOther) {
  TempDir dir;
  Make({"door.sys"});
  // In the loop bound, 2 is the next "./" and 8 the length of "DOOR.SYS". Growth stops at 3990
  // bytes, which is 1995 components, and the full path is 3998 bytes, still under Linux's limit of
  // 4096.
  std::string deep;
  while (deep.size() + 2 + 8 < 4000) deep += "./";
  EXPECT_EQ(platform::FindFile(deep + "DOOR.SYS").value_or("(none)"), deep + "door.sys");
  EXPECT_FALSE(platform::FindFile(deep + "NO.SUCH").has_value());
}

// Others' bits go from the file that was looked at: a name swapped for a
// link to another file of the door's user's in between changes nothing.
TEST(KeepFromOthers, TakesTheBitsOfTheFileLookedAtAndOfNoOther) {
  TempDir dir;
  ASSERT_TRUE(TempDir::Write("NUMONTH.DAT", "01-03-2027\r\n"));
  ASSERT_TRUE(TempDir::Write("SECRET", "x"));
  // The modes are set outright because those of newly created files depend on the umask.
  ASSERT_EQ(chmod("NUMONTH.DAT", 0664), 0);
  ASSERT_EQ(chmod("SECRET", 0600), 0);
  // stat follows links, so asking for a name that is a link gives the target's mode. A failed stat
  // gives 0, which matches none of the modes expected below.
  auto mode = [](const char* name) {
    struct stat st {};
    return stat(name, &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  std::optional<platform::FoundFile> found = platform::LookUpFile("NUMONTH.DAT");
  ASSERT_TRUE(found);
  // From here the name leads to SECRET while the file looked up lives on as OLD. KeepFromOthers
  // must notice that and fail, changing neither file.
  ASSERT_EQ(rename("NUMONTH.DAT", "OLD"), 0);
  ASSERT_EQ(symlink("SECRET", "NUMONTH.DAT"), 0);
  EXPECT_FALSE(platform::KeepFromOthers(*found));
  EXPECT_EQ(mode("SECRET"), 0600u);
  EXPECT_EQ(mode("OLD"), 0664u);
  // unlink removes the link itself, not SECRET. With the original file back under its name, the
  // same lookup result is good again.
  ASSERT_EQ(unlink("NUMONTH.DAT"), 0);
  ASSERT_EQ(rename("OLD", "NUMONTH.DAT"), 0);
  // The value returned is the mode before the change: 0664 comes back, and the file is left with
  // 0664 less the others' bits, 0660.
  EXPECT_EQ(platform::KeepFromOthers(*found).value_or(0), 0664u);
  EXPECT_EQ(mode("NUMONTH.DAT"), 0660u);
}

TEST(FindFile, PathWithNulByteIsNotFound) {
  TempDir dir;
  Make({"a"});
  // The length 3 is needed, or the string would end at the NUL. File "a" exists so that a lookup
  // which cut the name at the NUL would find it and fail the test.
  EXPECT_FALSE(platform::FindFile(std::string("a\0b", 3)).has_value());
}

// One splitter for every walk of a path: the components in order, the
// doubled and trailing slashes and a leading one no component.
TEST(PathComponents, SplitAtSlashesWithoutEmptyOnes) {
  struct Case {
    std::string path;
    std::vector<std::string> parts;
  };
  // "/" and "" both give no components, so whether a path is absolute cannot be told from the
  // result; a caller has to look at the leading slash itself. "." and ".." are passed on as
  // components, not resolved.
  const Case cases[] = {
      {"", {}},
      {"/", {}},
      {"NAME", {"NAME"}},
      {"/home/bbs", {"home", "bbs"}},
      {"a//b/", {"a", "b"}},
      {"./node1/../DOOR.SYS", {".", "node1", "..", "DOOR.SYS"}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::PathComponents(c.path), c.parts) << c.path;
}

TEST(ResolvePath, ExistingMatchOrNewNameInResolvedDirectory) {
  struct Case {
    const char* name;
    std::string query;
    std::string expected;
  };
  // Unlike FindFile, there is no "not found" answer. If the last name is missing, only the
  // directory part takes its spelling from disk; if the directory is missing too, the query comes
  // back untouched, with no part folded.
  const Case cases[] = {
      {"existing file", "NODE1/DORINFO1.DEF", "node1/dorinfo1.def"},
      {"new file keeps its name, directory folded", "NODE1/SCORES.TXT", "node1/SCORES.TXT"},
      {"new file in the current directory", "SCORES.TXT", "SCORES.TXT"},
      {"missing directory: as written", "NODE2/SCORES.TXT", "NODE2/SCORES.TXT"},
      {"directory with trailing slash", "NODE1/", "node1/"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Make({"node1/dorinfo1.def"});
    EXPECT_EQ(platform::ResolvePath(c.query), c.expected) << c.name;
  }
}

TEST(FileExists, FilesOnly) {
  TempDir dir;
  Make({"lockout.usr", "data/"});
  EXPECT_TRUE(platform::FileExists("LOCKOUT.USR"));
  // "DATA" does match "data/" when case is ignored, so this false comes from the kind of entry and
  // not from a failed lookup.
  EXPECT_FALSE(platform::FileExists("DATA"));
  EXPECT_FALSE(platform::FileExists("MISSING.USR"));
}

TEST(WriteFileAtomic, CreatesAndReplacesLeavingNoTemporaryFile) {
  TempDir dir;
  // The explicit length keeps the bytes after the NUL. With the CR LF and the high bytes, it would
  // expose any handling of the contents as text or as a C string.
  std::string bytes("\xC4\xFE\0\r\n\xFF", 6);
  ASSERT_TRUE(platform::WriteFileAtomic("SCORES.TXT", bytes));
  EXPECT_EQ(TempDir::Read("SCORES.TXT"), bytes);
  ASSERT_TRUE(platform::WriteFileAtomic("SCORES.TXT", "second"));
  EXPECT_EQ(TempDir::Read("SCORES.TXT"), "second");
  ASSERT_TRUE(platform::WriteFileAtomic("SCORES.TXT", ""));
  EXPECT_EQ(TempDir::Read("SCORES.TXT"), "");
  // Checked after three writes, so a temporary file left by the first creation or by either
  // replacement would show up here.
  EXPECT_EQ(Listing("."), std::vector<std::string>{"SCORES.TXT"});
}

TEST(WriteFileAtomic, ReplacesTheFileThatAnswersTheName) {
  TempDir dir;
  Make({"node1/scores.txt"});
  ASSERT_TRUE(platform::WriteFileAtomic("NODE1/SCORES.TXT", "new"));
  // The file keeps its spelling on disk. A second entry "SCORES.TXT" would mean the write had used
  // the caller's spelling.
  EXPECT_EQ(Listing("node1"), std::vector<std::string>{"scores.txt"});
  EXPECT_EQ(TempDir::Read("node1/scores.txt"), "new");
}

TEST(WriteFileAtomic, KeepsTheModeOfTheFileItReplaces) {
  TempDir dir;
  Make({"players.dat"});
  // 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement that
  // did not carry the old mode over would be noticed.
  ASSERT_EQ(chmod("players.dat", 0640), 0);
  ASSERT_TRUE(platform::WriteFileAtomic("players.dat", "records"));
  struct stat st;
  ASSERT_EQ(stat("players.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(WriteFileAtomic, WritesThroughASymbolicLink) {
  TempDir dir;
  Make({"real/scores.txt"});
  fs::create_symlink("real/scores.txt", "scores.txt");
  // With no third argument a link is followed: the link stays and its target gets the new
  // contents. Replacing::TheName, tested further down, does the opposite.
  ASSERT_TRUE(platform::WriteFileAtomic("scores.txt", "new"));
  EXPECT_TRUE(fs::is_symlink("scores.txt"));
  EXPECT_EQ(TempDir::Read("real/scores.txt"), "new");
}

TEST(WriteFileAtomic, FailureLeavesEverythingAsItWas) {
  TempDir dir;
  Make({"data/"});
  EXPECT_FALSE(platform::WriteFileAtomic("missing/scores.txt", "x"));
  EXPECT_FALSE(platform::WriteFileAtomic("data", "x"));  // a directory
  EXPECT_TRUE(fs::is_directory("data"));
  EXPECT_FALSE(platform::WriteFileAtomic(std::string("a\0b", 3), "x"));
  // Neither a file "a", from a name cut at its NUL, nor a temporary file may remain after the
  // three refusals.
  EXPECT_EQ(Listing("."), std::vector<std::string>{"data"});
  EXPECT_TRUE(Listing("data").empty());
}

TEST(WriteFileAtomic, RefusesAReadOnlyFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempDir dir;
  Make({"bank.dat"});
  ASSERT_EQ(chmod("bank.dat", 0444), 0);
  // Renaming over a file needs write permission on the directory, not on the file, so the system
  // alone would let a replacement through. The refusal has to come from regard to the file's own
  // mode.
  EXPECT_FALSE(platform::WriteFileAtomic("bank.dat", "changed"));
  EXPECT_EQ(TempDir::Read("bank.dat"), "x");
  EXPECT_EQ(Listing("."), std::vector<std::string>{"bank.dat"});
}

// A replace that fails says which step failed and the system's reason.
TEST(WriteFileAtomic, FailureNamesTheStepAndTheReason) {
  TempDir dir;
  Make({"data/"});
  struct Case {
    const char* what;
    std::string path;
    platform::Replacing replacing;
    std::string file;
    std::string reason;
  };
  // The same directory fails differently by mode: replacing the name gets as far as the replace
  // step and reports EISDIR, while writing through links stops because the target is no plain file
  // and has no system error to add. strerror supplies the expected text so that it matches the C
  // library in use.
  const Case cases[] = {
      {"no directory", "missing/scores.txt", platform::Replacing::TheName, "missing/scores.txt",
       std::string("cannot be written: ") + std::strerror(ENOENT)},
      {"a directory, replaced", "data", platform::Replacing::TheName, "data",
       std::string("cannot be replaced: ") + std::strerror(EISDIR)},
      {"a directory, written through", "data", platform::Replacing::ThroughLinks, "data", "is not a plain file"},
  };
  for (const Case& c : cases) {
    platform::FileStatus status = platform::WriteFileAtomic(c.path, "x", c.replacing);
    EXPECT_FALSE(status) << c.what;
    EXPECT_EQ(status.file, c.file) << c.what;
    EXPECT_EQ(status.Reason(), c.reason) << c.what;
  }
  EXPECT_EQ(Listing("."), std::vector<std::string>{"data"});
  EXPECT_TRUE(Listing("data").empty());
  // A success has an empty reason, so the text alone can be shown or tested without asking for the
  // status first.
  EXPECT_EQ(platform::WriteFileAtomic("scores.txt", "x", platform::Replacing::TheName).Reason(), "");
}

// The game's own files: a link planted at the name is replaced by the new
// file, and what it pointed at is left alone.
TEST(WriteFileAtomic, ReplacingTheNameNeverWritesThroughALink) {
  TempDir dir;
  Make({"real/scores.txt"});
  fs::create_symlink("real/scores.txt", "scores.txt");
  // The lookup still ignores case: "SCORES.TXT" finds the link "scores.txt", and the new file
  // takes over that spelling.
  ASSERT_TRUE(platform::WriteFileAtomic("SCORES.TXT", "new", platform::Replacing::TheName));
  EXPECT_FALSE(fs::is_symlink("scores.txt"));
  EXPECT_EQ(TempDir::Read("scores.txt"), "new");
  EXPECT_EQ(TempDir::Read("real/scores.txt"), "x");
  EXPECT_EQ(Listing("."), (std::vector<std::string>{"real", "scores.txt"}));
}

TEST(CreateFileIfAbsent, KeepsAFileThatIsThereAndLeavesNoTemporaryFile) {
  TempDir dir;
  ASSERT_TRUE(platform::CreateFileIfAbsent("NUMONTH.DAT", "first"));
  // Success means that a file is there, not that this call made it. The other spelling counts as
  // the same file, so "second" is not written.
  ASSERT_TRUE(platform::CreateFileIfAbsent("numonth.dat", "second"));
  EXPECT_EQ(TempDir::Read("NUMONTH.DAT"), "first");
  EXPECT_EQ(Listing("."), std::vector<std::string>{"NUMONTH.DAT"});
  EXPECT_EQ(platform::CreateFileIfAbsent("missing/NUMONTH.DAT", "x").failed, "cannot be written");
}

TEST(ReadPlainFile, ReadsUpToOneByteBeyondTheLimitAndNothingForNoFile) {
  TempDir dir;
  Make({"data/"});
  TempDir::Write("big.txt", std::string(100, 'a'));
  std::optional<std::string> contents;
  ASSERT_TRUE(platform::ReadPlainFile("big.txt", 10, contents));
  ASSERT_TRUE(contents);
  // Getting more than the limit is how a caller tells a file that is too long from one that fits
  // exactly, like the 100 bytes read with limit 100 below.
  EXPECT_GT(contents->size(), 10u);
  ASSERT_TRUE(platform::ReadPlainFile("big.txt", 100, contents));
  EXPECT_EQ(*contents, std::string(100, 'a'));
  // A missing file is a success with no contents. The optional still holds the previous read's
  // bytes here, so this also shows that it gets cleared.
  ASSERT_TRUE(platform::ReadPlainFile("missing.txt", 10, contents));
  EXPECT_FALSE(contents);
  EXPECT_EQ(platform::ReadPlainFile("data", 10, contents).failed, "is not a plain file");
}

// The files the door makes beside others: new, under names nobody knows
// ahead, never through a link.
TEST(NewFiles, RandomNamePartsAreSixteenHexDigitsNeverTheSame) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string part = platform::RandomNamePart();
    ASSERT_EQ(part.size(), 16u);
    EXPECT_TRUE(platform::IsNewFileName("x" + part + "y", "x", "y")) << part;
    seen.insert(part);
  }
  // The set drops duplicates, so 1000 entries mean that no part came twice. Sixteen hex digits are
  // 64 bits, which makes a chance repeat among 1000 random parts negligible.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(NewFiles, TheNamePattern) {
  // A match is 8 bytes of prefix, exactly 16 capital hex digits and 4 bytes of suffix, 28 in all.
  // "PLAYERS.NEW" begins with the prefix and ends with the suffix, but both claim the same dot: 11
  // bytes where the two need 12. Case counts here, unlike in the file lookup.
  struct Case {
    const char* name;
    bool matches;
  } cases[] = {
      {"PLAYERS.0123456789ABCDEF.NEW", true},
      {"PLAYERS.FFFFFFFFFFFFFFFF.NEW", true},
      {"PLAYERS.NEW", false},
      {"PLAYERS.0123456789abcdef.NEW", false},
      {"PLAYERS.0123456789ABCDE.NEW", false},
      {"PLAYERS.0123456789ABCDEF0.NEW", false},
      {"PLAYERS.0123456789ABCDEG.NEW", false},
      {"PLAYERS.0123456789ABCDEF.new", false},
      {"players.0123456789ABCDEF.NEW", false},
      {"XPLAYERS.0123456789ABCDEF.NEW", false},
      {"PLAYERS.0123456789ABCDEF.NEW.tmp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::IsNewFileName(c.name, "PLAYERS.", ".NEW"), c.matches) << c.name;
}

// A planter that keeps putting links at the names a write-back's temporary
// file could be known by ahead: the link's target is never written.
TEST(WriteFileAtomic, ARacingPlanterNeverGetsItsTargetWritten) {
  TempDir dir;
  TempDir::Write("victim", "mine");
  fs::create_directory("node1");
  std::vector<std::string> names;
  std::string pid = std::to_string(getpid());
  // These names are built from the process id and a counter, which another process could work out.
  // DOOR.SYS itself is not among them, so the final check that it is no link holds whatever the
  // planter does.
  for (int n = 0; n < 200; ++n) names.push_back("node1/DOOR.SYS." + pid + "." + std::to_string(n) + ".tmp");
  names.push_back("node1/DOOR.SYS.0000000000000000.tmp");
  // Atomic because the main thread sets it while the planter reads it.
  std::atomic<bool> stop{false};
  std::thread planter([&] {
    while (!stop) {
      for (const std::string& name : names) {
        // A name planted already fails again, as it should.
        if (symlink("../victim", name.c_str()) != 0) continue;
      }
    }
  });
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(platform::WriteFileAtomic("node1/DOOR.SYS", "call " + std::to_string(i)));
  // Must come before the join, as the planter loops until it sees the flag. The files are checked
  // after the join, when no more links can appear.
  stop = true;
  planter.join();
  EXPECT_EQ(TempDir::Read("victim"), "mine");
  EXPECT_EQ(TempDir::Read("node1/DOOR.SYS"), "call 199");
  EXPECT_FALSE(fs::is_symlink("node1/DOOR.SYS"));
}

TEST(ReadWholeFile, ReadsBytesUnchangedFoundWithoutRegardToCase) {
  TempDir dir;
  std::string bytes;
  // Each byte value once, then a long run, so both altered bytes and a read that stops early would
  // show.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += std::string(100000, '\xDB');
  TempDir::Write("tavvol.ans", bytes);
  EXPECT_EQ(platform::ReadWholeFile("TAVVOL.ANS").value_or("(none)"), bytes);
  TempDir::Write("empty.txt", "");
  // An empty file gives a present but empty string; "(none)" would mean that it was taken for a
  // missing one.
  EXPECT_EQ(platform::ReadWholeFile("EMPTY.TXT").value_or("(none)"), "");
}

TEST(ReadWholeFile, NothingForWhatIsNoPlainFile) {
  TempDir dir;
  Make({"data/"});
  // Opening a FIFO for reading normally waits until a writer comes, and none ever does here. A
  // plain blocking open would hang the test.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  EXPECT_FALSE(platform::ReadWholeFile("MISSING.TXT").has_value());
  EXPECT_FALSE(platform::ReadWholeFile("DATA").has_value());
  EXPECT_FALSE(platform::ReadWholeFile("PIPE").has_value());  // must not block
}

// The drop file's write-back: what is no plain file is left alone, and a
// FIFO put in its place (with nobody or somebody reading it) never holds
// up the call's end.
TEST(OverwriteFileStart, WritesOverAPlainFileOnlyAndNeverWaitsOnAFifo) {
  TempDir dir;
  TempDir::Write("DOOR.SYS", "old lines\r\n");
  EXPECT_TRUE(static_cast<bool>(platform::OverwriteFileStart("DOOR.SYS", "new")));
  // Only the first 3 bytes are replaced and the file is not cut: "old lines" becomes "new lines".
  EXPECT_EQ(TempDir::Read("DOOR.SYS"), "new lines\r\n");
  ASSERT_EQ(mkfifo("PCBOARD.SYS", 0600), 0);
  EXPECT_FALSE(static_cast<bool>(platform::OverwriteFileStart("PCBOARD.SYS", "new")));
  // A non-blocking open for reading succeeds without a writer. Once a reader exists, a
  // non-blocking open for writing would succeed as well, so the second attempt has to be refused
  // by the kind of file.
  int reader = open("PCBOARD.SYS", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  platform::FileStatus status = platform::OverwriteFileStart("PCBOARD.SYS", "new");
  EXPECT_FALSE(static_cast<bool>(status));
  EXPECT_EQ(status.Reason(), "is not a plain file");
  char byte;
  // 0 means no writer has the FIFO open and -1 that there is nothing to read; either way no byte
  // was written.
  EXPECT_LE(read(reader, &byte, 1), 0) << "nothing written into the FIFO";
  close(reader);
}

// The file service a screen file is read through.
TEST(LinuxFiles, OpensThePlainFileThatAnswersTheNameAndReadsAtAnyOffset) {
  TempDir dir;
  Make({"screens/"});
  std::string bytes;
  // 251 does not divide the block size: the byte at offset 32000 is 123, not 0, so a block read
  // from the wrong place differs from the expected one.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i % 251);
  TempDir::Write("screens/tavvol.ans", bytes);
  platform::LinuxFiles files;
  std::unique_ptr<platform::ReadFile> file = files.OpenRead("SCREENS/TAVVOL.ANS");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), bytes.size());
  std::string piece(32000, '\0');
  // Going back from 32000 to 1 shows that a read depends on its offset and not on where the
  // previous one ended.
  for (uint64_t at : {uint64_t{0}, uint64_t{32000}, uint64_t{1}}) {
    ASSERT_EQ(file->ReadAt(at, piece.data(), piece.size()), piece.size()) << at;
    EXPECT_EQ(piece, bytes.substr(at, piece.size())) << at;
  }
  // 70000 bytes less the offset 64000 leaves 6000. A short count is the end of the file, not an
  // error.
  EXPECT_EQ(file->ReadAt(64000, piece.data(), piece.size()), 6000u) << "the end";
  EXPECT_EQ(file->ReadAt(80000, piece.data(), piece.size()), 0u) << "past the end";
}

TEST(LinuxFiles, FileCutShortWhileOpenKeepsItsSizeAndReadsWhatIsLeft) {
  TempDir dir;
  TempDir::Write("CUT.ANS", std::string(64000, 'x'));
  platform::LinuxFiles files;
  std::unique_ptr<platform::ReadFile> file = files.OpenRead("CUT.ANS");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(truncate("CUT.ANS", 40000), 0);
  // The size is the one found at opening, so it does not promise that many bytes: at offset 32000
  // only 40000 - 32000 = 8000 are left to read. Callers must go by the count returned.
  EXPECT_EQ(file->Size(), 64000u);
  std::string piece(32000, '\0');
  EXPECT_EQ(file->ReadAt(32000, piece.data(), piece.size()), 8000u);
}

TEST(LinuxFiles, WhatCannotBeReadIsNotOpened) {
  TempDir dir;
  Make({"DIR.ANS/"});
  TempDir::Write("LOCKED.ANS", "secret");
  fs::permissions("LOCKED.ANS", fs::perms::none);
  ASSERT_EQ(mkfifo("PIPE.ANS", 0600), 0);
  platform::LinuxFiles files;
  for (std::string name : {"MISSING.ANS", "DIR.ANS", "LOCKED.ANS", "PIPE.ANS"}) {
    if (name == "LOCKED.ANS" && geteuid() == 0) continue;  // root reads it anyway
    EXPECT_EQ(files.OpenRead(name), nullptr) << name;  // the FIFO must not block
  }
}

TEST(ChangeDirectory, MovesTheWorkingDirectoryOrSaysWhyNot) {
  TempDir dir;
  Make({"game/", "plain"});
  // The result is the system's error text, or an empty string on success. After a failure the
  // working directory must be unchanged, because the next names are relative to it.
  EXPECT_EQ(platform::ChangeDirectory("/nonexistent-velko-dir"), "No such file or directory");
  EXPECT_EQ(platform::ChangeDirectory("plain"), "Not a directory");
  EXPECT_EQ(platform::ChangeDirectory("GAME"), "No such file or directory") << "taken as written";
  // Last of the moves, since relative names are taken from "game" once it succeeds.
  EXPECT_EQ(platform::ChangeDirectory("game"), "");
  EXPECT_EQ(fs::current_path(), fs::path(dir.Path()) / "game");
}

}  // namespace
