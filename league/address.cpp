/*
 * Turns address text into four checked numbers and back, and works out which directory and base
 * name an address has in the outbound. ParseAddress cuts the text at its separators and lets
 * AddressNumber judge the pieces, so one bad piece refuses the whole address. OutboundOf only
 * builds strings and touches no disk.
 */
#include "league/address.h"

#include "platform/compat.h"

namespace league {

namespace {

// Plain decimal digits, at most five, no sign, no leading blank.
std::optional<uint16_t> AddressNumber(std::string_view digits) {
  // Five digits reach 99999 at most, so the value cannot overflow before the 65535 test.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<Address> ParseAddress(std::string_view text) {
  // The domain is cut off first, or a dot in it would pass for the start of a point.
  size_t at = text.find('@');
  if (at != std::string_view::npos) {
    std::string_view domain = text.substr(at + 1);
    if (domain.empty() || domain.find_first_of(" \t@") != std::string_view::npos) return std::nullopt;
    text = text.substr(0, at);
  }
  size_t colon = text.find(':');
  size_t slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) return std::nullopt;
  size_t dot = text.find('.', slash);
  auto zone = AddressNumber(text.substr(0, colon));
  auto net = AddressNumber(text.substr(colon + 1, slash - colon - 1));
  auto node = AddressNumber(text.substr(slash + 1, dot == std::string_view::npos ? std::string_view::npos : dot - slash - 1));
  // A missing point counts as 0, but a dot with nothing after it fails as an empty number.
  std::optional<uint16_t> point = uint16_t{0};
  if (dot != std::string_view::npos) point = AddressNumber(text.substr(dot + 1));
  if (!zone || !net || !node || !point || *zone == 0 || *net == 0) return std::nullopt;
  return Address{*zone, *net, *node, *point};
}

std::string AddressText(const Address& a) {
  std::string text = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point == 0) return text;
  return platform::Concat({text, ".", std::to_string(a.point)});
}

}  // namespace league

namespace league {

namespace {
std::string Hex(unsigned value, int digits) {
  static const char hex[] = "0123456789abcdef";
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = hex[value & 15];
  return text;
}
}  // namespace

OutboundPlace OutboundOf(const std::string& outbound, uint16_t ownZone, const Address& to) {
  // Trailing slashes go, so that a zone suffix joins the directory's own name: "out/" for zone 2
  // becomes "out.002".
  std::string dir = outbound;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (to.zone != ownZone) dir = platform::Concat({dir, ".", Hex(to.zone, 3)});
  // Net 300 and node 17 give "012c0011".
  std::string node = Hex(to.net, 4) + Hex(to.node, 4);
  if (to.point == 0) return {dir, node};
  return {dir + "/" + node + ".pnt", "0000" + Hex(to.point, 4)};
}

}  // namespace league
