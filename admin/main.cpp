// velko-admin: the sysop's maintenance tool for the game's data files,
// safe to use while nodes play.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "admin/admin.h"
#include "platform/console/cp437.h"
#include "platform/process/owner.h"
#include "platform/storage/files.h"
#include "records/game_files.h"

namespace admin {

namespace {

// The VELKO_ names here and in VersionText must be macros that expand to string literals, since
// the compiler joins them with the text on either side.
constexpr char HelpText[] =
    "Usage: velko-admin [-d DIR] [--json] COMMAND [ARGUMENTS]\n"
    "\n"
    "The sysop's tool for the data files of TAVRO's VOLKASH!, safe while nodes play.\n"
    "\n"
    "Commands:\n"
    "  players [--all]             the month's players as the rankings order them\n"
    "                              (--all: every record in file order)\n"
    "  set NAME bank AMOUNT        set a player's bank\n"
    "  set NAME turns N            set the number of the player's next turn today,\n"
    "                              1 (no turn used) to 21 (all 20 used)\n"
    "  set NAME date MM-DD-YYYY    set the day the player last played\n"
    "  delete NAME                 remove a player's record\n"
    "  bank [AMOUNT]               show or set TAVRO's bank\n"
    "  winner                      the last winner against TAVRO's bank\n"
    "  lockout list                the names in LOCKOUT.USR\n"
    "  lockout add NAME            lock a caller out\n"
    "  lockout remove NAME         let a caller in again\n"
    "  month-end                   end the month now, without a caller\n"
    "  nodes                       the calls in progress\n"
    "  league create NAME ADDRESS BOARD OUTBOUND INBOUND\n"
    "                              this board is the hub of a new league: its\n"
    "                              key pair and LEAGUE.CFG; prints its public key\n"
    "  league join NAME ADDRESS BOARD HUB-ADDRESS HUB-PUBLIC-KEY OUTBOUND INBOUND\n"
    "                              this board joins the hub's league: its key\n"
    "                              pair and LEAGUE.CFG; prints its public key\n"
    "  league add ADDRESS PUBLIC-KEY BOARD\n"
    "                              (the hub) a member joins the list\n"
    "  league remove ADDRESS       (the hub) a member leaves the list\n"
    "  league public               this board's public key and its fingerprint\n"
    "  league status               the league: its boards, their last packets,\n"
    "                              what waits for the mailer, bad/\n"
    "  league send                 send this board's scores now\n"
    "  league toss                 take the league's packets of the inbound\n"
    "\n"
    "Options:\n"
    "  -d DIR, --dir DIR           the game's directory (default: the current one)\n"
    "  --as-door-user              started by root (a service of the system's):\n"
    "                              work as the owner of DIR's LEAGUE.CFG\n"
    "  --json                      output for scripts\n"
    "  -h, --help                  this text\n"
    "  --version                   the version\n"
    "\n"
    "A player is named as the door finds him: the first record whose name\n"
    "begins with NAME's first 23 characters, letter case as typed.\n"
    "A player in a call cannot be changed or deleted, and no record is\n"
    "deleted while any call is in progress.\n"
    "\n"
    "Exit status: 0 done, 1 error, 2 bad command line, 3 refused because of a\n"
    "call in progress.\n"
    "\n"
    "The manual: man 6 velko-admin\n"
    "Report bugs to <" VELKO_CONTACT ">.\n";

constexpr char VersionText[] =
    "velko-admin " VELKO_VERSION "\n"
    "Copyright (C) " VELKO_COPYRIGHT "\n"
    "License MIT (Expat): <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

int Run(int argc, char** argv) {
  Command command;
  std::string dir;
  bool asDoorUser = false;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // After "--" each word is taken as it stands, so a command's argument may even be "--json" or
    // "-d".
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      // Help and version end the run while the options are still being read, before any directory
      // change. An option refused earlier on the line still wins.
      std::fputs(HelpText, stdout);
      return Ok;
    } else if (options && arg == "--version") {
      std::fputs(VersionText, stdout);
      return Ok;
    } else if (options && arg == "--json") {
      command.json = true;
    } else if (options && arg == "--as-door-user") {
      asDoorUser = true;
    } else if (options && arg == "--all") {
      command.all = true;
    } else if (options && (arg == "-d" || arg == "--dir")) {
      // The next word is taken as the directory whatever it looks like, even with a dash in front.
      // If the option is given twice, the last one counts.
      if (++i >= argc) Fail(arg + " needs a directory", Usage);
      dir = argv[i];
    } else if (options && arg.rfind("--dir=", 0) == 0) {
      // The 6 is the length of "--dir=", so "--dir=/bbs" gives "/bbs". Nothing after the sign
      // leaves dir empty, which means the current directory.
      dir = arg.substr(6);
    } else if (options && command.words.empty() && arg.size() > 1 && arg[0] == '-') {
      // Only before the command: after it, a word with a dash is one of its
      // arguments, an amount such as -5 or -inf (refused as an amount) or a
      // name.
      Fail("unknown option " + arg + " (see velko-admin --help)", Usage);
    } else {
      command.words.push_back(arg);
    }
  }
  if (command.words.empty()) Fail("no command given (see velko-admin --help)", Usage);
  // The directory is changed before anything else, because the commands and the search for
  // LEAGUE.CFG below use names relative to it.
  if (!dir.empty()) {
    if (std::string why = platform::ChangeDirectory(dir); !why.empty()) Fail(dir + ": " + why);
  }
  // The user is changed before any command runs, so the files a command writes are written as the
  // owner of LEAGUE.CFG and not as root, whose files the door might be unable to change.
  if (asDoorUser) {
    auto config = platform::FindFile("LEAGUE.CFG");
    if (!config) Fail("--as-door-user: no LEAGUE.CFG here to tell the door's user by");
    if (std::string why = platform::BecomeOwnerOf(*config); !why.empty()) Fail("--as-door-user: " + why);
  }
  const std::string& name = command.words[0];
  // The option is accepted anywhere on the line, so it can be checked against the command only now
  // that all words are known.
  if (command.all && name != "players") Fail("--all goes with players only", Usage);
  if (name == "players") return Players(command);
  if (name == "set") return Set(command);
  if (name == "delete") return Delete(command);
  if (name == "bank") return Bank(command);
  if (name == "winner") return Winner(command);
  if (name == "lockout") return Lockout(command);
  if (name == "month-end") return MonthEnd(command);
  if (name == "nodes") return Nodes(command);
  if (name == "league") return League(command);
  Fail("unknown command " + name + " (see velko-admin --help)", Usage);
}

}  // namespace

