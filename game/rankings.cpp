#include "game/rankings.h"

#include <string>
#include <vector>

#include "game/screen_text.h"
#include "bulletins/scores.h"
#include "platform/invariant.h"
#include "records/codec.h"
#include "text/text.h"

namespace game {

records::Ranking ShowRankings(door::Door& kit, records::GameFiles& files) {
  records::Ranking ranking = files.ReadRankings();
  bulletins::DrawRankings(kit, ranking);
  return ranking;
}

// The bulletins are for the board, not for this call: one that cannot be
// written (a full disk, say) is the sysop's to hear of, and the call goes
// on to its end.
void WriteBulletins(door::Door& kit, const records::Ranking* shown) {
  std::vector<std::string> failed = bulletins::WriteBulletins(kit.info.BbsName, kit.Platform().clock, shown);
  for (const std::string& why : failed) kit.LogError(why);
  if (failed.empty()) kit.Trace("SCORES.TXT, SCORES.ANS and SCORES.HTM written from the files as they stand");
}

void ShowLastMonthWinner(door::Door& kit, records::GameFiles& files) {
  std::string line = text::ShownAmongColourCodes(files.LastMonthWinnerLine());
  kit.DrawBox(10, 8, 14, 72, " \xFE LAST MONTHS HIGH SCORER! \xFE ", " \xFE] SmAcK EnTeR! [\xFE ", 1, 11, 8, 4, 14);
  kit.PrintAt(12, CentreColumn(text::Trim(line)), line, 15, 4);
  kit.SetColor(0, 0);
  kit.GotoXY(24, 1);
  kit.WaitKey();
}

std::function<void(records::MonthEndStep)> MonthEndScreen(door::Door& kit) {
  return [&kit](records::MonthEndStep step) {
    switch (step) {
      case records::MonthEndStep::Updating:
        kit.ClearScreen();
        kit.PrintAt(8, 23, "Updating NEW MONTH PLAYER DATA Files!", 10, 0);
        return;
      case records::MonthEndStep::Writing:
        // Once, where the updating lines may come a hundred times.
        kit.Trace("a new month: last month's scores are closed, and everybody starts again");
        kit.PrintAt(10, 30, "Killing OLD DATA Files!              ", 12, 0);
        kit.PrintAt(12, 30, "Writing NEW DATA Files!              ", 10, 0);
        return;
      case records::MonthEndStep::Completed:
        kit.PrintAt(14, 26, "Process Completed Successfully!      ", 15, 0);
        kit.Pause(1000);
        return;
    }
    VELKO_UNREACHABLE("a step of the month's end without its lines");
  };
}

}  // namespace game
