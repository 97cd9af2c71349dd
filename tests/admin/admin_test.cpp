// velko-admin on data files made byte by byte: what each command shows and
// writes, and that every error leaves every file as it was.
#include "tests/admin/admin_fixture.h"

namespace admin_test {
namespace {

// The file holds A, B, C, ALICE in that order while the ranking is ALICE, B, C, A, so a listing
// that forgot to sort, or sorted under --all, would fail here.
TEST_F(AdminTest, PlayersAreListedAsTheRankingsOrderThem) {
  // Equal money lands where the ranking sort puts it: B before C.
  GameFilesWith({Player("A", 500), Player("B", 900), Player("C", 900), Player("ALICE", 12345.75)});
  Ran ran = Admin({"players"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  // Cents are cut from the table but not from the record: 12345.75 shows as $12,345 here and stays
  // 12345.75 in the JSON below.
  EXPECT_EQ(ran.out,
            " Place  Name                                Bank   Turn  Last played\n"
            "     1  ALICE                            $12,345      5  06-14-1995\n"
            "     2  B                                   $900      5  06-14-1995\n"
            "     3  C                                   $900      5  06-14-1995\n"
            "     4  A                                   $500      5  06-14-1995\n");
  ran = Admin({"--json", "players"});
  EXPECT_TRUE(ran.out.starts_with(
      "{\"players\":[{\"place\":1,\"name\":\"ALICE\",\"bank\":12345.75,\"turn\":5,\"lastPlayed\":\"06-14-1995\"},"))
      << ran.out;
  // With --all the first column is the record's number in PLAYERS.DAT, counted from 1, so the rows
  // keep the file's order.
  ran = Admin({"players", "--all"});
  EXPECT_EQ(ran.out,
            "Record  Name                                Bank   Turn  Last played\n"
            "     1  A                                   $500      5  06-14-1995\n"
            "     2  B                                   $900      5  06-14-1995\n"
            "     3  C                                   $900      5  06-14-1995\n"
            "     4  ALICE                            $12,345      5  06-14-1995\n");
}

TEST_F(AdminTest, AnEmptyMonthListsNobody) {
  // No players is a normal state, not an error: a script still gets a whole JSON object, with an
  // empty array, and status 0.
  GameFilesWith({});
  Ran ran = Admin({"--json", "players"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out, "{\"players\":[]}\n");
}

// Each change writes exactly one field of one record.
TEST_F(AdminTest, SetWritesOneFieldOfTheRecord) {
  // Each case pairs a command with BOB's whole record after it. The two fields the command does
  // not name must repeat what ThreePlayers gives him: bank 700, date 06-13-1995, turn 7.
  struct Case {
    std::vector<std::string> args;
    PlayerRecord bob;
  } cases[] = {
      {{"set", "BOB", "bank", "4242"}, Player("BOB", 4242, "06-13-1995", 7)},
      {{"set", "BOB", "bank", "0"}, Player("BOB", 0, "06-13-1995", 7)},
      {{"set", "BOB", "bank", "-0"}, Player("BOB", 0, "06-13-1995", 7)},  // not a negative zero
      {{"set", "BOB", "bank", "19.5"}, Player("BOB", 19.5, "06-13-1995", 7)},
      {{"set", "BOB", "turns", "21"}, Player("BOB", 700, "06-13-1995", 21)},
      {{"set", "BOB", "date", "02-29-1996"}, Player("BOB", 700, "02-29-1996", 7)},
  };
  for (const Case& c : cases) {
    // The files are made anew for each case, so a change left by the case before cannot hide in
    // the comparison.
    GameFilesWith(ThreePlayers());
    Ran ran = Admin(c.args);
    ASSERT_EQ(ran.status, 0) << c.args[2] << ": " << ran.err;
    std::vector<PlayerRecord> expected = ThreePlayers();
    expected[1] = c.bob;
    // Comparing the file's bytes shows that the records on both sides of BOB's are untouched. It
    // also tells -0 from 0, which compare as equal once they are decoded to numbers.
    EXPECT_EQ(ReadFile("PLAYERS.DAT"), PlayersBytes(expected)) << c.args[3];
  }
  GameFilesWith(ThreePlayers());
  Ran ran = Admin({"--json", "set", "JOHN SMITH", "bank", "1"});
  // The reply shows the record as it stands after the change. Its number counts from 1: JOHN
  // SMITH, at index 2 of ThreePlayers, is record 3.
  EXPECT_EQ(ran.out,
            "{\"record\":3,\"name\":\"JOHN SMITH\",\"bank\":1,\"turn\":2,\"lastPlayed\":\"06-15-1995\"}\n");
}

// The tool finds the record a caller of that name plays on.
TEST_F(AdminTest, NamesAreMatchedAsTheDoorMatchesThem) {
  const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // 26 characters, stored cut to 23
  // The order of the records matters: BOBBY has to stand before BOB for the first-match rule to
  // show. The long name's record holds only A to W, its first 23 letters.
  GameFilesWith({Player("BOBBY", 1), Player("BOB", 2), Player(longName.substr(0, 23), 3), Player("bob", 4)});
  EXPECT_EQ(Admin({"set", "BOB", "bank", "10"}).status, 0);
  // The name is given with all 26 letters, so it finds its record only if it is cut to the stored
  // 23 before the comparison.
  EXPECT_EQ(Admin({"set", longName, "bank", "30"}).status, 0);
  EXPECT_EQ(Admin({"set", "bob", "bank", "40"}).status, 0);
  std::vector<PlayerRecord> players = PlayersOnDisk();
  EXPECT_EQ(players[0].Bank, 10);  // BOB begins BOBBY's name, which comes first
  // BOB's own record keeps its 2: while BOBBY stands before it, the name BOB does not reach it.
  EXPECT_EQ(players[1].Bank, 2);
  EXPECT_EQ(players[2].Bank, 30);
  EXPECT_EQ(players[3].Bank, 40);  // letter case counts
  // Bob begins none of the four stored names, so there is no record to change.
  EXPECT_NE(Admin({"set", "Bob", "bank", "1"}).status, 0);
  // A name with a dash is a name, not an option.
  GameFilesWith({Player("-=DARK=-", 1)});
  EXPECT_EQ(Admin({"set", "-=DARK=-", "bank", "7"}).status, 0);
  EXPECT_EQ(PlayersOnDisk()[0].Bank, 7);
}

TEST_F(AdminTest, DeleteRewritesTheFileWithoutTheRecord) {
  GameFilesWith(ThreePlayers());
  Ran ran = Admin({"delete", "ALICE"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "ALICE deleted; 2 players left\n");
  std::vector<PlayerRecord> left = ThreePlayers();
  left.erase(left.begin());
  EXPECT_EQ(ReadFile("PLAYERS.DAT"), PlayersBytes(left));
  ASSERT_EQ(Admin({"delete", "JOHN SMITH"}).status, 0);
  EXPECT_EQ(ReadFile("PLAYERS.DAT"), PlayersBytes({left[0]}));
  // No temporary file is left behind; the bulletins are written again.
  EXPECT_EQ(DirectoryNames(), (std::set<std::string>{"BANK.DAT", "LMNTHWIN.DAT", "NUMONTH.DAT", "PLAYERS.DAT",
                                                     "SCORES.ANS", "SCORES.HTM", "SCORES.TXT", "TAVROWIN.DAT"}));
}

TEST_F(AdminTest, TavrosBankAndTheLastWinner) {
  // The fraction .9 tells cutting from rounding: the text must say $54,321, where rounding would
  // give $54,322, and the JSON keeps 54321.9.
  GameFilesWith(ThreePlayers(), 54321.9);
  EXPECT_EQ(Admin({"bank"}).out, "TAVRO's bank: $54,321\n");
  EXPECT_EQ(Admin({"--json", "bank"}).out, "{\"bank\":54321.9}\n");
  ASSERT_EQ(Admin({"bank", "25000"}).status, 0);
  EXPECT_EQ(ReadFile("BANK.DAT"), EncodeBank(25000));
  EXPECT_EQ(Admin({"winner"}).out, "MERLIN 05-20-1995\n");
  EXPECT_EQ(Admin({"--json", "winner"}).out, "{\"name\":\"MERLIN\",\"date\":\"05-20-1995\"}\n");
  // Before anybody has won: the record's text is shown, but a script
  // gets no name to take for a player.
  WriteFile("TAVROWIN.DAT", "No Winners as of:      06-01-1995");
  // The text before the date is 17 characters and 6 blanks, 23 in all, the width of a player's
  // name. The blanks are dropped and one space is printed before the date.
  EXPECT_EQ(Admin({"winner"}).out, "No Winners as of: 06-01-1995\n");
  EXPECT_EQ(Admin({"--json", "winner"}).out, "{\"name\":null,\"date\":\"06-01-1995\"}\n");
}

// Whatever is typed for an amount, a bad one is refused as an amount
// (status 1, as the manual says), never taken for an option, and writes
// nothing.
TEST_F(AdminTest, EveryBadAmountIsRefusedAsAnAmount) {
  // Several of these, such as 1e3, 0x10, inf and " 5", are numbers to strtod, so handing the text
  // to it and checking for an error is not enough to refuse them.
  const std::string amounts[] = {"-inf", "inf", "-nan", "nan", "1e999", "1e3", "-5", "-0.01", "-0x10", "0x10",
                                 "+5", " 5", "5 ", "", "12X", "1000000000000000.5"};
  for (const std::string& amount : amounts) {
    // Both commands that take an amount get each text, a player's bank and TAVRO's: 16 texts make
    // 32 runs.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"set", "BOB", "bank", amount},
                                                 std::vector<std::string>{"bank", amount}}) {
      GameFilesWith(ThreePlayers());
      auto before = Snapshot();
      Ran ran = Admin(args);
      // The exact status matters: -5 or -inf taken for an option would be a usage error, which
      // ends in 2 as --frobnicate does below.
      EXPECT_EQ(ran.status, 1) << args[0] << " \"" << amount << "\": " << ran.err;
      // The message repeats the amount just as typed, blanks included; for the empty text it reads
      // "bad amount : give ".
      EXPECT_TRUE(ran.err.starts_with("velko-admin: bad amount " + amount + ": give ")) << ran.err;
      EXPECT_EQ(Snapshot(), before) << amount;
    }
  }
  GameFilesWith(ThreePlayers());
  // A player's bank may be 0, so set takes -0 and stores 0. The same text is refused here because
  // TAVRO's bank may not be 0.
  EXPECT_EQ(Admin({"bank", "-0"}).status, 1) << "TAVRO's bank is more than 0";
  EXPECT_EQ(Admin({"--frobnicate", "bank", "5"}).status, 2) << "an option before the command is still checked";
}

// An error is a message on standard error and a status other than 0, and
// no file is touched.
TEST_F(AdminTest, ErrorsChangeNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void()> damage;
  } cases[] = {
      {"unknown name", {"set", "NOBODY", "bank", "5"}, [] {}},
      {"unknown name to delete", {"delete", "NOBODY"}, [] {}},
      {"negative amount", {"set", "BOB", "bank", "-5"}, [] {}},
      {"amount with letters", {"set", "BOB", "bank", "12X"}, [] {}},
      {"amount too large", {"set", "BOB", "bank", "1e300"}, [] {}},
      {"not a number", {"set", "BOB", "bank", "nan"}, [] {}},
      {"turn 0", {"set", "BOB", "turns", "0"}, [] {}},
      {"turn past the day's last", {"set", "BOB", "turns", "22"}, [] {}},
      {"turn 99", {"set", "BOB", "turns", "99"}, [] {}},
      {"turn too large", {"set", "BOB", "turns", "40000"}, [] {}},
      {"no such day", {"set", "BOB", "date", "02-29-1995"}, [] {}},
      {"date out of shape", {"set", "BOB", "date", "6-15-1995"}, [] {}},
      {"unknown field", {"set", "BOB", "money", "5"}, [] {}},
      {"missing value", {"set", "BOB", "bank"}, [] {}},
      {"bank of 0", {"bank", "0"}, [] {}},
      {"unknown command", {"reset"}, [] {}},
      {"unknown option", {"--force", "players"}, [] {}},
      {"players file missing", {"players"}, [] { unlink("PLAYERS.DAT"); }},
      {"players file missing for a change", {"set", "BOB", "bank", "5"}, [] { unlink("PLAYERS.DAT"); }},
      {"players file cut short", {"set", "BOB", "bank", "5"},
       [] { WriteFile("PLAYERS.DAT", PlayersBytes(ThreePlayers()).substr(0, 100)); }},
      {"players file cut short, listed", {"players"},
       [] { WriteFile("PLAYERS.DAT", PlayersBytes(ThreePlayers()) + "X"); }},
      {"bank file missing", {"bank", "5"}, [] { unlink("BANK.DAT"); }},
      {"bank file damaged", {"bank"}, [] { WriteFile("BANK.DAT", "1234"); }},
      {"winner file damaged", {"winner"}, [] { WriteFile("TAVROWIN.DAT", "MERLIN"); }},
      {"month's end without players file", {"month-end"}, [] { unlink("PLAYERS.DAT"); }},
      {"lockout removal of a name not there", {"lockout", "remove", "NOBODY"}, [] { WriteFile("LOCKOUT.USR", "EVE\r\n"); }},
  };
  for (const Case& c : cases) {
    for (const auto& [name, bytes] : Snapshot()) unlink(name.c_str());
    GameFilesWith(ThreePlayers());
    c.damage();
    auto before = Snapshot();
    Ran ran = Admin(c.args);
    EXPECT_NE(ran.status, 0) << c.name;
    EXPECT_TRUE(ran.err.starts_with("velko-admin: ")) << c.name << ": " << ran.err;
    EXPECT_EQ(ran.out, "") << c.name;
    EXPECT_EQ(Snapshot(), before) << c.name;
  }
  Ran elsewhere = Admin({"players"}, "/nonexistent-velko-dir");
  EXPECT_EQ(elsewhere.status, 1);
  EXPECT_EQ(elsewhere.err, "velko-admin: /nonexistent-velko-dir: No such file or directory\n");
}

// The game's day has 20 turns: the next turn is 1 (none used) to 21 (all
// used), and anything else is refused with the range.
TEST_F(AdminTest, TheNextTurnIsOneOfTheDaysTurns) {
  GameFilesWith(ThreePlayers());
  Ran ran = Admin({"set", "BOB", "turns", "99"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err,
            "velko-admin: bad turn number 99: give the number of the player's next turn today, 1 to 21 (1: no turn "
            "used; 21: all 20 used)\n");
  for (const char* turn : {"1", "21"}) {
    ASSERT_EQ(Admin({"set", "BOB", "turns", turn}).status, 0) << turn;
    EXPECT_EQ(PlayersOnDisk()[1].Turn, std::stoi(turn));
  }
}

// Every command that changes the players or the month writes SCORES.TXT,
// SCORES.ANS and SCORES.HTM again, signed by the board the door's
// configuration names and labelled with the month of the records;
// commands that change nothing leave them alone.
TEST_F(AdminTest, EveryChangeWritesTheBulletinsAgain) {
  struct Case {
    std::vector<std::string> args;
    std::string shown, gone;  // on SCORES.TXT and SCORES.HTM now, and no more
  } cases[] = {
      {{"set", "BOB", "bank", "999999"}, "$999,999", "$700"},
      {{"set", "BOB", "turns", "1"}, "BOB", "MERLIN"},
      {{"set", "BOB", "date", "06-01-1995"}, "06-01-1995", "06-13-1995"},
      {{"delete", "ALICE"}, "BOB", "ALICE"},
      {{"bank", "25000"}, "ALICE", "MERLIN"},
      {{"month-end"}, "ALICE", "BOB"},  // ALICE now last month's high scorer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    for (const auto& [name, bytes] : Snapshot()) unlink(name.c_str());
    GameFilesWith(ThreePlayers());
    WriteFile("VELKO1.CFG", "The Gamblers Den\r\nThe Sysop\r\n/bbs/node1/\r\n2\r\n");
    WriteFile("LEAGUE.CFG", "Not the board's name\r\n");
    Ran ran = Admin(c.args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::string scores = ReadFile("SCORES.TXT"), page = ReadFile("SCORES.HTM");
    EXPECT_NE(ReadFile("SCORES.ANS").find("SAUCE00"), std::string::npos);
    if (c.args[0] != "month-end") {
      EXPECT_NE(scores.find(c.shown), std::string::npos) << scores;
      EXPECT_EQ(scores.find(c.gone), std::string::npos) << scores;
      // The month the records are of, whatever today is.
      EXPECT_NE(page.find("Top players of June 1995"), std::string::npos);
    } else {
      EXPECT_NE(page.find("Nobody has played in"), std::string::npos);
    }
    EXPECT_NE(page.find(c.shown == "$999,999" ? "999,999" : c.shown), std::string::npos);
    EXPECT_EQ(page.find(c.gone), std::string::npos);
    EXPECT_NE(page.find("<title>TAVRO&#39;s VOLKASH! top players at The Gamblers Den</title>"), std::string::npos);
  }
  // Looking changes nothing.
  GameFilesWith(ThreePlayers());
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"players"}, {"bank"}, {"winner"}, {"nodes"}, {"lockout", "list"}, {"lockout", "add", "EVE"}}) {
    for (const char* name : {"SCORES.TXT", "SCORES.ANS", "SCORES.HTM"}) unlink(name);
    ASSERT_EQ(Admin(args).status, 0) << args[0];
    EXPECT_FALSE(platform::FileExists("SCORES.HTM")) << args[0];
  }
}

// What a sysop sees who asks in the wrong place, or where nothing is.
TEST_F(AdminTest, EmptyPlacesSaySo) {
  Ran ran = Admin({"month-end"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "velko-admin: PLAYERS.DAT does not exist here; is this the game's directory?\n");
  EXPECT_EQ(Admin({"players"}).err, ran.err) << "as every other command says it";
  ran = Admin({"lockout", "list"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out, "No LOCKOUT.USR here: nobody is locked out.\n");
  EXPECT_EQ(Admin({"--json", "lockout", "list"}).out, "{\"lockout\":[]}\n");
  WriteFile("LOCKOUT.USR", "\r\n");
  EXPECT_EQ(Admin({"lockout", "list"}).out, "LOCKOUT.USR locks nobody out.\n");
}

TEST_F(AdminTest, LockoutKeepsItsItemFormat) {
  // Items on one line, a quoted item with a comma, a Ctrl-Z and what
  // follows it (which the door never reads).
  const std::string file = "EVE, \"SMITH, JR\",TRUDY\r\nMALLORY2\r\n\x1AOLD NOTES\r\n";
  WriteFile("LOCKOUT.USR", file);
  // The comma inside the quotes does not split SMITH, JR, the blank before the quote is dropped,
  // and OLD NOTES, after the Ctrl-Z, is not listed.
  EXPECT_EQ(Admin({"lockout", "list"}).out, "EVE\nSMITH, JR\nTRUDY\nMALLORY2\n");
  ASSERT_EQ(Admin({"lockout", "add", "Mallory"}).status, 0);
  // The new item is stored in capitals on a line of its own before the Ctrl-Z, since after it the
  // door would not read it. The other bytes stay, even the blank after the first comma.
  EXPECT_EQ(ReadFile("LOCKOUT.USR"), "EVE, \"SMITH, JR\",TRUDY\r\nMALLORY2\r\nMALLORY\r\n\x1AOLD NOTES\r\n");
  // Already there, in any letter case: nothing to add.
  EXPECT_EQ(Admin({"lockout", "add", "eve"}).out, "EVE: already locked out\n");
  ASSERT_EQ(Admin({"lockout", "add", " Doe, Jane"}).status, 0);
  ASSERT_EQ(Admin({"lockout", "remove", "trudy"}).status, 0);
  // Only the line that lost TRUDY is written anew, which drops the blank after EVE's comma. The
  // added name is quoted, as its comma would split it and its leading blank would be lost.
  EXPECT_EQ(ReadFile("LOCKOUT.USR"),
            "EVE,\"SMITH, JR\"\r\nMALLORY2\r\nMALLORY\r\n\" DOE, JANE\"\r\n\x1AOLD NOTES\r\n");
  EXPECT_EQ(Admin({"--json", "lockout", "list"}).out,
            "{\"lockout\":[\"EVE\",\"SMITH, JR\",\"MALLORY2\",\"MALLORY\",\" DOE, JANE\"]}\n");
  ASSERT_EQ(Admin({"lockout", "remove", "MALLORY2"}).status, 0);
  // An item alone on its line takes the line with it. MALLORY stays although it begins MALLORY2:
  // lockout names are matched whole, unlike players' names.
  EXPECT_EQ(ReadFile("LOCKOUT.USR"), "EVE,\"SMITH, JR\"\r\nMALLORY\r\n\" DOE, JANE\"\r\n\x1AOLD NOTES\r\n");
}

TEST_F(AdminTest, LockoutIsMadeWhenAbsent) {
  ASSERT_EQ(Admin({"lockout", "add", "Mallory"}).status, 0);
  EXPECT_EQ(ReadFile("LOCKOUT.USR"), "MALLORY\r\n");
  WriteFile("LOCKOUT.USR", "EVE");  // no line end after the last item
  // The missing line end has to be written before the new item, or the two names would run
  // together as EVEMALLORY.
  ASSERT_EQ(Admin({"lockout", "add", "Mallory"}).status, 0);
  EXPECT_EQ(ReadFile("LOCKOUT.USR"), "EVE\r\nMALLORY\r\n");
  // A name with both a comma and a quote mark is refused, and the file keeps its two items.
  EXPECT_NE(Admin({"lockout", "add", "A,\"B"}).status, 0);
  EXPECT_EQ(ReadFile("LOCKOUT.USR"), "EVE\r\nMALLORY\r\n");
}

}  // namespace
}  // namespace admin_test