// Bytes from 0x20 to 0x7F are the same in both codes and are copied. The control bytes below 0x20
// go through the table like the upper half, as code page 437 has pictures for them.
std::string ToUtf8(std::string_view cp437) {
  std::string out;
  for (unsigned char c : cp437) {
    if (c >= 0x20 && c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += platform::Cp437ToUtf8(c);
    }
  }
  return out;
}

// The conversion is all or nothing: at the first sequence that is malformed or has no code page
// 437 byte, the whole text is returned as typed. A name typed in code page 437 thus usually passes
// through unchanged, never half converted.
std::string FromUtf8(std::string_view typed) {
  std::string out;
  for (size_t i = 0; i < typed.size();) {
    unsigned char c = static_cast<unsigned char>(typed[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The lead byte tells how many bytes follow. A byte from 0x80 to 0xBF cannot lead and gives
    // -1. The next test also refuses a sequence that runs past the end, such as a lone 0xC3 as the
    // last byte.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= typed.size()) return std::string(typed);
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three bytes to
    // follow. For 0xC3 0xA9 the code starts as 3, and 3 << 6 | 0x29 gives 0xE9, an e with an acute
    // accent.
    char32_t code = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(typed[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::string(typed);
      code = code << 6 | (next & 0x3F);
    }
    int byte = platform::UnicodeToCp437(code);
    // Not code page 437 text: the bytes are taken as they are.
    if (byte < 0) return std::string(typed);
    out += static_cast<char>(byte);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string JsonString(std::string_view cp437) {
  std::string out = "\"";
  // Escaping byte by byte cannot split a character, since the bytes of a longer UTF-8 sequence are
  // all 0x80 or above. Control characters are not escaped here; that rests on what ToUtf8 makes of
  // them.
  for (char c : ToUtf8(cp437)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  // Without a format or precision, to_chars writes the shortest text that reads back as the same
  // double: 4242 gives "4242" and 4242.5 gives "4242.5". The result has no terminating zero, hence
  // the end pointer.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : "null";
}

std::string Money(double value) {
  // Wide enough for any double, so never the "%" of a full field.
  std::string field = records::MoneyField(value, 1000);
  // The field is padded with blanks on the left, and they are cut off here; callers that want a
  // column pad again to their own width.
  return field.substr(field.find_first_not_of(' '));
}

}  // namespace admin

int main(int argc, char** argv) {
  try {
    return admin::Run(argc, argv);
  } catch (const admin::Refusal& r) {
    std::fprintf(stderr, "velko-admin: %s\n", r.message.c_str());
    return r.status;
  } catch (const records::DataFileError& e) {
    std::fprintf(stderr, "velko-admin: %s: %s\n", e.file.c_str(), e.what.c_str());
    return admin::Failed;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velko-admin: %s\n", e.what());
    return admin::Failed;
  }
}
