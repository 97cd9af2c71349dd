#pragma once
// The fuzz targets: each takes any bytes, drives one part of the door with
// them and checks its invariants, aborting on a violation. The libFuzzer
// entries (fuzz/<target>.cpp) and the corpus replay test call the same
// functions.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace fuzz {

// The local emulator, fed in chunks and byte by byte.
void RunEmulator(const uint8_t* data, size_t size);
// Every drop-file reader and writer on the same bytes.
void RunDropFile(const uint8_t* data, size_t size);
// DoorStart with the bytes as VELKO.CFG.
void RunConfig(const uint8_t* data, size_t size);
// LOCKOUT.USR: its items and the lockout check.
void RunLockout(const uint8_t* data, size_t size);
// The game's data files from slices of the bytes.
void RunDataFiles(const uint8_t* data, size_t size);
// A whole call with the bytes as what the caller types.
void RunInput(const uint8_t* data, size_t size);
// InputLine alone, its parameters from the first bytes.
void RunInputLine(const uint8_t* data, size_t size);
// The league's packets, LEAGUE.DAT and LEAGUE.CFG.
void RunLeague(const uint8_t* data, size_t size);

struct Target {
  const char* name;  // also the folder of its corpus
  void (*run)(const uint8_t* data, size_t size);
};

std::span<const Target> AllTargets();

// Named in the report of a failed check (the corpus file being replayed).
void SetInputName(std::string name);

}  // namespace fuzz
