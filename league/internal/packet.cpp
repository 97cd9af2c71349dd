/*
 * Turns a league packet into signed text and back. EncodePacket writes the lines in a fixed order
 * and signs them; DecodePacket checks size, version and signature first, and only then lets a
 * Parser walk the lines in that same order. PeekPacket runs just the Parser's Envelope step, with
 * no signature check, so what it returns is a claim until DecodePacket has succeeded. One
 * LineReader passes through the readers, keeping the position and the error text that ends up in
 * the refused Result. A line added, dropped or moved in a writer needs the same change in its
 * reader.
 */
#include "league/internal/packet.h"

#include "league/signing.h"

#include <algorithm>

namespace league {

namespace {

constexpr char ScoresKind[] = "scores";
constexpr char StandingsKind[] = "standings";
constexpr char SignatureLine[] = "signature";
// 64 bytes of signature, two hex digits each.
constexpr size_t SignatureHexDigits = 128;  // Ed25519

// "key N", then N lines, each read by each.
template <class Each>
bool ReadList(LineReader& in, std::string_view key, size_t most, Each each) {
  auto count = in.TakeCount(key);
  if (!count) return false;
  // Refused before a single item is read, so the count alone can't make a list grow past its
  // limit. A count too low shows later: "players 2" before three player lines leaves the third
  // where the next expected key should be.
  if (*count > most) return in.Refuse("lists " + std::to_string(*count) + ", more than " + std::to_string(most));
  for (uint64_t k = 0; k < *count; ++k) {
    // No error is set here: each has to leave its own in the reader before it returns false.
    if (!each()) return false;
  }
  return true;
}

// Reads one text once, front to back: the reader never goes back, so call either Run or Envelope
// on a Parser, not both. Where a step gives nothing or false, Error() tells why.
class Parser {
 public:
  explicit Parser(std::string_view text) : in_(text) {}

  std::optional<Packet> Run() {
    Packet p;
    if (!Envelope(p)) return std::nullopt;
    auto month = in_.Take("month");
    if (!month) return std::nullopt;
    auto m = ParseMonth(*month);
    if (!m) return in_.Fail("gives no month of the form yyyy-mm");
    p.month = *m;
    auto sequence = in_.TakeCount("sequence");
    if (!sequence) return std::nullopt;
    // Sequences start at 1; the hub's table entries refuse 0 as well when they are read back.
    if (*sequence == 0) return in_.Fail("gives sequence 0");
    p.sequence = *sequence;
    auto written = in_.Take("written");
    if (!written) return std::nullopt;
    if (!IsWritten(*written)) return in_.Fail("gives no time of the form mm-dd-yyyy hh:mm:ss");
    p.written = std::string(*written);
    bool ok = p.kind == PacketKind::Scores ? ScoresBody(p) : StandingsBody(p.standings);
    if (!ok || !in_.TakeAlone("end")) return std::nullopt;
    // The signature line was cut off before the text came here, so "end" has to be the very last
    // line.
    if (!in_.AtEnd()) return in_.Fail("is followed by more lines");
    // The standings lines carry no month of their own, so the table takes the packet's. A scores
    // packet leaves it 0.
    p.standings.month = p.kind == PacketKind::Standings ? p.month : 0;
    return p;
  }

  // The lines before the month: what the packet claims to be.
  bool Envelope(Packet& p) {
    auto magic = in_.Take("VELKO");
    if (!magic) return false;
    // Take has already used up the first word, so the rest of the magic is compared: "LEAGUE
    // PACKET " with its blank, which leaves "2" of "LEAGUE PACKET 2" as the version.
    const std::string expected = std::string(PacketMagic).substr(6) + " ";
    if (magic->substr(0, expected.size()) != expected) return in_.Refuse("is no league packet");
    // Compared as text, so "02" is not version 2. DecodePacket has made this test before it gets
    // here; for PeekPacket this is the one that counts. The message quotes at most 10 characters
    // of what the packet says.
    if (magic->substr(expected.size()) != std::to_string(PacketVersion)) {
      return in_.Refuse("is of format version " + std::string(magic->substr(expected.size(), 10)) + ", not " +
                   std::to_string(PacketVersion));
    }
    auto league = in_.Take("league");
    if (!league) return false;
    if (!IsName(*league, MaxLeagueNameBytes)) return in_.Refuse("gives no league name of 1 to 40 characters");
    p.league = std::string(*league);
    auto kind = in_.Take("kind");
    if (!kind) return false;
    if (*kind == ScoresKind) {
      p.kind = PacketKind::Scores;
    } else if (*kind == StandingsKind) {
      p.kind = PacketKind::Standings;
    } else {
      return in_.Refuse("is of no kind the league knows");
    }
    auto from = AddressLine("from");
    if (!from) return false;
    p.from = *from;
    // The hub's standings are one for every member: addressed to none.
    if (p.kind == PacketKind::Standings) return true;
    auto to = AddressLine("to");
    if (!to) return false;
    p.to = *to;
    return true;
  }

