/*
 * Stages and plays one scripted call for the end-to-end tests. The node helpers lay out the door's
 * directory with its config, title art and an aged drop file, and CallerRun ties a ScreenCaller to
 * the run through a responder. Each time the responder is handed the output so far, the caller
 * feeds the new part to a terminal emulator, checks the next step's predicate against the screen
 * and, when it holds, keeps a snapshot and sends that step's keys. The functions at the end decode
 * the record files for checking.
 */
#include "tests/e2e/call.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/time/linux_clock.h"
#include "records/codec.h"
#include "tests/support/screen_text.h"

namespace e2e {

namespace fs = std::filesystem;

// A drop file's time before the call: far enough back that any write shows.
constexpr time_t AgedTime = 946684800;  // 01-01-2000

void NodeDir::Write(const std::string& name, std::string_view contents) const {
  testing_support::TempDir::Write(File(name), contents);
}

std::string NodeDir::Read(const std::string& name) const { return ReadFile(File(name)); }

// Asks about the link itself, not its target, so a dangling symlink still counts as existing.
bool NodeDir::Exists(const std::string& name) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(File(name), ec));
}

void NodeDir::CopyIn(const std::string& source, const std::string& name) const { Write(name, ReadFile(source)); }

std::vector<std::string> NodeDir::Names() const {
  const std::set<std::string> names = testing_support::NamesIn(Path());
  return {names.begin(), names.end()};
}

void NodeDir::Age(const std::string& name) const {
  timespec times[2] = {{AgedTime, 0}, {AgedTime, 0}};
  utimensat(AT_FDCWD, File(name).c_str(), times, 0);
}

// Needs Age to have run first: a file that was never aged counts as rewritten, and a missing one
// does not. Only whole seconds are compared.
bool NodeDir::Rewritten(const std::string& name) const {
  struct stat st;
  return stat(File(name).c_str(), &st) == 0 && st.st_mtime != AgedTime;
}

void Node::Config(int dropType, const std::string& dropDir) const {
  dir.Write("VELKO.CFG", Lines({bbsName, "Sam Sysop", dropDir, std::to_string(dropType)}));
}

void Node::Ready(const std::string& dropFile, std::string_view contents, const std::string& dropDir) const {
  constexpr int DoorSysType = 2, Door32SysType = 8;  // VELKO.CFG line 4
  // Any name but DOOR32.SYS gets type 2.
  Config(dropFile == "DOOR32.SYS" ? Door32SysType : DoorSysType, dropDir);
  Title(DataPath("TAVVOL.ANS"));
  dir.Write(dropFile, contents);
  // Has to follow the write, which would otherwise leave the current time on the file and make
  // Rewritten true from the start.
  dir.Age(dropFile);
}

// Every line ends in CR LF, the last one too; an empty string gives a blank line, an empty list
// gives nothing.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// The 52 lines of DOOR.SYS in the order of the GAP layout.
std::string DoorSys(const std::string& comLine, const std::string& user) {
  return Lines({comLine,
                "38400",
                "8",
                "1",
                "38400",
                "Y",
                "N",
                "Y",
                "Y",
                user,
                "Springfield, IL",
                "217-555-0142",
                "217-555-0199",
                "",
                "50",
                "112",
                "06-14-95",
                "2700",
                "45",
                "GR",
                "24",
                "Y",
                "1,2,3,4,5,6,7",
                "1",
                "12-31-99",
                "7",
                "X",
                "0",
                "0",
                "0",
                "9999",
                "01-01-70",
                "/sbbs/data",
                "/sbbs/data",
                "Sam Sysop",
                "JANE",
                "00:00",
                "Y",
                "N",
                "Y",
                "7",
                "0",
                "06-14-95",
                "12:00",
                "11:00",
                "32768",
                "0",
                "0",
                "0",
                "Playing doors",
                "0",
                "0"});
}

std::string Door32Sys(const std::string& commType, const std::string& handle, const std::string& user) {
  return Lines({commType, handle, "38400", "Mystic BBS 1.12", "7", "Ivan Petrov", user, "60", "75", "1", "1"});
}

std::string Today() { return platform::LinuxClock().Today(); }

std::string DataPath(const std::string& name) { return std::string(VELKO_TEST_DATA) + "/e2e/" + name; }

std::string ReadFile(const std::string& path) { return testing_support::TempDir::Read(path); }

// Drops only complete colour sequences: ESC, [, digits and semicolons, then m. For "\x1b[1;31mHi"
// j stops at the m, index 6, and copying resumes at H. Others, such as "\x1b[2J", and one cut off
// at the end are kept whole.
std::string WithoutColours(std::string_view output) {
  std::string out;
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      size_t j = i + 2;
      while (j < output.size() && (std::isdigit(static_cast<unsigned char>(output[j])) || output[j] == ';')) ++j;
      if (j < output.size() && output[j] == 'm') {
        i = j;
        continue;
      }
    }
    out += output[i];
  }
  return out;
}

