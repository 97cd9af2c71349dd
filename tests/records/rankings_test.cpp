// The ranking sort, the money format, the rankings screen and bulletin,
// and last month's high scorer.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "records_fixture.h"
#include "tests/support/bulletins.h"
#include "text/text.h"

namespace records {
namespace {

std::vector<PlayerRecord> Named(const std::vector<std::pair<const char*, double>>& list) {
  std::vector<PlayerRecord> players;
  for (const auto& [name, bank] : list) players.push_back(Player(name, bank));
  return players;
}

std::string Order(const std::vector<PlayerRecord>& players) {
  std::string order;
  for (const PlayerRecord& p : players) order += text::TrimRight(p.Name) + " ";
  return order;
}

TEST(QuickSortByBank, EqualMoneyLandsWhereTheStepsPutIt) {
  struct Case {
    std::vector<std::pair<const char*, double>> players;
    std::string order;
  } cases[] = {
      {{{"A", 500}, {"B", 900}, {"C", 900}}, "A C B "},
      {{{"A", 900}, {"B", 900}}, "B A "},
      {{{"A", 900}, {"B", 900}, {"C", 900}}, "C B A "},
      {{{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}}, "C D A B "},
      {{{"A", 3}, {"B", 1}, {"C", 2}}, "B C A "},
      {{{"A", 5}, {"B", 5}, {"C", 1}, {"D", 5}, {"E", 1}}, "C E A D B "},
  };
  for (const Case& c : cases) {
    std::vector<PlayerRecord> players = Named(c.players);
    QuickSortByBank(players, 0, players.size());
    EXPECT_EQ(Order(players), c.order);
  }
}

TEST(QuickSortByBank, SortsOnlyTheRangeItIsGiven) {
  std::vector<PlayerRecord> players = Named({{"A", 9}, {"B", 3}, {"C", 2}, {"D", 1}, {"E", 0}});
  QuickSortByBank(players, 1, 3);
  EXPECT_EQ(Order(players), "A D C B E ");
  QuickSortByBank(players, 4, 10);  // a count past the end stops at it
  QuickSortByBank(players, 7, 2);
  EXPECT_EQ(Order(players), "A D C B E ");
}

std::vector<double> BanksOf(const std::vector<PlayerRecord>& players) {
  std::vector<double> banks;
  for (const PlayerRecord& p : players) banks.push_back(p.Bank);
  return banks;
}

TEST(QuickSortByBank, AnyOrderEndsSorted) {
  std::mt19937 random(7);
  struct Shape {
    const char* what;
    std::function<double(int, int)> bank;  // (index, count)
  } shapes[] = {
      {"random", [&](int, int) { return static_cast<double>(random() % 1000000) / 7; }},
      {"few values", [&](int, int) { return static_cast<double>(random() % 3); }},
      {"all equal", [](int, int) { return 10000.0; }},
      {"ascending", [](int i, int) { return static_cast<double>(i); }},
      {"descending", [](int i, int n) { return static_cast<double>(n - i); }},
      {"organ pipe", [](int i, int n) { return static_cast<double>(std::min(i, n - i)); }},
      {"negatives and zeros", [&](int, int) { return static_cast<double>(static_cast<int>(random() % 7) - 3) * 0.5; }},
  };
  for (const Shape& shape : shapes) {
    for (int n : {2, 3, 17, 1000, 20000}) {
      std::vector<PlayerRecord> players;
      for (int i = 0; i < n; ++i) players.push_back(Player(std::to_string(i), shape.bank(i, n)));
      std::vector<double> expected = BanksOf(players);
      std::sort(expected.begin(), expected.end());
      QuickSortByBank(players, 0, players.size());
      EXPECT_EQ(BanksOf(players), expected) << shape.what << " " << n;
    }
  }
}

// An order that keeps the sort's pending ranges growing: at every step the
// range's middle holds its second largest value and its end the largest,
// so each partition leaves a two-record range pending and goes on with all
// but three records. Far more than 250 ranges wait at once.
TEST(QuickSortByBank, CompletesWhenThousandsOfRangesWait) {
  const int64_t n = 4000;
  std::vector<int64_t> position(n + 1);
  std::iota(position.begin(), position.end(), 0);
  std::vector<double> value(n + 1, -1);
  double next = 1e6;
  for (int64_t hi = n;; hi -= 2) {
    int64_t middle = (1 + hi) / 2;
    if (middle >= hi - 2) break;
    value[position[hi]] = next--;
    value[position[middle]] = next--;
    std::swap(position[middle], position[hi - 1]);
  }
  std::vector<PlayerRecord> players;
  for (int64_t id = 1; id <= n; ++id) players.push_back(Player(std::to_string(id), value[id] < 0 ? next-- : value[id]));
  std::vector<double> expected = BanksOf(players);
  std::sort(expected.begin(), expected.end());
  QuickSortByBank(players, 0, players.size());
  EXPECT_EQ(BanksOf(players), expected);
}

TEST(QuickSortByBank, ValuesThatDoNotCompareStillEnd) {
  std::vector<PlayerRecord> players;
  for (int i = 0; i < 500; ++i) players.push_back(Player(std::to_string(i), i % 5 == 0 ? std::nan("") : i % 11));
  players.push_back(Player("inf", INFINITY));
  QuickSortByBank(players, 0, players.size());
  EXPECT_EQ(players.size(), 501u);
  std::set<std::string> names;
  for (const PlayerRecord& p : players) names.insert(p.Name);
  EXPECT_EQ(names.size(), 501u);
}

TEST(MoneyField, GroupedDollarsRightAligned) {
  struct Case {
    double value;
    int width;
    std::string text;
  } cases[] = {
      {1234567.89, 19, "         $1,234,567"},
      {12345.6, 15, "        $12,345"},
      {900, 15, "           $900"},
      {0, 15, "             $0"},
      {0.99, 15, "             $0"},
      {-0.5, 15, "             $0"},
      {999, 15, "           $999"},
      {1000, 15, "         $1,000"},
      {-1234.5, 15, "        -$1,234"},
      {12345678901, 15, "$12,345,678,901"},
      {123456789012, 15, "%$123,456,789,012"},
      {1e15, 19, "%$1,000,000,000,000,000"},
  };
  for (const Case& c : cases) EXPECT_EQ(MoneyField(c.value, c.width), c.text) << c.value;
  // Never a crash on what a damaged file may hold.
  EXPECT_FALSE(MoneyField(std::nan(""), 15).empty());
  EXPECT_FALSE(MoneyField(-INFINITY, 15).empty());
  EXPECT_EQ(MoneyField(1e300, 19).size(), 1 + 1 + 301 + 100);
}

class RankingsTest : public RecordsTest {
 protected:
  // PLAYERS.DAT with these players, and a call by the first of them.
  void Players(const std::vector<PlayerRecord>& players) {
    WriteFile("PLAYERS.DAT", PlayersBytes(players));
    WriteFile("NUMONTH.DAT", "06-01-1995\r\n");
    node.files.SetDateParts();
    node.files.OpenGameFiles(players.at(0).Name);
  }
  std::vector<std::string> ScoresLines() {
    std::string text = ReadFile("SCORES.TXT");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    return lines;
  }
  Node node;
};

TEST_F(RankingsTest, ScoresListsTheTopTwentyOfTwentyFive) {
  std::vector<PlayerRecord> players;
  for (int i = 1; i <= 25; ++i) players.push_back(Player("PLAYER" + std::to_string(i), 1000.0 * i, "06-15-1995"));
  players[4].Bank = 1234567.89;  // PLAYER5 is first
  Players(players);
  game::ShowRankings(node.door, node.files);
  std::vector<std::string> lines = ScoresLines();
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "                               TOP 10 VOLKASHERS");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "      PLAYERS NAME              LAST PLAYED ON             SCORE");
  EXPECT_EQ(lines[4], "");
  // Place, the 23-character name, 5 blanks, the date, 4 blanks, 19 of money.
  EXPECT_EQ(lines[5], "  1.) PLAYER5" + std::string(16 + 5, ' ') + "06-15-1995" + std::string(4 + 9, ' ') + "$1,234,567");
  EXPECT_EQ(lines[6], "  2.) PLAYER25" + std::string(15 + 5, ' ') + "06-15-1995" + std::string(4 + 12, ' ') + "$25,000");
  EXPECT_EQ(lines[14], " 10.) PLAYER17" + std::string(15 + 5, ' ') + "06-15-1995" + std::string(4 + 12, ' ') + "$17,000");
  EXPECT_EQ(lines[24], " 20.) PLAYER7" + std::string(16 + 5, ' ') + "06-15-1995" + std::string(4 + 13, ' ') + "$7,000");
  EXPECT_EQ(lines[25], "");
  EXPECT_EQ(lines[26], "  " + std::string(10, '\xC4') + std::string(17, '\xCD') + "   TAVRO's VOLKASH!   " +
                           std::string(16, '\xCD') + std::string(10, '\xC4'));
  EXPECT_EQ(lines[26].size(), 77u);
  EXPECT_EQ(lines[27], "");
  EXPECT_EQ(DirectoryNames().count("SCORES.TXT"), 1u);
  EXPECT_EQ(DirectoryNames().size(), 8u);  // the two bulletins beside it, no temporary file left behind
}

