/*
 * Checks how the eight drop-file formats are read and written back, using sample files and made-up
 * contents. A typical test puts a copy of a sample into a temporary directory, finds and parses it
 * through the fixture's Read, alters fields of the DoorInfo, calls WriteDropFile and compares the
 * bytes on disk. The expected bytes are the original with named lines or offsets changed, so a
 * stray change elsewhere in the file fails too. WriteDropFile depends on what the read left in the
 * DoorInfo, DropPath included, so the read has to come before the write. The last test goes
 * through DoorStart instead, with a config file and a command tail.
 */
#include "door/dropfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "door/door.h"
#include "tests/support/fake_platform.h"
#include "tests/support/temp_dir.h"

namespace door {
namespace {

namespace fs = std::filesystem;
using terminal::GraphicsMode;
constexpr GraphicsMode Plain = GraphicsMode::Plain;
constexpr GraphicsMode Ansi = GraphicsMode::Ansi;
constexpr GraphicsMode Avatar = GraphicsMode::Avatar;

using testing_support::TempDir;

// The sample on disk serves both as input and as the base of the expected bytes, so tests work on
// a copy made with Put and leave the sample itself alone.
std::string Sample(const std::string& name) { return TempDir::Read(std::string(VELKO_TEST_DATA) + "/dropfiles/" + name); }

// The file with the contents of some lines replaced, every ending kept.
using LineChanges = std::vector<std::pair<int, std::string>>;
// Line numbers count from 1. A number past the end makes at() throw, so a test cannot quietly
// expect a change to a line that the file does not have.
std::string WithLines(const std::string& bytes, const LineChanges& changes) {
  std::vector<std::string> pieces;  // each line with its ending
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    // A last line without an LF still becomes a piece, running to the end of the bytes. Empty
    // input gives no pieces at all.
    size_t end = lf == std::string::npos ? bytes.size() : lf + 1;
    pieces.push_back(bytes.substr(start, end - start));
    start = end;
  }
  for (const auto& [n, text] : changes) {
    std::string& piece = pieces.at(n - 1);
    size_t content = piece.size();
    if (content > 0 && piece[content - 1] == '\n') --content;
    // A CR counts as part of the ending just when an LF was stripped after it, which is what
    // content < piece.size() tells. "5\r0\r\n" has the text "5\r0", "L1\r\r\n" has the text
    // "L1\r", and a final "abc\r" without an LF is text throughout.
    if (content > 0 && piece[content - 1] == '\r' && content < piece.size()) --content;
    piece = text + piece.substr(content);
  }
  std::string out;
  for (const std::string& piece : pieces) out += piece;
  return out;
}

// Counts LF bytes, so a last line without an ending is not included.
size_t LineCount(const std::string& bytes) { return std::count(bytes.begin(), bytes.end(), '\n'); }

// The last line gets the ending too: a count of 2 with "\n" gives "L1\nL2\n". The texts are not
// numbers, so a numeric field that falls on one of them reads as 0.
std::string NumberedLines(int count, const std::string& ending) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += "L" + std::to_string(i) + ending;
  return out;
}

// A temporary drop-file directory per test.
class DropFileTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. With an empty dir_, Path would give
  // names directly under the root directory.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) const { TempDir::Write(Path(name), bytes); }
  std::string Get(const std::string& name) const { return TempDir::Read(Path(name)); }

  // As DoorStart has it before the drop file: the -N and -P values.
  DoorInfo Info(int16_t type, int16_t node = 1, int16_t comPort = 0) const {
    DoorInfo info;
    // DropDir carries its own trailing slash, so that DropFileName comes out equal to Path for the
    // same name.
    info.DropDir = dir_ + "/";
    info.DropType = type;
    info.Node = node;
    info.ComPort = comPort;
    return info;
  }

  // Finds and reads the drop file as DoorStart does.
  DoorInfo Read(int16_t type, int16_t node = 1, int16_t comPort = 0) {
    // EXPECT is used below because the ASSERT macros need a function that returns void. If the
    // file is not found, the caller gets the DoorInfo with just its preset values, and the test
    // carries on with a failure noted.
    DoorInfo info = Info(type, node, comPort);
    auto path = LocateDropFile(info);
    EXPECT_TRUE(path.has_value()) << DropFileName(info);
    if (path) {
      // The fixture does not empty warnings between calls. A test that reads several files and
      // looks at the warnings of one has to clear them itself.
      EXPECT_TRUE(ReadDropFile(info, *path, warnings));
    }
    return info;
  }

  // Has to stay above dir_: members are built in the order of declaration, and dir_ takes its
  // value from temp_.
  testing_support::TempDir temp_{testing_support::TempDir::Stay, "drop"};
  std::string dir_ = temp_.Path();
  std::vector<std::string> warnings;
};

// ---- One realistic file per format: read, then written back ----

struct SampleCase {
  const char* file;
  int16_t type;
  int16_t node, comPort;  // -N and -P
  const char* userName;
  const char* location;
  const char* baudText;
  // Equals the -P value where the format gives no port, and otherwise the file's own. GTUSER.BBS
  // is read with 2 and keeps 2, while DOOR.SYS is read with 3 and ends at 1.
  int16_t wantComPort;
  GraphicsMode graphics;
  // In minutes for each format, CHAIN.TXT included, though that file holds seconds.
  int16_t timeLeft;
  int32_t security;
  // A node number in the file beats the -N value: DOOR.SYS is read with 5 and gives 2, PCBOARD.SYS
  // with 1 and gives 3. Where the file has none, the -N value stays, as with GTUSER.BBS and its 4.
  int16_t wantNode;
  // The file written back after TimeLeft 12 and Security 77.
  std::function<std::string(const std::string&)> writtenBack;
};

