#pragma once
// The sysop's trace: each decision of a start, a toss or a send, written to
// VELKO.LOG beside the errors when the sysop turns it on. A run's trace is
// bounded, so that a flood of packets or of names cannot flood the log.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Trace lines a run writes at most, and the bytes of each.
constexpr size_t MaxTraceLines = 1000;
constexpr size_t MaxTraceLineBytes = 400;

// What a run's trace still may write.
class TraceBudget {
 public:
  // The line to write, marked as a trace and cut to its bytes; once the
  // lines are spent, one more that says the trace stops, then nothing.
  std::optional<std::string> Take(std::string_view decision);

 private:
  size_t written_ = 0;
};

}  // namespace platform
