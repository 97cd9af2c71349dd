#pragma once
// velko-admin, the sysop's maintenance tool: what its commands share.
//
// Failing: a command that cannot do what it is asked calls Fail, whose
// Refusal (the message and the exit status) main alone catches, as it
// catches the records' DataFileError (exit status 1).
#include <string>
#include <string_view>
#include <vector>

namespace admin {

// Exit statuses.
constexpr int Ok = 0;
constexpr int Failed = 1;   // unknown name, bad number, a file missing or damaged
constexpr int Usage = 2;    // the command line is wrong
constexpr int InCall = 3;   // refused: a call in progress would be disturbed

// Ends the command: the message (UTF-8, as the terminal shows it) goes to
// standard error.
struct Refusal {
  int status;
  std::string message;
};
[[noreturn]] inline void Fail(std::string message, int status = Failed) { throw Refusal{status, std::move(message)}; }

// The command line after the options.
struct Command {
  std::vector<std::string> words;  // the command and its arguments
  bool json = false;
  bool all = false;
};

// Names and texts of the files are code page 437; the terminal and JSON
// get UTF-8, and a name typed in UTF-8 is turned back to code page 437.
std::string ToUtf8(std::string_view cp437);
std::string FromUtf8(std::string_view typed);
// A JSON string, quotes included.
std::string JsonString(std::string_view cp437);
// A number for JSON: whole values without a point, never NaN or infinity.
std::string JsonNumber(double value);
// Money as the rankings bulletin shows it: $12,345.
std::string Money(double value);
// The sysop's trace: line 7 of the door's configuration velko-admin reads
// here (the one the bulletins take the board's name from) says TRACE.
bool TraceOn();

int Players(const Command& command);
int Set(const Command& command);
int Delete(const Command& command);
int Bank(const Command& command);
int Winner(const Command& command);
int MonthEnd(const Command& command);
int Nodes(const Command& command);
int Lockout(const Command& command);
int League(const Command& command);

}  // namespace admin