// Overwrites as many bytes as the patch has, so the length stays the same as long as the patch
// ends within the bytes. An offset beyond the end throws.
std::string PatchBytes(std::string bytes, size_t offset, const std::string& patch) {
  return bytes.replace(offset, patch.size(), patch);
}

const std::vector<SampleCase>& SampleCases() {
  // Built once, on the first call. In the write-back column, 12 minutes become 720 seconds for
  // CHAIN.TXT and the two bytes 0C 00, low byte first, at offset 109 of PCBOARD.SYS. PCBOARD.SYS
  // and GTUSER.BBS have no place for Security, so their 77 is not written. GTUSER.BBS is expected
  // as a fresh line with a blank before the CR LF.
  static const std::vector<SampleCase> cases = {
      {"DORINFO1.DEF", DORINFO, 1, 0, "JOHN SMITH", "ZAGREB, CROATIA", "19200", 2, Ansi, 45, 110, 1,
       [](const std::string& s) { return WithLines(s, {{11, "77"}, {12, "12"}}); }},
      {"DOOR.SYS", DOORSYS, 5, 3, "JANE DOE", "SPRINGFIELD, IL", "38400", 1, Ansi, 57, 50, 2,
       [](const std::string& s) { return WithLines(s, {{15, "77"}, {19, "12"}}); }},
      {"CALLINFO.BBS", CALLINFO, 1, 0, "PAUL MEYER", "PORTLAND, OR", "2400", 2, Ansi, 58, 20, 1,
       [](const std::string& s) { return WithLines(s, {{4, "77"}, {5, "12"}}); }},
      {"CHAIN.TXT", CHAINTXT, 1, 0, "Peter Novak", "N/A", "14400", 1, Ansi, 41, 60, 1,
       [](const std::string& s) { return WithLines(s, {{11, "77"}, {16, "720"}}); }},
      {"PCBOARD.SYS", PCBOARD, 1, 0, "JOHN SMITH               ", "N/A", "2400", 1, Ansi, 57, 0, 3,
       [](const std::string& s) { return PatchBytes(s, 109, std::string("\x0C\x00", 2)); }},
      {"GTUSER.BBS", GTUSER, 4, 2, "MARIA GARCIA", "N/A", "9600", 2, Ansi, 52, 0, 4,
       [](const std::string&) { return std::string("17 MARIA GARCIA 2 9600,N,8,1 ANSI N 12 \r\n"); }},
      {"SFDOORS.DAT", SFDOORS, 1, 0, "ANNA LEE", "BALTIMORE, MD", "2400", 1, Ansi, 48, 30, 1,
       [](const std::string& s) { return WithLines(s, {{7, "12"}, {11, "77"}}); }},
      {"DOOR32.SYS", DOOR32, 1, 0, "SANDMAN", "N/A", "38400", 0, Ansi, 75, 60, 4,
       [](const std::string& s) { return WithLines(s, {{8, "77"}, {9, "12"}}); }},
  };
  return cases;
}

// Words are counted from 1, with an extra element at index 0: four words give a size of 5. An
// empty line still has an element 1, which is empty, so asking for the first word stays within
// bounds.
TEST(SplitWords, RunsOfBlanksAreOneSeparator) {
  auto words = SplitWords("  1 JOHN  SMITH X  ");
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[1], "1");
  EXPECT_EQ(words[3], "SMITH");
  EXPECT_EQ(words[4], "X");
  auto empty = SplitWords("");
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_EQ(empty[1], "");
}

TEST_F(DropFileTest, EachFormatReadsItsSampleAndWritesBackOnlyWhatChanged) {
  for (const SampleCase& c : SampleCases()) {
    SCOPED_TRACE(c.file);
    const std::string original = Sample(c.file);
    ASSERT_FALSE(original.empty());
    Put(c.file, original);
    DoorInfo info = Read(c.type, c.node, c.comPort);
    EXPECT_EQ(info.UserName, c.userName);
    EXPECT_EQ(info.Location, c.location);
    EXPECT_EQ(info.BaudText, c.baudText);
    EXPECT_EQ(info.ComPort, c.wantComPort);
    EXPECT_EQ(info.GraphicsMode, c.graphics);
    EXPECT_EQ(info.TimeLeft, c.timeLeft);
    EXPECT_EQ(info.Security, c.security);
    EXPECT_EQ(info.Node, c.wantNode);
    // The text after << is evaluated on failure alone, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(warnings.empty()) << warnings.front();

    // Neither 12 nor 77 is a value found in the samples, so a write that left the old numbers in
    // place would show up in the comparison.
    info.TimeLeft = 12;
    info.Security = 77;
    ASSERT_TRUE(WriteDropFile(info));
    EXPECT_EQ(Get(c.file), c.writtenBack(original));
    // Leaves nothing behind that the search for the next format could find.
    fs::remove(Path(c.file));
  }
}

// The communication type and the line handle are checked here apart from the table, because
// SampleCase has no columns for them.
TEST_F(DropFileTest, Door32GivesTheLineHandOver) {
  Put("DOOR32.SYS", Sample("DOOR32.SYS"));
  DoorInfo info = Read(DOOR32);
  EXPECT_EQ(info.CommType, 2);
  EXPECT_EQ(info.LineHandle, 7);
}

