// The league's packets: what a board writes reads back the same, and
// anything else (damaged, forged, of another format, past a limit) is
// refused with a reason before any of it is used.
#include "league/internal/packet.h"

#include <gtest/gtest.h>

#include <string>

namespace league {
namespace {

// The same seed gives the same key on each call, so KeyOf(1) checks what SecretOf(1) signed, and
// nothing has to be stored. For seed 1 the bytes run 1, 8, 15 and so on. Another seed shifts each
// byte, which gives the tests their wrong keys.
SecretKey SecretOf(uint8_t seed) {
  SecretKey key;
  for (size_t i = 0; i < key.seed.size(); ++i) key.seed[i] = static_cast<uint8_t>(seed + i * 7);
  return key;
}
PublicKey KeyOf(uint8_t seed) { return PublicKeyOf(SecretOf(seed)); }

// The values are picked for what could get lost in text: a bank with a fraction, a winner line
// that starts with blanks, a name with a byte above ASCII, and negative money. Cases below edit
// these lines by their exact text, so a changed value here must be changed there too.
Packet Scores() {
  Packet p;
  p.kind = PacketKind::Scores;
  p.league = "TAVRO's League";
  p.from = {1, 100, 2, 0};
  p.to = {1, 100, 1, 0};
  p.month = *ParseMonth("2026-12");
  p.sequence = 1766700000000;
  p.written = "12-25-2026 21:30:00";
  p.bank = 54321.5;
  p.lastWinner = "  1.) OLD WINNER       $12,345";
  p.players = {{"CAROL", 99999.5, "12-24-2026"}, {"JOHN SMITH", 10000, "12-25-2026"}, {"\x8e" "SA", -5, "12-01-2026"}};
  return p;
}

// Starts from Scores(), so league, month, sequence and date are shared, then clears the players
// and the addressee. Bank and the outer lastWinner keep their scores values, which is why the
// round trip compares them for a scores packet only. The second player's name is markup, which
// must come back as it went in.
Packet Standings() {
  Packet p = Scores();
  p.kind = PacketKind::Standings;
  p.from = {1, 100, 1, 0};
  p.to = {};
  p.players.clear();
  p.standings.month = p.month;
  p.standings.players = {{"CAROL", {1, 100, 2, 0}, 99999.5}, {"<b>&amp;", {2, 5, 7, 0}, 500}};
  p.standings.boards = {{{1, 100, 2, 0}, "The Gamblers Den", 1, 7, 1}, {{2, 5, 7, 0}, "Far Away BBS", 2, 1, 2}};
  p.standings.lastWinner = Winner{p.month - 1, {"MERLIN", {2, 5, 7, 0}, 123456}};
  return p;
}

// The text before the signature, signed again: a packet its sender could
// have written, whatever it says.
std::string Signed(std::string text, const SecretKey& key) {
  // The signature covers the text through the newline before this line. Signing after an edit lets
  // a case get past the signature check, so that the edited line itself is what gets refused.
  return text + "signature " + SignatureText(SignText(text, key)) + "\n";
}

// Cuts at the last "signature ", keeping the newline after "end", so the result can be edited and
// handed to Signed. Text without a signature comes back whole, as substr takes npos to mean up to
// the end.
std::string Unsigned(const std::string& packet) { return packet.substr(0, packet.rfind("signature ")); }

// Changes the first match only, so from must be long enough to hit the intended line. A text that
// isn't found fails the test, since the case would otherwise run on an unedited packet.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(Packet, WhatABoardWritesReadsBackTheSame) {
  for (const Packet& p : {Scores(), Standings()}) {
    std::string bytes = EncodePacket(p, SecretOf(1));
    Result<Packet> d = DecodePacket(bytes, KeyOf(1));
    ASSERT_TRUE(d.value) << d.error << "\n" << bytes;
    EXPECT_EQ(d.value->kind, p.kind);
    EXPECT_EQ(d.value->league, p.league);
    EXPECT_EQ(d.value->from, p.from);
    EXPECT_EQ(d.value->to, p.to);
    EXPECT_EQ(d.value->month, p.month);
    EXPECT_EQ(d.value->sequence, p.sequence);
    EXPECT_EQ(d.value->written, p.written);
    if (p.kind == PacketKind::Scores) {
      EXPECT_EQ(d.value->bank, p.bank);
      EXPECT_EQ(d.value->lastWinner, p.lastWinner);
      EXPECT_EQ(d.value->players, p.players);
    } else {
      EXPECT_EQ(d.value->standings, p.standings);
    }
    // PeekPacket gets no key, so the sender and league it gives are only what the packet claims.
    // DecodePacket is what ties them to a key.
    Result<Envelope> peeked = PeekPacket(bytes);
    ASSERT_TRUE(peeked.value) << peeked.error;
    EXPECT_EQ(peeked.value->from, p.from);
    EXPECT_EQ(peeked.value->league, p.league);
  }
}

TEST(Packet, TheFormatIsPlainLines) {
  std::string bytes = EncodePacket(Scores(), SecretOf(1));
  EXPECT_EQ(Unsigned(bytes),
            "VELKO LEAGUE PACKET 2\n"
            "league TAVRO's League\n"
            "kind scores\n"
            "from 1:100/2\n"
            "to 1:100/1\n"
            "month 2026-12\n"
            "sequence 1766700000000\n"
            "written 12-25-2026 21:30:00\n"
            "bank 54321.5\n"
            "winner   1.) OLD WINNER       $12,345\n"
            "players 3\n"
            "player 99999.5 12-24-2026 CAROL\n"
            "player 10000 12-25-2026 JOHN SMITH\n"
            "player -5 12-01-2026 \x8eSA\n"
            "end\n");
  // The last line is "signature " (10 bytes), 128 hex digits and a newline, 139 bytes in all.
  EXPECT_EQ(bytes.size() - Unsigned(bytes).size(), 10 + 128 + 1u);
  // The hub's standings are one packet for every member: addressed to none.
  std::string standings = Unsigned(EncodePacket(Standings(), SecretOf(1)));
  // "month" follows "from" directly: a packet addressed to none has no "to" line, rather than an
  // empty one.
  EXPECT_TRUE(standings.starts_with("VELKO LEAGUE PACKET 2\nleague TAVRO's League\nkind standings\nfrom 1:100/1\n"
                                    "month 2026-12\n"))
      << standings;
}

// A full packet of 100 players with the longest names is well under what
// a mailer carries in a moment.
TEST(Packet, AFullScoresPacketIsSmall) {
  // Each player line takes 34 bytes before the name (7 for "player ", 15 for the money, 10 for the
  // date, 2 blanks) and a newline after it. With names under 24 bytes, 100 such lines stay within
  // 5800 bytes.
  Packet p = Scores();
  p.players.assign(MaxScoresPlayers, {std::string(MaxPlayerNameBytes, 'W'), 123456789012.25, "12-25-2026"});
  std::string bytes = EncodePacket(p, SecretOf(1));
  EXPECT_LT(bytes.size(), 8192u);
  // Both limits are inclusive: exactly the greatest count and the longest name are still accepted.
  EXPECT_TRUE(DecodePacket(bytes, KeyOf(1)).value);
}

TEST(Packet, AnythingElseIsRefusedWithItsReason) {
  const std::string good = EncodePacket(Scores(), SecretOf(1));
  const std::string text = Unsigned(good);
  std::string flipped = good;
  flipped[40] ^= 0x04;
  std::string badHex = good;
  // The last byte is the newline, so this is the last hex digit.
  badHex[badHex.size() - 2] = 'x';
  // The same signature in capitals: a second way to write one packet.
  std::string capitals = good;
  // Starts past the 10 bytes of "signature " and stops before the newline, so only the digits
  // change.
  for (size_t at = capitals.rfind("signature ") + 10; at + 1 < capitals.size(); ++at) {
    if (capitals[at] >= 'a' && capitals[at] <= 'f') capitals[at] = static_cast<char>(capitals[at] - 'a' + 'A');
  }
  // The count and the lines agree at 101, so the limit alone is the reason to refuse.
  std::string many = "players 101\n";
  for (int k = 0; k < 101; ++k) many += "player 1 12-25-2026 P" + std::to_string(k) + "\n";
  // Some cases also pin the order of the checks. The 10 MB one has no line end but is refused for
  // its size, and the first version has no signature line but is refused for its version.
  const struct {
    const char* name;
    std::string bytes;
    // Line numbers count the header as 1, which puts bank at 9, winner at 10, players at 11, the
    // three players at 12 to 14 and end at 15.
    std::string error;
  } cases[] = {
      {"empty", "", "does not end its last line"},
      {"truncated before its signature", text, "ends in no signature"},
      {"truncated in a line", good.substr(0, good.size() / 2), "does not end its last line"},
      {"no line end", good.substr(0, good.size() - 1), "does not end its last line"},
      {"one bit flipped", flipped, "does not carry its sender's signature (damaged, or signed with another key)"},
      {"signature not hex", badHex, "ends in no signature"},
      {"signature in capitals", capitals, "ends in no signature"},
      {"signed with another key", EncodePacket(Scores(), SecretOf(2)),
       "does not carry its sender's signature (damaged, or signed with another key)"},
      {"10 MB long", good + std::string(10 * 1024 * 1024, 'x'), "is larger than 262144 bytes"},
      {"a later version", Signed(Replace(text, "PACKET 2\n", "PACKET 3\n"), SecretOf(1)),
       "line 1 is of format version 3, not 2"},
      {"the first version", Replace(text, "PACKET 2\n", "PACKET 1\n") + "hmac " + std::string(64, 'a') + "\n",
       "line 1 is of format version 1, not 2"},
      {"signed with another's key", Signed(text, SecretOf(3)),
       "does not carry its sender's signature (damaged, or signed with another key)"},
      {"a key with a blank and no value", Signed(Replace(text, "\nend\n", "\nend \n"), SecretOf(1)),
       "line 15 has a blank after its end and nothing after it"},
      {"a winner line with a blank and nothing",
       Signed(Replace(text, "winner   1.) OLD WINNER       $12,345\n", "winner \n"), SecretOf(1)),
       "line 10 has a blank after its winner and nothing after it"},
      {"a name with control bytes", Signed(Replace(text, "JOHN SMITH", "JOHN\x1b[2J"), SecretOf(1)),
       "line 13 gives no money, date and name"},
      {"a name too long", Signed(Replace(text, "JOHN SMITH", std::string(24, 'J')), SecretOf(1)),
       "line 13 gives no money, date and name"},
      {"101 players", Signed(Replace(text, text.substr(text.find("players 3"), text.find("end\n") - text.find("players 3")), many), SecretOf(1)),
       "line 11 lists 101, more than 100"},
      {"money out of range", Signed(Replace(text, "bank 54321.5", "bank 1e400"), SecretOf(1)),
       "line 9 gives no amount of money"},
      {"negative zero", Signed(Replace(text, "bank 54321.5", "bank -0"), SecretOf(1)), "line 9 gives no amount of money"},
      {"money of another spelling", Signed(Replace(text, "bank 54321.5", "bank 54321.50"), SecretOf(1)),
       "line 9 gives no amount of money"},
      {"an end with something after it", Signed(Replace(text, "\nend\n", "\nend 12-25-2026\n"), SecretOf(1)),
       "line 15 has something after its end"},
      {"an address not written plainly", Signed(Replace(text, "from 1:100/2", "from 01:100/2"), SecretOf(1)),
       "line 4 gives no address of the form zone:net/node[.point]"},
      {"a line out of order", Signed(Replace(text, "month 2026-12\nsequence", "sequence"), SecretOf(1)),
       "line 6 has \"sequence\" where its month line belongs"},
      {"a line too many", Signed(text + "extra\n", SecretOf(1)), "line 15 is followed by more lines"},
      {"a CR in a line", Signed(Replace(text, "kind scores", "kind scores\r"), SecretOf(1)),
       "line 3 is of no kind the league knows"},
  };
  for (const auto& c : cases) {
    Result<Packet> d = DecodePacket(c.bytes, KeyOf(1));
    EXPECT_FALSE(d.value) << c.name;
    // The whole reason is compared, so a change of wording or of line order in the format shows up
    // here.
    EXPECT_EQ(d.error, c.error) << c.name;
  }
}

// A board of the standings has a place, players and its best player's
// place: a 0 in any is no hub's table.
TEST(Packet, ABoardOfTheStandingsInPlaceZeroIsRefused) {
  const std::string text = Unsigned(EncodePacket(Standings(), SecretOf(1)));
  // The numbers are place, players and best player's place, in that order; each text zeroes one of
  // them and leaves the others valid.
  for (const char* bad : {"board 1:100/2 0 7 1 The", "board 1:100/2 1 0 1 The", "board 1:100/2 1 7 0 The"}) {
    std::string edited = Replace(text, "board 1:100/2 1 7 1 The", bad);
    Result<Packet> d = DecodePacket(Signed(edited, SecretOf(1)), KeyOf(1));
    EXPECT_FALSE(d.value) << bad;
    EXPECT_NE(d.error.find("gives no address, places, players and name"), std::string::npos) << d.error;
  }
}

TEST(Address, ZoneNetNodeAndPoint) {
  // Zone and net start at 1, node and point at 0, and each goes up to 65535. A domain after "@" is
  // dropped but may not be empty, and neither may a point after its dot.
  const struct {
    const char* text;
    std::optional<Address> address;
  } cases[] = {
      {"1:100/2", Address{1, 100, 2, 0}},
      {"2:5020/999.1", Address{2, 5020, 999, 1}},
      {"1:100/2@fidonet", Address{1, 100, 2, 0}},
      {"65535:65535/65535.65535", Address{65535, 65535, 65535, 65535}},
      {"1:100/0", Address{1, 100, 0, 0}},
      {"0:100/2", std::nullopt},
      {"1:0/2", std::nullopt},
      {"1:100/65536", std::nullopt},
      {"1:100", std::nullopt},
      {"1/100:2", std::nullopt},
      {"1:100/2.", std::nullopt},
      {"1:100/2@", std::nullopt},
      {" 1:100/2", std::nullopt},
      {"1:+100/2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAddress(c.text), c.address) << c.text;
  EXPECT_EQ(AddressText({2, 5020, 999, 1}), "2:5020/999.1");
  // Point 0 is the node itself and is not written.
  EXPECT_EQ(AddressText({1, 100, 2, 0}), "1:100/2");
}

}  // namespace
}  // namespace league

namespace league {
namespace {

TEST(Outbound, NodesZonesAndPointsAsBinkleyLaysThemOut) {
  // The base is net and node as four hex digits each: 5020 is 139c and 999 is 03e7. A zone other
  // than the board's own adds its number in three hex digits to the directory, so 300 gives
  // ".12c". A point gets a ".pnt" directory named after its node, and its own number in eight
  // digits as the base.
  const struct {
    Address to;
    std::string directory, base;
  } cases[] = {
      {{1, 100, 2, 0}, "/ftn/outb", "00640002"},
      {{1, 65535, 4096, 0}, "/ftn/outb", "ffff1000"},
      {{2, 5020, 999, 0}, "/ftn/outb.002", "139c03e7"},
      {{1, 100, 2, 5}, "/ftn/outb/00640002.pnt", "00000005"},
      {{300, 1, 1, 1}, "/ftn/outb.12c/00010001.pnt", "00000001"},
  };
  for (const auto& c : cases) {
    // The slash at the end must go before a zone is added, or zone 2 would land in
    // "/ftn/outb/.002".
    OutboundPlace place = OutboundOf("/ftn/outb/", 1, c.to);
    EXPECT_EQ(place.directory, c.directory) << AddressText(c.to);
    EXPECT_EQ(place.base, c.base) << AddressText(c.to);
  }
}

}  // namespace
}  // namespace league
