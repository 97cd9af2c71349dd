#pragma once
// The league's packets, carried between boards by their mailers: a
// member's scores for the hub, and the hub's standings for each member.
// Both are short texts of "key value" lines, versioned, limited in every
// field, and signed with Ed25519 under their sender's secret key: a
// member's scores checked with its public key from the hub's member list,
// the hub's standings (one packet for every member) with the hub's
// (docs/LEAGUE.md lays the format out line by line).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/address.h"
#include "league/internal/fields.h"
#include "league/result.h"
#include "league/signing.h"
#include "league/standings.h"

namespace league {

// A packet is at most this long.
constexpr size_t MaxPacketBytes = 256 * 1024;

// The first line of every packet; the number is the format's version.
inline constexpr char PacketMagic[] = "VELKO LEAGUE PACKET";
constexpr int PacketVersion = 2;

enum class PacketKind { Scores, Standings };

struct Packet {
  PacketKind kind = PacketKind::Scores;
  std::string league;
  Address from;
  Address to;             // scores only: the hub
  int month = 0;          // the calendar month of the scores the packet holds
  uint64_t sequence = 0;  // grows with every packet its sender writes
  std::string written;    // mm-dd-yyyy hh:mm:ss, the sender's clock

  // Scores: a member's month.
  double bank = 0;                 // TAVRO's bank
  std::string lastWinner;          // the board's last-month line; may be empty
  std::vector<Score> players;      // best first, at most MaxScoresPlayers

  // Standings: the hub's table.
  Standings standings;
};

// The packet's text, signed with its sender's secret key.
std::string EncodePacket(const Packet& packet, const SecretKey& key);

// What a packet says of itself before anybody trusts it: enough to choose
// the key to check it with. Nothing (and why) for what is no packet.
struct Envelope {
  PacketKind kind = PacketKind::Scores;
  std::string league;
  Address from;
  Address to;  // scores only
};
Result<Envelope> PeekPacket(std::string_view bytes);
// Whether the bytes begin as a packet of the league does (any version).
bool LooksLikePacket(std::string_view bytes);

// The lines of the parts that LEAGUE.DAT keeps too, written and read the
// same way there: a board's players ("players N", then N "player" lines),
// and a table of standings (its last winner, boards and players).
std::string ScoreLines(const std::vector<Score>& players);
bool ReadScoreLines(LineReader& in, std::vector<Score>& players);
// The same, each player told (money, date, name) as it is read.
using ScoreSink = std::function<void(double money, std::string_view date, std::string_view name)>;
bool ReadScoreLines(LineReader& in, const ScoreSink& each);
std::string StandingsLines(const Standings& standings);
bool ReadStandingsLines(LineReader& in, Standings& standings);

// The whole packet, checked: its size, its signature under its sender's
// public key, then every line and every limit. Nothing, and why, for
// anything else.
Result<Packet> DecodePacket(std::string_view bytes, const PublicKey& key);

// The shapes of fields that LEAGUE.DAT shares with the packets: an address
// written as AddressText writes it, a name that is field text ending in no
// blank, a player of the league ("money board name") and a month's winner
// ("month money board name").
std::optional<Address> CanonicalAddress(std::string_view text);
bool IsName(std::string_view text, size_t maxBytes);
std::string LeaguePlayerText(const LeaguePlayer& player);
std::optional<LeaguePlayer> ParseLeaguePlayer(std::string_view text);
std::string WinnerText(const Winner& winner);
std::optional<Winner> ParseWinner(std::string_view text);

}  // namespace league
