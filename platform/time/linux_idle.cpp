#include "platform/time/linux_idle.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/line/linux_line.h"
#include "platform/console/local_console.h"
#include "platform/time/signals.h"

namespace platform {

bool LinuxIdle::InputWaiting() {
  return HangupSignalled() || line_.InputPending() || (console_ != nullptr && console_->InputPending());
}

bool LinuxIdle::IdleWait(int milliseconds) {
  if (InputWaiting()) return false;
  std::vector<pollfd> fds;
  int timeout = std::max(milliseconds, 0);
  if (console_ != nullptr) {
    // The console's descriptors first, so its entries stand where it put them.
    console_->AddPollFds(fds);
    int limit = console_->MaxWaitMs();
    if (limit >= 0) timeout = std::min(timeout, limit);
  }
  // A signal interrupts the poll; one that comes just before it is seen on
  // the wake pipe.
  int wakeFd = HangupPollFd();
  if (wakeFd >= 0) fds.push_back(pollfd{wakeFd, POLLIN, 0});
  int lineFd = line_.PollFd();
  if (lineFd >= 0) fds.push_back(pollfd{lineFd, POLLIN, 0});
  poll(fds.data(), fds.size(), timeout);
  line_.AfterPoll(lineFd >= 0 ? fds.back().revents : 0);
  if (console_ != nullptr) console_->Service(fds);
  return true;
}

void LinuxIdle::Pause(int milliseconds, const std::function<void()>& present) {
  using std::chrono::steady_clock;
  auto end = steady_clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
  for (auto now = steady_clock::now(); now < end; now = steady_clock::now()) {
    // Rounded up, so that the last poll does not end just short of the end.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
    // Only the console: the caller's bytes wait in the kernel until the pause is over.
    std::vector<pollfd> fds;
    if (console_ != nullptr) console_->AddPollFds(fds);
    int ready = poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (ready > 0 && console_ != nullptr) {
      console_->Service(fds);
      if (present) present();
    }
  }
}

}  // namespace platform
