/*
 * Runs a program on a pseudo-terminal and plays the caller against it. Pump is the one path for
 * incoming data: it polls both descriptors and Drain appends the bytes to output_ or errors_, the
 * terminal's also going through the emulator onto screen_. Send, Expect and WaitExit all call
 * Pump, so the screen advances only while one of them or the user of the class does. mark_ is an
 * offset into output_ that Send and Expect move forward, and Expect searches from there.
 */
#include "soak/pty_call.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console/speaker.h"

namespace soak {

// The caller's terminal makes no sound.
struct PtyCall::Silent : platform::Speaker {
  void Bell() override {}
  void Tone(int, int) override {}
};

namespace {

testing_support::PtyProcess::Options OnAPty(const std::string& program, const std::vector<std::string>& args,
                                            const std::string& directory) {
  testing_support::PtyProcess::Options options;
  options.launch = {program, args, directory, std::nullopt};
  return options;
}

}  // namespace

PtyCall::PtyCall(const std::string& program, const std::vector<std::string>& args, const std::string& directory)
    : pty_(OnAPty(program, args, directory)), speaker_(std::make_unique<Silent>()) {
  emulator_ = std::make_unique<terminal::Emulator>(screen_, *speaker_);
  emulator_->LocalScreenInit();
  emulator_->SetWindow(1, 1, 80, 25);
  // A cursor-position request gets its answer as a terminal would give it.
  emulator_->SetReply([this](std::string_view answer) {
    if (pty_.Master() >= 0) (void)!write(pty_.Master(), answer.data(), answer.size());
  });
  masterOpen_ = pty_.Started();
}

// Defined here because unique_ptr needs the complete Silent to delete it, and the header only
// declares it.
PtyCall::~PtyCall() = default;

void PtyCall::Send(std::string_view bytes) {
  Pump(0);
  // Set before the first write, so output that arrives while the bytes are still going out counts
  // as an answer to them.
  mark_ = output_.size();
  while (!bytes.empty() && pty_.Master() >= 0) {
    ssize_t n = write(pty_.Master(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      Pump(5);  // the door is behind: let it read
    } else {
      break;  // the door is gone
    }
  }
}

// Needs non-blocking descriptors: the loop ends only when read reports EAGAIN (true, still open)
// or an end or error (false).
bool PtyCall::Drain(int fd, std::string& into, bool emulate) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      if (emulate) emulator_->Emulate(std::string_view(buffer, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // End of file, or EIO once the door's side is closed.
    return n < 0 && errno == EAGAIN;
  }
}

bool PtyCall::Pump(int waitMs) {
  pollfd fds[2];
  nfds_t count = 0;
  if (masterOpen_) fds[count++] = {pty_.Master(), POLLIN, 0};
  if (pty_.ErrorsRead() >= 0) fds[count++] = {pty_.ErrorsRead(), POLLIN, 0};
  if (count == 0) {
    pty_.Program().Running();
    return false;
  }
  // The result can be ignored: after a timeout or a signal the reads below just find nothing.
  poll(fds, count, waitMs);
  if (masterOpen_) masterOpen_ = Drain(pty_.Master(), output_, true);
  if (pty_.ErrorsRead() >= 0 && !Drain(pty_.ErrorsRead(), errors_, false)) pty_.CloseErrors();
  return pty_.Program().Running() || masterOpen_;
}

bool PtyCall::SentSince(size_t position, std::string_view text) const {
  return output_.find(text, position) != std::string::npos;
}

int PtyCall::Expect(const std::vector<Markers>& alternatives, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The alternative begun first decides.
    size_t firstBegin = std::string::npos;
    int begun = -1;
    for (size_t i = 0; i < alternatives.size(); ++i) {
      size_t at = output_.find(alternatives[i].front(), mark_);
      // A missing text gives npos, the largest size_t, and never passes this test; on a tie the
      // lower index stays. With first texts at 40 and 25 the second alternative is chosen, even if
      // only the first is complete.
      if (at < firstBegin) {
        firstBegin = at;
        begun = static_cast<int>(i);
      }
    }
    if (begun >= 0) {
      size_t at = firstBegin + alternatives[begun].front().size();
      bool whole = true;
      for (size_t k = 1; k < alternatives[begun].size() && whole; ++k) {
        size_t next = output_.find(alternatives[begun][k], at);
        whole = next != std::string::npos;
        if (whole) at = next + alternatives[begun][k].size();
      }
      if (whole) {
        // Just past the last text, so the next Expect goes on from there. With "Bet" at 120 the
        // search for "?" starts at 123; found at 130, it leaves the mark at 131. A failed wait
        // leaves the mark alone.
        mark_ = at;
        return begun;
      }
    }
    bool alive = Pump(20);
    if (!alive || Clock::now() > deadline) {
      if (alive) Pump(0);
      std::string waited;
      for (const Markers& m : alternatives) waited += " [" + m.front() + (m.size() > 1 ? " ..." : "") + "]";
      failure_ = std::string(alive ? "timed out" : "the door ended") + " waiting for" + waited +
                 "; screen:\n" + ScreenText() + (errors_.empty() ? "" : "stderr: " + errors_);
      return -1;
    }
  }
}

std::string PtyCall::Row(int row) const {
  std::string text;
  for (int col = 1; col <= platform::TextScreen::Cols; ++col) {
    uint8_t ch = screen_.Char(row, col);
    // A cell holding zero reads as a blank, so it is trimmed at the row's end too.
    text += static_cast<char>(ch == 0 ? ' ' : ch);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string PtyCall::ScreenText() const {
  std::string text;
  for (int row = 1; row <= platform::TextScreen::Rows; ++row) text += "  |" + Row(row) + "\n";
  return text;
}

bool PtyCall::Running() { return pty_.Program().Running(); }

ExitStatus PtyCall::WaitExit(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (pty_.Pid() > 0 && Clock::now() < deadline) {
    // Reading goes on during the wait, as a door blocked on a full terminal could not reach its
    // end.
    if (!Pump(20) && pty_.Pid() <= 0) break;
  }
  if (pty_.Pid() > 0) Kill();
  Pump(0);
  return pty_.Program().Status();
}

void PtyCall::Kill() { pty_.Program().Kill(); }

}  // namespace soak
