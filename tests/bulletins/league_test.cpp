// LEAGUE.HTM: the league's standings as a web page of this board, its name
// in the title and under the heading, each player's board under his name,
// and the time written with its zone.
#include "bulletins/league.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/league/league_fixture.h"
#include "tests/support/bulletins.h"

namespace league_test {
namespace {

using testing_support::FirstElement;

league::Standings TwoBoards() {
  league::Standings s;
  s.month = *league::ParseMonth("2027-01");
  s.players = {{"CAROL", {1, 100, 2, 0}, 99999.5}, {"MERLIN", {2, 5, 7, 0}, 500}};
  s.boards = {{{1, 100, 2, 0}, "The Gamblers Den", 1, 1, 1}, {{2, 5, 7, 0}, "Far Away BBS", 2, 1, 2}};
  s.lastWinner = league::Winner{*league::ParseMonth("2026-12"), {"MERLIN", {2, 5, 7, 0}, 12345}};
  return s;
}

TEST(LeaguePage, TheWebPageNamesItsBoardAndItsTime) {
  league::Config config;
  config.league = "TAVRO's League";
  config.board = "The Gamblers Den";
  bulletins::BulletinStamp stamp;
  stamp.board = "The Gamblers Den";
  stamp.date = "01-03-2027";
  stamp.time = {14, 14, 0, 0};
  stamp.zone.name = "CET";
  stamp.zone.offsetMinutes = 60;
  std::string page = bulletins::LeagueHtml(config, TwoBoards(), stamp);
  EXPECT_EQ(FirstElement(page, "title").Text(), "TAVRO's League standings at The Gamblers Den");
  EXPECT_EQ(FirstElement(page, "h1").Text(), "TAVRO's League at The Gamblers Den");
  EXPECT_EQ(FirstElement(FirstElement(page, "header").html, "p").Text(),
            "Standings of January 2027, as this board has them");
  EXPECT_EQ(FirstElement(page, "footer").Text(), "Written 01-03-2027 at 14:14 CET (UTC+01:00).");
  EXPECT_NE(page.find("<time datetime=\"2027-01-03T14:14+01:00\">"), std::string::npos);
  // Each player's board under his name, in his row's one cell.
  auto rows = testing_support::TableRows(page);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1].Text(), "Player and board");
  EXPECT_EQ(rows[1][1].html, "<span class=\"name\">CAROL</span> <span class=\"board\">The Gamblers Den</span>");
  EXPECT_EQ(rows[2][1].Text(), "MERLIN Far Away BBS");
  EXPECT_EQ(rows[2][2].Text(), "$500");
  // Last month's winner with his board on a line of its own.
  EXPECT_EQ(FirstElement(FirstElement(page, "section").html, "p").html,
            "<span class=\"name\">MERLIN</span> <span class=\"of\">of <span class=\"board\">Far Away BBS</span></span> "
            "with <span class=\"dollar\">$</span>12,345");
}

}  // namespace
}  // namespace league_test

namespace league_test {
namespace {

// Even a LEAGUE.DAT whose names hold control bytes (a file changed by
// hand) draws them as text.
TEST_F(LeagueTest, TheAnsiPageNeverCarriesControlBytesOfANameAsCommands) {
  league::Config c = Enter(Den());
  league::Standings s;
  s.month = *league::ParseMonth("2026-12");
  s.players = {{"EVE\x1b[2J\x07", Hub().address, 5}};
  s.boards = {{Hub().address, "Hub\x1b]0;X", 1, 1, 1}};
  ASSERT_FALSE(bulletins::WriteLeagueBulletins(c, s, clock_).Failed());
  const std::string ansi = ReadFile(Den().dir + "/LEAGUE.ANS");
  EXPECT_EQ(ansi.find("\x1b[2J\x07"), std::string::npos);
  EXPECT_EQ(ansi.find("\x1b]"), std::string::npos);
  EXPECT_NE(ansi.find("EVE?[2J?"), std::string::npos);
}


// Markup in a name is text on the web page.
TEST_F(LeagueTest, MarkupInANameIsTextOnTheWebPage) {
  league::Config c = Enter(Far());
  league::Standings s;
  s.month = December;
  s.players = {{"<b>&amp;", Far().address, 400}};
  s.boards = {{Far().address, "Far Away BBS", 1, 1, 1}};
  ASSERT_FALSE(bulletins::WriteLeagueBulletins(c, s, clock_).Failed());
  std::string page = ReadFile(Far().dir + "/LEAGUE.HTM");
  EXPECT_NE(page.find("&lt;b&gt;&amp;amp;"), std::string::npos);
  EXPECT_EQ(page.find("<b>&amp;"), std::string::npos);
}

}  // namespace
}  // namespace league_test