TEST_F(DropFileTest, KnownTypesAreOneToEight) {
  // The loop runs past both ends of the range, so 0 and 9 are tried as well as the negative side.
  for (int16_t type = -1; type <= 10; ++type) EXPECT_EQ(KnownDropType(type), type >= 1 && type <= 8) << type;
  // Type 9 is refused although the file exists and can be read, so the refusal comes from the type
  // and not from a missing file.
  DoorInfo info = Info(9);
  Put("X", "1\r\n");
  EXPECT_FALSE(ReadDropFile(info, Path("X"), warnings));
}

// ---- Graphics mode written back, in each format's own words ----

TEST_F(DropFileTest, PlainTextIsWrittenBackInEachFormatsWords) {
  struct Case {
    const char* file;
    int16_t type;
    int line;  // or word
    const char* plain;
  } cases[] = {
      {"DORINFO1.DEF", DORINFO, 10, "0"}, {"DOOR.SYS", DOORSYS, 20, "NG"},
      {"CALLINFO.BBS", CALLINFO, 6, "MONO"}, {"CHAIN.TXT", CHAINTXT, 14, "0"},
      {"SFDOORS.DAT", SFDOORS, 10, "FALSE"}, {"DOOR32.SYS", DOOR32, 10, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string original = Sample(c.file);
    Put(c.file, original);
    DoorInfo info = Read(c.type);
    // Each sample in this table reads as Ansi, so Plain is a real change and the graphics line
    // must differ afterwards. PCBOARD.SYS and GTUSER.BBS are left to tests of their own.
    info.GraphicsMode = GraphicsMode::Plain;
    ASSERT_TRUE(WriteDropFile(info));
    std::string expected = WithLines(original, {{c.line, c.plain}});
    if (c.type == CHAINTXT) expected = WithLines(expected, {{16, "2460"}});  // 41 minutes
    EXPECT_EQ(Get(c.file), expected);
  }
}

// DORINFO and CHAIN.TXT give the mode as a number: one the door does not
// know is plain text, and the BBS gets its own number back.
TEST_F(DropFileTest, ModeNumberGoesBackAsRead) {
  struct File {
    const char* name;
    int16_t type;
    int line;
    // Lines that the write renews whatever the mode is, so they belong to the expected bytes of
    // each case.
    LineChanges alsoWritten;
  } files[] = {
      {"DORINFO1.DEF", DORINFO, 10, {}},
      {"CHAIN.TXT", CHAINTXT, 14, {{16, "2460"}}},  // 41 minutes
  };
  // "3" and "-1" are numbers without a known mode: they read as Plain yet go back as they were.
  // "NONE" is no number and goes back as 0. The blank in " 2" is skipped on reading and is gone
  // after the write.
  struct Case {
    const char* number;
    GraphicsMode mode;
    const char* writtenBack;
  } cases[] = {
      {"0", Plain, "0"},    {"1", Ansi, "1"},     {"2", Avatar, "2"},   {"3", Plain, "3"},
      {"-1", Plain, "-1"},  {"NONE", Plain, "0"}, {" 2", Avatar, "2"},
  };
  for (const File& f : files) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + " \"" + c.number + "\"");
      std::string original = WithLines(Sample(f.name), {{f.line, c.number}});
      Put(f.name, original);
      DoorInfo info = Read(f.type);
      EXPECT_EQ(info.GraphicsMode, c.mode);
      ASSERT_TRUE(WriteDropFile(info));
      // A copy, because the mode line is added for this case alone and alsoWritten serves the next
      // cases again.
      LineChanges written = f.alsoWritten;
      written.emplace_back(f.line, c.writtenBack);
      EXPECT_EQ(Get(f.name), WithLines(original, written));
    }
  }
}

// Graphics mode and Security are both changed here, but the record on disk must stay as it was.
// TimeLeft keeps the value that was read, so rewriting it gives the same two bytes.
TEST_F(DropFileTest, PcboardWritesBackOnlyTheTimeLeft) {
  std::string original = Sample("PCBOARD.SYS");
  Put("PCBOARD.SYS", original);
  DoorInfo info = Read(PCBOARD);
  info.GraphicsMode = GraphicsMode::Plain;
  info.Security = 5;
  ASSERT_TRUE(WriteDropFile(info));
  EXPECT_EQ(Get("PCBOARD.SYS"), original);
}

// ---- DOOR.SYS ----

TEST_F(DropFileTest, DoorSysGraphicsLineIsTestedExactly) {
  // The match is on the two capitals alone: "gr" and "GR " with a blank both read as Plain. The
  // write then puts NG in their place although the test changed nothing, unlike the number
  // formats, which give an unknown number back.
  struct Case {
    const char* line20;
    GraphicsMode mode;
    const char* writtenBack;
  } cases[] = {{"GR", Ansi, "GR"},   {"gr", Plain, "NG"}, {"GR ", Plain, "NG"},
                 {"NG", Plain, "NG"}, {"7E", Plain, "NG"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line20);
    Put("DOOR.SYS", WithLines(Sample("DOOR.SYS"), {{20, c.line20}}));
    DoorInfo info = Read(DOORSYS);
    EXPECT_EQ(info.GraphicsMode, c.mode);
    ASSERT_TRUE(WriteDropFile(info));
    EXPECT_EQ(Get("DOOR.SYS"), WithLines(Sample("DOOR.SYS"), {{20, c.writtenBack}}));
  }
}

