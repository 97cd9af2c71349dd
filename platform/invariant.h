#pragma once
// A broken invariant is a fault of the program, never of what it reads or
// is sent: it is said loudly where it breaks. VELKO_ASSERT(condition, what)
// states what the code relies on there (a record's size, a count read
// back, a state that cannot be); VELKO_UNREACHABLE(what) marks a branch no
// value can take, after a switch that covers every case.
//
// The sanitizer, fuzz and debug builds abort at once, with the place and
// the reason on standard error (and the stack, under the sanitizers). Every
// other build throws BrokenInvariant, a std::logic_error: a caller's call
// ends as on a data file's error (the drop file written back, the line
// handed back, the reason in VELKO.LOG), never by a crash, and velko-admin
// says it and fails.
#include <stdexcept>

namespace platform {

struct BrokenInvariant : std::logic_error {
  using std::logic_error::logic_error;
};

// The failure itself: condition is the text of the test, or null for a
// branch that cannot be taken.
[[noreturn]] void BreakInvariant(const char* file, int line, const char* condition, const char* what);

// Whether this build aborts on a broken invariant (else it throws).
bool BrokenInvariantAborts();

}  // namespace platform

#define VELKO_ASSERT(condition, what) \
  ((condition) ? static_cast<void>(0) : ::platform::BreakInvariant(__FILE__, __LINE__, #condition, (what)))
#define VELKO_UNREACHABLE(what) ::platform::BreakInvariant(__FILE__, __LINE__, nullptr, (what))
