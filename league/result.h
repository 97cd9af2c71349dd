#pragma once
// How the league fails: nothing in it throws. A call that can fail, or
// refuse what it is given, returns an Outcome: error is empty when it did
// what it was asked, else why not, as the sysop reads it (a line of
// VELKO.LOG, velko-admin's message); a call that gives something back
// returns a Result, its value beside the error.
#include <optional>
#include <string>
#include <utility>

namespace league {

struct Outcome {
  std::string error;
  bool Failed() const { return !error.empty(); }
};

// The value, or nothing and why. Nothing and no error is no fault: there
// is nothing there (no LEAGUE.CFG, no standings yet).
template <class T>
struct Result : Outcome {
  std::optional<T> value;

  static Result Of(T value) {
    Result r;
    r.value = std::move(value);
    return r;
  }
  static Result Refused(std::string why) {
    Result r;
    r.error = std::move(why);
    return r;
  }
};

}  // namespace league
