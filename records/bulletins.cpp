/*
 * Writes one text screen out twice, as an ANSI file ending in a SAUCE record and as a web page.
 */
#include "records/bulletins.h"

#include "records/data_file.h"
#include "terminal/screen_export.h"

namespace records {

namespace {

constexpr char GameName[] = "TAVRO's VOLKASH!";

// mm-dd-yyyy as CCYYMMDD; blanks for a date of another form.
std::string SauceDate(const std::string& date) {
  // The cuts below need all ten characters; substr throws when it starts past the end.
  if (date.size() < 10) return std::string(8, ' ');
  return date.substr(6, 4) + date.substr(0, 2) + date.substr(3, 2);
}

}  // namespace

void WriteScoreBulletins(const platform::TextScreen& screen, const std::string& bbsName, const std::string& date) {
  std::string ansi = terminal::ScreenToAnsi(screen, BulletinRows);
  terminal::SauceInfo sauce{std::string(GameName) + " top players", bbsName, GameName, SauceDate(date)};
  // The size is taken before the record is appended, so it counts the screen's bytes alone.
  ansi += terminal::SauceRecord(sauce, ansi.size(), BulletinRows);
  ReplaceFile(ScoresAnsiFile, ansi);

  std::string title = std::string(GameName) + " top players";
  if (!bbsName.empty()) title += " at " + bbsName;
  ReplaceFile(ScoresPageFile, terminal::ScreenToHtml(screen, BulletinRows, title));
}

}  // namespace records
