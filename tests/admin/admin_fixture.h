#pragma once
// Tests of velko-admin: the built tool run on data files made byte by byte
// in a fresh directory, and beside calls held open by the tests.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/records/records_fixture.h"

extern char** environ;

namespace admin_test {

using namespace records;

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string Slurp(const std::string& path) {
  std::string text = ReadFile(path);
  unlink(path.c_str());
  return text;
}

// Runs the tool with these arguments in directory dir (by -d), standard
// output and standard error caught.
inline Ran Admin(const std::vector<std::string>& args, const std::string& dir = ".") {
  char outName[] = "/tmp/velko-admin-out-XXXXXX";
  char errName[] = "/tmp/velko-admin-err-XXXXXX";
  int out = mkstemp(outName);
  int err = mkstemp(errName);
  std::vector<std::string> words = {VELKO_ADMIN_BINARY, "-d", dir};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  pid_t pid = -1;
  Ran ran;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(out);
  close(err);
  ran.out = Slurp(outName);
  ran.err = Slurp(errName);
  return ran;
}

// The month of the tests: ALICE 12345, BOB 700 and JOHN SMITH 10000.
inline std::vector<PlayerRecord> ThreePlayers() {
  return {Player("ALICE", 12345, "06-14-1995", 3), Player("BOB", 700, "06-13-1995", 7),
          Player("JOHN SMITH", 10000, "06-15-1995", 2)};
}

inline void GameFilesWith(const std::vector<PlayerRecord>& players, double bank = 54321) {
  WriteFile("PLAYERS.DAT", PlayersBytes(players));
  WriteFile("BANK.DAT", EncodeBank(bank));
  WriteFile("TAVROWIN.DAT", "MERLIN                 05-20-1995");
  WriteFile("NUMONTH.DAT", "06-01-1995\r\n");
  WriteFile("LMNTHWIN.DAT", "  1.) NEMO               $12,345\r\n");
}

// Every file of the directory with its bytes: what "nothing written" means.
inline std::vector<std::pair<std::string, std::string>> Snapshot() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : DirectoryNames()) files.emplace_back(name, ReadFile(name));
  return files;
}

class AdminTest : public ::testing::Test {
 protected:
  InTempDir dir;
};

}  // namespace admin_test