// "COM2" works without its colon because the fourth character alone is looked at. A line that is
// too short, or has something other than a digit there, gives port 0.
TEST_F(DropFileTest, DoorSysPortIsTheFourthCharacter) {
  struct Case {
    const char* line1;
    int16_t port;
  } cases[] = {{"COM1:", 1}, {"COM0:", 0}, {"COM2", 2}, {"COM", 0}, {"", 0}, {"COMX:", 0}};
  for (const Case& c : cases) {
    Put("DOOR.SYS", WithLines(Sample("DOOR.SYS"), {{1, c.line1}}));
    EXPECT_EQ(Read(DOORSYS, 1, 7).ComPort, c.port) << c.line1;
  }
}

// ---- CHAIN.TXT: seconds ----

TEST_F(DropFileTest, ChainTxtSecondsBecomeWholeMinutes) {
  // Division drops the fraction toward zero: 599 / 60 gives 9 and is written as 540, and -61 gives
  // -1 and -60. The huge value stops at 32767 minutes, and 32767 * 60 = 1966020 shows that the
  // product needs more than 16 bits.
  struct Case {
    const char* line16;
    int16_t minutes;
    const char* writtenBack;
  } cases[] = {{"599", 9, "540"}, {"60", 1, "60"}, {"59", 0, "0"}, {"-61", -1, "-60"},
               {"99999999999", 32767, "1966020"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line16);
    Put("CHAIN.TXT", WithLines(Sample("CHAIN.TXT"), {{16, c.line16}}));
    DoorInfo info = Read(CHAINTXT);
    EXPECT_EQ(info.TimeLeft, c.minutes);
    ASSERT_TRUE(WriteDropFile(info));
    EXPECT_EQ(Get("CHAIN.TXT"), WithLines(Sample("CHAIN.TXT"), {{16, c.writtenBack}}));
  }
}

// ---- CALLINFO.BBS: the port ----

TEST_F(DropFileTest, CallinfoPortFromLines28And29) {
  struct Case {
    const char* line28;
    const char* line29;
    int16_t port;
  } cases[] = {{"REMOTE", "COM2", 2}, {"LOCAL", "COM2", 0}, {"REMOTE", "3", 3},
               {"REMOTE", "", 0},     {"local", "COM4", 4}, {"REMOTE", "12", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line28) + "/" + c.line29);
    Put("CALLINFO.BBS", WithLines(Sample("CALLINFO.BBS"), {{28, c.line28}, {29, c.line29}}));
    // Read with -P 5, which appears in none of the expected ports, so a result of 5 would mean
    // that the file was ignored.
    EXPECT_EQ(Read(CALLINFO, 1, 5).ComPort, c.port);
  }
}

// ---- DORINFO: names, node and odd lines ----

TEST_F(DropFileTest, DorinfoNameFollowsTheNode) {
  Put("DORINFO1.DEF", Sample("DORINFO1.DEF"));
  Put("DORINFO2.DEF", WithLines(Sample("DORINFO1.DEF"), {{7, "SECOND"}}));
  DoorInfo info = Read(DORINFO, 2);
  EXPECT_EQ(info.DropPath, Path("DORINFO2.DEF"));
  EXPECT_EQ(info.UserName, "SECOND SMITH");
  EXPECT_EQ(DropFileName(Info(DORINFO, 2)), Path("DORINFO2.DEF"));
}

