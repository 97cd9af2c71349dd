/*
 * Reads the league's configuration text into a Config and writes one back as text. ParseConfig
 * trims the lines, takes eight fixed ones in order and then, on the hub, the member lines, and it
 * stops at the first fault with its line number. Later checks lean on earlier lines, so the order
 * matters. ConfigText writes the lines in the order ParseConfig reads them, and the two must
 * change together.
 */
#include "league/config.h"

#include "league/internal/packet.h"
#include "text/text.h"

namespace league {

namespace {

constexpr size_t FixedLines = 8;

std::string At(size_t line, const std::string& why) { return "line " + std::to_string(line) + ": " + why; }

// address, public key, then the board's name (the rest of the line).
Result<Member> ParseMember(const std::string& line) {
  using Parsed = Result<Member>;
  // Two splits take off the address and the key, and what is left is the board's name, so the name
  // may have blanks inside it.
  auto first = SplitFirst(line);
  const std::string rest = first ? text::TrimLeft(first->second) : std::string();
  auto second = first ? SplitFirst(rest) : std::nullopt;
  if (!second) return Parsed::Refused("give a member as its address, its public key and its board's name");
  auto address = ParseAddress(first->first);
  if (!address) return Parsed::Refused("the member's address must read zone:net/node or zone:net/node.point");
  auto key = ParsePublicKey(second->first);
  if (!key) return Parsed::Refused("the member's public key must be 64 hex digits");
  std::string board = text::Trim(second->second);
  if (!IsFieldText(board, MaxBoardNameBytes)) return Parsed::Refused("the member's board name must be 1 to 60 characters");
  return Parsed::Of(Member{*address, *key, board});
}

// A hub's line 8 that reads as a member line is a LEAGUE.CFG of the
// league's first version, whose keys were shared secrets.
bool LooksLikeMemberLine(const std::string& line) {
  // Only the first word is tried as an address; a key of 64 hex digits has no colon or slash and
  // cannot pass for one.
  auto first = SplitFirst(line);
  return first && ParseAddress(first->first).has_value();
}

}  // namespace

// Null when no member has the address. The pointer leads into members and goes stale when that
// vector grows.
const Member* Config::FindMember(const Address& address) const {
  for (const Member& m : members) {
    if (m.address == address) return &m;
  }
  return nullptr;
}

Result<Config> ParseConfig(std::string_view contents) {
  std::vector<std::string> lines = text::SplitLines(contents);
  for (std::string& line : lines) line = text::Trim(line);
  auto fail = [](size_t line, const std::string& why) { return Result<Config>::Refused(At(line, why)); };
  if (lines.size() < FixedLines - 1) return fail(lines.size() + 1, "the file ends before its seventh line, the secret key");
  Config c;
  if (!IsFieldText(lines[0], MaxLeagueNameBytes)) return fail(1, "the league's name must be 1 to 40 characters");
  c.league = lines[0];
  auto self = ParseAddress(lines[1]);
  if (!self) return fail(2, "this board's address must read zone:net/node or zone:net/node.point");
  c.self = *self;
  if (!IsFieldText(lines[2], MaxBoardNameBytes)) return fail(3, "this board's name must be 1 to 60 characters");
  c.board = lines[2];
  auto hub = ParseAddress(lines[3]);
  if (!hub) return fail(4, "the hub's address must read zone:net/node or zone:net/node.point");
  c.hub = *hub;
  if (!IsFieldText(lines[4], 4096)) return fail(5, "give the mailer's outbound directory");
  c.outbound = lines[4];
  if (!IsFieldText(lines[5], 4096)) return fail(6, "give the mailer's inbound directory");
  c.inbound = lines[5];
  auto secret = ParseSecretKey(lines[6]);
  if (!secret) return fail(7, "this board's secret key must be 64 hex digits");
  c.secret = *secret;
  // The size is tested first, so lines[7] is read only when it exists. IsHub is asked only now
  // that both addresses are set.
  const bool firstVersion = lines.size() < FixedLines || (c.IsHub() && LooksLikeMemberLine(lines[7]));
  if (firstVersion) {
    return fail(8, "give the hub's public key (64 hex digits); a LEAGUE.CFG of the league's first version, "
                   "with shared keys, needs new keys: see the guide");
  }
  auto hubKey = ParsePublicKey(lines[7]);
  if (!hubKey) return fail(8, "the hub's public key must be 64 hex digits");
  c.hubKey = *hubKey;
  if (c.IsHub() && c.hubKey != c.OwnPublicKey()) {
    return fail(8, "on the hub this is its own public key, and it is not the one of line 7's secret key");
  }
  // Index 8 is the file's ninth line, hence n + 1 in the messages. Blank lines are skipped but
  // still counted.
  for (size_t n = FixedLines; n < lines.size(); ++n) {
    if (lines[n].empty()) continue;
    if (!c.IsHub()) return fail(n + 1, "members are listed on the hub only (line 4 names another board)");
    Result<Member> member = ParseMember(lines[n]);
    if (!member.value) return fail(n + 1, member.error);
    if (member.value->address == c.self) return fail(n + 1, "the hub is a board of the league already, not a member line");
    if (c.FindMember(member.value->address) != nullptr) {
      return fail(n + 1, AddressText(member.value->address) + " is listed twice");
    }
    if (member.value->key == c.hubKey) return fail(n + 1, "this is the hub's own public key, not the member's");
    // The hub counts as a board too: with a limit of 1000, 999 members fit and the next is
    // refused.
    if (c.members.size() + 1 >= MaxBoards) return fail(n + 1, "a league has at most 1000 boards");
    c.members.push_back(std::move(*member.value));
  }
  return Result<Config>::Of(std::move(c));
}

// Nothing is checked here: a Config filled in by other means can give text that ParseConfig
// refuses.
std::string ConfigText(const Config& c) {
  std::string text;
  auto line = [&text](const std::string& value) {
    text += value;
    text += "\r\n";
  };
  line(c.league);
  line(AddressText(c.self));
  line(c.board);
  line(AddressText(c.hub));
  line(c.outbound);
  line(c.inbound);
  line(SecretKeyText(c.secret));
  line(PublicKeyText(c.hubKey));
  for (const Member& m : c.members) line(AddressText(m.address) + " " + PublicKeyText(m.key) + " " + m.board);
  return text;
}

}  // namespace league
