// The league's texts of any content: packets as they come from another
// board (and texts signed here, so that the lines past the signature are
// fuzzed too), LEAGUE.DAT and the hub's table entries as a crash or a hand
// left them, LEAGUE.CFG as a sysop wrote it. Whatever is refused is
// refused with a reason; whatever is taken keeps every limit and reads
// back the same once written again.
#include <algorithm>
#include <string>

#include "fuzz/targets.h"
#include "fuzz/targets/harness.h"
#include "league/config.h"
#include "league/data.h"
#include "league/internal/packet.h"
#include "league/internal/table.h"

namespace fuzz {

namespace {

// The key pair of the corpus's packets (seeds.py signs with it too).
league::SecretKey FuzzSecret() {
  league::SecretKey key;
  key.seed.fill(0x42);
  return key;
}
const league::PublicKey& FuzzKey() {
  static const league::PublicKey key = league::PublicKeyOf(FuzzSecret());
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
  league::Result<league::Envelope> peeked = league::PeekPacket(bytes);
  FUZZ_CHECK(peeked.value || !peeked.error.empty(), "a packet it cannot read says why");
  league::Result<league::Packet> d = league::DecodePacket(bytes, FuzzKey());
  if (!d.value) {
    FUZZ_CHECK(!d.error.empty(), "a refused packet says why");
    return;
  }
  FUZZ_CHECK(peeked.value, "a packet taken whole reads as one from its first lines");
  FUZZ_CHECK(bytes.size() <= league::MaxPacketBytes, "no packet past the size limit is taken");
  const league::Packet& p = *d.value;
  FUZZ_CHECK(p.players.size() <= league::MaxScoresPlayers, "at most 100 players a scores packet");
  FUZZ_CHECK(WithinLimits(p.standings), "the standings within their limits");
  for (char c : std::string(bytes.substr(0, bytes.size() - 1))) {
    FUZZ_CHECK(c == '\n' || !(static_cast<unsigned char>(c) < 32 || c == 127), "no control byte in a packet taken");
  }
  // Written again it reads back the same: nothing in it is lost or bent.
  std::string again = league::EncodePacket(p, FuzzSecret());
  FUZZ_CHECK(again == bytes, "a packet taken is written again byte for byte");
  // Standings taken on a member are kept as they came, and its page shows them.
  if (p.kind == league::PacketKind::Standings) {
    league::LeagueData data;
    data.league = p.league;
    FUZZ_CHECK(!league::TakeStandings(data, p, 1, p.month).Failed(), "new standings of this month are taken");
    const std::string file = league::EncodeData(data, {1, 100, 2, 0});
    league::Result<league::DataRead> back = league::DecodeData(file);
    FUZZ_CHECK(back.value && back.value->data == data, "LEAGUE.DAT with the standings reads back the same");
    league::Result<league::PageView> page = league::DecodePage(file);
    FUZZ_CHECK(page.value && *page.value == league::ViewOf(p.standings, {1, 100, 2, 0}),
               "the page shows the standings");
  }
}

// Any text, signed as its sender would: what the signature guards.
void SignedText(std::string_view text) {
  std::string bytes(text);
  bytes += "signature " + league::SignatureText(league::SignText(text, FuzzSecret())) + "\n";
  Packet(bytes);
}

void EntryFile(std::string_view bytes) {
  league::Result<league::Entry> e = league::DecodeEntry(bytes);
  if (!e.value) {
    FUZZ_CHECK(!e.error.empty(), "a refused entry says why");
    return;
  }
  FUZZ_CHECK(e.value->players.size() <= league::MaxScoresPlayers, "at most 100 players an entry");
  FUZZ_CHECK(league::EncodeEntry(*e.value) == bytes, "an entry taken is written again byte for byte");
  league::Result<league::PageView> page = league::DecodePage(bytes);
  FUZZ_CHECK(!page.value, "an entry is no LEAGUE.DAT");
}

void Data(std::string_view bytes) {
  league::Result<league::DataRead> whole = league::DecodeData(bytes);
  league::Result<league::PageView> front = league::DecodePage(bytes);
  // An empty file is a league begun with nothing: there is nothing to
  // write again until the league has a name.
  const bool firstVersion = whole.value && (!whole.value->firstVersionTables.empty() || whole.value->firstVersionSequence != 0);
  if (whole.value && !bytes.empty() && !firstVersion) {
    FUZZ_CHECK(front.value.has_value() == whole.value->data.standings.has_value(), "the page reads as the file holds standings");
    if (whole.value->data.standings) FUZZ_CHECK(WithinLimits(*whole.value->data.standings), "the standings within their limits");
    std::string again = league::EncodeData(whole.value->data, {1, 100, 2, 0});
    league::Result<league::DataRead> back = league::DecodeData(again);
    FUZZ_CHECK(back.value && back.value->data == whole.value->data, "LEAGUE.DAT written again reads back the same");
  } else if (!whole.value) {
    FUZZ_CHECK(!whole.error.empty(), "a refused LEAGUE.DAT says why");
  }
}

void Config(std::string_view bytes) {
  league::Result<league::Config> r = league::ParseConfig(bytes);
  if (!r.value) {
    FUZZ_CHECK(r.error.starts_with("line "), "a refused LEAGUE.CFG names its line");
    return;
  }
  FUZZ_CHECK(r.value->IsHub() || r.value->members.empty(), "members on the hub only");
  for (const league::Member& m : r.value->members) {
    FUZZ_CHECK(!(m.address == r.value->self), "the hub is no member line");
    FUZZ_CHECK(std::count_if(r.value->members.begin(), r.value->members.end(),
                             [&](const league::Member& n) { return n.address == m.address; }) == 1,
               "each member once");
  }
}

}  // namespace

// Byte 0 chooses: 0 a packet, 1 LEAGUE.DAT, 2 LEAGUE.CFG, 3 a text signed
// here, 4 a table entry; the rest is the text.
void RunLeague(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  uint8_t what = in.Byte() % 5;
  std::string_view text = in.Rest();
  if (what == 0) Packet(text);
  if (what == 1) Data(text);
  if (what == 2) Config(text);
  if (what == 3) SignedText(text);
  if (what == 4) EntryFile(text);
}

}  // namespace fuzz