TEST_F(RankingsTest, TheShownOrderIsTheFullSortsOrder) {
  std::mt19937 random(11);
  std::vector<PlayerRecord> players;
  for (int i = 0; i < 3000; ++i) players.push_back(Player("P" + std::to_string(i), random() % 40 * 250.0, "06-15-1995"));
  Players(players);
  game::ShowRankings(node.door, node.files);
  std::vector<PlayerRecord> sorted = PlayersOnDisk();
  QuickSortByBank(sorted, 0, sorted.size());
  std::vector<std::string> lines = ScoresLines();
  for (size_t k = 1; k <= 20; ++k) {
    EXPECT_EQ(lines[4 + k].substr(6, 23), sorted[sorted.size() - k].Name) << k;
  }
}

TEST_F(RankingsTest, ScreenRowsRichestFirstUnderAGrowingTitle) {
  Players({Player("NEMO", 1234567.89, "06-15-1995"), Player("ANN", 500, "06-15-1995"),
           Player("BOB", 900, "06-15-1995")});
  game::ShowRankings(node.door, node.files);
  // A frame for three players: rows 3 to 7.
  EXPECT_EQ(node.fake.screen.Char(3, 9), 0xDA);
  EXPECT_EQ(node.fake.screen.Char(3, 71), 0xBF);
  EXPECT_EQ(node.fake.screen.Char(7, 9), 0xC0);
  EXPECT_EQ(node.fake.screen.Char(7, 71), 0xD9);
  EXPECT_EQ(node.Text(7, 34, 13), " Hit [ENTER] ");
  EXPECT_EQ(node.Text(3, 24, 33), " * TOP 3 TAVRO MONEY MONGER(S) * ");
  EXPECT_EQ(node.fake.screen.Attr(3, 25), 0x0B);
  EXPECT_EQ(node.fake.screen.Attr(3, 27), 0x0E);  // "TOP" yellow
  EXPECT_EQ(node.fake.screen.Attr(3, 31), 0x0C);  // the count light red
  EXPECT_EQ(node.Text(4, 12, 29), " 1). " + Pad("NEMO", 23) + " ");
  EXPECT_EQ(node.fake.screen.Attr(4, 14), 0x01);  // ")" blue
  EXPECT_EQ(node.fake.screen.Attr(4, 17), 0x0F);  // the name white
  EXPECT_EQ(node.Text(4, 48, 20), "        $ 1234567.00");
  EXPECT_EQ(node.fake.screen.Attr(4, 56), 0x0C);  // "$" light red
  EXPECT_EQ(node.fake.screen.Attr(4, 58), 0x0A);
  EXPECT_EQ(node.Text(5, 12, 8), " 2). BOB");
  EXPECT_EQ(node.Text(5, 48, 20), "            $ 900.00");
  EXPECT_EQ(node.Text(6, 12, 8), " 3). ANN");
}

