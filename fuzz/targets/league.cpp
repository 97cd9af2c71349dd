// The league's texts of any content: packets as they come from another
// board, LEAGUE.DAT as a crash or a hand left it, LEAGUE.CFG as a sysop
// wrote it. Whatever is refused is refused with a reason; whatever is
// taken keeps every limit, reads back the same once written again, and
// never changes the table of another board than the packet's own.
#include <algorithm>
#include <string>

#include "fuzz/targets.h"
#include "fuzz/targets/harness.h"
#include "league/config.h"
#include "league/data.h"
#include "league/packet.h"

namespace fuzz {

namespace {

// The key of the corpus's packets (seeds.py signs with it too).
league::Key FuzzKey() {
  league::Key key{};
  key.fill(0x42);
  return key;
}

bool WithinLimits(const league::Standings& s) {
  if (s.players.size() > league::MaxStandingsPlayers || s.boards.size() > league::MaxBoards) return false;
  for (const league::LeaguePlayer& p : s.players) {
    if (p.name.empty() || p.name.size() > league::MaxPlayerNameBytes) return false;
  }
  return true;
}

void Packet(std::string_view bytes) {
  league::Peeked peeked = league::PeekPacket(bytes);
  FUZZ_CHECK(peeked.envelope || !peeked.error.empty(), "a packet it cannot read says why");
  league::Decoded d = league::DecodePacket(bytes, FuzzKey());
  if (!d.packet) {
    FUZZ_CHECK(!d.error.empty(), "a refused packet says why");
    return;
  }
  FUZZ_CHECK(peeked.envelope, "a packet taken whole reads as one from its first lines");
  FUZZ_CHECK(bytes.size() <= league::MaxPacketBytes, "no packet past the size limit is taken");
  const league::Packet& p = *d.packet;
  FUZZ_CHECK(p.players.size() <= league::MaxScoresPlayers, "at most 100 players a scores packet");
  FUZZ_CHECK(WithinLimits(p.standings), "the standings within their limits");
  for (char c : std::string(bytes.substr(0, bytes.size() - 1))) {
    FUZZ_CHECK(c == '\n' || !(static_cast<unsigned char>(c) < 32 || c == 127), "no control byte in a packet taken");
  }
  // Written again it reads back the same: nothing in it is lost or bent.
  std::string again = league::EncodePacket(p, FuzzKey());
  FUZZ_CHECK(again == bytes, "a packet taken is written again byte for byte");
  // Taken on the hub, it changes its own board's entry and no other.
  league::LeagueData data;
  league::Entry other{{9, 9, 9, 0}, 7, "01-01-2000 00:00:00", 1, 5, "", {{"OTHER", 5, "01-01-2000"}}};
  league::TakeOwnScores(data, other, p.month);
  const league::LeagueData before = data;
  if (p.kind == league::PacketKind::Scores && !(p.from == other.board)) {
    std::string refused = league::TakeScores(data, p, 1, p.month);
    FUZZ_CHECK(refused.empty(), "a packet of this month and a new board is taken");
    FUZZ_CHECK(*league::FindEntry(data, p.month, other.board) == other, "another board's entry stays as it was");
  }
}

void Data(std::string_view bytes) {
  league::DataResult whole = league::DecodeData(bytes);
  league::DataResult front = league::DecodeStandings(bytes);
  // An empty file is a league begun with nothing: there is nothing to
  // write again until the league has a name.
  if (whole.data && !bytes.empty()) {
    FUZZ_CHECK(front.data, "a whole file's front reads on its own");
    FUZZ_CHECK(front.data->standings == whole.data->standings, "the page reads the standings the file holds");
    if (whole.data->standings) FUZZ_CHECK(WithinLimits(*whole.data->standings), "the standings within their limits");
    std::string again = league::EncodeData(*whole.data);
    league::DataResult back = league::DecodeData(again);
    FUZZ_CHECK(back.data && *back.data == *whole.data, "LEAGUE.DAT written again reads back the same");
  } else if (!whole.data) {
    FUZZ_CHECK(!whole.error.empty(), "a refused LEAGUE.DAT says why");
  }
}

void Config(std::string_view bytes) {
  league::ConfigResult r = league::ParseConfig(bytes);
  if (!r.config) {
    FUZZ_CHECK(r.error.starts_with("line "), "a refused LEAGUE.CFG names its line");
    return;
  }
  FUZZ_CHECK(r.config->IsHub() || r.config->members.empty(), "members on the hub only");
  for (const league::Member& m : r.config->members) {
    FUZZ_CHECK(!(m.address == r.config->self), "the hub is no member line");
    FUZZ_CHECK(std::count_if(r.config->members.begin(), r.config->members.end(),
                             [&](const league::Member& n) { return n.address == m.address; }) == 1,
               "each member once");
  }
}

}  // namespace

// Byte 0 chooses: 0 a packet, 1 LEAGUE.DAT, 2 LEAGUE.CFG; the rest is the text.
void RunLeague(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  uint8_t what = in.Byte() % 3;
  std::string_view text = in.Rest();
  if (what == 0) Packet(text);
  if (what == 1) Data(text);
  if (what == 2) Config(text);
}

}  // namespace fuzz
