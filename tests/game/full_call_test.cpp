// A whole call as a caller plays it: title, turns with a win, a loss and a
// keypunch penalty, help and the hit list, quit, the rankings, last month's
// winner and goodbye. The files afterwards hold the money the screens showed.
#include <filesystem>

#include "tests/game/game_fixture.h"
#include "text/text.h"

namespace game_test {
namespace {

TEST_F(GameTest, FullCallFromTitleToGoodbye) {
  // The first call ever: no data files at all.
  std::filesystem::remove("NUMONTH.DAT");
  fake.files.Add("TAVVOL.ANS", "\x1b[2J\x1b[5;30HTAVRO TITLE");
  AtWait([&] { EXPECT_EQ(Text(5, 30, 11), "TAVRO TITLE"); });
  Keys("\r\r");

  // Turn 1: help, the hit list, then a win of 1000 on card 2.
  TurnDraws(2);
  AtWait([&] {
    EXPECT_EQ(Text(17, 5, 19), "Your Bank = $ 10000");
    EXPECT_EQ(Text(18, 5, 14), "Turn # 1 of 20");
    EXPECT_EQ(RowText(7), "Tavro's Bank now stands at $ 10000");
  });
  Keys("h\r");
  Keys("x");
  ShuffleDraws();
  Keys("C\r");
  AtWait([&] { EXPECT_EQ(ColumnOf(12, "No Winners as of:"), 32); });
  Keys("x");
  ShuffleDraws();
  Keys("1000\r2");
  AtWait([&] {
    EXPECT_EQ(ColumnOf(19, "***** Winner Paid -> $ 1000 *****"), 24);
    EXPECT_EQ(ReadPlayers().at(0).Bank, 11000);
  });
  Keys("\r");

  // Turn 2: 250 lost on card 1, the money was under 3.
  TurnDraws(3);
  AtWait([&] {
    ExpectShown({
        {17, 5, "Your Bank = $ 11000"},
        {18, 5, "Turn # 2 of 20"},
        {8, 47, " Current Wins in a Row: 1"},
    });
  });
  Keys("250\r1");
  AtWait([&] {
    EXPECT_EQ(Text(12, 53, 3), " $ ");
    EXPECT_EQ(Text(17, 5, 19), "Your Bank = $ 10750");
  });
  Keys("\r");

  // Turn 3: ENTER alone stakes the bank, then a keypunch: 10750 halved is
  // 5375, and TAVRO gets half of that, 2687.
  TurnDraws(1);
  AtWait([&] {
    EXPECT_EQ(Text(8, 47, 25), " Current Wins in a Row: 0");
    EXPECT_EQ(RowText(7), "Tavro's Bank now stands at $ 10250");
  });
  Keys("\rX");
  AtWait([&] { EXPECT_EQ(ColumnOf(20, "KEYPUNCH ERROR!  This will COST YOU $ 5375"), 19); });
  Keys("\r");

  // Turn 5 (two turns went): quit.
  TurnDraws(1);
  AtWait([&] {
    EXPECT_EQ(Text(17, 5, 18), "Your Bank = $ 5375");
    EXPECT_EQ(Text(18, 5, 14), "Turn # 5 of 20");
    EXPECT_EQ(RowText(7), "Tavro's Bank now stands at $ 12937");
  });
  Keys("q\r");
  AtWait([&] {
    bool listed = false;
    for (int row = 1; row <= 23; ++row) listed = listed || ColumnOf(row, "JOHN SMITH") > 0;
    EXPECT_TRUE(listed);
  });
  Keys("\r");
  AtWait([&] { EXPECT_GT(ColumnOf(12, "NEW GAME INITIATED - NO RECORDS!"), 0); });
  Keys("\r");

  EXPECT_TRUE(Call());
  const std::string& sent = fake.line.sent;
  EXPECT_NE(sent.find("See You Tomorrow!"), std::string::npos);
  EXPECT_NE(sent.find("Now Returning You To:"), std::string::npos);
  EXPECT_NE(sent.find(" Test BBS"), std::string::npos);
  EXPECT_EQ(fake.clock.sleptMs, 2000);
  EXPECT_EQ(rng.reseeds, 4);

  auto players = ReadPlayers();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].Name, Field(Caller, 23));
  EXPECT_EQ(players[0].Bank, 5375);
  EXPECT_EQ(players[0].LastPlayed, Today);
  EXPECT_EQ(players[0].Turn, 5);
  EXPECT_EQ(ReadTavroBank(), 12937);
  EXPECT_EQ(TempDir::Read("TAVROWIN.DAT"), Field("No Winners as of:", 23) + Today);
  EXPECT_EQ(TempDir::Read("NUMONTH.DAT"), std::string(Today) + "\r\n");
  EXPECT_NE(TempDir::Read("SCORES.TXT").find("JOHN SMITH"), std::string::npos);
}

}  // namespace
}  // namespace game_test
