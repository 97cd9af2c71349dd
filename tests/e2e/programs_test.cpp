// The three built programs as a sysop first meets them: --help and
// --version, and the door as an executable file.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

struct Output {
  testing_support::ExitStatus end;
  std::string out;
  std::string err;
};

// Runs the program in the working directory, standard input empty.
Output RunProgram(const std::string& program, const std::vector<std::string>& args) {
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = open(".out", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = open(".err", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Output result;
  {
    testing_support::Child child;
    if (child.Start({program, args, "", std::nullopt}, {in, out, err})) child.Running(true);
    result.end = child.Status();
  }
  close(in);
  close(out);
  close(err);
  result.out = TempDir::Read(".out");
  result.err = TempDir::Read(".err");
  unlink(".out");
  unlink(".err");
  return result;
}

std::set<std::string> Names() { return testing_support::NamesIn("."); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// As GNU programs say them: who holds the copyright (LICENSE's holder),
// the licence, and where faults are reported.
const std::string Copyright = "\nCopyright (C) 2026 The velko developers\n";
const std::string License = "\nLicense MIT (Expat): <https://opensource.org/licenses/MIT>.\n";
const std::string Bugs = "\nReport bugs to <velko@example.org>.\n";

// Standard output, status 0, and nothing else: no message, no file made,
// and for the door no start (the bad-start rule would log one).
TEST(Programs, HelpAndVersionAnswerOnStandardOutput) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string starts;                // the output's first bytes
    std::vector<std::string> mention;  // and texts it holds
  } cases[] = {
      {VELKO_BINARY, {"--version"}, "velko " VELKO_VERSION "\n", {Copyright, License}},
      {VELKO_BINARY,
       {"--help"},
       "Usage: velko NAME.CFG",
       {"LOCAL", "-N<node>", "-S<port>", "-RAW", "-h", "man 6 velko", Bugs}},
      // A sysop's command line with the word in it still starts nothing.
      {VELKO_BINARY, {"VELKO.CFG", "LOCAL", "--help"}, "Usage: velko NAME.CFG", {}},
      {VELKO_CONSOLE_BINARY, {"--version"}, "velko-console " VELKO_VERSION "\n", {Copyright, License}},
      {VELKO_CONSOLE_BINARY,
       {"--help"},
       "Usage: velko-console [NODE | SOCKET]\n",
       {"F7 ", "F8 ", "F9 ", "F10 ", "Ctrl+]   ", "detach", "man 6 velko-console", Bugs}},
      {VELKO_CONSOLE_BINARY, {"3", "-h"}, "Usage: velko-console", {}},
      {VELKO_ADMIN_BINARY, {"--version"}, "velko-admin " VELKO_VERSION "\n", {Copyright, License}},
      {VELKO_ADMIN_BINARY, {"--help"}, "Usage: velko-admin", {"--version", "man 6 velko-admin", Bugs}},
  };
  TempDir dir;
  TempDir::Write("VELKO.CFG", "Test BBS\r\nSam Sysop\r\n\r\n2\r\n");
  for (const Case& c : cases) {
    std::string what = std::string(c.program) + " " + c.args.back();
    Output run = RunProgram(c.program, c.args);
    EXPECT_TRUE(run.end.exited && run.end.code == 0) << what << ": " << run.end.Text();
    EXPECT_TRUE(run.out.starts_with(c.starts)) << what << ":\n" << run.out;
    for (const std::string& part : c.mention) EXPECT_TRUE(Contains(run.out, part)) << what << ": " << part;
    EXPECT_EQ(run.err, "") << what;
    EXPECT_EQ(Names(), std::set<std::string>{"VELKO.CFG"}) << what;
  }
}

// A sysop at a shell who types velko alone, -h, or an option the door does
// not have, is told on standard error what is wrong and how it is used;
// nothing starts and nothing is logged. No BBS starts the door so.
TEST(Programs, TheDoorTellsASysopAtAShellHowItIsUsed) {
  struct Case {
    std::vector<std::string> args;
    std::string starts;
  } cases[] = {
      {{}, "No config file specified...\nUsage: velko NAME.CFG"},
      {{"-h"}, "No config file specified...\nUsage: velko NAME.CFG"},
      {{"velko.cfg", "-h"}, "Usage: velko NAME.CFG"},
      {{"--bogus"}, "velko: unknown option --bogus\nUsage: velko NAME.CFG"},
      {{"VELKO.CFG", "LOCAL", "--locale"}, "velko: unknown option --locale\nUsage: velko NAME.CFG"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string what = c.args.empty() ? "no word" : c.args.back();
    Output run = RunProgram(VELKO_BINARY, c.args);
    EXPECT_TRUE(run.end.exited && run.end.code == 0) << what << ": " << run.end.Text();
    EXPECT_TRUE(run.err.starts_with(c.starts)) << what << ":\n" << run.err;
    EXPECT_TRUE(Contains(run.err, "man 6 velko")) << what;
    EXPECT_EQ(run.out, "") << what;
    EXPECT_EQ(Names(), std::set<std::string>{}) << what << ": no VELKO.LOG, no file at all";
  }
}

// velko-console says one usage, in its error as in its help.
TEST(Programs, TheConsoleHasOneUsage) {
  TempDir dir;
  Output bad = RunProgram(VELKO_CONSOLE_BINARY, {"1", "2"});
  EXPECT_TRUE(bad.end.exited && bad.end.code == 2) << bad.end.Text();
  EXPECT_EQ(bad.err, "velko-console: usage: velko-console [NODE | SOCKET] (see velko-console --help)\n");
  Output help = RunProgram(VELKO_CONSOLE_BINARY, {"--help"});
  EXPECT_TRUE(help.out.starts_with("Usage: velko-console [NODE | SOCKET]\n")) << help.out;
}

// The program that faces remote callers is loaded at a random address:
// position-independent, and linked whole when it is linked statically.
TEST(Programs, TheDoorIsPositionIndependent) {
  int fd = open(VELKO_BINARY, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Elf64_Ehdr header{};
  ASSERT_EQ(pread(fd, &header, sizeof header, 0), ssize_t(sizeof header));
  ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
  // VELKO_DOOR_LINK: how the build links it (-static only where the
  // toolchain cannot link a static PIE, with a warning).
  const std::string link = VELKO_DOOR_LINK;
  EXPECT_EQ(header.e_type, link == "-static" ? ET_EXEC : ET_DYN) << "ET_EXEC is loaded at a fixed address";
  bool interpreter = false;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    off_t at = static_cast<off_t>(header.e_phoff + static_cast<uint64_t>(i) * header.e_phentsize);
    ASSERT_EQ(pread(fd, &segment, sizeof segment, at), ssize_t(sizeof segment));
    interpreter = interpreter || segment.p_type == PT_INTERP;
  }
  close(fd);
  EXPECT_EQ(interpreter, link.empty()) << "a static door needs no ld.so in the BBS's chroot";
}

}  // namespace
