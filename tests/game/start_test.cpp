// Start-up: callers turned away, the lockout list, the title screens.
#include <algorithm>
#include <filesystem>

#include "tests/game/game_fixture.h"
#include "text/text.h"

namespace game_test {
namespace {

// Each case compares the whole list, so an extra empty item fails as surely as a missing name.
// Blanks are dropped before an item but kept after it: "B " stays as it is when a comma follows.
TEST(LockoutItems, ReadsTheListItemByItem) {
  struct Case {
    const char* name;
    std::string contents;
    std::vector<std::string> items;
  } cases[] = {
      {"one a line, CR LF", "SOME LOUT\r\nJOE\r\n", {"SOME LOUT", "JOE"}},
      {"leading blanks skipped", "   BOB\n", {"BOB"}},
      {"a comma ends an item", "A,B , C\r\n", {"A", "B ", "C"}},
      {"quotes may hold commas", "\"Doe, John\"\r\nX", {"Doe, John", "X"}},
      {"after the closing quote up to the comma is dropped", "\"A\" junk,B", {"A", "B"}},
      {"an unclosed quote ends at the line end", "\"Open, ended\r\nNEXT", {"Open, ended", "NEXT"}},
      {"blank lines name nobody", "\r\n\r\n  \r\n,,", {}},
      {"a lone CR ends a line", "A\rB", {"A", "B"}},
      {"Ctrl-Z ends the text", "A\r\n\x1A" "B\r\n", {"A"}},
      {"no final line end", "LAST", {"LAST"}},
  };
  for (const Case& c : cases) EXPECT_EQ(game::LockoutItems(c.contents), c.items) << c.name;
}

TEST_F(GameTest, AvatarCallerIsTurnedAwayBeforeAnyFileIsOpened) {
  std::filesystem::remove("NUMONTH.DAT");
  kit.info.GraphicsMode = terminal::GraphicsMode::Avatar;
  kit.SetGraphicsMode(terminal::GraphicsMode::Avatar);
  kit.info.LineOpen = true;
  kit.info.UserName = Caller;
  kit.Screen().LocalScreenInit();
  kit.Screen().SetWindow(1, 1, 80, 23);
  EXPECT_TRUE(Step([&] { probe.Play(); }));
  // AVATAR clears with a form feed; the rest is plain text with CR LF.
  std::string expected = "\x0C\r\n\r\n\r\n\r\n\r\n" + std::string(35, ' ') + Caller + "\r\n\r\n" +
                         "                   You MUST HAVE ANSI enabled to play this door!\r\n\r\n" +
                         "                   .....Aborting - Now returning you to the BBS!\x0C";
  EXPECT_EQ(fake.line.sent, expected);
  EXPECT_EQ(fake.clock.sleptMs, 4000);
  for (const char* file : {"PLAYERS.DAT", "BANK.DAT", "TAVROWIN.DAT", "NUMONTH.DAT", "LMNTHWIN.DAT", "SCORES.TXT"})
    EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

TEST_F(GameTest, LockedOutCallerSeesOnlyTheOutOfOrderBox) {
  fake.files.Add("TAVVOL.ANS", "TITLE-SCREEN");
  // Listed in another letter case, after an item with a comma in it.
  TempDir::Write("LOCKOUT.USR", "\"Doe, Jane\"\r\n  john smith\r\n");
  EXPECT_TRUE(Call());
  ExpectShown({
      {9, 34, " \xFE Sorry... \xFE "},
      {13, 36, " Test BBS "},
      {11, 21, " This Door is Temporarily Out Of Order! "},
  });
  EXPECT_EQ(Attr(9, 34), 0x4B);
  EXPECT_EQ(Attr(11, 21), 0x4F);
  EXPECT_EQ(fake.clock.sleptMs, 2000);
  EXPECT_EQ(fake.line.sent.find("TITLE-SCREEN"), std::string::npos);
  EXPECT_EQ(fake.line.sent.find("ENTER"), std::string::npos);
  // No closing sequence, but the record was found or added and stamped,
  // and the bulletins show it.
  EXPECT_EQ(fake.line.sent.find("MONGER"), std::string::npos);
  EXPECT_NE(TempDir::Read("SCORES.TXT").find(Caller), std::string::npos);
  auto players = ReadPlayers();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].Name, Field(Caller, 23));
  EXPECT_EQ(players[0].LastPlayed, Today);
  EXPECT_EQ(players[0].Bank, 10000);
}

TEST_F(GameTest, CallerNotOnTheListGoesOnToTheTitle) {
  TempDir::Write("LOCKOUT.USR", "JOHN SMITHS\r\nJOHN SMIT\r\n\r\n");
  fake.files.Add("TAVVOL.ANS", "TITLE-SCREEN");
  AtWait([&] {
    EXPECT_EQ(Text(1, 1, 12), "TITLE-SCREEN");
    EXPECT_EQ(Text(22, 34, 13), " Hit [ENTER] ");
    EXPECT_EQ(Attr(22, 39), 0x0B);  // the bracket in bright cyan
    EXPECT_EQ(Attr(22, 40), 0x0F);  // ENTER in white
  });
  Keys("x\r");  // other keys are ignored at the prompt
  AtWait([&] {
    ExpectShown({
        {2, 25, "\xC4\xC4\xCD\xCD TAVRO's VOLKASH! v1.30 \xCD\xCD\xC4\xC4"},
        {22, 34, " Hit [ENTER] "},
        {1, 1, std::string(12, ' ')},
    });
    EXPECT_EQ(Attr(2, 30), 0x0A);  // TAVRO's
    EXPECT_EQ(Attr(2, 38), 0x04);  // VOLKASH!
    EXPECT_EQ(Attr(2, 47), 0x05);  // v1.30
    EXPECT_EQ(Attr(22, 39), 0x01);
    EXPECT_EQ(Attr(22, 40), 0x07);
    EXPECT_EQ(state().TurnsPerDay, 20);
  });
  EXPECT_TRUE(Call());
  EXPECT_EQ(fake.clock.sleptMs, 0);
}

// With the sysop's trace on, a call's start says what it found: the
// caller's record, the league or none, LOCKOUT.USR and the title; and its
// end that the bulletins were written. Nothing else changes.
TEST_F(GameTest, ATracedCallSaysWhatItsStartFound) {
  struct Case {
    const char* name;
    const char* lockout;  // LOCKOUT.USR, when there is one
    const char* traced;
    bool title;
  } cases[] = {
      {"no lockout file", nullptr, "LOCKOUT.USR: none here; nobody is locked out", true},
      {"not listed", "SOME LOUT\r\n", "LOCKOUT.USR: does not list JOHN SMITH", true},
      {"listed", "john smith\r\n", "LOCKOUT.USR: lists JOHN SMITH: the door is out of order for the caller", false},
  };
  for (const Case& c : cases) {
    platform::FakePlatform f;
    door::Door d(f.platform);
    game::ScriptedRandom r;
    game::Game g(d, r);
    TempDir::Write("VELKO.CFG", "Test BBS\r\nSam Sysop\r\n\r\n2\r\n\r\n\r\nTRACE\r\n");
    std::filesystem::remove("LOCKOUT.USR");
    std::filesystem::remove("PLAYERS.DAT");
    if (c.lockout) TempDir::Write("LOCKOUT.USR", c.lockout);
    f.line.Type("\r\rQ\rxx");
    try {
      g.Run("VELKO.CFG");
    } catch (const door::ProgramEnd&) {
    }
    std::vector<std::string> traced;
    for (const std::string& line : f.console.logged) {
      // After the date and the time (the pauses move the fake clock on).
      const std::string mark = " node 1: trace: ";
      ASSERT_EQ(line.substr(19, mark.size()), mark) << c.name << ": only trace lines, nothing went wrong";
      traced.push_back(line.substr(19 + mark.size()));
    }
    auto said = [&](const std::string& line) { return std::find(traced.begin(), traced.end(), line) != traced.end(); };
    EXPECT_TRUE(said("PLAYERS.DAT: JOHN SMITH is record 1 of 1, bank $10000, turn 1 of the day; TAVRO's bank $10000"))
        << c.name << ::testing::PrintToString(traced);
    EXPECT_TRUE(said("LEAGUE.CFG: none here; this board plays in no league")) << c.name;
    EXPECT_TRUE(said(c.traced)) << c.name << ::testing::PrintToString(traced);
    EXPECT_EQ(said("TAVVOL.ANS: none here (or not readable), no title screen"), c.title) << c.name;
    EXPECT_TRUE(said("SCORES.TXT, SCORES.ANS and SCORES.HTM written from the files as they stand")) << c.name;
  }
}

TEST_F(GameTest, LineSpeedSetsTheShufflePasses) {
  struct Case {
    const char* baud;
    double lineSpeed;
    int passes;
  } cases[] = {{"9600", 9600, 5}, {"2400", 2400, 3}, {"LOCAL", 0, 5}, {"9599", 9599, 3}, {"14400 BPS", 14400, 5}};
  for (const Case& c : cases) {
    platform::FakePlatform f;
    door::Door d(f.platform);
    d.info.LineOpen = true;
    d.info.BaudText = c.baud;
    d.Screen().LocalScreenInit();
    d.Screen().SetWindow(1, 1, 80, 23);
    game::ScriptedRandom r;
    game::Game g(d, r);
    game::CallProbe screens(g);
    f.line.Type("\r\r");
    screens.ShowTitle();
    screens.DrawTurnScreen();
    screens.ShuffleCards();
    EXPECT_EQ(screens.State().LineSpeed, c.lineSpeed) << c.baud;
    EXPECT_EQ(screens.State().ShufflePasses, c.passes) << c.baud;
    EXPECT_EQ(r.draws, 1 + 3 * c.passes) << c.baud;  // the money card, then three colours a pass
  }
}

// Runs the example picture itself through ShowFile. The ENTER prompt goes on row 22, so the
// picture must leave rows 22 and 23 empty and must not leave its colours behind.
TEST(TitleScreen, FitsAboveThePromptAndEndsHarmlessly) {
  std::string ans = TempDir::Read(std::string(VELKO_TEST_DATA) + "/../../examples/TAVVOL.ANS");
  // Stops here if the example cannot be read, since the checks below need a picture.
  ASSERT_FALSE(ans.empty());
  platform::FakePlatform fake;
  door::Door d(fake.platform);
  d.info.LineOpen = true;
  d.Screen().LocalScreenInit();
  d.Screen().SetWindow(1, 1, 80, 23);
  d.GotoXY(1, 1);
  fake.files.Add("TAVVOL.ANS", ans);
  std::string name = "TAVVOL";
  int shown = d.ShowFile(name);
  EXPECT_EQ(shown, 0);
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(fake.screen.Char(22, col), ' ') << col;
    EXPECT_EQ(fake.screen.Char(23, col), ' ') << col;
  }
  EXPECT_NE(fake.screen.Char(1, 1), ' ');  // something was drawn from the top
  // Plain grey on black afterwards, the cursor below the picture.
  EXPECT_EQ(d.Screen().TextAttribute(), 0x07);
  EXPECT_GE(d.Screen().CursorRow(), 22);
  EXPECT_EQ(d.Screen().CursorCol(), 1);
  // In UTF-8 the box-drawing characters start with the bytes E2 94 or E2 95, so either pair would
  // show that the file had been saved in the wrong encoding.
  EXPECT_EQ(ans.find("\xE2\x95"), std::string::npos);  // CP437, not UTF-8
  EXPECT_EQ(ans.find("\xE2\x94"), std::string::npos);
}

}  // namespace
}  // namespace game_test
