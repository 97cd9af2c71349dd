// The screens of the data files: the rankings and the bulletins drawn from
// them, last month's high scorer, and the lines of a month's end.
#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/rankings.h"
#include "tests/game/game_fixture.h"
#include "tests/support/bulletins.h"

namespace game_test {
namespace {

class RankingsScreenTest : public GameTest {
 protected:
  // PLAYERS.DAT with these players, who last played yesterday, and a call
  // by the first of them.
  void CallAmong(const std::vector<std::pair<std::string, double>>& players) {
    std::string bytes;
    for (const auto& [name, bank] : players) bytes += records::EncodePlayer({name, bank, "06-14-1995", 5});
    TempDir::Write("PLAYERS.DAT", bytes);
    OpenDirectly(players.at(0).first);
  }
  // P1 to Pcount, each with as many dollars as its number.
  void CallAmongNumbered(int count) {
    std::vector<std::pair<std::string, double>> players;
    for (int i = 1; i <= count; ++i) players.push_back({"P" + std::to_string(i), i});
    CallAmong(players);
  }
};

TEST_F(RankingsScreenTest, RowsRichestFirstUnderAGrowingTitle) {
  CallAmong({{"NEMO", 1234567.89}, {"ANN", 500}, {"BOB", 900}});
  game::ShowRankings(kit, files());
  // A frame for three players: rows 3 to 7.
  EXPECT_EQ(fake.screen.Char(3, 9), 0xDA);
  EXPECT_EQ(fake.screen.Char(3, 71), 0xBF);
  EXPECT_EQ(fake.screen.Char(7, 9), 0xC0);
  EXPECT_EQ(fake.screen.Char(7, 71), 0xD9);
  ExpectShown({
      {7, 34, " Hit [ENTER] "},
      {3, 24, " * TOP 3 TAVRO MONEY MONGER(S) * "},
      {4, 12, " 1). " + Field("NEMO", 23) + " "},
      {4, 48, "        $ 1234567.00"},
      {5, 12, " 2). BOB"},
      {5, 48, "            $ 900.00"},
      {6, 12, " 3). ANN"},
  });
  EXPECT_EQ(Attr(3, 25), 0x0B);
  EXPECT_EQ(Attr(3, 27), 0x0E);  // "TOP" yellow
  EXPECT_EQ(Attr(3, 31), 0x0C);  // the count light red
  EXPECT_EQ(Attr(4, 14), 0x01);  // ")" blue
  EXPECT_EQ(Attr(4, 17), 0x0F);  // the name white
  EXPECT_EQ(Attr(4, 56), 0x0C);  // "$" light red
  EXPECT_EQ(Attr(4, 58), 0x0A);
}

struct FrameCase {
  int players;
  int rows;
  std::string title;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.players << " players"; }

class FullFrameTest : public RankingsScreenTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FullFrameTest, NineteenOrMorePlayersFillTheFrame) {
  const FrameCase& c = GetParam();
  CallAmongNumbered(c.players);
  game::ShowRankings(kit, files());
  EXPECT_EQ(fake.screen.Char(2, 9), 0xDA);
  EXPECT_EQ(fake.screen.Char(23, 9), 0xC0);
  ExpectShown({
      {2, 23, c.title},
      {3, 12, " 1). P" + std::to_string(c.players) + " "},
      {2 + c.rows, 11, " " + std::to_string(c.rows)},
  });
  if (c.players == 19) {
    EXPECT_EQ(Text(22, 10, 61), std::string(61, ' ')) << "row 22 stays empty";
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, FullFrameTest,
                         ::testing::Values(FrameCase{19, 19, " * TOP 19 TAVRO MONEY MONGER(S) * "},
                                           FrameCase{25, 20, " * TOP 20 TAVRO MONEY MONGER(S) * "}));

// A bar in a name is a letter of the name, not a colour code: "|R" leaves
// the name white and its row as wide as any other.
TEST_F(RankingsScreenTest, ABarInANameIsNoColourCode) {
  CallAmong({{"EVE|RED|", 900}, {"BOB", 500}});
  game::ShowRankings(kit, files());
  ExpectShown({
      {4, 12, " 1). EVE\xB3RED\xB3" + std::string(15, ' ') + " "},
      {4, 48, "            $ 900.00"},
      {5, 12, " 2). BOB"},
  });
  for (int col = 17; col <= 24; ++col) EXPECT_EQ(Attr(4, col), 0x0F) << col;  // the name white
}

// SCORES.ANS is the screen the caller was shown and SCORES.HTM the same
// ranking, whatever its names hold.
TEST_F(RankingsScreenTest, BulletinsShowTheRankingsScreen) {
  const std::string marked = "<B>&\"EVE\" 'X'";  // a caller's name is never markup
  CallAmong({{"ALICE", 12345}, {"BOB", 700}, {"CAROL", 99999.5}, {"JOHN SMITH", 10000}, {marked, 5}});
  kit.info.BbsName = "My Little BBS";
  game::ShowRankings(kit, files());
  game::WriteBulletins(kit);
  const platform::TextScreen& drawn = fake.screen;

  std::string ansi = TempDir::Read("SCORES.ANS");
  size_t end = ansi.find('\x1a');
  ASSERT_EQ(ansi.size(), end + 1 + 128) << "the picture, the EOF byte and the SAUCE record";
  testing_support::AnsiTerminal terminal(ansi);
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(testing_support::Shown(terminal.screen, row, col), testing_support::Shown(drawn, row, col))
          << row << "," << col;
    }
  }
  std::string_view sauce = std::string_view(ansi).substr(end + 1);
  EXPECT_EQ(sauce.substr(0, 7), "SAUCE00");
  EXPECT_EQ(sauce.substr(42, 20), Field("My Little BBS", 20));
  EXPECT_EQ(sauce.substr(82, 8), "19950615");
  EXPECT_EQ(static_cast<uint8_t>(sauce[90]) | static_cast<uint8_t>(sauce[91]) << 8, static_cast<int>(end));