// The letters stand for nodes 10 to 35: A is 10 and Z is 10 + 25 = 35. The number form wins when
// both files are there. Node 36 has no letter, and node 9 does not try one.
TEST_F(DropFileTest, DorinfoOfNodeTenAndAboveMayBeTheLetterForm) {
  struct Case {
    int16_t node;
    std::vector<const char*> present;
    const char* read;  // nullptr: not found
  } cases[] = {
      {10, {"DORINFOA.DEF"}, "DORINFOA.DEF"},
      {10, {"DORINFOA.DEF", "DORINFO10.DEF"}, "DORINFO10.DEF"},
      {35, {"DORINFOZ.DEF"}, "DORINFOZ.DEF"},
      {36, {"DORINFOZ.DEF"}, nullptr},
      {9, {"DORINFOA.DEF"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    // Starts each case with an empty directory. A file left from the case before would otherwise
    // be found where nullptr is expected.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    for (const char* name : c.present) Put(name, Sample("DORINFO1.DEF"));
    auto path = LocateDropFile(Info(DORINFO, c.node));
    if (!c.read) {
      EXPECT_FALSE(path.has_value());
      continue;
    }
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, Path(c.read));
  }
}

// The write has to go to the path that was found. Working the name out again from node 10 could
// create DORINFO10.DEF, and the BBS would not see the change in its own file.
TEST_F(DropFileTest, DorinfoLetterFormIsWrittenBackUnderItsOwnName) {
  Put("DORINFOA.DEF", Sample("DORINFO1.DEF"));
  DoorInfo info = Read(DORINFO, 10);
  info.TimeLeft = 3;
  ASSERT_TRUE(WriteDropFile(info));
  EXPECT_EQ(Get("DORINFOA.DEF"), WithLines(Sample("DORINFO1.DEF"), {{12, "3"}}));
  EXPECT_FALSE(fs::exists(Path("DORINFO10.DEF")));
}

TEST_F(DropFileTest, DorinfoOddLines) {
  struct Case {
    int line;
    const char* text;
    std::function<void(const DoorInfo&)> check;
  } cases[] = {
      {5, "2400", [](const DoorInfo& i) { EXPECT_EQ(i.BaudText, "2400"); }},
      {5, "", [](const DoorInfo& i) { EXPECT_EQ(i.BaudText, ""); }},
      {5, " 2400 BAUD", [](const DoorInfo& i) { EXPECT_EQ(i.BaudText, ""); }},
      {4, "COM0", [](const DoorInfo& i) { EXPECT_EQ(i.ComPort, 0); }},
      {4, "", [](const DoorInfo& i) { EXPECT_EQ(i.ComPort, 0); }},
      {12, "70000", [](const DoorInfo& i) { EXPECT_EQ(i.TimeLeft, 32767); }},
      {12, "-70000", [](const DoorInfo& i) { EXPECT_EQ(i.TimeLeft, -32768); }},
      {12, "44.5", [](const DoorInfo& i) { EXPECT_EQ(i.TimeLeft, 44); }},
      {11, "99999999999", [](const DoorInfo& i) { EXPECT_EQ(i.Security, 2147483647); }},
      {11, "-99999999999", [](const DoorInfo& i) { EXPECT_EQ(i.Security, INT32_MIN); }},
      {10, "2", [](const DoorInfo& i) { EXPECT_EQ(i.GraphicsMode, GraphicsMode::Avatar); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ": " + c.text);
    Put("DORINFO1.DEF", WithLines(Sample("DORINFO1.DEF"), {{c.line, c.text}}));
    c.check(Read(DORINFO, 1, 6));
  }
}

// ---- Line endings: each line goes back with its own ----

TEST_F(DropFileTest, EachLineKeepsItsOwnEnding) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"CR LF", NumberedLines(20, "\r\n")},
      {"LF", NumberedLines(20, "\n")},
      {"mixed", NumberedLines(10, "\r\n") + NumberedLines(10, "\n")},
      {"no last ending", NumberedLines(19, "\r\n") + "GR"},
      {"CR inside a line", NumberedLines(14, "\n") + "5\r0\r\n" + NumberedLines(5, "\r\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("DOOR.SYS", c.bytes);
    DoorInfo info = Read(DOORSYS);
    info.TimeLeft = 1;
    info.Security = 2;
    info.GraphicsMode = GraphicsMode::Ansi;
    ASSERT_TRUE(WriteDropFile(info));
    EXPECT_EQ(Get("DOOR.SYS"), WithLines(c.bytes, {{15, "2"}, {19, "1"}, {20, "GR"}}));
  }
}

// Just the one CR directly before the LF is taken off as the ending. The CRs before it stay in the
// field, so both CRs after TOWN are still in Location.
TEST_F(DropFileTest, ACrInsideALineIsPartOfIt) {
  Put("DOOR.SYS", WithLines(Sample("DOOR.SYS"), {{10, "JANE\rDOE"}, {11, "TOWN\r\r"}}));
  DoorInfo info = Read(DOORSYS);
  EXPECT_EQ(info.UserName, "JANE\rDOE");
  EXPECT_EQ(info.Location, "TOWN\r\r");
}

// ---- Short and long files ----

TEST_F(DropFileTest, ShortFileWarnsAndKeepsItsLength) {
  Put("DOOR.SYS", NumberedLines(16, "\r\n"));
  DoorInfo info = Read(DOORSYS);
  EXPECT_EQ(info.TimeLeft, 0);
  EXPECT_EQ(info.GraphicsMode, GraphicsMode::Plain);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], Path("DOOR.SYS") + ": line 19 is missing; it counts as empty");
  EXPECT_NE(warnings[1].find("line 20"), std::string::npos);
  info.Security = 9;
  info.TimeLeft = 30;
  ASSERT_TRUE(WriteDropFile(info));
  EXPECT_EQ(Get("DOOR.SYS"), WithLines(NumberedLines(16, "\r\n"), {{15, "9"}}));
}

TEST_F(DropFileTest, EmptyFileOfEachFormatStaysEmpty) {
  for (const SampleCase& c : SampleCases()) {
    SCOPED_TRACE(c.file);
    // Without this, warnings from the format before would satisfy the check below even if the
    // present one gave none.
    warnings.clear();
    Put(c.file, "");
    DoorInfo info = Read(c.type, c.node, c.comPort);
    EXPECT_FALSE(warnings.empty());
    // rfind with position 0 can match at the start alone, so this asks whether the warning begins
    // with the file's path.
    for (const std::string& w : warnings) EXPECT_EQ(w.rfind(Path(c.file), 0), 0u) << w;
    info.TimeLeft = 20;
    ASSERT_TRUE(WriteDropFile(info));
    EXPECT_EQ(Get(c.file), "");
    fs::remove(Path(c.file));
  }
}

TEST_F(DropFileTest, LinesPastFiveHundredAreKept) {
  std::string bytes = NumberedLines(600, "\r\n");
  Put("SFDOORS.DAT", bytes);
  DoorInfo info = Read(SFDOORS);
  // DropLines has one element more than the file has lines, so 600 lines give 601.
  EXPECT_EQ(info.DropLines.size(), 601u);
  ASSERT_TRUE(WriteDropFile(info));
  // Texts such as "L7" are not numbers and read as 0, and "L10" does not count as graphics. The
  // renewed fields therefore become 0 and FALSE, while the remaining lines, those after 500
  // included, must come back byte for byte.
  EXPECT_EQ(Get("SFDOORS.DAT"), WithLines(bytes, {{6, "0"}, {7, "0"}, {10, "FALSE"}, {11, "0"}}));
}

// ---- PCBOARD.SYS ----

