// The bet: stakes, the shuffle, the card key, wins, losses and the
// keypunch penalty, with the records on disk at every prompt.
#include <limits>

#include "tests/game/game_fixture.h"
#include "text/text.h"

namespace game_test {
namespace {

// Keys, TurnDraws and AtWait only build a script, and Call() plays it. An AtWait block runs when
// the call has used up what was queued before it and waits for a key, so its checks see the screen
// and the files exactly as they stand at that prompt.
TEST_F(GameTest, EnterAloneStakesTheBankAndUsesTwoTurns) {
  Seed(10000, 1, 10000);
  Keys("\r\r");
  TurnDraws(2);
  Keys("\r");
  AtWait([&] {
    ExpectShown({
        {19, 5, "Money at Stake $ 10000 "},
        {21, 2, std::string(77, ' ')},
        {20, 5, "Select the Card that you think contains the Money? "},
    });
    EXPECT_EQ(Attr(19, 5), 0x0A);
    // Column 22 is the first digit of the amount: the label from column 5 is 16 characters long
    // and a space follows. The two checks prove that the amount has its own colour.
    EXPECT_EQ(Attr(19, 22), 0x0C);
    // The spent turns are on disk before the card is asked for.
    EXPECT_EQ(ReadPlayers().at(0).Turn, 3);
  });
  // No card key was queued, so the call ends at the card prompt. The stake is neither won nor lost
  // and the bank stays at 10000.
  EXPECT_TRUE(Call());
  EXPECT_EQ(ReadPlayers().at(0).Bank, 10000);
}

struct StakeCase {
  const char* typed;
  const char* shown;  // the Money at Stake line; empty: no bet, a new shuffle
};

// GoogleTest finds this overload by the type of its argument. PrintToString escapes the carriage
// return, so a failed case shows its keys legibly.
void PrintTo(const StakeCase& c, std::ostream* os) { *os << "typed " << ::testing::PrintToString(c.typed); }

// GameTest is a plain fixture that TEST_F uses too, so the parameter is mixed in here for TEST_P.
class StakeTest : public GameTest, public ::testing::WithParamInterface<StakeCase> {};

// A typed amount costs one turn even when it becomes the whole bank: 99999 stakes 10000 and leaves
// Turn at 2, where ENTER alone would leave it at 3.
TEST_P(StakeTest, TypedAmountBecomesTheStake) {
  const StakeCase& c = GetParam();
  Seed(10000, 1, 10000);
  Keys("\r\r");
  TurnDraws(2);
  Keys(c.typed);
  AtWait([&] {
    if (*c.shown) {
      EXPECT_EQ(text::TrimRight(Text(19, 5, 40)), std::string("Money at Stake $") + c.shown);
      EXPECT_EQ(ReadPlayers().at(0).Turn, 2);
    } else {
      EXPECT_EQ(Text(19, 5, 26), "Enter Amount to Gamble?  (");
      // One draw places the money, then each shuffle takes 15: five passes over three cards. A
      // refused amount adds only the second 15 and spends no turn.
      EXPECT_EQ(rng.draws, 1 + 15 + 15);  // a second shuffle, no new money card
      EXPECT_EQ(ReadPlayers().at(0).Turn, 1);
    }
  });
  EXPECT_TRUE(Call());
}

INSTANTIATE_TEST_SUITE_P(Amounts, StakeTest,
                         ::testing::Values(StakeCase{"12.5\r", " 12"}, StakeCase{"12X\r", " 12"},
                                           StakeCase{"10000\r", " 10000"}, StakeCase{"1\r", " 1"},
                                           // above the bank, or below 1: everything
                                           StakeCase{"99999\r", " 10000"}, StakeCase{".5\r", " 10000"},
                                           // a sixth digit cannot be typed
                                           StakeCase{"123456\r", " 10000"},
                                           // no stake above 0: shuffle and ask again
                                           StakeCase{"0\r", ""}, StakeCase{"-5\r", ""},
                                           StakeCase{"ABC\r", ""}, StakeCase{"-\r", ""}));

TEST_F(GameTest, LostStakeGoesToTavroBeforeThePrompt) {
  Seed(10000, 1, 10000);
  Keys("\r\r");
  TurnDraws(2);
  Keys("12.5\r1");
  AtWait([&] {
    ExpectShown({
        {12, 38, " $ "},
        {17, 5, "Your Bank = $ 9987 "},
        {17, 18, " 9987" + std::string(56, ' ')},
        {19, 5, "Sorry!!  Loser!  Thanx for your try though! "},
        {22, 34, " Hit [ENTER] "},
    });
    EXPECT_EQ(Attr(12, 39), 0x4E);
    EXPECT_EQ(Attr(19, 5), 0x0C);
    EXPECT_EQ(Attr(19, 22), 0x0F);
    EXPECT_EQ(ReadPlayers().at(0).Bank, 9987.5);
    EXPECT_EQ(ReadTavroBank(), 10012.5);
  });
  Keys("\r");
  TurnDraws(1);
  AtWait([&] {
    EXPECT_EQ(Text(17, 5, 19), "Your Bank = $ 9987 ");
    EXPECT_EQ(Text(18, 5, 15), "Turn # 2 of 20 ");
    EXPECT_EQ(RowText(7), "Tavro's Bank now stands at $ 10012");
    EXPECT_EQ(state().WinsInARow, 0);
  });
  EXPECT_TRUE(Call());
  EXPECT_EQ(ReadPlayers().at(0).Bank, 9987.5);
}

TEST_F(GameTest, WinPaysEvenMoneyAndLeavesTavroAlone) {
  Seed(10000, 1, 10000);
  // The bank file is compared byte for byte with this encoding, so a win that wrote any other
  // amount to Tavro's bank would fail. The caller's 500 is added without being taken from there.
  std::string bankBefore = records::EncodeBank(10000);
  Keys("\r\r");
  TurnDraws(3);
  Keys("500\r3");
  AtWait([&] {
    ExpectShown({
        {12, 53, " $ "},
        {16, 36, " WINNER! "},
        {22, 34, " Hit [ENTER] "},
    });
    EXPECT_EQ(Attr(16, 36), 0x0A);
    EXPECT_EQ(Attr(16, 1), 0x0A);
    EXPECT_EQ(Attr(16, 79), 0x02);
    EXPECT_EQ(ColumnOf(19, "***** Winner Paid -> $ 500 *****"), 24);
    EXPECT_EQ(Attr(19, 30), 0x0F);
    EXPECT_EQ(Attr(19, 45), 0x0A);
    EXPECT_EQ(ReadPlayers().at(0).Bank, 10500);
    EXPECT_EQ(TempDir::Read("BANK.DAT"), bankBefore);
  });
  Keys("\r");
  TurnDraws(1);
  AtWait([&] {
    EXPECT_EQ(Text(17, 5, 19), "Your Bank = $ 10500");
    EXPECT_EQ(Text(8, 47, 25), " Current Wins in a Row: 1");
  });
  EXPECT_TRUE(Call());
}

TEST_F(GameTest, ReshuffleChangesTheColoursNotTheMoneyCard) {
  Seed(10000, 1, 10000);
  Keys("\r\r");
  TurnDraws(3);
  Keys("0\r");
  // These are the 15 draws of the second shuffle, and 0.99 gives 6, the highest of six colours.
  // With no draw queued for a new money card, card 3 has to win from the first placing.
  for (int i = 0; i < 15; ++i) rng.values.push_back(0.99);
  Keys("5\r3");
  AtWait([&] {
    EXPECT_EQ(rng.draws, 1 + 15 + 15);
    EXPECT_EQ(Text(12, 53, 3), " $ ");
    EXPECT_EQ(Text(16, 36, 9), " WINNER! ");
    // The last pass drew 6, 6 and 6: cards 6, 7 and 7.
    EXPECT_EQ(Attr(11, 22), 0x60);
    EXPECT_EQ(Attr(11, 37), 0x70);
    EXPECT_EQ(Attr(11, 52), 0x70);
  });
  EXPECT_TRUE(Call());
}

// Card 1 keeps its draw. Card 2 takes the next colour up if it matches card 1, and card 3 becomes
// 7 if its draw matches either card. So 1, 1, 1 gives 1, 2, 7, while 6, 6, 6 gives 6, 7, 7 with
// two cards alike.
TEST_F(GameTest, CardColoursFollowTheDrawRules) {
  struct Case {
    int drawn[3];
    int colour[3];
  } cases[] = {
      {{1, 1, 1}, {1, 2, 7}}, {{6, 6, 3}, {6, 7, 3}}, {{6, 6, 6}, {6, 7, 7}},
      {{3, 5, 3}, {3, 5, 7}}, {{3, 5, 5}, {3, 5, 7}}, {{2, 4, 6}, {2, 4, 6}},
  };
  OpenDirectly();
  const int left[] = {21, 36, 51};
  for (const Case& c : cases) {
    // A single pass uses just the three draws queued below, so the colours left on screen come
    // from this case alone.
    state().ShufflePasses = 1;
    rng.values.clear();
    for (int d : c.drawn) rng.values.push_back(game::ScriptedRandom::For(d, 6));
    probe.ShuffleCards();
    for (int card = 0; card < 3; ++card) {
      int colour = c.colour[card];
      int l = left[card];
      // Frame in the colour plus 8, right and bottom edges dark grey.
      EXPECT_EQ(Attr(10, l), colour << 4 | (colour + 8)) << card;
      EXPECT_EQ(Attr(12, l), colour << 4 | (colour + 8)) << card;
      EXPECT_EQ(Attr(10, l + 6), colour << 4 | 8) << card;
      EXPECT_EQ(Attr(14, l + 3), colour << 4 | 8) << card;
      EXPECT_EQ(Attr(12, l + 3), colour << 4) << card;
      EXPECT_EQ(Text(10, l + 3, 1), std::to_string(card + 1));
      EXPECT_EQ(Attr(10, l + 3), colour << 4 | 15) << card;
    }
  }
}

struct PenaltyCase {
  double bank;
  const char* key;
  // Half the bank with the fraction dropped, which is both the amount shown and the bank left
  // afterwards: 10001 halves to 5000.5, so 5000 is charged and 5000 remains.
  double penalty;
  // The columns work out as 40 less half the line's length, rounded down. With " 5000" the line
  // has 42 characters and starts at 19; with " 1" it has 39 and starts at 21.
  int column;  // where the penalty line is centred
  // Half the penalty, again without its fraction: 5000 gives 2500, but a penalty of 1 gives 0.
  double tavroGain;
};

void PrintTo(const PenaltyCase& c, std::ostream* os) {
  *os << "bank " << c.bank << ", key " << ::testing::PrintToString(c.key);
}

class PenaltyTest : public GameTest, public ::testing::WithParamInterface<PenaltyCase> {};

TEST_P(PenaltyTest, WrongCardKeyHalvesTheBank) {
  const PenaltyCase& c = GetParam();
  Seed(c.bank, 4, 10000);
  Keys("\r\r");
  TurnDraws(1);
  // The stake is only 1, yet the penalty is reckoned from the whole bank. The wrong key still uses
  // up the turn, so 4 becomes 5.
  Keys(std::string("1\r") + c.key);
  std::string penalty = text::NumberText(c.penalty);
  AtWait([&] {
    ExpectShown({
        {19, 24, "YOU MUST SELECT A NUMBER (1,2,3)! "},
        {18, 5, std::string(74, ' ')},
        {21, 5, std::string(74, ' ')},
    });
    EXPECT_EQ(Attr(19, 24), 0x0C);
    EXPECT_EQ(Attr(19, 50), 0x0F);
    EXPECT_EQ(ColumnOf(20, "KEYPUNCH ERROR!  This will COST YOU $" + penalty), c.column);
    // TurnDraws(1) put the money under card 1, whose centre is at column 23, so blanks here prove
    // that it stays hidden.
    EXPECT_EQ(Text(12, 23, 3), "   ");  // no reveal
    EXPECT_EQ(ReadPlayers().at(0).Bank, c.penalty);
    EXPECT_EQ(ReadPlayers().at(0).Turn, 5);
    EXPECT_EQ(ReadTavroBank(), 10000 + c.tavroGain);
  });
  Keys("\r");
  TurnDraws(1);
  AtWait([&] {
    EXPECT_EQ(text::TrimRight(Text(17, 5, 40)), "Your Bank = $" + penalty);
    EXPECT_EQ(Text(18, 5, 15), "Turn # 5 of 20 ");
  });
  EXPECT_TRUE(Call());
}

INSTANTIATE_TEST_SUITE_P(Keys, PenaltyTest,
                         ::testing::Values(PenaltyCase{10000, "4", 5000, 19, 2500},
                                           PenaltyCase{10001, "A", 5000, 19, 2500},
                                           PenaltyCase{10000, "\r", 5000, 19, 2500},
                                           PenaltyCase{10000, "0", 5000, 19, 2500},
                                           PenaltyCase{10000.5, "9", 5000, 19, 2500},
                                           PenaltyCase{3, "4", 1, 21, 0},
                                           // beyond 32 bits the halving still holds
                                           PenaltyCase{3000000001.0, "5", 1500000000, 16, 750000000},
                                           PenaltyCase{9e12, "5", 4.5e12, 15, 2.25e12}));

// Money from a damaged file at the edge of the double range: a bet never
// takes a bank to infinity, and never to NaN.
struct HugeMoneyCase {
  // This also becomes the end of the test's name, so it must be unique and made of letters, digits
  // or underscores.
  const char* name;
  double bank, tavro;
  const char* card;  // the money is under card 2
  double bankAfter, tavroAfter;
};

void PrintTo(const HugeMoneyCase& c, std::ostream* os) { *os << c.name; }

class HugeMoneyTest : public GameTest, public ::testing::WithParamInterface<HugeMoneyCase> {};

TEST_P(HugeMoneyTest, WholeBankStakeStaysANumber) {
  const HugeMoneyCase& c = GetParam();
  Seed(c.bank, 1, c.tavro);
  Keys("\r\r");
  TurnDraws(2);
  Keys(std::string("\r") + c.card);  // ENTER alone stakes the whole bank
  AtWait([&] {
    // NaN compares unequal even to itself, so a bank that became NaN fails here, while an expected
    // infinity still matches.
    EXPECT_EQ(ReadPlayers().at(0).Bank, c.bankAfter);
    EXPECT_EQ(ReadTavroBank(), c.tavroAfter);
  });
  EXPECT_TRUE(Call());
}

constexpr double Largest = std::numeric_limits<double>::max();
constexpr double Endless = std::numeric_limits<double>::infinity();

// Winning 1.7e308 on top of 1.7e308 would pass the largest double, about 1.8e308, so the sum is
// held there, for the caller and for Tavro alike. Infinity less infinity would be NaN, so a lost
// endless bank must come out as 0, and Tavro's bank becomes endless instead.
INSTANTIATE_TEST_SUITE_P(Edges, HugeMoneyTest,
                         ::testing::Values(HugeMoneyCase{"WinHeldAtLargest", 1.7e308, 10000, "2", Largest, 10000},
                                           HugeMoneyCase{"LossFillsTavroToLargest", 1.7e308, 1.7e308, "1", 0,
                                                         Largest},
                                           HugeMoneyCase{"EndlessBankLostIsZero", Endless, 10000, "3", 0, Endless}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace game_test
