#pragma once
// The one driver of a program started as a BBS starts a door, for the
// tests, the soak and crash runs and the benchmarks: the child gets the
// default signal actions, its descriptors and nothing else, its working
// directory and its environment; PtyProcess puts it on the slave side of a
// new pseudo-terminal that is its controlling terminal, with the caller's
// side (the master) here.
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// How a program ended.
struct ExitStatus {
  bool exited = false;  // ended by itself (else killed by a signal)
  int code = -1;        // its exit status when it did
  int signal = 0;       // the signal that ended it otherwise
  bool Clean() const { return exited && code == 0; }
  std::string Text() const;
};

// What is started, and where.
struct Launch {
  std::string program;
  std::vector<std::string> args;  // after the program name
  std::string directory;          // empty: this one
  std::optional<std::vector<std::string>> environment;  // inherited unless set
  // The user and the only group it runs as (this process must be root);
  // none: this process's own.
  std::optional<std::pair<uid_t, gid_t>> user = std::nullopt;
  // Run in the child once its descriptors are set, before the user is
  // taken (system calls only, as in a service manager's child): 0 goes on,
  // anything else is the child's exit status.
  std::function<int()> inChild = nullptr;
};

// The child's descriptors: in, out and err become 0, 1 and 2; keep stays
// open as keepAs; every other descriptor is closed before the exec.
struct ChildFds {
  int in = -1, out = -1, err = -1;
  bool controllingTerminal = false;  // in is a terminal slave: made the child's own
  int keep = -1, keepAs = -1;
};

// A started program, killed and reaped when it goes while still running.
class Child {
 public:
  Child() = default;
  ~Child() { Kill(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Forks and execs; false when the fork failed. Once per Child.
  bool Start(const Launch& launch, const ChildFds& fds);
  // The process id while it runs (and is not yet reaped), else -1.
  pid_t Pid() const { return pid_; }
  bool Forked() const { return forked_; }
  // Reaps the child if it has ended (waits for that with wait); true while
  // it runs.
  bool Running(bool wait = false);
  void Kill();
  const ExitStatus& Status() const { return status_; }

 private:
  pid_t pid_ = -1;
  bool forked_ = false;
  ExitStatus status_;
};

class PtyProcess {
 public:
  enum class Errors {
    Pipe,  // standard error is a pipe, read through Errors()
    Line,  // standard error is the terminal too, as ENiGMA½ and WWIV start doors
    Fd,    // standard error is errorsFd
  };
  struct Options {
    Launch launch;
    std::optional<termios> modes;  // the slave's modes (else the system's)
    bool raw = false;              // made raw before the program starts
    Errors errors = Errors::Pipe;
    int errorsFd = -1;
    bool keepSlave = false;  // a descriptor of the slave stays here, as a BBS keeps its terminal
    int rows = 25;           // the window size; 80 columns
  };

  explicit PtyProcess(const Options& options);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  bool Started() const { return child_.Forked(); }
  Child& Program() { return child_; }
  const Child& Program() const { return child_; }
  pid_t Pid() const { return child_.Pid(); }
  std::chrono::steady_clock::time_point StartTime() const { return start_; }
  // The caller's side, non-blocking; -1 once hung up.
  int Master() const { return master_; }
  // Pipe: the read end of standard error, non-blocking; -1 otherwise.
  int ErrorsRead() const { return errors_; }
  // keepSlave: the descriptor kept; -1 otherwise.
  int Slave() const { return slave_; }
  // The slave's name, as tty(1) in the program prints it.
  const std::string& SlaveName() const { return slaveName_; }
  // The modes as the pseudo-terminal was made, before the program ran.
  const termios& ModesAtStart() const { return modesAtStart_; }
  // The modes now; false once hung up.
  bool Modes(termios& modes) const;
  // The caller's side closes: the program's terminal hangs up.
  void HangUp();
  void CloseErrors();

 private:
  int master_ = -1, slave_ = -1, errors_ = -1;
  termios modesAtStart_{};
  std::string slaveName_;
  std::chrono::steady_clock::time_point start_;
  Child child_;
};

}  // namespace testing_support
