// Work in a detached process: it runs, and whatever it throws ends it
// there, never in the copy of the caller's stack that it was forked with.
#include "platform/process/detached.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using testing_support::TempDir;

// Waits, up to a deadline, until process pid is gone.
bool GoneWithin(pid_t pid, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (kill(pid, 0) == 0 || errno != ESRCH) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Waits, up to a deadline, until name holds something.
std::string ReadWithin(const std::string& name, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::string text;
  while ((text = TempDir::Read(name)).empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return text;
}

TEST(RunDetached, WhatTheWorkThrowsEndsItThere) {
  TempDir dir;
  try {
    ASSERT_TRUE(RunDetached([] {
      TempDir::Write("started", std::to_string(getpid()));
      throw 42;  // not even a std::exception
    }));
  } catch (...) {
    // Only a worker that the throw let out gets here: it says so and ends.
    TempDir::Write("escaped", std::to_string(getpid()));
    _exit(0);
  }
  const std::string worker = ReadWithin("started", std::chrono::seconds(10));
  ASSERT_FALSE(worker.empty()) << "the work never ran";
  ASSERT_TRUE(GoneWithin(std::stoi(worker), std::chrono::seconds(10)));
  EXPECT_EQ(TempDir::Read("escaped"), "") << "the worker went on with the caller's code";
}

}  // namespace
}  // namespace platform
