// The league on the route for a mailer the sysop runs himself: the door
// directories and the spools are root's, as is each board's binkd, whose
// exec line tosses what arrives. A call on each board sends its scores;
// the mailers carry them to the hub, the hub tosses and sends its one
// standings file back to both; then every board's league page and
// LEAGUE.ANS show the same standings in the same order.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/league_boards.h"

namespace {

namespace fs = std::filesystem;

class League : public e2e::LeagueBoards {
 protected:
  void SetUp() override {
    if (access(e2e::Binkd, X_OK) != 0) GTEST_SKIP() << "binkd is not installed (tools/install-test-deps installs it)";
    NameBoards();
    for (e2e::Board& b : boards_) {
      b.dir = temp_.File(b.tag);
      b.spool = temp_.File(b.tag + "-mail");
      b.inbound = b.spool + "/inbound";
      b.insecure = b.spool + "/insecure";
      b.outbound = b.spool + "/outbound";
      b.log = b.spool + "/binkd.log";
      b.config = b.spool + "/binkd.cfg";
      for (const std::string& d : {b.dir, b.inbound, b.outbound, b.insecure, b.spool + "/temp"}) {
        fs::create_directories(d);
      }
      testing_support::TempDir::Write(b.dir + "/VELKO.CFG", "Board " + b.name + "\r\nSam Sysop\r\n\r\n2\r\n");
      fs::copy_file(e2e::DataPath("TAVVOL.ANS"), b.dir + "/TAVVOL.ANS");
    }
    for (e2e::Board& b : boards_) {
      WriteBinkdConfig(b, "temp-inbound " + b.spool + "/temp\npid-file " + b.spool + "/binkd.pid\n" + "exec \"" +
                              VELKO_ADMIN_BINARY + " -d " + b.dir + " league toss\" *.vlp\n");
    }
    JoinLeague();
    for (e2e::Board& b : boards_) {
      testing_support::Launch binkd;
      binkd.program = e2e::Binkd;
      binkd.args = {b.config};
      StartBinkd(b, binkd);
    }
  }
};

TEST_F(League, ThreeBoardsShowTheSameStandings) {
  ASSERT_NO_FATAL_FAILURE(PlayAndWaitForStandings());
  ExpectTheSamePages();
}

}  // namespace
