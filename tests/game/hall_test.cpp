// TAVRO's game hall: what each outcome does to the turns and the money,
// the chance's cost, and the screens.
#include "tests/game/game_fixture.h"
#include "text/text.h"

namespace game_test {
namespace {

// One visit to the hall: the banks and mode before it, the winning card and keys, and what must
// stand afterwards. A streak visit asks first and stakes a quarter of the smaller bank, so losing
// with 40000 against 10000 moves 2500. An all-or-nothing visit goes straight to the card and
// stakes the player's whole bank: losing 8000 against 10000 leaves 0 and 18000.
struct HallCase {
  const char* name;
  bool allOrNothing;
  double bank;
  double tavro;
  int winningCard;
  // The whole string goes in at one wait, so it must hold a key for each prompt met. Three ENTERs
  // accept the chance, give no card and leave the outcome; a declined visit stops at no outcome
  // prompt and takes a single key.
  const char* keys;  // answer (streak visits only), card, ENTER
  int16_t turn;      // after the visit; it starts at 10 (19 for all-or-nothing)
  double bankAfter;
  double tavroAfter;
  bool winner;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside the struct; without it
// a failing case would be printed as raw bytes.
void PrintTo(const HallCase& c, std::ostream* os) { *os << c.name; }

class HallTest : public GameTest, public ::testing::WithParamInterface<HallCase> {};

TEST_P(HallTest, OutcomeMovesTurnsAndMoneyAsTabled) {
  const HallCase& c = GetParam();
  Seed(c.bank, c.allOrNothing ? 19 : 10, c.tavro);
  OpenDirectly();
  // Set in both modes, so that the zero expected below shows the visit ended the streak and is not
  // just the starting value.
  state().WinsInARow = 3;
  state().AllOrNothing = c.allOrNothing;
  HallDraws(c.winningCard);
  Keys(c.keys);
  // False means the hall came back with the line still open. The checks below need a finished
  // visit, hence the ASSERT.
  ASSERT_FALSE(Step([&] { probe.BankHall(); })) << c.name;
  EXPECT_EQ(files().Player.Turn, c.turn) << c.name;
  EXPECT_EQ(files().Player.Bank, c.bankAfter) << c.name;
  EXPECT_EQ(files().TavroBank(), c.tavroAfter) << c.name;
  EXPECT_EQ(state().WinsInARow, 0);
  EXPECT_TRUE(state().HallVisited);
  // A key left over means the hall asked for fewer keys than the case assumes.
  EXPECT_TRUE(fake.line.input.empty()) << c.name;
  // What the screen said is what the files hold.
  records::PlayerRecord stored = ReadPlayers().at(0);
  EXPECT_EQ(stored.Turn, c.turn) << c.name;
  EXPECT_EQ(stored.Bank, c.bankAfter) << c.name;
  EXPECT_EQ(ReadTavroBank(), c.tavroAfter) << c.name;
  std::string winner = TempDir::Read("TAVROWIN.DAT");
  // Compared as a bool, so one line covers both sides: a win must leave exactly the caller's field
  // and today's date, and the other outcomes must not.
  EXPECT_EQ(winner == Field(Caller, 23) + Today, c.winner) << c.name;
  for (int row = 6; row <= 22; ++row) {
    EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(Attr(row, 40), 0x07) << row;
  }
}

// A streak visit starts at turn 10 and declining leaves 9. A card played gives one more turn back
// (8), while an illegal card costs two (9 + 2 = 11). The 6e9 row stakes 1.5e9, so both banks end
// above what 32 bits hold. Tests are named by index because GoogleTest allows no blanks or commas
// in a name.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, HallTest,
    ::testing::Values(
        HallCase{"streak declined", false, 40000, 10000, 1, "N", 9, 40000, 10000, false},
        HallCase{"streak declined, other key", false, 40000, 10000, 1, "x", 9, 40000, 10000, false},
        HallCase{"streak illegal card", false, 40000, 10000, 1, "Y3\r", 11, 40000, 10000, false},
        HallCase{"streak ENTER at the card", false, 40000, 10000, 1, "\r\r\r", 11, 40000, 10000, false},
        HallCase{"streak letter at the card", false, 40000, 10000, 2, "yA\r", 11, 40000, 10000, false},
        HallCase{"streak won", false, 40000, 10000, 1, "Y1\r", 8, 50000, 10000, true},
        HallCase{"streak won, ENTER at the question", false, 40000, 10000, 2, "\r2\r", 8, 50000, 10000, true},
        HallCase{"streak lost", false, 40000, 10000, 1, "y2\r", 8, 37500, 12500, false},
        HallCase{"streak lost beyond 32 bits", false, 6e9, 9e9, 2, "Y1\r", 8, 4.5e9, 10.5e9, false},
        HallCase{"all or nothing won", true, 8000, 10000, 1, "1\r", 21, 18000, 10000, true},
        HallCase{"all or nothing lost", true, 8000, 10000, 1, "2\r", 20, 0, 18000, false},
        HallCase{"all or nothing illegal card", true, 8000, 10000, 1, "3\r", 23, 8000, 10000, false}),
    [](const ::testing::TestParamInfo<HallCase>& info) { return "case" + std::to_string(info.index); });

// The cost is kept as the text expected on the screen, so that its rounding and its digits are
// checked together.
struct CostCase {
  double bank;
  double tavro;
  const char* cost;
};

void PrintTo(const CostCase& c, std::ostream* os) { *os << "bank " << c.bank << ", TAVRO " << c.tavro; }

class HallCostTest : public GameTest, public ::testing::WithParamInterface<CostCase> {};

TEST_P(HallCostTest, ChanceCostsAQuarterOfTheSmallerBank) {
  const CostCase& c = GetParam();
  Seed(c.bank, 10, c.tavro);
  OpenDirectly();
  HallDraws(1);
  // This runs at the yes-or-no question, before N turns the chance down. The row is read 60 wide
  // and trimmed because the cost's length varies.
  AtWait([&] {
    EXPECT_EQ(text::TrimRight(Text(19, 10, 60)), std::string("A Chance Will Cost You $") + c.cost + " Bucks! (25%)");
  });
  Keys("N");
  EXPECT_FALSE(Step([&] { probe.BankHall(); }));
}

// The cost is cut to whole dollars, not rounded: a bank of 10.5 gives 2.625 and shows 2, and 3
// gives 0.75 and shows 0. The last two rows need more than 32 bits and must come out in plain
// digits, without an exponent.
INSTANTIATE_TEST_SUITE_P(Banks, HallCostTest,
                         ::testing::Values(CostCase{40000, 10000, "2500"}, CostCase{10, 90000, "2"},
                                           CostCase{10.5, 90000, "2"}, CostCase{3, 90000, "0"},
                                           CostCase{3e9, 5e9, "750000000"},
                                           CostCase{9e15, 1e16, "2250000000000000"}));

// The hall's screens through a chance taken: the welcome, the bet, and
// the outcome at its prompt with everything on disk while it waits (won:
// TAVRO's bank is the player's; lost: the chance's cost is TAVRO's), a
// free turn either way.
struct HallScreenCase {
  const char* name;
  int winningCard;  // the card 2 is picked
  std::vector<Shown> outcome;
  std::vector<ShownAttr> outcomeAttrs;
  int sleptMs;  // by the time the outcome waits
  double bankAfter;
  double tavroAfter;
};

void PrintTo(const HallScreenCase& c, std::ostream* os) { *os << c.name; }

class HallScreenTest : public GameTest, public ::testing::WithParamInterface<HallScreenCase> {};

// Each prompt gets its own script step, unlike the outcome table's single string, because a check
// only runs at a wait that finds no input left.
TEST_P(HallScreenTest, AChanceTakenFromTheWelcomeToTheOutcome) {
  const HallScreenCase& c = GetParam();
  Seed(40000, 10, 10000);
  OpenDirectly();
  HallDraws(c.winningCard);
  AtWait([&] {
    ExpectShown({
        {6, 22, " WELCOME TO TAVRO'S 75/25 GAME HALL! "},
        {22, 36, " ****** "},
        {8, 10, "TAVRO's BANK : $ 10000"},
    });
    ExpectAttrs({{6, 22, 0x20}, {6, 1, 0x2B}, {6, 79, 0x23}, {7, 40, 0x20}, {8, 10, 0x2F}});
  });
  Keys("Y");
  AtWait([&] {
    EXPECT_EQ(Text(19, 10, 38), "Betting $ 2500 for a Chance at $ 10000");
    EXPECT_EQ(Text(20, 10, 19), "Select Your Card : ");
    // The turn given back for the visit is already on disk before a card is picked; the second one
    // follows with the outcome (8).
    EXPECT_EQ(ReadPlayers().at(0).Turn, 9);
  });
  // The card is taken on a single key. An ENTER here would already answer the outcome's prompt,
  // and its screen would go by unchecked.
  Keys("2");
  AtWait([&] {
    ExpectShown(c.outcome);
    ExpectAttrs(c.outcomeAttrs);
    EXPECT_EQ(fake.clock.sleptMs, c.sleptMs);
    EXPECT_EQ(ReadPlayers().at(0).Bank, c.bankAfter);
    EXPECT_EQ(ReadPlayers().at(0).Turn, 8);
    EXPECT_EQ(ReadTavroBank(), c.tavroAfter);
  });
  Keys("\r");
  EXPECT_FALSE(Step([&] { probe.BankHall(); }));
}

// The dollar sign marks the winning card, not the one picked: column 53 lies on card 2, column 23
// on card 1. As 2 is picked in both cases, the lost one shows it on the other card.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, HallScreenTest,
    ::testing::Values(
        HallScreenCase{"won: the free turn announced",
                       2,
                       {
                           {14, 53, " $ "},
                           {19, 10, "Now Withdrawing $10000 From Tavro's Bank... :( "},
                           {8, 10, "RESETTING TAVRO's BANK TO: $ 10000"},
                           {9, 10, "YOUR CURRENT BANK TOTAL  : $ 50000"},
                           {10, 10, "1 FREE TURN BONUS ADDED!"},
                           {22, 33, " Hit [ENTER] "},
                       },
                       {{14, 54, 0x4E}, {8, 10, 0x20}, {10, 10, 0x2A}, {22, 33, 0x2F}},
                       1000,
                       50000,
                       10000},
        HallScreenCase{"lost: the deposit shown",
                       1,
                       {
                           {14, 23, " $ "},
                           {19, 10, "Sorry, Not This Time!!"},
                           {20, 10, "Now DEPOSITING Your $ 2500 Into Tavro's Bank!"},
                           {8, 10, "TAVRO's BANK : $ 12500"},
                           {9, 10, "YOUR BANK    : $ 37500"},
                           {10, 10, "1 FREE TURN BONUS ADDED!"},
                       },
                       {},
                       1000,
                       37500,
                       12500}),
    [](const ::testing::TestParamInfo<HallScreenCase>& info) { return "case" + std::to_string(info.index); });

// Card 1 wins here, so its money would show at row 14, column 23.
TEST_F(GameTest, IllegalHallCardRevealsNothing) {
  Seed(40000, 10, 10000);
  OpenDirectly();
  HallDraws(1);
  Keys("Y3");
  AtWait([&] {
    ExpectShown({
        {15, 36, " BUSTED! "},
        {19, 34, " Hit [ENTER] "},
        {17, 25, "ILLEGAL INPUT! - LOSS OF TURN!"},
        {14, 23, "   "},
    });
    EXPECT_EQ(Attr(17, 25), 0x0C);
    // Blank cells alone could also mean the money was drawn and then wiped; that no cursor move to
    // the spot was ever sent rules this out.
    EXPECT_EQ(fake.line.sent.find("\x1b[14;23H"), std::string::npos);
    EXPECT_EQ(fake.clock.sleptMs, 2000);
    EXPECT_EQ(ReadPlayers().at(0).Turn, 11);
  });
  Keys("\r");
  EXPECT_FALSE(Step([&] { probe.BankHall(); }));
}

// The taunt is gone from the screen once the hall returns, so it is looked for in the bytes sent,
// which keep everything.
TEST_F(GameTest, DeclinedHallIsChicken) {
  Seed(40000, 10, 10000);
  OpenDirectly();
  HallDraws(1);
  Keys("n");
  EXPECT_FALSE(Step([&] { probe.BankHall(); }));
  EXPECT_NE(fake.line.sent.find(" Tavro Says "), std::string::npos);
  EXPECT_NE(fake.line.sent.find("\x1b[13;34HChicken! "), std::string::npos);
  EXPECT_EQ(fake.clock.sleptMs, 1000);
  EXPECT_EQ(fake.line.sent.find("Select Your Card"), std::string::npos);
}

// Green (2) becomes 3 first, and only then does a second card equal to the first become 7. The
// order matters: drawn 3 and 2, the pair differs until the 2 turns into 3, and so ends as 3 and 7.
TEST_F(GameTest, HallCardsAreNeverGreenNorAlike) {
  struct Case {
    int drawn[2];
    int colour[2];
  } cases[] = {{{2, 2}, {3, 7}}, {{1, 1}, {1, 7}}, {{3, 2}, {3, 7}}, {{2, 3}, {3, 7}}, {{5, 6}, {5, 6}}};
  OpenDirectly();
  state().ShufflePasses = 1;
  for (const Case& c : cases) {
    // With one pass, each card takes one draw out of six, so these two values decide the final
    // colours.
    rng.values = {game::ScriptedRandom::For(c.drawn[0], 6), game::ScriptedRandom::For(c.drawn[1], 6)};
    probe.ShuffleHallCards();
    const int left[] = {21, 51};
    for (int card = 0; card < 2; ++card) {
      int colour = c.colour[card];
      // The card's colour is the background, with its bright shade, black and dark grey as
      // foregrounds: colour 3 gives 0x3B, 0x30 and 0x38.
      EXPECT_EQ(Attr(12, left[card]), colour << 4 | (colour + 8));
      EXPECT_EQ(Attr(14, left[card] + 3), colour << 4);
      EXPECT_EQ(Attr(16, left[card] + 6), colour << 4 | 8);
    }
  }
}

}  // namespace
}  // namespace game_test
