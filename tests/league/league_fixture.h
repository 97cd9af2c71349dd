#pragma once
// Boards of a league in one scratch directory: a hub and two members, each
// a door directory with its LEAGUE.CFG, each with the inbound and outbound
// of its mailer. Instead of mailers, Carry moves what a board's outbound
// names for another into that one's inbound, as binkd would.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "league/internal/packet.h"
#include "league/league.h"
#include "tests/support/fake_platform.h"
#include "tests/support/temp_dir.h"

namespace league_test {

namespace fs = std::filesystem;
using league::Address;

inline std::string ReadFile(const std::string& path) { return testing_support::TempDir::Read(path); }
inline void WriteFile(const std::string& path, const std::string& bytes) { testing_support::TempDir::Write(path, bytes); }

// December 2026, the month of the tests.
inline const int December = *league::ParseMonth("2026-12");

// A member's scores packet for the hub, as its board writes one.
inline league::Packet ScoresPacket(const Address& from, const Address& to, int month, uint64_t sequence,
                                   std::vector<league::Score> players) {
  league::Packet p;
  p.kind = league::PacketKind::Scores;
  p.league = "TAVRO's League";
  p.from = from;
  p.to = to;
  p.month = month;
  p.sequence = sequence;
  p.written = "12-25-2026 10:00:00";
  p.bank = 10000;
  p.players = std::move(players);
  return p;
}

struct Board {
  std::string name;
  Address address;
  std::string secret;  // its secret key, as LEAGUE.CFG writes it
  std::string dir;     // the door's directory
  std::string inbound;
  std::string outbound;
  league::SecretKey Secret() const { return *league::ParseSecretKey(secret); }
  std::string PublicKey() const { return league::PublicKeyText(league::PublicKeyOf(Secret())); }
  // Where its packets wait for the mailer, beside the inbound.
  std::string Spool() const { return dir + "-mail/league.out"; }
  std::string Bad() const { return dir + "-mail/bad"; }
};

// The tag of the tests' league in the names of its packets.
inline std::string Tag() { return league::LeagueTag("TAVRO's League"); }

class LeagueTest : public ::testing::Test {
 protected:
  LeagueTest() {
    const std::string root = temp_.Path();
    boards_ = {{"Hub Central", {1, 100, 1, 0}, std::string(64, '1'), root + "/hub", "", ""},
               {"The Gamblers Den", {1, 100, 2, 0}, std::string(64, '2'), root + "/den", "", ""},
               {"Far Away BBS", {2, 5, 7, 0}, std::string(64, '3'), root + "/far", "", ""}};
    for (Board& b : boards_) {
      b.inbound = b.dir + "-mail/inbound";
      b.outbound = b.dir + "-mail/outbound";
      fs::create_directories(b.inbound);
      fs::create_directories(b.outbound);
      fs::create_directories(b.dir);
      WriteConfig(b);
    }
    clock_.today = "12-25-2026";
    clock_.unixStart = 1798200000;  // 12-25-2026, some hours after midnight UTC
  }
  ~LeagueTest() override { (void)!chdir(old_.c_str()); }  // back where the test began, as best it can

  const Board& Hub() const { return boards_[0]; }
  const Board& Den() const { return boards_[1]; }
  const Board& Far() const { return boards_[2]; }

  std::string ConfigText(const Board& b) const {
    std::string text = "TAVRO's League\r\n" + league::AddressText(b.address) + "\r\n" + b.name + "\r\n" +
                       league::AddressText(Hub().address) + "\r\n" + b.outbound + "\r\n" + b.inbound + "\r\n" +
                       b.secret + "\r\n" + Hub().PublicKey() + "\r\n";
    if (&b == &boards_[0]) {
      for (size_t k = 1; k < boards_.size(); ++k) {
        text += league::AddressText(boards_[k].address) + " " + boards_[k].PublicKey() + " " + boards_[k].name + "\r\n";
      }
    }
    return text;
  }
  void WriteConfig(const Board& b) const {
    const std::string path = b.dir + "/LEAGUE.CFG";
    WriteFile(path, ConfigText(b));
    chmod(path.c_str(), 0600);
  }

  // Works in the board's directory, as the door and velko-admin do.
  league::Config Enter(const Board& b) {
    EXPECT_EQ(chdir(b.dir.c_str()), 0);
    league::Result<league::Config> m = league::LoadMembership();
    EXPECT_TRUE(m.value) << m.error;
    return m.value ? *m.value : league::Config{};
  }

  // A call's end on the board; on the hub, with the toss it starts after it.
  std::string Send(const Board& b, std::vector<league::Score> players) {
    league::Config c = Enter(b);
    league::BoardMonth month;
    month.players = std::move(players);
    month.bank = 12345;
    month.lastWinner = "  1.) OLD WINNER       $12,345";
    log_.clear();
    league::SendResult sent = league::SendScores(c, month, clock_, Logger(), league::CallLockWaitMs);
    if (sent.tossWanted) {
      league::TossResult toss = league::Toss(c, clock_, Logger(), league::AdminLockWaitMs, Bulletins());
      if (!toss.error.empty()) return toss.error;
    }
    return sent.error;
  }

  league::TossResult Toss(const Board& b) {
    league::Config c = Enter(b);
    log_.clear();
    return league::Toss(c, clock_, Logger(), league::AdminLockWaitMs, Bulletins());
  }

  // The errors into log_; with tracing_, the decisions into trace_.
  league::Log Logger() {
    league::Log::Line trace;
    if (tracing_) trace = [this](const std::string& line) { trace_.push_back(line); };
    return {[this](const std::string& line) { log_.push_back(line); }, std::move(trace)};
  }

  // LEAGUE.ANS and LEAGUE.HTM as the bulletins' layer writes them, here a
  // line of the standings' players each: what went wrong, as it says it.
  static league::BulletinWriter Bulletins() {
    return [](const league::Config&, const league::Standings& s, platform::Clock&) -> league::Outcome {
      std::string players;
      for (const league::LeaguePlayer& p : s.players) players += p.name + "\n";
      for (const char* name : {"LEAGUE.ANS", "LEAGUE.HTM"}) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << players;
        if (!out) return {std::string(name) + ": cannot be replaced"};
      }
      return {};
    };
  }

  // What from's outbound names for to (its flow file's lines, each file
  // then gone as binkd's "^" asks) goes into to's inbound.
  int Carry(const Board& from, const Board& to) {
    league::OutboundPlace place = league::OutboundOf(from.outbound, from.address.zone, to.address);
    const std::string flow = place.directory + "/" + place.base + ".flo";
    int carried = 0;
    std::ifstream in(flow);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] != '^') continue;
      std::string path = line.substr(1);
      if (!fs::exists(path)) continue;
      fs::copy_file(path, to.inbound + "/" + fs::path(path).filename().string(), fs::copy_options::overwrite_existing);
      fs::remove(path);
      ++carried;
    }
    in.close();
    fs::remove(flow);
    return carried;
  }

  std::vector<std::string> Names(const std::string& dir) const {
    const std::set<std::string> names = testing_support::NamesIn(dir);
    return {names.begin(), names.end()};
  }

  testing_support::TempDir temp_{testing_support::TempDir::Stay, "league"};
  fs::path old_ = fs::current_path();
  std::vector<Board> boards_;
  platform::FakeClock clock_;
  std::vector<std::string> log_;
  bool tracing_ = false;
  std::vector<std::string> trace_;
};

}  // namespace league_test