TEST_F(RankingsTest, NineteenOrMorePlayersFillTheFrame) {
  struct Case {
    int players;
    int rows;
    std::string title;
  } cases[] = {{19, 19, " * TOP 19 TAVRO MONEY MONGER(S) * "}, {25, 20, " * TOP 20 TAVRO MONEY MONGER(S) * "}};
  for (const Case& c : cases) {
    InTempDir own;
    Node fresh;
    std::vector<PlayerRecord> players;
    for (int i = 1; i <= c.players; ++i) players.push_back(Player("P" + std::to_string(i), i, "06-15-1995"));
    WriteFile("PLAYERS.DAT", PlayersBytes(players));
    WriteFile("NUMONTH.DAT", "06-01-1995\r\n");
    fresh.files.SetDateParts();
    fresh.files.OpenGameFiles("P1");
    game::ShowRankings(fresh.door, fresh.files);
    EXPECT_EQ(fresh.fake.screen.Char(2, 9), 0xDA) << c.players;
    EXPECT_EQ(fresh.fake.screen.Char(23, 9), 0xC0) << c.players;
    EXPECT_EQ(fresh.Text(2, 23, 34), c.title) << c.players;
    EXPECT_EQ(fresh.Text(3, 12, 9), " 1). P" + std::to_string(c.players) + " ") << c.players;
    EXPECT_EQ(fresh.Text(2 + c.rows, 11, 3), " " + std::to_string(c.rows)) << c.players;
    if (c.players == 19) {
      EXPECT_EQ(fresh.Text(22, 10, 61), std::string(61, ' ')) << "row 22 stays empty";
    }
  }
}

