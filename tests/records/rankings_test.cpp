// The ranking sort, the money format and SCORES.TXT.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "records_fixture.h"
#include "text/text.h"

namespace records {
namespace {

// Tests the ranking sort directly on records in memory, then the money format, then both at work
// in a written SCORES.TXT. The sort runs in place and ascending, so the richest player ends up
// last; the tests reduce the sorted records to a string of names or a list of amounts to compare
// them. The file tests go through a Node: the players file is written first, the caller opens it,
// the rankings are written, and the text is read back line by line.
std::vector<PlayerRecord> Named(const std::vector<std::pair<const char*, double>>& list) {
  std::vector<PlayerRecord> players;
  for (const auto& [name, bank] : list) players.push_back(Player(name, bank));
  return players;
}

// Puts one blank after each name, the last one too, which is why the expected strings end in a
// blank.
std::string Order(const std::vector<PlayerRecord>& players) {
  std::string order;
  for (const PlayerRecord& p : players) order += text::TrimRight(p.Name) + " ";
  return order;
}

TEST(QuickSortByBank, EqualMoneyLandsWhereTheStepsPutIt) {
  // The sort is not stable, and these cases pin where ties land: two players with 900 each, A
  // before B, come out as "B A ". A change to the partition steps can break this while the amounts
  // still end up sorted.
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
  // The arguments are a first index and a count: 1 and 3 cover B, C and D, which become D, C, B. E
  // has the least money but stays last because it lies outside the range.
  QuickSortByBank(players, 1, 3);
  EXPECT_EQ(Order(players), "A D C B E ");
  QuickSortByBank(players, 4, 10);  // a count past the end stops at it
  // A start beyond the five records leaves them as they are.
  QuickSortByBank(players, 7, 2);
  EXPECT_EQ(Order(players), "A D C B E ");
}

std::vector<double> BanksOf(const std::vector<PlayerRecord>& players) {
  std::vector<double> banks;
  for (const PlayerRecord& p : players) banks.push_back(p.Bank);
  return banks;
}

TEST(QuickSortByBank, AnyOrderEndsSorted) {
  // The fixed seed gives the same amounts on each run, so a failure can be repeated.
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
      // Taken before the sort, which reorders the records in place. Comparing amounts alone leaves
      // the order of ties open here.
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
  // position[slot] is the id of the record that sits in that slot once the earlier steps have made
  // their exchanges. Ids and slots count from 1, and a value of -1 marks a record that has no
  // amount yet.
  std::vector<int64_t> position(n + 1);
  std::iota(position.begin(), position.end(), 0);
  std::vector<double> value(n + 1, -1);
  double next = 1e6;
  for (int64_t hi = n;; hi -= 2) {
    int64_t middle = (1 + hi) / 2;
    // With n at 4000 the first step gives slot 4000 the largest amount and slot 2000 the next. The
    // loop ends at hi = 4, where middle is 2, after 1998 steps.
    if (middle >= hi - 2) break;
    value[position[hi]] = next--;
    value[position[middle]] = next--;
    // Follows the exchange the sort is expected to make, so that the next step's amounts go to the
    // records that will then be in its middle and end slots.
    std::swap(position[middle], position[hi - 1]);
  }
  std::vector<PlayerRecord> players;
  // The four records left without an amount get the next lower ones, so all amounts differ.
  for (int64_t id = 1; id <= n; ++id) players.push_back(Player(std::to_string(id), value[id] < 0 ? next-- : value[id]));
  std::vector<double> expected = BanksOf(players);
  std::sort(expected.begin(), expected.end());
  QuickSortByBank(players, 0, players.size());
  EXPECT_EQ(BanksOf(players), expected);
}

TEST(QuickSortByBank, ValuesThatDoNotCompareStillEnd) {
  std::vector<PlayerRecord> players;
  // Every fifth amount is a NaN, for which each ordering comparison is false, so no sorted order
  // can be expected. What must hold is that the sort returns and that no record is lost or
  // doubled: 501 distinct names.
  for (int i = 0; i < 500; ++i) players.push_back(Player(std::to_string(i), i % 5 == 0 ? std::nan("") : i % 11));
  players.push_back(Player("inf", INFINITY));
  QuickSortByBank(players, 0, players.size());
  EXPECT_EQ(players.size(), 501u);
  std::set<std::string> names;
  for (const PlayerRecord& p : players) names.insert(p.Name);
  EXPECT_EQ(names.size(), 501u);
}

TEST(MoneyField, GroupedDollarsRightAligned) {
  // Cents are cut off, not rounded, and an amount that cuts to zero loses its minus sign.
  // $12,345,678,901 fills 15 columns exactly; one digit more needs 16, so the text is kept whole
  // with a % in front.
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
  // The % and the $, then 301 digits with 100 commas between their groups of three.
  EXPECT_EQ(MoneyField(1e300, 19).size(), 1 + 1 + 301 + 100);
}

class RankingsTest : public RecordsTest {
 protected:
  // PLAYERS.DAT with these players, and a call by the first of them.
  void Players(const std::vector<PlayerRecord>& players) {
    WriteFile("PLAYERS.DAT", PlayersBytes(players));
    // The same month as the Node's default date, 06-15-1995, so opening the files does not end the
    // month and replace the players. The caller is already in the players file, so no record is
    // added either.
    WriteFile("NUMONTH.DAT", "06-01-1995\r\n");
    node.Open(players.at(0).Name);
  }
  std::vector<std::string> ScoresLines() {
    std::string text = ReadFile("SCORES.TXT");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    // Text after the last CR LF would not be in the lines returned, so it is caught here.
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    return lines;
  }
  Node node;
};

TEST_F(RankingsTest, ScoresListsTheTopTwentyOfTwentyFive) {
  std::vector<PlayerRecord> players;
  for (int i = 1; i <= 25; ++i) players.push_back(Player("PLAYER" + std::to_string(i), 1000.0 * i, "06-15-1995"));
  // With his 5,000 he would have missed the list. Now PLAYER25 down to PLAYER7 take places 2 to
  // 20.
  players[4].Bank = 1234567.89;  // PLAYER5 is first
  Players(players);
  EXPECT_EQ(node.WriteRankings(), std::vector<std::string>{});
  std::vector<std::string> lines = ScoresLines();
  // Five lines of heading, twenty places and three closing lines.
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
  EXPECT_EQ(DirectoryNames().size(), 6u);  // no temporary file left behind
}

TEST_F(RankingsTest, TheShownOrderIsTheFullSortsOrder) {
  std::mt19937 random(11);
  std::vector<PlayerRecord> players;
  // Just 40 different amounts among 3000 players make long ties, so the names shown depend on how
  // ties are ordered as well as on the money.
  for (int i = 0; i < 3000; ++i) players.push_back(Player("P" + std::to_string(i), random() % 40 * 250.0, "06-15-1995"));
  Players(players);
  node.WriteRankings();
  // Read back from disk so that the full sort starts from the file's own order, which decides
  // where ties land.
  std::vector<PlayerRecord> sorted = PlayersOnDisk();
  QuickSortByBank(sorted, 0, sorted.size());
  std::vector<std::string> lines = ScoresLines();
  for (size_t k = 1; k <= 20; ++k) {
    EXPECT_EQ(lines[4 + k].substr(6, 23), sorted[sorted.size() - k].Name) << k;
  }
}

}  // namespace
}  // namespace records