TEST_F(DropFileTest, PcboardGraphicsByte) {
  // Of the bytes tried, the capital N and the 7 mean plain text. A small n and a blank both count
  // as Ansi, so the test is for the plain marks and not for Y.
  struct Case {
    char byte;
    GraphicsMode mode;
  } cases[] = {{'Y', Ansi}, {'N', Plain}, {'7', Plain}, {'n', Ansi}, {' ', Ansi}};
  for (const Case& c : cases) {
    Put("PCBOARD.SYS", PatchBytes(Sample("PCBOARD.SYS"), 11, std::string(1, c.byte)));
    EXPECT_EQ(Read(PCBOARD).GraphicsMode, c.mode) << c.byte;
  }
}

// Bytes after the fixed record are kept as one further element, the 34th, whatever they contain.
// Line ends in the tail do not split it.
TEST_F(DropFileTest, PcboardLongerFileKeepsItsTail) {
  struct Case {
    const char* name;
    std::string tail;
  } cases[] = {{"two bytes", std::string("\x1A\x00", 2)}, {"blanks", "   "}, {"text", "EXTRA\r\nLINES\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string original = Sample("PCBOARD.SYS") + c.tail;
    Put("PCBOARD.SYS", original);
    DoorInfo info = Read(PCBOARD);
    EXPECT_TRUE(info.PcbHasTail);
    ASSERT_EQ(info.DropLines.size(), 34u);
    EXPECT_EQ(info.DropLines[33], c.tail);
    info.TimeLeft = -2;
    ASSERT_TRUE(WriteDropFile(info));
    // TimeLeft -2 is stored as a 16-bit number with the low byte first, which gives FE FF. The
    // patch lies inside the record, so the tail must follow unchanged.
    EXPECT_EQ(Get("PCBOARD.SYS"), PatchBytes(original, 109, std::string("\xFE\xFF", 2)));
  }
}

// Elements hold the fields before any tidying: "2400 " keeps its padding although BaudText is
// "2400". Two-byte numbers are turned into decimal text, as in "57", while the binary field at
// element 20 keeps its raw bytes, NULs included.
TEST_F(DropFileTest, PcboardElementsAreTheFieldsAsRead) {
  Put("PCBOARD.SYS", Sample("PCBOARD.SYS"));
  DoorInfo info = Read(PCBOARD);
  ASSERT_EQ(info.DropLines.size(), 33u);
  EXPECT_FALSE(info.PcbHasTail);
  EXPECT_EQ(info.DropLines[9], "2400 ");
  EXPECT_EQ(info.DropLines[11], "1234");
  EXPECT_EQ(info.DropLines[14], "840");
  EXPECT_EQ(info.DropLines[26], "57");
  EXPECT_EQ(info.DropLines[20], std::string("\x01\x00\x00\x00\x00", 5));
  EXPECT_EQ(info.PcbRecord[126], 0x01);
}

TEST_F(DropFileTest, PcboardNodeIsTheBytesValue) {
  Put("PCBOARD.SYS", PatchBytes(Sample("PCBOARD.SYS"), 111, "\xC8"));
  // C8 has its top bit set. Taken as a signed char it would be -56, so 200 shows that the byte is
  // read as unsigned.
  EXPECT_EQ(Read(PCBOARD).Node, 200);
}

// The cut at 100 bytes lies before the time field at offset 109, so the new TimeLeft has nowhere
// to go. Writing it anyway would stretch the file, and the BBS would find a record of a wrong
// length.
TEST_F(DropFileTest, PcboardShortRecordIsNeverLengthened) {
  std::string shortFile = Sample("PCBOARD.SYS").substr(0, 100);
  Put("PCBOARD.SYS", shortFile);
  DoorInfo info = Read(PCBOARD);
  EXPECT_EQ(info.BaudText, "2400");  // the fields that fit are read
  EXPECT_EQ(info.UserName, "");
  EXPECT_EQ(info.TimeLeft, 0);
  EXPECT_FALSE(warnings.empty());
  info.TimeLeft = 30;
  ASSERT_TRUE(WriteDropFile(info));
  EXPECT_EQ(Get("PCBOARD.SYS"), shortFile);
}

TEST_F(DropFileTest, PcboardIsRewrittenInPlace) {
  Put("PCBOARD.SYS", Sample("PCBOARD.SYS"));
  // A hard link is a second name for the same file. If the write made a new file and renamed it
  // over the old one, LINKED.SYS would keep the old bytes.
  ASSERT_EQ(link(Path("PCBOARD.SYS").c_str(), Path("LINKED.SYS").c_str()), 0);
  DoorInfo info = Read(PCBOARD);
  info.TimeLeft = 1;
  ASSERT_TRUE(WriteDropFile(info));
  EXPECT_EQ(Get("LINKED.SYS"), Get("PCBOARD.SYS"));
  // Shows that the write really took place. Two unchanged names would also pass the comparison
  // above.
  EXPECT_EQ(Get("PCBOARD.SYS")[109], '\x01');
}

// ---- GTUSER.BBS ----

TEST_F(DropFileTest, GtuserWords) {
  // The write builds the line anew from its words: one blank between them, one after the last,
  // then CR LF. Blanks at the edges and any second line are therefore lost. LOCAL is recognised in
  // either letter case, gives BaudText LOCAL and is written back as ASCII, while a small "ansi"
  // counts as Plain.
  struct Case {
    const char* name;
    std::string line;
    const char* userName;
    const char* baudText;
    GraphicsMode mode;
    int16_t timeLeft;
    std::string writtenBack;  // after TimeLeft 30
  } cases[] = {
      {"two blanks", "1 JOHN  SMITH X 2400,N,8,1 ANSI Y 30\r\n", "JOHN SMITH", "2400", Ansi, 30,
       "1 JOHN SMITH X 2400,N,8,1 ANSI Y 30 \r\n"},
      {"local", "1 JOHN SMITH X 2400,N,8,1 LOCAL Y 30\r\n", "JOHN SMITH", "LOCAL", Plain, 30,
       "1 JOHN SMITH X 2400,N,8,1 ASCII Y 30 \r\n"},
      {"local in lower case", "1 JOHN SMITH X 2400,N,8,1 local Y 30\r\n", "JOHN SMITH", "LOCAL", Plain, 30,
       "1 JOHN SMITH X 2400,N,8,1 ASCII Y 30 \r\n"},
      {"no comma", "1 JOHN SMITH X 2400 ANSI Y 30", "JOHN SMITH", "2400", Ansi, 30,
       "1 JOHN SMITH X 2400 ANSI Y 30 \r\n"},
      {"only the first line", "1 A B X 2400,N,8,1 ANSI Y 5\nSECOND LINE\n", "A B", "2400", Ansi, 5,
       "1 A B X 2400,N,8,1 ANSI Y 30 \r\n"},
      {"blanks around", "  1 A B X 2400,N,8,1 ansi Y 5  \r\n", "A B", "2400", Plain, 5,
       "1 A B X 2400,N,8,1 ASCII Y 30 \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("GTUSER.BBS", c.line);
    DoorInfo info = Read(GTUSER, 1, 2);
    EXPECT_EQ(info.UserName, c.userName);
    EXPECT_EQ(info.BaudText, c.baudText);
    EXPECT_EQ(info.GraphicsMode, c.mode);
    EXPECT_EQ(info.TimeLeft, c.timeLeft);
    // This format gives neither a port nor a security level, so the port is the -P value of 2 and
    // Security stays 0.
    EXPECT_EQ(info.ComPort, 2);
    EXPECT_EQ(info.Security, 0);
    info.TimeLeft = 30;
    ASSERT_TRUE(WriteDropFile(info));
    EXPECT_EQ(Get("GTUSER.BBS"), c.writtenBack);
  }
}

// The line has seven words and the time would be the eighth. The mode in word 6 is replaced, but
// the time is not appended, so the line keeps its number of words.
TEST_F(DropFileTest, GtuserWithFewerWordsAddsNone) {
  Put("GTUSER.BBS", "1 JOHN SMITH X 2400,N,8,1 ANSI Y\r\n");
  DoorInfo info = Read(GTUSER, 1, 2);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], Path("GTUSER.BBS") + ": word 8 is missing; it counts as empty");
  EXPECT_EQ(info.TimeLeft, 0);
  info.GraphicsMode = GraphicsMode::Plain;
  info.TimeLeft = 30;
  ASSERT_TRUE(WriteDropFile(info));
  EXPECT_EQ(Get("GTUSER.BBS"), "1 JOHN SMITH X 2400,N,8,1 ASCII Y \r\n");
}

