/*
 * Shows the richest players, writes the board's score bulletins from the same ranking, and draws
 * last month's high scorer and the progress of a month's end. ShowRankings reads the file once, so
 * the screen and the bulletins agree. A failed bulletin is logged, but a failed read of the
 * ranking goes up to the caller.
 */
#include "game/rankings.h"

#include <string>

#include "game/screen_text.h"
#include "records/bulletins.h"
#include "records/codec.h"
#include "text/text.h"

namespace game {

namespace {
// Catches only DataFileError; whatever else write throws, such as the end of the program, passes
// through.
template <class Write>
void WriteBulletin(door::Door& kit, Write write) {
  try {
    write();
  } catch (const records::DataFileError& e) {
    kit.LogError(e.file + ": " + e.what);
  }
}
}  // namespace

void ShowRankings(door::Door& kit, records::GameFiles& files) {
  records::Ranking ranking = files.ReadRankings();
  int64_t count = ranking.count;
  const std::vector<records::PlayerRecord>& shown = ranking.richest;

  kit.ClearScreen();
  // From 19 players on, the frame takes rows 2 to 23, with room for 20 places. Below that it
  // shrinks to fit: 5 players give rows 3 to 9, with places on rows 4 to 8.
  bool fullFrame = count >= 19;
  int base = fullFrame ? 2 : 3;
  int bottom = fullFrame ? 23 : static_cast<int>(count) + 4;
  kit.DrawBox(base, 9, bottom, 71, "", " Hit [ENTER] ", 1, 7, 8, 0, 14);
  for (int k = 1; k <= static_cast<int>(shown.size()); ++k) {
    const records::PlayerRecord& player = shown[static_cast<size_t>(k - 1)];
    std::string place = text::NumberText(k);
    std::string money = std::string(21, ' ') + "|R$|G" + text::MoneyText(player.Bank);
    // Keeping the last 21 characters right-aligns the amounts: 5 go to the dollar sign and its
    // colour codes, 16 to the amount.
    money = money.substr(money.size() - 21);
    kit.PrintAt(base + k, k <= 9 ? 12 : 11,
                place + "|b).|W " + text::ShownAmongColourCodes(records::Field(player.Name, records::NameWidth)) + " ", 7, 0);
    kit.PrintAt(base + k, 48, money + ".00", 10, 0);
    // The count in the title grows with each row.
    std::string plain = " * TOP" + place + " TAVRO MONEY MONGER(S) * ";
    // Each title must cover the one before. Place 9 makes 32 visible characters and place 10 makes
    // 33, and both start at column 24.
    kit.PrintAt(base, CentreColumn(plain), " * |YTOP|R" + place + "|Y TAVRO MONEY MONGER(S)|C * ", 11, 0);
  }
  kit.SetColor(0, 0);
  kit.GotoXY(24, 1);
  // The bulletins are for the board, not for this call: one that cannot be
  // written (a full disk, say) is the sysop's to hear of, and the call goes
  // on to its goodbye.
  const records::BulletinStamp stamp{kit.info.BbsName, kit.Platform().clock.Today(), kit.Platform().clock.Now()};
  WriteBulletin(kit, [&] { files.WriteScores(shown); });
  // Takes the screen as it stands, so the rankings must still be on it.
  WriteBulletin(kit, [&] { records::WriteScoresAnsi(kit.Screen().Screen(), stamp); });
  WriteBulletin(kit, [&] { records::WriteScoresPage(ranking, files.LastMonthWinnerLine(), stamp); });
}

void ShowLastMonthWinner(door::Door& kit, records::GameFiles& files) {
  std::string line = text::ShownAmongColourCodes(files.LastMonthWinnerLine());
  kit.DrawBox(10, 8, 14, 72, " \xFE LAST MONTHS HIGH SCORER! \xFE ", " \xFE] SmAcK EnTeR! [\xFE ", 1, 11, 8, 4, 14);
  kit.PrintAt(12, CentreColumn(text::Trim(line)), line, 15, 4);
  kit.SetColor(0, 0);
  kit.GotoXY(24, 1);
  kit.WaitKey();
}

// The returned function keeps a reference to kit, which must outlive it.
std::function<void(records::MonthEndStep)> MonthEndScreen(door::Door& kit) {
  return [&kit](records::MonthEndStep step) {
    switch (step) {
      case records::MonthEndStep::Updating:
        kit.ClearScreen();
        kit.PrintAt(8, 23, "Updating NEW MONTH PLAYER DATA Files!", 10, 0);
        break;
      case records::MonthEndStep::Writing:
        kit.PrintAt(10, 30, "Killing OLD DATA Files!              ", 12, 0);
        kit.PrintAt(12, 30, "Writing NEW DATA Files!              ", 10, 0);
        break;
      case records::MonthEndStep::Completed:
        kit.PrintAt(14, 26, "Process Completed Successfully!      ", 15, 0);
        kit.Pause(1000);
        break;
    }
  };
}

}  // namespace game
