/*
 * Builds one message from the place and reason of a failed check, then prints it and aborts or
 * throws it, as VELKO_ASSERT_ABORTS decides at compile time.
 */
#include "platform/invariant.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// Under AddressSanitizer (g++ says so one way, clang another) the stack
// of the place is printed too.
#if defined(__SANITIZE_ADDRESS__)
#define VELKO_HAVE_SANITIZER_STACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELKO_HAVE_SANITIZER_STACK 1
#endif
#endif
#ifdef VELKO_HAVE_SANITIZER_STACK
#include <sanitizer/common_interface_defs.h>
#endif

namespace platform {

namespace {

std::string Said(const char* file, int line, const char* condition, const char* what) {
  std::string said = file;
  said += ":";
  said += std::to_string(line);
  said += ": broken invariant: ";
  said += what;
  if (condition != nullptr) {
    said += " (";
    said += condition;
    said += ")";
  }
  return said;
}

}  // namespace

bool BrokenInvariantAborts() {
#ifdef VELKO_ASSERT_ABORTS
  return true;
#else
  return false;
#endif
}

void BreakInvariant(const char* file, int line, const char* condition, const char* what) {
  std::string said = Said(file, line, condition, what);
#ifdef VELKO_ASSERT_ABORTS
  std::fprintf(stderr, "%s\n", said.c_str());
#ifdef VELKO_HAVE_SANITIZER_STACK
  __sanitizer_print_stack_trace();
#endif
  std::abort();
#else
  // Like the abort, this never returns to the caller, as [[noreturn]] demands.
  throw BrokenInvariant(said);
#endif
}

}  // namespace platform
