// SCORES.HTM as a page of its own: the ranking as a table, the board and
// the month in the heading, last month's high scorer, the time written,
// and what callers and sysops typed as text, never as markup.
#include "bulletins/scores.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulletins/web_page.h"
#include "records/codec.h"
#include "tests/records/records_fixture.h"
#include "tests/support/bulletins.h"

namespace bulletins {
namespace {

using namespace records;

using testing_support::FirstElement;
using testing_support::PageElement;
using testing_support::TableRows;

// Builds a record with the fields the ranking page shows. The default date is a real one, so a row
// that doesn't set its own gets the machine-readable date markup.
PlayerRecord Player(const std::string& name, double bank, const std::string& lastPlayed = "12-05-2026") {
  PlayerRecord player;
  player.Name = name;
  // The resize pads a short name with spaces to the record's fixed width, and would cut a longer
  // one. The expected texts have no padding, so each test also shows that the page trims it.
  player.Name.resize(NameWidth, ' ');
  player.Bank = bank;
  player.LastPlayed = lastPlayed;
  return player;
}

// The month, the last field, is empty here, so the page takes its month from the date: 12-31-2026
// gives "December 2026". The zone is left at its default, which the page writes as UTC.
const BulletinStamp Stamp{"My Little BBS", "12-31-2026", {23, 59, 7, 50}, {}, ""};

// A stamp of this board and date at that time, in UTC.
BulletinStamp StampOf(const std::string& board, const std::string& date, platform::TimeOfDay time) {
  return {board, date, time, {}, ""};
}
// The page drops the rank and the run of spaces: this line is shown as "NEMO with $12,345".
const std::string Winner = " 1.) NEMO" + std::string(15, ' ') + "$12,345";

// Reduces a row's cells to their text, so that one comparison covers the whole row and a failure
// prints every column.
std::vector<std::string> Texts(const std::vector<PageElement>& cells) {
  std::vector<std::string> texts;
  for (const PageElement& cell : cells) texts.push_back(cell.Text());
  return texts;
}

TEST(ScoresPage, TheRankingIsATableRichestFirst) {
  // The players are handed over richest first, so ranks 1 to 4 are also their places in the list.
  // The number after the list is the count of all players, which the caption uses.
  Ranking ranking{{Player("CAROL", 1234567.89), Player("ALICE", 12345, "11-30-2026"), Player("JOHN SMITH", 0.5),
                   Player("BOB", -5.5, "13-45-19x5")},
                  4};
  std::string page = ScoresPage(ranking, Winner, Stamp);
  auto rows = TableRows(page);
  // One heading row and four players.
  ASSERT_EQ(rows.size(), 5u);
  using Row = std::vector<std::string>;
  EXPECT_EQ(Texts(rows[0]), (Row{"Rank", "Player", "Money", "Last played"}));
  // Money as the bulletin writes it, whole; a date that is none stays text.
  EXPECT_EQ(Texts(rows[1]), (Row{"1", "CAROL", "$1,234,567", "12-05-2026"}));
  EXPECT_EQ(Texts(rows[2]), (Row{"2", "ALICE", "$12,345", "11-30-2026"}));
  EXPECT_EQ(Texts(rows[3]), (Row{"3", "JOHN SMITH", "$0", "12-05-2026"}));
  // Cents are cut toward zero, not rounded down: -5.5 becomes -$5, where rounding down would give
  // -$6, and 0.5 above becomes $0. The minus sign stands before the dollar sign.
  EXPECT_EQ(Texts(rows[4]), (Row{"4", "BOB", "-$5", "13-45-19x5"}));
  EXPECT_EQ(rows[1][1].tag, "th") << "the name heads its row";
  EXPECT_EQ(rows[1][2].classes, "money");
  EXPECT_NE(rows[1][2].html.find("<span class=\"dollar\">$</span>1,234,567"), std::string::npos);
  // The shown date keeps the record's month-day-year order, while the datetime attribute needs
  // year-month-day.
  EXPECT_EQ(rows[2][3].html, "<time datetime=\"2026-11-30\">11-30-2026</time>");
  EXPECT_EQ(rows[4][3].html, "13-45-19x5");
  // Only a day that exists gets the time element: 2024 is a leap year and 2026 is not, and April
  // has 30 days. One trailing space is enough to make the stored text no date, though the space
  // itself is trimmed from the page. Text that is no date is still escaped, its control byte shown
  // as "?".
  struct Date {
    std::string stored, html;
  } dates[] = {{"02-29-2024", "<time datetime=\"2024-02-29\">02-29-2024</time>"},
               {"02-29-2026", "02-29-2026"},
               {"04-31-2026", "04-31-2026"},
               {"12-05-2026 ", "12-05-2026"},
               {"<b>\x1b", "&lt;b&gt;?"}};
  for (const Date& d : dates) EXPECT_EQ(DateHtml(d.stored), d.html) << d.stored;
  EXPECT_EQ(FirstElement(page, "caption").Text(), "* TOP 4 TAVRO MONEY MONGER(S) * All 4 players, richest first.");
  EXPECT_EQ(page.find("Hit [ENTER]"), std::string::npos);
}

TEST(ScoresPage, TheCaptionSaysHowManyOfHowMany) {
  struct Case {
    // How many records the ranking holds, against the count of all players it reports. The caption
    // compares the two to choose between "All" and "The richest ... of".
    size_t shown;
    int64_t count;
    std::string caption;
  } cases[] = {{1, 1, "The one player so far."},
               {2, 2, "All 2 players, richest first."},
               {20, 137, "The richest 20 of 137 players."},
               {3, 0, "All 3 players, richest first."}};  // never fewer than are shown
  for (const Case& c : cases) {
    // The same player repeated will do, since the caption depends on the two numbers alone.
    Ranking ranking{std::vector<PlayerRecord>(c.shown, Player("P", 1)), c.count};
    std::string page = ScoresPage(ranking, Winner, Stamp);
    // TOP takes the number shown, not the total: 20 of 137 players gives "TOP 20".
    std::string top = "* TOP " + std::to_string(c.shown) + " TAVRO MONEY MONGER(S) * ";
    EXPECT_EQ(FirstElement(page, "caption").Text(), top + c.caption) << c.count;
    EXPECT_EQ(TableRows(page).size(), c.shown + 1) << c.count;
  }
}

TEST(ScoresPage, TheHeadingNamesTheBoardAndTheMonth) {
  // Blanks around the board's name are trimmed, and an empty name takes the word "at" away with
  // it. A date without a valid month shortens the subheading to "Top players", but the footer
  // still writes the date as given; an empty date leaves no gap before "at".
  struct Case {
    std::string board, date;
    std::string title, heading, subheading, written;
  } cases[] = {
      {"My Little BBS", "12-31-2026", "TAVRO's VOLKASH! top players at My Little BBS",
       "TAVRO's VOLKASH! at My Little BBS", "Top players of December 2026", "Written 12-31-2026 at 23:59 UTC."},
      {"  Night Owl  ", "01-01-1995", "TAVRO's VOLKASH! top players at Night Owl", "TAVRO's VOLKASH! at Night Owl",
       "Top players of January 1995", "Written 01-01-1995 at 23:59 UTC."},
      {"", "06-15-1995", "TAVRO's VOLKASH! top players", "TAVRO's VOLKASH!", "Top players of June 1995",
       "Written 06-15-1995 at 23:59 UTC."},
      // A clock that gives no date of this form names no month.
      {"X", "00-10-2000", "TAVRO's VOLKASH! top players at X", "TAVRO's VOLKASH! at X", "Top players",
       "Written 00-10-2000 at 23:59 UTC."},
      {"X", "", "TAVRO's VOLKASH! top players at X", "TAVRO's VOLKASH! at X", "Top players", "Written at 23:59 UTC."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    std::string page = ScoresPage({{Player("ANN", 5)}, 1}, Winner, StampOf(c.board, c.date, {23, 59, 0, 0}));
    EXPECT_EQ(FirstElement(page, "title").Text(), c.title);
    PageElement header = FirstElement(page, "header");
    EXPECT_EQ(FirstElement(header.html, "h1").Text(), c.heading);
    EXPECT_EQ(FirstElement(header.html, "p").Text(), c.subheading);
    EXPECT_EQ(FirstElement(FirstElement(page, "footer").html, "p").Text(), c.written);
  }
  // The board on a line of its own under the game's name.
  std::string page = ScoresPage({{Player("ANN", 5)}, 1}, Winner, Stamp);
  // This compares the raw HTML, so the apostrophe appears in its escaped form. The space before
  // the span keeps the words apart when the page is read as plain text.
  EXPECT_EQ(FirstElement(page, "h1").html,
            "TAVRO&#39;s VOLKASH! <span class=\"at\">at <span class=\"board\">My Little BBS</span></span>");
}

// The time written says its zone, for a reader elsewhere and for a program.
TEST(ScoresPage, TheTimeWrittenSaysItsZone) {
  // The offset is in minutes, with its sign taken apart from the hours and minutes: -570 is 9 x 60
  // + 30, so -09:30. A zero offset is "Z" in the datetime attribute. The name UTC needs no offset
  // after it, but GMT still gets "(UTC+00:00)".
  struct Case {
    const char* zone;
    int offsetMinutes;
    const char* shown;
    const char* datetime;
  } cases[] = {
      {"CET", 60, "Written 01-03-2027 at 14:14 CET (UTC+01:00).", "2027-01-03T14:14+01:00"},
      {"EDT", -240, "Written 01-03-2027 at 14:14 EDT (UTC-04:00).", "2027-01-03T14:14-04:00"},
      {"IST", 330, "Written 01-03-2027 at 14:14 IST (UTC+05:30).", "2027-01-03T14:14+05:30"},
      {"GMT", 0, "Written 01-03-2027 at 14:14 GMT (UTC+00:00).", "2027-01-03T14:14Z"},
      {"UTC", 0, "Written 01-03-2027 at 14:14 UTC.", "2027-01-03T14:14Z"},
      // Zones without a name of letters are said by their offset alone.
      {"+03", 180, "Written 01-03-2027 at 14:14 UTC+03:00.", "2027-01-03T14:14+03:00"},
      {"", -570, "Written 01-03-2027 at 14:14 UTC-09:30.", "2027-01-03T14:14-09:30"},
      {"<b>", 60, "Written 01-03-2027 at 14:14 UTC+01:00.", "2027-01-03T14:14+01:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    BulletinStamp stamp = StampOf("X", "01-03-2027", {14, 14, 9, 0});
    stamp.zone.name = c.zone;
    stamp.zone.offsetMinutes = c.offsetMinutes;
    std::string page = ScoresPage({{Player("ANN", 5)}, 1}, Winner, stamp);
    PageElement written = FirstElement(page, "footer");
    EXPECT_EQ(FirstElement(written.html, "p").Text(), c.shown);
    // The visible text and the attribute are separate renderings of the same time, so both are
    // checked.
    EXPECT_NE(written.html.find(std::string("<time datetime=\"") + c.datetime + "\">"), std::string::npos)
        << written.html;
  }
}

// The month on the page is the month the players' records are of: a call
// that runs across a month's midnight still played the old month.
TEST(ScoresPage, TheMonthIsTheRecordsMonth) {
  // The month field holds a whole date of which only month and year reach the page: with
  // 01-05-2027 the heading says January, though the page is written on 02-01-2027.
  struct Case {
    std::string date, month, subheading;
  } cases[] = {{"02-01-2027", "01-05-2027", "Top players of January 2027"},
               {"01-01-2028", "12-01-2027", "Top players of December 2027"},
               {"02-01-2027", "02-01-2027", "Top players of February 2027"},
               // A month that is no date (a month's end under way): the day's.
               {"02-01-2027", "00-00-0000", "Top players of February 2027"},
               {"02-01-2027", "", "Top players of February 2027"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.month);
    BulletinStamp stamp = StampOf("X", c.date, {0, 10, 0, 0});
    stamp.month = c.month;
    // With no players, the main part names the month too, so one page shows whether both places
    // agree.
    std::string page = ScoresPage({{}, 0}, Winner, stamp);
    EXPECT_EQ(FirstElement(FirstElement(page, "header").html, "p").Text(), c.subheading);
    // "Top players of " is 15 characters long, so the cut leaves just the month and year, such as
    // "January 2027". A new case must keep that opening.
    EXPECT_NE(testing_support::PageText(FirstElement(page, "main").html)
                  .find("Nobody has played in " + c.subheading.substr(15) + " yet."),
              std::string::npos);
  }
}

TEST(ScoresPage, AnEmptyListSaysSo) {
  std::string page = ScoresPage({{}, 0}, Winner, Stamp);
  EXPECT_EQ(FirstElement(page, "table").html, "") << "no table without players";
  EXPECT_NE(testing_support::PageText(FirstElement(page, "main").html).find("Nobody has played in December 2026 yet."),
            std::string::npos);
  // Neither the date nor the month field names a month here, so the sentence falls back to "this
  // month".
  page = ScoresPage({{}, 0}, Winner, StampOf("X", "", {}));
  EXPECT_NE(page.find("Nobody has played this month yet."), std::string::npos);
}

TEST(ScoresPage, LastMonthsHighScorerByNameAndMoney) {
  // A line is split into name and money only when it has a rank, a name and an amount; the percent
  // sign before an overwide amount is dropped. With " 1.) $5" there is no name, so the line is
  // shown whole, as is the new game notice, whose byte FE becomes the Unicode square.
  struct Case {
    std::string line, shown;
  } cases[] = {
      {Winner, "NEMO with $12,345"},
      {" 1.) JOHN SMITH       " + std::string(5, ' ') + "-$1,000", "JOHN SMITH with -$1,000"},
      // Too wide for the file's field: the page has room for it.
      {" 1.) RICH       %$1,234,567,890,123,456", "RICH with $1,234,567,890,123,456"},
      {"\xFE NEW GAME INITIATED - NO RECORDS! \xFE", "\xE2\x96\xA0 NEW GAME INITIATED - NO RECORDS! \xE2\x96\xA0"},
      {" 1.) $5", "1.) $5"},
      {" 1.) <b>NOBODY</b>", "1.) <b>NOBODY</b>"},
      {"", "None yet."},
  };
  for (const Case& c : cases) {
    std::string page = ScoresPage({{Player("ANN", 5)}, 1}, c.line, Stamp);
    PageElement box = FirstElement(page, "section");
    EXPECT_EQ(box.classes, "winner");
    EXPECT_EQ(FirstElement(box.html, "h2").Text(), "Last month's high scorer");
    EXPECT_EQ(FirstElement(box.html, "p").Text(), c.shown) << c.line;
    // Text() above gives back "<b>" for the escaped form, so only a search of the raw page shows
    // that no real tag was written.
    EXPECT_EQ(page.find("<b>"), std::string::npos);
  }
}

// Names come from callers and the board's name from the sysop: each is
// text on the page, its control bytes "?" and its code page 437 letters
// Unicode.
TEST(ScoresPage, WhatCallersAndSysopsTypedIsText) {
  const std::string marked = "<B>&\"EVE\" 'X'";
  // The literal is split before DAN because D and A are hex digits and would be read as part of
  // the \x7f escape. Bytes 1B, 07 and 7F each become one "?", while the printable "[2J" stays.
  const std::string controls = "\x1b[2J\x07\x7f" "DAN";
  const std::string letters = "J\x81RGEN \xE1";  // JÜRGEN ß in code page 437
  Ranking ranking{{Player(marked, 3), Player(controls, 2), Player(letters, 1)}, 3};
  std::string page = ScoresPage(ranking, " 1.) <i>\x1b" "EVE" + std::string(7, ' ') + "$5", StampOf("<script>B&B\x1b</script>", "12-31-2026", {}));
  auto rows = TableRows(page);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1][1].Text(), marked);
  EXPECT_EQ(rows[2][1].Text(), "?[2J??DAN");
  EXPECT_EQ(rows[3][1].Text(), "J\xC3\xBCRGEN \xC3\x9F");
  EXPECT_EQ(FirstElement(page, "h1").Text(), "TAVRO's VOLKASH! at <script>B&B?</script>");
  EXPECT_EQ(FirstElement(page, "title").Text(), "TAVRO's VOLKASH! top players at <script>B&B?</script>");
  EXPECT_EQ(FirstElement(FirstElement(page, "section").html, "p").Text(), "<i>?EVE with $5");
  // These tags must be ones the page never uses for itself, or the search would find its own
  // markup.
  for (const char* markup : {"<B>", "<script", "<i>"}) EXPECT_EQ(page.find(markup), std::string::npos) << markup;
  for (char c : page) {
    // Where char is signed, the UTF-8 bytes of the converted letters are negative and would fail
    // the test for 32 and above. Newline is the one control byte allowed.
    unsigned char b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b >= 32 || b == '\n') << "byte " << int(b);
    EXPECT_NE(b, 127);
  }
}

TEST(ScoresPage, OneFileThatNeedsNothingElse) {
  std::string page = ScoresPage({{Player("ANN", 5)}, 1}, Winner, Stamp);
  // The charset comes first in the head, so that a browser knows the encoding before it reads the
  // title, which may hold converted letters.
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"));
  EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"), std::string::npos);
  EXPECT_TRUE(page.ends_with("</html>\n"));
  // Styles have to stay inside the page. Even a plain web address in its text would fail this
  // check.
  for (const char* outside : {"<script", "<link", "<img", "src=", "url(", "@import", "http:", "https:", "<iframe"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
}

// The frame another page (a league table) puts its own table into.
TEST(BulletinPage, TheBodyGoesBetweenTheHeadingAndTheFooter) {
  // The board and the subheading are left unset, to show below that neither leaves an empty
  // element behind.
  PageFrame frame;
  frame.title = "League";
  frame.heading = "The League";
  frame.date = "02-01-2027";
  frame.time = {9, 30, 0, 0};
  frame.zone.name = "CET";
  frame.zone.offsetMinutes = 60;
  std::string page = BulletinPage(frame, "<table><tr><td>BOARD</td></tr></table>\n");
  size_t header = page.find("</header>"), body = page.find("<table>"), footer = page.find("<footer>");
  // A missing body would give npos, the largest size_t, which would pass the first comparison
  // below.
  ASSERT_NE(body, std::string::npos);
  EXPECT_LT(header, body);
  EXPECT_LT(body, footer);
  EXPECT_EQ(FirstElement(FirstElement(page, "header").html, "p").html, "") << "no empty line under the heading";
  EXPECT_EQ(FirstElement(page, "footer").Text(), "Written 02-01-2027 at 09:30 CET (UTC+01:00).");
  EXPECT_EQ(FirstElement(page, "h1").html, "The League") << "no board, no line for it";
  // Both pages must carry the same style element, so a change of style belongs in what they share,
  // not in one page.
  EXPECT_EQ(FirstElement(page, "style").html, FirstElement(ScoresPage({{}, 0}, "", Stamp), "style").html)
      << "one look for every bulletin page";
}

}  // namespace
}  // namespace bulletins

namespace bulletins {
namespace {

// The end of a call's bulletins: SCORES.TXT, SCORES.ANS and SCORES.HTM,
// each written whole, and nothing of the writing left behind.
class EndOfCall : public records::RecordsTest {};

TEST_F(EndOfCall, TheThreeBulletinsAreWrittenAndNothingElse) {
  std::vector<records::PlayerRecord> players;
  // The richest player, PLAYER25, is last in the file, so the page must list him however short its
  // ranking is.
  for (int i = 1; i <= 25; ++i) players.push_back(Player("PLAYER" + std::to_string(i), 1000.0 * i, "06-15-1995"));
  records::WriteFile("PLAYERS.DAT", records::PlayersBytes(players));
  // The same month as the players' dates. The first call of a new month empties PLAYERS.DAT, which
  // would leave no one to rank.
  records::WriteFile("NUMONTH.DAT", "06-01-1995\r\n");
  records::Node node;
  node.Open(players[0].Name);
  EXPECT_EQ(WriteBulletins("Test BBS", node.clock), std::vector<std::string>{});
  const std::set<std::string> names = records::DirectoryNames();
  for (const char* name : {"SCORES.TXT", "SCORES.ANS", "SCORES.HTM"}) EXPECT_EQ(names.count(name), 1u) << name;
  // Eight is the five game files, BANK.DAT, LMNTHWIN.DAT, NUMONTH.DAT, PLAYERS.DAT and
  // TAVROWIN.DAT, plus the three bulletins. Any further file that a call keeps changes this
  // number.
  EXPECT_EQ(names.size(), 8u) << "the two bulletins beside SCORES.TXT, no temporary file left behind";
  EXPECT_NE(records::ReadFile("SCORES.HTM").find("PLAYER25"), std::string::npos);
}

}  // namespace
}  // namespace bulletins