// ---- DOOR32.SYS ----

TEST_F(DropFileTest, Door32Emulation) {
  // 3 and 4 read as Ansi and go back unchanged as long as the mode is still Ansi. Once the door
  // switches to Plain, 0 is written. An unknown 9 reads as Plain and becomes 0, where DORINFO
  // would give its number back.
  struct Case {
    const char* line10;
    GraphicsMode mode;     // as read
    GraphicsMode setMode;  // before the write-back
    const char* writtenBack;
  } cases[] = {
      {"0", Plain, Plain, "0"}, {"1", Ansi, Ansi, "1"}, {"2", Avatar, Avatar, "2"}, {"3", Ansi, Ansi, "3"},
      {"4", Ansi, Ansi, "4"}, {"3", Ansi, Plain, "0"}, {"1", Ansi, Plain, "0"}, {"9", Plain, Plain, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line10) + " then mode " + std::to_string(static_cast<int>(c.setMode)));
    Put("DOOR32.SYS", WithLines(Sample("DOOR32.SYS"), {{10, c.line10}}));
    DoorInfo info = Read(DOOR32);
    EXPECT_EQ(info.GraphicsMode, c.mode);
    info.GraphicsMode = c.setMode;
    ASSERT_TRUE(WriteDropFile(info));
    EXPECT_EQ(Get("DOOR32.SYS"), WithLines(Sample("DOOR32.SYS"), {{10, c.writtenBack}}));
  }
}

// ---- Finding the file, writing it, local mode ----

TEST_F(DropFileTest, FileIsFoundWithoutRegardToLetterCase) {
  Put("door.sys", Sample("DOOR.SYS"));
  auto path = LocateDropFile(Info(DOORSYS));
  ASSERT_TRUE(path.has_value());
  // The path holds the name as it is on disk, so the later write goes to door.sys and does not
  // create a DOOR.SYS beside it.
  EXPECT_EQ(*path, Path("door.sys"));
}

TEST_F(DropFileTest, MissingFileIsNotFound) {
  EXPECT_FALSE(LocateDropFile(Info(DOORSYS)).has_value());
  DoorInfo info = Info(DOORSYS);
  // Handing over the path directly skips the search, so ReadDropFile has to report the missing
  // file by itself.
  EXPECT_FALSE(ReadDropFile(info, Path("DOOR.SYS"), warnings));
}

