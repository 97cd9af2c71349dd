#pragma once
// Three boards of a league on this machine, linked by the mailer they would
// run anyway: each board is a door directory whose LEAGUE.CFG velko-admin
// made (league create on the hub, league join on the members, their public
// keys handed over and league add'ed) and its own binkd daemon on a
// loopback port, with session passwords. The hub is Hub Central, 1:100/1;
// The Gamblers Den, 1:100/2, is a member of its zone and Far Away BBS,
// 2:5/7, one of another. How each board's packets are tossed is the
// route's: the fixtures of the routes derive from this one.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/call.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

namespace e2e {

inline constexpr char Binkd[] = "/usr/sbin/binkd";

// A user and the only group it runs as.
using User = std::optional<std::pair<uid_t, gid_t>>;

struct Board {
  std::string tag;      // a short name for its directories
  std::string name;
  std::string address;  // zone:net/node
  std::string player;   // who calls it
  std::string key;      // its public key, as velko-admin printed it
  std::string dir;      // the door's directory
  // The mailer's: its spool, with the inbounds, the outbound of the
  // board's zone and the league's directories beside them; its log, its
  // configuration.
  std::string spool, inbound, insecure, outbound;
  std::string log, config;
  int port = 0;
  std::unique_ptr<testing_support::Child> binkd;
  std::string Zone() const { return address.substr(0, address.find(':')); }
  // Another zone's outbound, beside this zone's, as binkd lays it out.
  std::string OutboundOf(const Board& other) const;
};

class LeagueBoards : public ::testing::Test {
 protected:
  void TearDown() override;

  // The three boards, each with a free loopback port; the route gives
  // them their directories.
  void NameBoards();
  Board& Hub() { return boards_[0]; }
  bool IsHub(const Board& b) const { return &b == &boards_[0]; }

  // velko-admin as the sysop runs it for the board's directory (as the
  // door's user, when one is given): its standard output, its exit status
  // checked.
  std::string Admin(const Board& b, std::vector<std::string> words, const User& user = std::nullopt);
  // The guide's steps: the hub creates the league, each member joins with
  // the hub's public key, and the hub adds each member's.
  void JoinLeague(const User& user = std::nullopt);

  // The board's binkd.cfg: its zone's outbound, a secure and a nonsecure
  // inbound, the other boards it talks to (members the hub, the hub every
  // member) with their session passwords, quick rescans; then more.
  void WriteBinkdConfig(const Board& b, const std::string& more);
  // binkd in the foreground, its output in its log's directory.
  void StartBinkd(Board& b, const testing_support::Launch& launch);

  // A call on the board as its BBS starts the door (as user, when given).
  std::shared_ptr<ScreenCaller> Call(const Board& b, std::vector<ScreenCaller::Step> steps,
                                     const User& user = std::nullopt);
  // The standings a board's LEAGUE.DAT holds, names in order.
  std::vector<std::string> Standing(const Board& b) const;

  // A call of each board's player, the hub's first; then, once the mailers
  // have carried the scores to the hub and its standings back, every
  // board's league page and LEAGUE.ANS show the same players, boards and
  // money in the same order.
  void PlayAndWaitForStandings(const User& user = std::nullopt);
  void ExpectTheSamePages(const User& user = std::nullopt);

  testing_support::TempDir temp_{testing_support::TempDir::Stay, "league"};
  std::vector<Board> boards_;
};

}  // namespace e2e