  const std::string& Error() const { return in_.Error(); }

 private:
  std::optional<Address> AddressLine(std::string_view key) {
    auto value = in_.Take(key);
    if (!value) return std::nullopt;
    auto address = CanonicalAddress(*value);
    if (!address) return in_.Fail("gives no address of the form zone:net/node[.point]");
    return address;
  }

  bool ScoresBody(Packet& p) {
    auto bank = in_.Take("bank");
    if (!bank) return false;
    auto money = ParseMoney(*bank);
    if (!money) return in_.Refuse("gives no amount of money");
    p.bank = *money;
    auto winner = in_.Take("winner");
    if (!winner) return false;
    // An empty line means no winner and skips the text check. IsFieldText rather than IsName, so a
    // blank at the end is allowed here.
    if (!winner->empty() && !IsFieldText(*winner, MaxWinnerBytes)) return in_.Refuse("gives a winner's line that is no text");
    p.lastWinner = std::string(*winner);
    return ReadScoreLines(in_, p.players);
  }

  bool StandingsBody(Standings& s) { return ReadStandingsLines(in_, s); }

  LineReader in_;
};

// The signed text and the signature after it.
struct Signed {
  // A view into the packet's bytes, which must outlive it. It includes the newline of its last
  // line, because EncodePacket signs that too.
  std::string_view text;
  Signature signature{};
};

// The text and its signature, or why there are none.
Result<Signed> SplitSignature(std::string_view bytes) {
  if (bytes.empty() || bytes.back() != '\n') return Result<Signed>::Refused("does not end its last line");
  // Looks for the newline before the final one: in "end\nsignature ab\n" it is at 3, so the last
  // line starts at 4. Bytes of one newline alone wrap the position round to npos; the search then
  // finds that newline, the last line comes out empty and is refused below.
  size_t start = bytes.rfind('\n', bytes.size() - 2);
  start = start == std::string_view::npos ? 0 : start + 1;
  std::string_view last = bytes.substr(start, bytes.size() - 1 - start);
  const std::string prefix = std::string(SignatureLine) + " ";
  // Lower-case hex only, as boards write it: one way to write a packet.
  std::string_view hex = last.size() > prefix.size() ? last.substr(prefix.size()) : std::string_view();
  bool lower = std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  // The line must be exactly 138 characters, 10 of "signature " and 128 of hex. The signature does
  // not cover its own line, so nothing later would notice a different spelling of it.
  auto signature = last.size() == prefix.size() + SignatureHexDigits && last.substr(0, prefix.size()) == prefix && lower
                       ? ParseSignature(hex)
                       : std::nullopt;
  if (!signature) return Result<Signed>::Refused("ends in no signature");
  return Result<Signed>::Of(Signed{bytes.substr(0, start), *signature});
}

}  // namespace

// The order of the two tests matters: back() on an empty view is undefined, so IsFieldText has to
// turn empty text away first.
bool IsName(std::string_view text, size_t maxBytes) { return IsFieldText(text, maxBytes) && text.back() != ' '; }

// Shared by the standings' player lines and, with a month in front, by WinnerText. Changing the
// order of its fields changes the packet format and must be matched in ParseLeaguePlayer.
std::string LeaguePlayerText(const LeaguePlayer& p) { return MoneyText(p.money) + " " + AddressText(p.board) + " " + p.name; }

std::optional<LeaguePlayer> ParseLeaguePlayer(std::string_view text) {
  std::vector<std::string_view> f;
  if (!SplitFields(text, 3, f)) return std::nullopt;
  auto money = ParseMoney(f[0]);
  auto board = CanonicalAddress(f[1]);
  if (!money || !board || !IsName(f[2], MaxPlayerNameBytes)) return std::nullopt;
  // The struct's order is name, board, money, the reverse of the text's.
  return LeaguePlayer{std::string(f[2]), *board, *money};
}

std::string WinnerText(const Winner& w) { return MonthText(w.month) + " " + LeaguePlayerText(w.player); }

std::optional<Winner> ParseWinner(std::string_view text) {
  auto split = SplitFirst(text);
  // Each step runs only if the one before it gave a value, so testing player at the end covers all
  // three.
  auto month = split ? ParseMonth(split->first) : std::nullopt;
  auto player = month ? ParseLeaguePlayer(split->second) : std::nullopt;
  if (!player) return std::nullopt;
  return Winner{*month, *player};
}

// Parses, writes the address again and compares, so that one address has one spelling. Even if
// ParseAddress took "1:0100/2", AddressText would give "1:100/2" and the text would be refused.
std::optional<Address> CanonicalAddress(std::string_view text) {
  auto address = ParseAddress(text);
  if (!address || AddressText(*address) != text) return std::nullopt;
  return address;
}

// Writes as many players as it is given, but ReadScoreLines refuses more than MaxScoresPlayers, so
// the caller has to keep within that.
std::string ScoreLines(const std::vector<Score>& players) {
  std::string text = FieldLine("players", std::to_string(players.size()));
  for (const Score& s : players) text += FieldLine("player", MoneyText(s.money) + " " + s.lastPlayed + " " + s.name);
  return text;
}

bool ReadScoreLines(LineReader& in, const ScoreSink& each) {
  return ReadList(in, "players", MaxScoresPlayers, [&] {
    auto value = in.Take("player");
    std::vector<std::string_view> f;
    if (!value) return false;
    if (!SplitFields(*value, 3, f)) return in.Refuse("gives no money, date and name");
    auto m = ParseMoney(f[0]);
    if (!m || !IsDate(f[1]) || !IsName(f[2], MaxPlayerNameBytes)) return in.Refuse("gives no money, date and name");
    // Told at once, before the later lines are checked: when the list fails further down, the sink
    // has already had the earlier players and its owner must drop them. The date and name are
    // views of the reader's text, to be copied or kept no longer than that text.
    each(*m, f[1], f[2]);
    return true;
  });
}

bool ReadScoreLines(LineReader& in, std::vector<Score>& players) {
  return ReadScoreLines(in, [&](double money, std::string_view date, std::string_view name) {
    players.push_back({std::string(name), money, std::string(date)});
  });
}

std::string StandingsLines(const Standings& s) {
  // No winner is written as an empty value, which ReadStandingsLines takes as none. The month of
  // the table is not written at all; Parser::Run fills it in.
  std::string text = FieldLine("lastwinner", s.lastWinner ? WinnerText(*s.lastWinner) : "");
  text += FieldLine("boards", std::to_string(s.boards.size()));
  for (const BoardPlace& b : s.boards) {
    text += FieldLine("board", AddressText(b.board) + " " + std::to_string(b.place) + " " + std::to_string(b.players) + " " +
                              std::to_string(b.bestPlace) + " " + b.name);
  }
  text += FieldLine("players", std::to_string(s.players.size()));
  for (const LeaguePlayer& p : s.players) text += FieldLine("player", LeaguePlayerText(p));
  return text;
}

// Fills the table as it reads, so after a false return it may hold part of the boards or players
// and should be thrown away, as Run does.
bool ReadStandingsLines(LineReader& in, Standings& s) {
  auto last = in.Take("lastwinner");
  if (!last) return false;
  if (!last->empty()) {
    s.lastWinner = ParseWinner(*last);
    if (!s.lastWinner) return in.Refuse("gives no month, money, board and name of last month's winner");
  }
  bool boards = ReadList(in, "boards", MaxBoards, [&] {
    auto value = in.Take("board");
    std::vector<std::string_view> f;
    if (!value) return false;
    if (!SplitFields(*value, 5, f)) return in.Refuse("gives no address, places, players and name");
    auto board = CanonicalAddress(f[0]);
    auto place = ParseCount(f[1]);
    auto players = ParseCount(f[2]);
    auto best = ParseCount(f[3]);
    // A board of the table has a place, a player and his place: none is 0.
    if (!board || !place || !players || !best || *place == 0 || *players == 0 || *best == 0 ||
        !IsName(f[4], MaxBoardNameBytes)) {
      return in.Refuse("gives no address, places, players and name");
    }
    // The name comes second in the struct but last on the line.
    s.boards.push_back({*board, std::string(f[4]), *place, *players, *best});
    return true;
  });
  // Players are read only after the boards succeeded; otherwise the reader's position and error
  // would no longer belong to the boards.
  return boards && ReadList(in, "players", MaxStandingsPlayers, [&] {
           auto value = in.Take("player");
           if (!value) return false;
           auto player = ParseLeaguePlayer(*value);
           if (!player) return in.Refuse("gives no money, board and name");
           s.players.push_back(*player);
           return true;
         });
}

std::string EncodePacket(const Packet& p, const SecretKey& key) {
  std::string text = std::string(PacketMagic) + " " + std::to_string(PacketVersion) + "\n";
  text += FieldLine("league", p.league);
  text += FieldLine("kind", p.kind == PacketKind::Scores ? ScoresKind : StandingsKind);
  text += FieldLine("from", AddressText(p.from));
  if (p.kind == PacketKind::Scores) text += FieldLine("to", AddressText(p.to));
  text += FieldLine("month", MonthText(p.month));
  text += FieldLine("sequence", std::to_string(p.sequence));
  text += FieldLine("written", p.written);
  if (p.kind == PacketKind::Scores) {
    text += FieldLine("bank", MoneyText(p.bank));
    text += FieldLine("winner", p.lastWinner);
    text += ScoreLines(p.players);
  } else {
    text += StandingsLines(p.standings);
  }
  text += FieldLine("end", "");
  // Signed before the signature line is added, so the signature covers every line from the magic
  // to "end".
  return text + FieldLine(SignatureLine, SignatureText(SignText(text, key)));
}

bool LooksLikePacket(std::string_view bytes) {
  std::string_view magic = PacketMagic;
  // The blank after the magic is part of the test, so a longer word beginning with "PACKET" does
  // not match. Bytes shorter than that just compare unequal.
  return bytes.substr(0, magic.size() + 1) == std::string(magic) + " ";
}

Result<Envelope> PeekPacket(std::string_view bytes) {
  if (!LooksLikePacket(bytes)) return Result<Envelope>::Refused("is no league packet");
  // Cut rather than refused when too long: the envelope is in the first lines, and DecodePacket
  // refuses the size.
  Parser parser(bytes.substr(0, std::min(bytes.size(), MaxPacketBytes)));
  Packet p;
  if (!parser.Envelope(p)) return Result<Envelope>::Refused(parser.Error());
  return Result<Envelope>::Of(Envelope{p.kind, p.league, p.from, p.to});
}

Result<Packet> DecodePacket(std::string_view bytes, const PublicKey& key) {
  using Decoded = Result<Packet>;
  if (bytes.size() > MaxPacketBytes) return Decoded::Refused("is larger than " + std::to_string(MaxPacketBytes) + " bytes");
  // A packet of another version of the format is told as one, whatever
  // its signature looks like.
  const std::string prefix = std::string(PacketMagic) + " ";
  if (bytes.substr(0, prefix.size()) == prefix) {
    // Without a newline, find gives npos and the length stays huge, so substr takes everything to
    // the end. With one, it can't lie inside the prefix, so the subtraction doesn't wrap.
    std::string_view version = bytes.substr(prefix.size(), bytes.find('\n') - prefix.size());
    if (version != std::to_string(PacketVersion)) {
      return Decoded::Refused("line 1 is of format version " + std::string(version.substr(0, 10)) + ", not " +
                              std::to_string(PacketVersion));
    }
  }
  Result<Signed> s = SplitSignature(bytes);
  if (!s.value) return Decoded::Refused(s.error);
  // Nothing of an unsigned text is read: a forged or damaged packet is
  // refused before its lines are.
  if (!SignatureFits(s.value->text, s.value->signature, key)) {
    return Decoded::Refused("does not carry its sender's signature (damaged, or signed with another key)");
  }
  // Only the signed part goes to the parser, never the signature line.
  Parser parser(s.value->text);
  std::optional<Packet> packet = parser.Run();
  if (!packet) return Decoded::Refused(parser.Error());
  return Decoded::Of(std::move(*packet));
}

}  // namespace league
