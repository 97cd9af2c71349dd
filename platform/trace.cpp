/*
 * Hands out a run's trace lines, counting each in written_ until they are spent.
 */
#include "platform/trace.h"

namespace platform {

std::optional<std::string> TraceBudget::Take(std::string_view decision) {
  if (written_ > MaxTraceLines) return std::nullopt;
  ++written_;
  std::string line = "trace: ";
  // Only call 1001 gets here; it yields the closing notice instead of its decision.
  if (written_ > MaxTraceLines) {
    line += std::to_string(MaxTraceLines);
    line += " lines; the rest of this run is not traced";
    return line;
  }
  line += decision.substr(0, MaxTraceLineBytes);
  if (decision.size() > MaxTraceLineBytes) line += "...";
  return line;
}

}  // namespace platform
