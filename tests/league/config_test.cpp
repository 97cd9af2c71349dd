// LEAGUE.CFG: eight lines on every board, the member list on the hub; a
// file the league cannot run on says which line and why, and never shows
// a secret key.
#include "league/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace league {
namespace {

// This board's secret key on the member and on the hub, and the public
// keys of the others.
const std::string SecretA(64, 'a');
const std::string SecretH(64, '7');
const std::string HubPublic = PublicKeyText(PublicKeyOf(*ParseSecretKey(SecretH)));
const std::string KeyA(64, 'a');
// Mixed letter case on purpose: keys are read in either case and written back in lower case.
const std::string KeyB = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";

std::string Cfg(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::vector<std::string> Member() {
  return {"TAVRO's League", "1:100/2", "The Gamblers Den", "1:100/1", "/var/spool/ftn/outb", "/var/spool/ftn/inb",
          SecretA, HubPublic};
}

std::vector<std::string> Hub() {
  auto lines = Member();
  lines[1] = "1:100/1@fidonet";
  lines[2] = "Hub Central";
  lines[6] = SecretH;
  lines.push_back("1:100/2 " + KeyB + " The Gamblers Den");
  lines.push_back("");
  lines.push_back("2:5020/999.1  " + KeyA + "   Far  Away BBS ");
  return lines;
}

TEST(LeagueConfig, AMemberAndTheHub) {
  Result<Config> member = ParseConfig(Cfg(Member()));
  ASSERT_TRUE(member.value) << member.error;
  EXPECT_FALSE(member.value->IsHub());
  EXPECT_EQ(member.value->league, "TAVRO's League");
  // The fourth number is the point, 0 when the address gives none.
  EXPECT_EQ(member.value->self, (Address{1, 100, 2, 0}));
  EXPECT_EQ(member.value->hub, (Address{1, 100, 1, 0}));
  EXPECT_EQ(member.value->outbound, "/var/spool/ftn/outb");
  EXPECT_EQ(SecretKeyText(member.value->secret), SecretA);
  EXPECT_EQ(PublicKeyText(member.value->hubKey), HubPublic);
  EXPECT_NE(PublicKeyText(member.value->OwnPublicKey()), HubPublic);

  Result<Config> hub = ParseConfig(Cfg(Hub()));
  ASSERT_TRUE(hub.value) << hub.error;
  EXPECT_TRUE(hub.value->IsHub());
  // Two, not three: the empty line between the members is skipped.
  ASSERT_EQ(hub.value->members.size(), 2u);
  // Blanks around a board's name are dropped, but the two inside it are kept.
  EXPECT_EQ(hub.value->members[1].board, "Far  Away BBS");
  EXPECT_EQ(PublicKeyText(hub.value->members[0].key), "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  EXPECT_EQ(hub.value->OwnPublicKey(), hub.value->hubKey);
  // What is written reads back as it was.
  Result<Config> again = ParseConfig(ConfigText(*hub.value));
  ASSERT_TRUE(again.value) << again.error;
  // The texts are compared with each other, not with the input, which has blanks and letter case
  // that writing does not keep.
  EXPECT_EQ(ConfigText(*again.value), ConfigText(*hub.value));
  // A member is found by its whole address, point included; an address not in the list gives a
  // null pointer.
  ASSERT_NE(hub.value->FindMember({2, 5020, 999, 1}), nullptr);
  EXPECT_EQ(hub.value->FindMember({1, 100, 3, 0}), nullptr);
}

TEST(LeagueConfig, AFileTheLeagueCannotRunOnNamesTheLine) {
  auto with = [](std::vector<std::string> lines, size_t at, const std::string& value) {
    if (at < lines.size()) lines[at] = value;
    else lines.push_back(value);
    return Cfg(lines);
  };
  const struct {
    const char* name;
    std::string contents;
    std::string error;
  } cases[] = {
      {"empty", "", "line 1: the file ends before its seventh line, the secret key"},
      {"six lines", Cfg({"L", "1:1/1", "B", "1:1/1", "o", "i"}), "line 7: the file ends before its seventh line, the secret key"},
      {"no league name", with(Member(), 0, ""), "line 1: the league's name must be 1 to 40 characters"},
      {"a bad address", with(Member(), 1, "1:100"), "line 2: this board's address must read zone:net/node or zone:net/node.point"},
      {"a control byte in the name", with(Member(), 2, "Den\x1b[2J"), "line 3: this board's name must be 1 to 60 characters"},
      {"a short secret key", with(Member(), 6, SecretA.substr(1)), "line 7: this board's secret key must be 64 hex digits"},
      {"no hub key", Cfg({"L", "1:1/2", "B", "1:1/1", "o", "i", SecretA}),
       "line 8: give the hub's public key (64 hex digits); a LEAGUE.CFG of the league's first version, with shared "
       "keys, needs new keys: see the guide"},
      {"a hub of the first version", with(Hub(), 7, "1:100/2 " + KeyB + " The Gamblers Den"),
       "line 8: give the hub's public key (64 hex digits); a LEAGUE.CFG of the league's first version, with shared "
       "keys, needs new keys: see the guide"},
      {"a short hub key", with(Member(), 7, HubPublic.substr(2)), "line 8: the hub's public key must be 64 hex digits"},
      {"the hub with another's key", with(Hub(), 7, KeyB),
       "line 8: on the hub this is its own public key, and it is not the one of line 7's secret key"},
      {"members on a member", with(Member(), 8, "1:100/3 " + KeyA + " X"),
       "line 9: members are listed on the hub only (line 4 names another board)"},
      {"a member without a name", with(Hub(), 8, "1:100/2 " + KeyB),
       "line 9: give a member as its address, its public key and its board's name"},
      {"a member's bad key", with(Hub(), 8, "1:100/2 " + KeyB.substr(2) + " Den"),
       "line 9: the member's public key must be 64 hex digits"},
      {"the hub as a member", with(Hub(), 8, "1:100/1 " + KeyB + " Hub"),
       "line 9: the hub is a board of the league already, not a member line"},
      {"a member with the hub's key", with(Hub(), 8, "1:100/2 " + HubPublic + " Den"),
       "line 9: this is the hub's own public key, not the member's"},
      {"a member twice", with(Hub(), 9, "1:100/2 " + KeyA + " Again"), "line 10: 1:100/2 is listed twice"},
  };
  for (const auto& c : cases) {
    Result<Config> r = ParseConfig(c.contents);
    // A refused file must give no value at all, not a partly filled Config beside the reason.
    EXPECT_FALSE(r.value) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    // Sixteen digits are enough to catch a key quoted in part, such as the 63-digit one of the
    // short key case. KeyA has the same digits as SecretA, so a message quoting that public key
    // would fail here too.
    EXPECT_EQ(r.error.find(SecretA.substr(0, 16)), std::string::npos) << c.name << ": a secret key in the reason";
    EXPECT_EQ(r.error.find(SecretH.substr(0, 16)), std::string::npos) << c.name << ": a secret key in the reason";
  }
}

}  // namespace
}  // namespace league
