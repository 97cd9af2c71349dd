#pragma once
// LEAGUE.CFG, the door directory's membership of a league: lines in the
// style of VELKO.CFG. Without the file the door plays as it always has.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/address.h"
#include "league/result.h"
#include "league/signing.h"

namespace league {

inline constexpr char ConfigFile[] = "LEAGUE.CFG";

// A board of the league as the hub knows it (lines 9 and on, hub only).
struct Member {
  Address address;
  PublicKey key{};
  std::string board;
};

struct Config {
  std::string league;    // line 1
  Address self;          // line 2: this board
  std::string board;     // line 3: this board's name
  Address hub;           // line 4: the same as line 2 on the hub
  std::string outbound;  // line 5: the mailer's outbound for this zone
  std::string inbound;   // line 6: the mailer's secure inbound
  SecretKey secret;      // line 7: this board's secret key
  PublicKey hubKey{};    // line 8: the hub's public key (on the hub its own)
  std::vector<Member> members;  // the hub's list of the other boards

  bool IsHub() const { return self == hub; }
  // The member of that address (the hub's list), or nothing.
  const Member* FindMember(const Address& address) const;
  // This board's public key, made from its secret one.
  PublicKey OwnPublicKey() const { return PublicKeyOf(secret); }
};

// The file's contents read strictly. Nothing, and why (naming the line,
// never showing a secret key), for a file the league cannot run on.
Result<Config> ParseConfig(std::string_view contents);

// The file's text for a Config, as ParseConfig reads it back.
std::string ConfigText(const Config& config);

}  // namespace league