  // The web page lists the same ranking, richest first, with the board,
  // the month and last month's high scorer.
  std::string page = TempDir::Read("SCORES.HTM");
  EXPECT_EQ(testing_support::FirstElement(page, "title").Text(), "TAVRO's VOLKASH! top players at My Little BBS");
  EXPECT_EQ(testing_support::FirstElement(page, "h1").Text(), "TAVRO's VOLKASH! at My Little BBS");
  EXPECT_NE(page.find("Top players of June 1995"), std::string::npos);
  EXPECT_NE(page.find("Written <time datetime=\"1995-06-15T12:00Z\">06-15-1995 at 12:00 UTC</time>."), std::string::npos);
  EXPECT_EQ(page.find("<B>"), std::string::npos);
  auto rows = testing_support::TableRows(page);
  ASSERT_EQ(rows.size(), 6u);
  // ALICE is the caller, who played today.
  const char* order[][3] = {{"CAROL", "$99,999", "06-14-1995"},
                            {"ALICE", "$12,345", "06-15-1995"},
                            {"JOHN SMITH", "$10,000", "06-14-1995"},
                            {"BOB", "$700", "06-14-1995"},
                            {"<B>&\"EVE\" 'X'", "$5", "06-14-1995"}};
  for (int k = 1; k <= 5; ++k) {
    ASSERT_EQ(rows[static_cast<size_t>(k)].size(), 4u) << k;
    EXPECT_EQ(rows[static_cast<size_t>(k)][0].Text(), std::to_string(k));
    EXPECT_EQ(rows[static_cast<size_t>(k)][1].Text(), order[k - 1][0]);
    EXPECT_EQ(rows[static_cast<size_t>(k)][2].Text(), order[k - 1][1]);
    EXPECT_EQ(rows[static_cast<size_t>(k)][3].Text(), order[k - 1][2]);
  }
  EXPECT_NE(testing_support::FirstElement(page, "section").Text().find("NEW GAME INITIATED"), std::string::npos);
  // Nothing is left but the files themselves.
  EXPECT_EQ(testing_support::NamesIn("."), (std::set<std::string>{"BANK.DAT", "DOOR.SYS", "LMNTHWIN.DAT", "NUMONTH.DAT", "PLAYERS.DAT",
                                          "SCORES.ANS", "SCORES.HTM", "SCORES.TXT", "TAVROWIN.DAT", "VELKO.CFG"}));
}

