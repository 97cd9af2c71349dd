#pragma once
// FidoNet-style addresses, zone:net/node or zone:net/node.point, as the
// league's members and their mailers name each other.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace league {

struct Address {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;  // 0: the node itself
  friend bool operator==(const Address&, const Address&) = default;
  friend auto operator<=>(const Address&, const Address&) = default;
};

// "1:100/2", "1:100/2.5", optionally with "@domain" (which names the
// network, not the board, and is dropped). Each number 0-65535 in plain
// digits; zone and net never 0. Nothing for anything else.
std::optional<Address> ParseAddress(std::string_view text);
// "1:100/2", or "1:100/2.5" for a point.
std::string AddressText(const Address& address);

}  // namespace league

namespace league {

// Where a Binkley-style outbound keeps what is to go to a node: the
// directory (the outbound itself for its own zone, "<outbound>.zzz" for
// another, and "<net><node>.pnt" inside it for a point) and the base name
// of its flow and busy files ("00640002", or "0000pppp" for a point).
struct OutboundPlace {
  std::string directory;
  std::string base;
};
OutboundPlace OutboundOf(const std::string& outbound, uint16_t ownZone, const Address& to);

}  // namespace league
