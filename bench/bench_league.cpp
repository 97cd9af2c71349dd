// The league at the size of a large one: a hub of 500 members whose
// packets of 100 players each arrive at once and are tossed in one go
// (their standings then sent to all 500), the league page drawn from a
// LEAGUE.DAT of 50,000 players, and the size of a full scores packet.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_table.h"
#include "league/league.h"
#include "league/page.h"
#include "tests/support/fake_platform.h"
#include "terminal/canvas.h"

namespace {

namespace fs = std::filesystem;

constexpr int Members = 500;
constexpr int PlayersEach = 100;
constexpr int Runs = 5;
constexpr int PageRuns = 30;

// The member's decimal number, right-aligned in 64 digits: member 42 gives 62 zeros and then 42.
// HubConfig lists this key and ScoresPacket encodes with it, so both must go on calling this for
// the same member.
std::string KeyOf(int member) {
  std::string key(64, '0');
  std::string digits = std::to_string(member);
  key.replace(64 - digits.size(), digits.size(), digits);
  return key;
}

// A hundred members to a net, from net 200 on: member 0 is 1:200/1, member 250 is 1:202/51 and
// member 499 is 1:204/100. The + 1 keeps the node from being 0, and no member shares net 100 with
// the hub.
league::Address AddressOf(int member) { return {1, static_cast<uint16_t>(200 + member / 100), static_cast<uint16_t>(member % 100 + 1), 0}; }

// Truncates, so a later round's packet replaces the earlier one under the same name.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The hub's directory: its LEAGUE.CFG of 500 members, its mailer's inbound
// and outbound beside it.
std::string HubConfig(const std::string& root) {
  // The order of the lines is the format: the outbound directory comes before the inbound, and the
  // members follow the line of 64 f's. That line can't equal a member's key, since KeyOf writes
  // decimal digits only.
  std::string cfg = "Bench League\r\n1:100/1\r\nHub\r\n1:100/1\r\n" + root + "/outbound\r\n" + root + "/inbound\r\n" +
                    std::string(64, 'f') + "\r\n";
  for (int m = 0; m < Members; ++m) {
    cfg += league::AddressText(AddressOf(m)) + " " + KeyOf(m) + " Board number " + std::to_string(m) + "\r\n";
  }
  return cfg;
}

// League name, address and key repeat what HubConfig wrote for this member, and the month is that
// of the fake clock's date in main. Change them together, or the packets no longer belong to the
// league that is loaded.
std::string ScoresPacket(int member, uint64_t sequence) {
  league::Packet p;
  p.kind = league::PacketKind::Scores;
  p.league = "Bench League";
  p.from = AddressOf(member);
  p.to = {1, 100, 1, 0};
  p.month = *league::ParseMonth("2026-12");
  p.sequence = sequence;
  p.written = "12-25-2026 10:00:00";
  p.bank = 123456;
  p.lastWinner = "  1.) SOMEBODY               $12,345";
  for (int k = 0; k < PlayersEach; ++k) {
    // New money every round, so that every toss changes the standings.
    p.players.push_back({"PLAYER " + std::to_string(member) + "-" + std::to_string(k),
                         1000.0 * ((member * 37 + k * 11) % 997) + static_cast<double>(sequence), "12-25-2026"});
  }
  return league::EncodePacket(p, *league::ParseKey(KeyOf(member)));
}

// Median and fastest in milliseconds. The setup runs before the clock starts, so its cost is left
// out. The median is the element at half the size: the third fastest of 5 runs, the sixteenth
// fastest of 30. At least one run is needed, as an empty vector has no front.
template <class Setup, class Run>
std::pair<double, double> Time(int runs, Setup setup, Run run) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    setup(i);
    auto start = std::chrono::steady_clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front()};
}

}  // namespace

