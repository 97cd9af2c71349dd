// velko: TAVRO's VOLKASH!, a three-card betting door for BBSes.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "door/door.h"
#include "game/game.h"
#include "platform/linux_platform.h"
#include "records/game_files.h"
#include "text/text.h"

namespace {

constexpr char HelpText[] =
    "Usage: velko NAME.CFG [LOCAL] [-N<node>] [-P<port>] [-S<port>] [-RAW] [-I<line>]\n"
    "             [-F]\n"
    "       velko -h | --help | --version\n"
    "\n"
    "TAVRO's VOLKASH!, a three-card betting door. A BBS starts it for one caller,\n"
    "with the caller's line on standard input and output (or the DOOR32.SYS\n"
    "socket) and the drop file that NAME.CFG names.\n"
    "\n"
    "  NAME.CFG    the configuration file: the word that contains .CFG\n"
    "  LOCAL       play on this terminal (80 x 25 or more), without a drop file\n"
    "  -N<node>    the node, where the drop file gives none (default 1)\n"
    "  -P<port>    the port number, which GTUSER.BBS does not carry\n"
    "  -S<port>    connect to 127.0.0.1:<port>; that connection is the caller\n"
    "  -RAW        the caller's line as it is, no telnet on it (a BBS's relay)\n"
    "  -I<line>    accepted and ignored\n"
    "  -F          accepted and ignored\n"
    "  -h          this text on standard error, as for no word at all\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "The words are taken in upper case, in any order. Every end has exit status\n"
    "0. A bad start is written to VELKO.LOG, and in LOCAL mode to standard\n"
    "error too; a remote start writes nothing there, as some BBSes pass it on\n"
    "to the caller.\n"
    "\n"
    "The manual: man 6 velko; the sysop's tools: velko-console(6), velko-admin(6).\n"
    "Report bugs to <" VELKO_CONTACT ">.\n";

constexpr char VersionText[] =
    "velko " VELKO_VERSION "\n"
    "Copyright (C) " VELKO_COPYRIGHT "\n"
    "License MIT (Expat): <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The door's own message for a start without a configuration file.
constexpr char NoConfig[] = "No config file specified...\n";

// What --help or --version, never a BBS's words, ask for; empty otherwise.
std::string_view SysopsQuestion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--help") return HelpText;
    if (word == "--version") return VersionText;
  }
  return {};
}

// A command line that no BBS's recipe gives is a sysop's at a shell: no
// word at all, -h, or a long option that is none of ours. What to tell him
// on standard error; empty for a start, which stays silent there.
std::string ToldAtAShell(int argc, char** argv) {
  if (argc <= 1) return std::string(NoConfig) + HelpText;
  bool config = false, help = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word.starts_with("--")) return "velko: unknown option " + std::string(word) + "\n" + HelpText;
    if (word == "-h" || word == "-H") help = true;
    std::string upper = text::UpperAscii(word);
    if (upper.find(".CFG") != std::string::npos) config = true;
  }
  if (!help) return "";
  return (config ? std::string() : std::string(NoConfig)) + HelpText;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything of a start: no screen, no drop file, no log.
  if (std::string_view answer = SysopsQuestion(argc, argv); !answer.empty()) {
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    return 0;
  }
  // Nor for a sysop at a shell: told, not started, nothing logged.
  if (std::string told = ToldAtAShell(argc, argv); !told.empty()) {
    std::fwrite(told.data(), 1, told.size(), stderr);
    return 0;
  }
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  platform::LinuxPlatform host;
  door::Door door(host.Get());
  try {
    game::RunGame(door, tail);
  } catch (const door::ProgramEnd&) {
  } catch (const records::DataFileError& e) {
    // A data file failed: the call ends cleanly, the drop file goes back,
    // and the sysop finds the reason in the log.
    door.DoorExit();
    host.Restore();
    door.LogError(e.file + ": " + e.what);
    host.Get().console.Warning("velko: " + e.file + ": " + e.what);
  } catch (const std::exception& e) {
    // Out of memory and the like: still hand the line back cleanly.
    door.DoorExit();
    host.Restore();
    door.LogError(e.what());
    host.Get().console.Warning(std::string("velko: ") + e.what());
  }
  host.Restore();
  return 0;
}