// SCORES.ANS is the screen the caller was shown and SCORES.HTM the same
// ranking, whatever its names hold.
TEST_F(RankingsTest, BulletinsShowTheRankingsScreen) {
  node.door.info.BbsName = "My Little BBS";
  const std::string marked = "<B>&\"EVE\" 'X'";  // a caller's name is never markup
  Players({Player("ALICE", 12345), Player("BOB", 700), Player("CAROL", 99999.5), Player("JOHN SMITH", 10000),
           Player(marked, 5)});
  game::ShowRankings(node.door, node.files);
  const platform::TextScreen& drawn = node.fake.screen;

  std::string ansi = ReadFile("SCORES.ANS");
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
  EXPECT_EQ(sauce.substr(42, 20), Pad("My Little BBS", 20));
  EXPECT_EQ(sauce.substr(82, 8), "19950615");
  EXPECT_EQ(static_cast<uint8_t>(sauce[90]) | static_cast<uint8_t>(sauce[91]) << 8, static_cast<int>(end));

  // The web page lists the same ranking, richest first, with the board,
  // the month and last month's high scorer.
  std::string page = ReadFile("SCORES.HTM");
  EXPECT_EQ(testing_support::FirstElement(page, "title").Text(), "TAVRO's VOLKASH! top players at My Little BBS");
  EXPECT_EQ(testing_support::FirstElement(page, "h1").Text(), "TAVRO's VOLKASH! at My Little BBS");
  EXPECT_NE(page.find("Top players of June 1995"), std::string::npos);
  EXPECT_NE(page.find("Written <time datetime=\"1995-06-15T12:00\">06-15-1995 at 12:00</time>."), std::string::npos);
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
  EXPECT_EQ(DirectoryNames().count("SCORES.ANS") + DirectoryNames().count("SCORES.HTM"), 2u);
}

TEST_F(RankingsTest, LastMonthsHighScorerCentredInItsBox) {
  Players({Player("NEMO", 5)});
  const std::string line = "  1.) NEMO" + std::string(15, ' ') + "$12,345";
  WriteFile("LMNTHWIN.DAT", "\xFE NEW GAME\r\n" + line + "\r\n");
  node.fake.line.Type("x");
  game::ShowLastMonthWinner(node.door, node.files);
  EXPECT_EQ(node.fake.screen.Char(10, 8), 0xDA);
  EXPECT_EQ(node.fake.screen.Char(14, 72), 0xD9);
  EXPECT_EQ(node.Text(10, 26, 30), " \xFE LAST MONTHS HIGH SCORER! \xFE ");
  EXPECT_EQ(node.Text(14, 30, 20), " \xFE] SmAcK EnTeR! [\xFE ");
  // Without its blanks the line is 30 long, so it goes at 40 - 15 = 25,
  // and is printed from there with them.
  EXPECT_EQ(node.Text(12, 25, 33), line + " ");
  EXPECT_EQ(node.fake.screen.Attr(12, 27), 0x4F);
  EXPECT_TRUE(node.fake.line.input.empty());
}

TEST_F(RankingsTest, LastMonthsHighScorerWaitsForAKey) {
  Players({Player("NEMO", 5)});
  EXPECT_THROW(game::ShowLastMonthWinner(node.door, node.files), door::ProgramEnd);  // the caller hung up waiting
}

}  // namespace
}  // namespace records
