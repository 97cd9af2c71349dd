/*
 * Keeps the effective user id in one atomic, filled at the first question and emptied by
 * ForgetOwnUser.
 */
#include "platform/process/own_user.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace platform {

namespace {

// -1 until it is first asked.
std::atomic<int64_t> ownUser{-1};

}  // namespace

// Threads that race here store the same id, so relaxed order is enough.
uid_t OwnUser() {
  int64_t known = ownUser.load(std::memory_order_relaxed);
  if (known < 0) {
    known = geteuid();
    ownUser.store(known, std::memory_order_relaxed);
  }
  return static_cast<uid_t>(known);
}

void ForgetOwnUser() { ownUser.store(-1, std::memory_order_relaxed); }

}  // namespace platform