// Overlapping matches count, as the search resumes one character on: "aa" is found 3 times in
// "aaaa". An empty needle gives the length plus one.
size_t Count(std::string_view haystack, std::string_view needle) {
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

CallerScreen::CallerScreen() : emulator_(screen_, speaker_) { emulator_.LocalScreenInit(); }

// Takes the whole output since the start, not just the new part. fed_ marks how much the emulator
// has had, so no byte is drawn twice and a repeated call does nothing.
void CallerScreen::Sync(const std::string& output) {
  if (output.size() <= fed_) return;
  emulator_.Emulate(std::string_view(output).substr(fed_));
  fed_ = output.size();
}

std::string CallerScreen::Row(int row) const { return testing_support::ScreenRow(screen_, row); }

std::string CallerScreen::Text(int row, int col, int length) const {
  return testing_support::ScreenText(screen_, row, col, length);
}

// Columns count from 1, which leaves 0 to mean that the text is not in the row.
int CallerScreen::ColumnOf(int row, std::string_view text) const {
  size_t at = Row(row).find(text);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

std::string Snapshot::Text(int row, int col, int length) const {
  return testing_support::ScreenText(screen, row, col, length);
}

testing_support::Reply ScreenCaller::Answer(const std::string& output, int quietMs) {
  screen_.Sync(output);
  testing_support::Reply reply;
  // An empty reply means wait. Besides a quiet line, there must be output beyond what the last
  // answer saw: after answering at 900 bytes, the next step is not tried before byte 901, so one
  // unchanged screen cannot satisfy two steps.
  if (next_ >= steps_.size() || quietMs < QuietMs || output.size() <= answeredAt_) return reply;
  const Step& step = steps_[next_];
  if (!step.ready(screen_)) return reply;
  snapshots_.push_back({step.name, screen_.Cells()});
  answeredAt_ = output.size();
  reply.writes = step.writes;
  ++next_;
  return reply;
}

testing_support::Responder Respond(const std::shared_ptr<ScreenCaller>& caller) {
  // The lambda holds its own shared_ptr, so the caller lives as long as the responder does, and
  // the test can read its snapshots after the run.
  return [caller](const std::string& output, int quietMs) { return caller->Answer(output, quietMs); };
}

testing_support::RunOptions CallerRun(const std::string& dir, const std::shared_ptr<ScreenCaller>& caller,
                                      testing_support::Wiring wiring) {
  testing_support::RunOptions options;
  options.directory = dir;
  options.args = {"VELKO.CFG"};
  options.wiring = wiring;
  options.closeAfterInput = false;
  options.responder = Respond(caller);
  options.timeoutMs = 30000;
  return options;
}

namespace {
// The line-drawing characters are single code page 437 bytes, not UTF-8.
const std::string TitleLine = "\xC4\xC4\xCD\xCD TAVRO's VOLKASH! v1.30 \xCD\xCD\xC4\xC4";
const std::string HitEnter = " Hit [ENTER] ";
}  // namespace

bool AtTitle(const CallerScreen& s) { return s.Shows(22, 34, HitEnter) && s.CursorRow() == 22; }
// Stricter than AtTitle, which accepts this screen as well.
bool AtSecondTitle(const CallerScreen& s) { return s.Shows(2, 25, TitleLine) && AtTitle(s); }
bool AtAmount(const CallerScreen& s) { return s.Shows(19, 5, "Enter Amount to Gamble?") && s.CursorRow() == 19; }
bool AtCard(const CallerScreen& s) {
  return s.Shows(20, 5, "Select the Card that you think contains the Money?") && s.CursorRow() == 20;
}
// Shares its prompt with the title screens; the win or loss text on row 16 or 19 tells it apart.
bool AtResult(const CallerScreen& s) {
  return AtTitle(s) && (s.RowHas(16, " WINNER! ") || s.RowHas(19, "Sorry!!  Loser!"));
}
bool AtRankings(const CallerScreen& s) { return s.RowHas(3, "TAVRO MONEY MONGER(S)") && s.CursorRow() == 24; }
bool AtLastMonthsWinner(const CallerScreen& s) {
  return s.RowHas(10, "LAST MONTHS HIGH SCORER!") && s.CursorRow() == 24;
}
bool AtGoodbye(const CallerScreen& s) { return s.RowHas(10, "See You Tomorrow!"); }

// No step picks a card or leaves a result screen, so amountKeys must end the play at once, as
// "Q\r" does; otherwise the script stalls waiting for the rankings. The last step sends nothing
// but still takes its snapshot and counts as done.
std::vector<ScreenCaller::Step> ShortCall(const std::string& amountKeys, const std::string& rankingsKey,
                                          const std::string& winnerKey) {
  return {
      {"title", AtTitle, {"\r"}},
      {"second", AtSecondTitle, {"\r"}},
      {"amount", AtAmount, {amountKeys}},
      {"rankings", AtRankings, {rankingsKey}},
      {"winner", AtLastMonthsWinner, {winnerKey}},
      {"goodbye", AtGoodbye, {}},
  };
}

// Bytes left over after the last whole record are ignored, and an empty file gives no players.
std::vector<records::PlayerRecord> Players(const std::string& bytes) {
  std::vector<records::PlayerRecord> players;
  for (size_t at = 0; at + records::PlayerRecordLength <= bytes.size(); at += records::PlayerRecordLength) {
    players.push_back(records::DecodePlayer(std::string_view(bytes).substr(at, records::PlayerRecordLength)));
  }
  return players;
}

// Gives nothing when the bytes are too few for one bank record, which keeps a short file apart
// from a bank of zero.
std::optional<double> TavroBank(const std::string& bytes) {
  if (bytes.size() < records::BankRecordLength) return std::nullopt;
  return records::DecodeBank(bytes);
}

}  // namespace e2e
