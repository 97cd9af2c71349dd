#pragma once
// What a board of the league shows and keeps of it: the players and boards
// of a month's standings, the limits of their fields, and the league's
// months. The types every layer above the league draws from.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/address.h"

namespace league {

// Limits of every field: a packet or file past any of them is refused whole.
constexpr size_t MaxLeagueNameBytes = 40;
constexpr size_t MaxBoardNameBytes = 60;
constexpr size_t MaxPlayerNameBytes = 23;  // a PLAYERS.DAT name
constexpr size_t MaxWinnerBytes = 80;      // a line of LMNTHWIN.DAT
constexpr size_t MaxScoresPlayers = 100;
constexpr size_t MaxStandingsPlayers = 500;
constexpr size_t MaxBoards = 1000;

// One of a board's players, as its own files show him.
struct Score {
  std::string name;        // at most 23 bytes, trimmed, no control byte
  double money = 0;
  std::string lastPlayed;  // mm-dd-yyyy
  friend bool operator==(const Score&, const Score&) = default;
};

// One player of the league's table, and the board he plays on.
struct LeaguePlayer {
  std::string name;
  Address board;
  double money = 0;
  friend bool operator==(const LeaguePlayer&, const LeaguePlayer&) = default;
};

// A board's place in the league: boards are placed by their best player.
struct BoardPlace {
  Address board;
  std::string name;
  uint64_t place = 0;      // 1 for the board of the league's best player
  uint64_t players = 0;    // of the board, in the month's table
  uint64_t bestPlace = 0;  // its best player's place among all players
  friend bool operator==(const BoardPlace&, const BoardPlace&) = default;
};

// The best player of a closed month.
struct Winner {
  int month = 0;
  LeaguePlayer player;
  friend bool operator==(const Winner&, const Winner&) = default;
};

// The league's table of a month, as the hub computes it and every member
// shows it.
struct Standings {
  int month = 0;
  std::vector<LeaguePlayer> players;  // best first, at most MaxStandingsPlayers
  std::vector<BoardPlace> boards;     // by place
  std::optional<Winner> lastWinner;   // of the month before
  friend bool operator==(const Standings&, const Standings&) = default;
};

// A month of the league as one number (year * 12 + month - 1), so that
// months count on across years; its text is "2026-12".
std::optional<int> ParseMonth(std::string_view text);
std::string MonthText(int month);
// The month of a date as the game writes it (mm-dd-yyyy); nothing for a
// date of another shape.
std::optional<int> MonthOfDate(std::string_view date);
// "December 2026".
std::string MonthName(int month);

}  // namespace league
