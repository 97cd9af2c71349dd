#pragma once
// Public: the bytes of the three record files: little-endian numbers,
// blank-padded code page 437 text, and the layouts built from them. Records
// are always encoded field by field, never copied from memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/records.h"

namespace records {

constexpr size_t NameWidth = 23;  // Name of PlayerRecord and WinnerRecord
constexpr size_t DateWidth = 10;  // mm-dd-yyyy

// PLAYERS.DAT, one PlayerRecord per player of the month:
//
//   offset  width  field
//        0     23  Name        text, blank-padded
//       23      8  Bank        IEEE double, little-endian
//       31     10  LastPlayed  text, mm-dd-yyyy
//       41      2  Turn        signed 16-bit, little-endian
constexpr size_t PlayerRecordLength = 43;

// BANK.DAT, record 1 only:
//
//   offset  width  field
//        0      8  TavroBank   IEEE double, little-endian
constexpr size_t BankRecordLength = 8;

// TAVROWIN.DAT, record 1 only:
//
//   offset  width  field
//        0     23  Name        text, blank-padded
//       23     10  Date        text, mm-dd-yyyy
constexpr size_t WinnerRecordLength = 33;

// Cut to width and blank-padded to it, as a text field is stored.
std::string Field(std::string_view text, size_t width);

// Appends fields to a record under construction.
class RecordWriter {
 public:
  void PutU16LE(uint16_t value);
  void PutDouble(double value);
  // Cut to width, then blank-padded to it.
  void PutText(std::string_view field, size_t width);
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Takes fields from a record in order. Bytes past the end of what was read
// (a record cut short by the end of the file) read as zero.
class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) : bytes_(bytes) {}
  uint16_t GetU16LE();
  double GetDouble();
  std::string GetText(size_t width);

 private:
  uint8_t Next();
  std::string_view bytes_;
  size_t pos_ = 0;
};

std::string EncodePlayer(const PlayerRecord& player);
PlayerRecord DecodePlayer(std::string_view bytes);
std::string EncodeBank(double bank);
double DecodeBank(std::string_view bytes);
std::string EncodeWinner(const WinnerRecord& winner);
WinnerRecord DecodeWinner(std::string_view bytes);

// Records a file of this length holds: the length over the record length,
// rounded to the nearest whole number (a tail of more than half a record
// counts as one).
int64_t RecordCount(int64_t fileLength, size_t recordLength);

}  // namespace records