// Builds the hub on disk, then measures in an order that matters: the packets are read back, then
// tossed, and the page is drawn from the LEAGUE.DAT that the tosses leave behind. The packet at
// every limit is only encoded and its size checked, not timed.
int main(int argc, char** argv) {
  bench::StartTable(argc, argv);
  bench::TempDir dir;
  const std::string root = dir.Path();
  fs::create_directories(root + "/hub");
  fs::create_directories(root + "/inbound");
  fs::create_directories(root + "/outbound");
  auto old = fs::current_path();
  // LEAGUE.CFG and LEAGUE.DAT go by bare names from here on, so the hub's directory must stay
  // current until the last of them is used.
  fs::current_path(root + "/hub");
  Write("LEAGUE.CFG", HubConfig(root));
  // The file holds the keys, so only its owner may read or write it.
  chmod("LEAGUE.CFG", 0600);
  league::Membership m = league::LoadMembership();
  if (!m.config) {
    std::fprintf(stderr, "league: %s\n", m.error.c_str());
    return 1;
  }
  platform::FakeClock clock;
  clock.today = "12-25-2026";
  clock.unixStart = 1798200000;
  std::vector<std::string> packets(Members);
  size_t bytes = 0;
  uint64_t sequence = 1;

  // The peer: the same packets read back from the inbound, and nothing more.
  auto drop = [&](int) {
    // Counts on across both timings: the five read rounds use 2 to 6 and the five tosses 7 to 11,
    // so no toss meets a sequence number that was used before. The number is also added to each
    // player's money.
    ++sequence;
    // Starts again each round, so the total reported is that of the last round alone.
    bytes = 0;
    for (int k = 0; k < Members; ++k) {
      packets[static_cast<size_t>(k)] = ScoresPacket(k, sequence);
      bytes += packets[static_cast<size_t>(k)].size();
      Write(root + "/inbound/m" + std::to_string(k) + ".vlp", packets[static_cast<size_t>(k)]);
    }
  };
  auto [readMs, readFastest] = Time(Runs, drop, [&] {
    for (int k = 0; k < Members; ++k) (void)bench::ReadFile(root + "/inbound/m" + std::to_string(k) + ".vlp");
  });
  int taken = 0, sent = 0;
  auto [tossMs, tossFastest] = Time(Runs, drop, [&] {
    league::TossResult r = league::Toss(*m.config, clock, [](const std::string& line) { std::fprintf(stderr, "league: %s\n", line.c_str()); });
    // Each run overwrites these, so the check below sees the counts of the last toss.
    taken = r.taken;
    sent = r.sent;
  });
  std::fprintf(stderr, "league: toss median %.1f ms, fastest %.1f ms; %d taken, %d standings sent; %zu packet bytes\n",
               tossMs, tossFastest, taken, sent, bytes);
  // Speed alone does not meet the target: the last toss must also have taken all 500 packets and
  // sent 500 standings, so a toss that was quick because it turned packets away fails.
  bench::PrintRow({bench::Format("Toss of %d scores packets of %d players (standings then sent to all %d), median of %d",
                                 Members, PlayersEach, Members, Runs),
                   bench::Format("%.0f ms", tossMs), bench::Format("reading the %d packets %.1f ms", Members, readMs),
                   "< 1000 ms", bench::Check(tossMs < 1000 && taken == Members && sent == Members)});

  // The page reads the start of LEAGUE.DAT only, however many players the
  // hub keeps behind it.
  const uintmax_t dataBytes = fs::file_size(league::DataFile);
  auto [fileMs, fileFastest] = Time(PageRuns, [](int) {}, [] { (void)bench::ReadFile(league::DataFile); });
  auto [pageMs, pageFastest] = Time(PageRuns, [](int) {}, [&] {
    // A new canvas for every run, and the standings read again, so the time covers the whole way
    // from file to drawn page.
    terminal::Canvas canvas;
    league::Shown shown = league::ReadStandings(*m.config);
    league::DrawLeaguePage(canvas, *m.config, shown.standings);
  });
  std::fprintf(stderr, "league: page median %.2f ms, fastest %.2f ms; LEAGUE.DAT %ju bytes\n", pageMs, pageFastest,
               dataBytes);
  bench::PrintRow({bench::Format("League page from a LEAGUE.DAT of %d players (%.1f MB), median of %d",
                                 Members * PlayersEach, static_cast<double>(dataBytes) / 1e6, PageRuns),
                   bench::Format("%.2f ms", pageMs), bench::Format("reading LEAGUE.DAT whole %.2f ms", fileMs),
                   "< 10 ms", bench::Check(pageMs < 10)});

  league::Packet full;
  full.kind = league::PacketKind::Scores;
  full.league = std::string(league::MaxLeagueNameBytes, 'L');
  full.from = {65535, 65535, 65535, 65535};
  full.to = {65535, 65535, 65535, 0};
  full.month = *league::ParseMonth("2026-12");
  // The 1 is widened before the shift, which would overflow a 32-bit int.
  full.sequence = uint64_t{1} << 53;
  full.written = "12-25-2026 23:59:59";
  full.bank = -999999999999999;
  full.lastWinner = std::string(league::MaxWinnerBytes, 'W');
  for (size_t k = 0; k < league::MaxScoresPlayers; ++k) {
    // Doubles of this size are 0.125 apart, so the .25 is held exactly and the amount really has
    // cents to encode.
    full.players.push_back({std::string(league::MaxPlayerNameBytes, 'N'), -999999999999999.25, "12-25-2026"});
  }
  size_t fullBytes = league::EncodePacket(full, *league::ParseKey(KeyOf(1))).size();
  bench::PrintRow({"Scores packet at every limit (100 players, longest names, widest money)",
                   bench::Format("%zu bytes", fullBytes), bench::Format("a packet of the bench %zu bytes", packets[0].size()),
                   "< 8192 bytes", bench::Check(fullBytes < 8192)});
  fs::current_path(old);
  return 0;
}