TEST_F(RankingsScreenTest, LastMonthsHighScorerCentredInItsBox) {
  CallAmong({{"NEMO", 5}});
  const std::string line = "  1.) NEMO" + std::string(15, ' ') + "$12,345";
  TempDir::Write("LMNTHWIN.DAT", "\xFE NEW GAME\r\n" + line + "\r\n");
  fake.line.Type("x");
  game::ShowLastMonthWinner(kit, files());
  EXPECT_EQ(fake.screen.Char(10, 8), 0xDA);
  EXPECT_EQ(fake.screen.Char(14, 72), 0xD9);
  ExpectShown({
      {10, 26, " \xFE LAST MONTHS HIGH SCORER! \xFE "},
      {14, 30, " \xFE] SmAcK EnTeR! [\xFE "},
      // Without its blanks the line is 30 long, so it goes at 40 - 15 = 25,
      // and is printed from there with them.
      {12, 25, line + " "},
  });
  EXPECT_EQ(Attr(12, 27), 0x4F);
  EXPECT_TRUE(fake.line.input.empty());
}

TEST_F(RankingsScreenTest, LastMonthsHighScorerWaitsForAKey) {
  CallAmong({{"NEMO", 5}});
  EXPECT_TRUE(Step([&] { game::ShowLastMonthWinner(kit, files()); }));  // the caller hung up waiting
}

// Whatever PLAYERS.DAT and LMNTHWIN.DAT hold, the two screens draw and
// return.
TEST_F(RankingsScreenTest, AnyContentIsDrawn) {
  OpenDirectly();
  std::mt19937 random(3);
  const double banks[] = {std::nan(""), INFINITY, -INFINITY, 1e308, -1e308, -0.0};
  for (int round = 0; round < 100; ++round) {
    std::string players(random() % 600, '\0');
    for (char& c : players) c = static_cast<char>(random());
    for (size_t at = 23; at + 8 <= players.size(); at += 43) {
      if (random() % 2) players.replace(at, 8, records::EncodeBank(banks[random() % std::size(banks)]));
    }
    std::string winner(random() % 200, '\0');
    for (char& c : winner) c = static_cast<char>(random());
    TempDir::Write("PLAYERS.DAT", players);
    TempDir::Write("LMNTHWIN.DAT", winner);
    records::GameFiles files{fake.clock};
    files.SetDateParts();
    files.OpenGameFiles("NEMO");
    fake.line.Type("x");
    EXPECT_FALSE(Step([&] {
      game::ShowRankings(kit, files);
      game::ShowLastMonthWinner(kit, files);
    })) << round;
    EXPECT_TRUE(fake.line.input.empty()) << round;
  }
}

// The first call of a month tells each step of the month's end on the
// screen, and lets the caller read it for a second.
TEST_F(GameTest, MonthsEndShowsItsLinesAndPausesOneSecond) {
  TempDir::Write("PLAYERS.DAT", records::EncodePlayer({"NEMO", 12345.6, "05-30-1995", 5}));
  TempDir::Write("NUMONTH.DAT", "05-02-1995\r\n");
  OpenDirectly("NEMO");
  ExpectShown({
      {8, 23, "Updating NEW MONTH PLAYER DATA Files!"},
      {10, 30, "Killing OLD DATA Files!              "},
      {12, 30, "Writing NEW DATA Files!              "},
      {14, 26, "Process Completed Successfully!      "},
  });
  EXPECT_EQ(Attr(8, 23), 0x0A);
  EXPECT_EQ(Attr(10, 30), 0x0C);
  EXPECT_EQ(Attr(12, 30), 0x0A);
  EXPECT_EQ(Attr(14, 26), 0x0F);
  EXPECT_EQ(fake.clock.sleptMs, 1000);
}

}  // namespace
}  // namespace game_test