TEST_F(DropFileTest, WriteFailureIsReported) {
  // One format of each kind: text by lines, a binary record changed in place, and a single line
  // built anew.
  struct Case {
    const char* file;
    int16_t type;
  } cases[] = {{"DOOR.SYS", DOORSYS}, {"PCBOARD.SYS", PCBOARD}, {"GTUSER.BBS", GTUSER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Put(c.file, Sample(c.file));
    DoorInfo info = Read(c.type, 1, 1);
    // The directory "gone" does not exist, so the file can be neither opened nor created, and the
    // reason has to carry the system's own message.
    info.DropPath = dir_ + "/gone/" + c.file;
    platform::FileStatus written = WriteDropFile(info);
    EXPECT_FALSE(written);
    EXPECT_NE(written.Reason().find("No such file or directory"), std::string::npos) << written.Reason();
  }
}

// DropPath is set on purpose, so it is LocalMode that stops the write and not the lack of a path.
// Writing nothing counts as success.
TEST_F(DropFileTest, LocalModeWritesNothing) {
  DoorInfo info;
  info.LocalMode = true;
  info.DropPath = Path("DOOR.SYS");
  EXPECT_TRUE(WriteDropFile(info));
  EXPECT_FALSE(fs::exists(Path("DOOR.SYS")));
}

// ---- Any bytes at all ----

TEST_F(DropFileTest, AnyBytesAreReadAndWrittenBackSafely) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(1995);
  auto garbage = [&](size_t n) {
    std::string s(n, '\0');
    for (char& ch : s) ch = static_cast<char>(random() & 0xFF);
    return s;
  };
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"binary", garbage(4096)},
      {"megabyte", garbage(1 << 20)},
      {"one huge line", std::string(1 << 20, '7')},
      {"NUL bytes", std::string(300, '\0')},
      {"only endings", std::string(1 << 20, '\n')},
      {"only CRs", std::string(5000, '\r')},
  };
  for (const SampleCase& c : SampleCases()) {
    for (const auto& [name, bytes] : inputs) {
      SCOPED_TRACE(std::string(c.file) + ", " + name);
      Put(c.file, bytes);
      DoorInfo info = Read(c.type, c.node, c.comPort);
      ASSERT_TRUE(WriteDropFile(info));
      std::string after = Get(c.file);
      // What can be promised depends on the format: PCBOARD.SYS keeps its length, and the line
      // formats keep their number of LFs. GTUSER.BBS is cut down to one line, so no size is
      // checked for it.
      if (c.type == PCBOARD) {
        EXPECT_EQ(after.size(), bytes.size());
      } else if (c.type != GTUSER) {
        EXPECT_EQ(LineCount(after), LineCount(bytes));
      }
      fs::remove(Path(c.file));
    }
  }
}

TEST_F(DropFileTest, FarTooLargeFileIsRefused) {
  // One byte more than 4 MiB, and a file of nothing but line ends would also give the largest
  // possible number of lines.
  Put("DOOR.SYS", std::string(4 * 1024 * 1024 + 1, '\n'));
  DoorInfo info = Info(DOORSYS);
  EXPECT_FALSE(ReadDropFile(info, Path("DOOR.SYS"), warnings));
  // The empty DropPath is what a refused read leaves behind. The write below then has no target
  // and reports success without touching the file.
  EXPECT_TRUE(info.DropPath.empty());
  EXPECT_TRUE(WriteDropFile(info));  // nothing was read, nothing goes back
  EXPECT_EQ(Get("DOOR.SYS").size(), 4u * 1024 * 1024 + 1);
}

// ---- Through DoorStart: the -N switch ----

class CurrentDirectory {
 public:
  // The current directory belongs to the whole process, so the old one is saved before the change
  // is made.
  explicit CurrentDirectory(const std::string& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  // Runs at the end of the test body, also when an ASSERT leaves it early. Later tests would
  // otherwise start in this test's temporary directory.
  ~CurrentDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST_F(DropFileTest, NodeSwitchChoosesDorinfoButDoorSysNamesItsOwn) {
  struct Case {
    int16_t type;
    const char* commandTail;
    const char* file;
    int16_t node;
    const char* userName;
  } cases[] = {
      {DORINFO, "VELKO.CFG -N2", "DORINFO2.DEF", 2, "NODE2 SMITH"},
      {DORINFO, "velko.cfg", "DORINFO1.DEF", 1, "JOHN SMITH"},
      {DOORSYS, "VELKO.CFG -N5", "DOOR.SYS", 2, "JANE DOE"},
  };
  Put("DORINFO1.DEF", Sample("DORINFO1.DEF"));
  // The changed first name tells from UserName alone which of the two DORINFO files was read.
  Put("DORINFO2.DEF", WithLines(Sample("DORINFO1.DEF"), {{7, "NODE2"}}));
  Put("DOOR.SYS", Sample("DOOR.SYS"));
  // The command tails name the config file without a directory, so it has to be found in the
  // current one. The samples are read before this change, while relative paths still mean what
  // they did.
  CurrentDirectory here(dir_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandTail);
    // Four lines: the BBS name, the sysop, the drop-file directory and the type number. The second
    // case asks for velko.cfg in small letters and has to find this same file.
    Put("VELKO.CFG", "BBS\r\nSYSOP\r\n" + dir_ + "/\r\n" + std::to_string(c.type) + "\r\n");
    platform::FakePlatform fake;
    Door d(fake.platform);
    d.DoorStart(c.commandTail);
    EXPECT_EQ(d.info.DropPath, Path(c.file));
    // For DORINFO the switch picks both file and node, and without it the node is 1. DOOR.SYS
    // states node 2 itself, which beats -N5.
    EXPECT_EQ(d.info.Node, c.node);
    EXPECT_EQ(d.info.UserName, c.userName);
  }
}

}  // namespace
}  // namespace door
