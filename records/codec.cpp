/*
 * Turns players, the bank and winners into fixed-length byte strings and back. Each Encode
 * function puts its fields through a RecordWriter and asserts the total length. The matching
 * Decode function must take the same fields in the same order, since RecordReader knows nothing
 * but its position.
 */
#include "records/codec.h"

#include <algorithm>
#include <bit>

#include "platform/invariant.h"

namespace records {

std::string Field(std::string_view text, size_t width) {
  std::string field(text.substr(0, std::min(text.size(), width)));
  field.resize(width, ' ');
  return field;
}

void RecordWriter::PutU16LE(uint16_t value) {
  bytes_ += static_cast<char>(value & 0xFF);
  bytes_ += static_cast<char>(value >> 8);
}

void RecordWriter::PutDouble(double value) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) bytes_ += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

void RecordWriter::PutText(std::string_view field, size_t width) {
  // Without the cut, a field longer than width would make the padding count below wrap to a huge
  // number.
  std::string_view kept = field.substr(0, std::min(field.size(), width));
  bytes_.append(kept);
  bytes_.append(width - kept.size(), ' ');
}

uint8_t RecordReader::Next() {
  uint8_t byte = pos_ < bytes_.size() ? static_cast<uint8_t>(bytes_[pos_]) : 0;
  ++pos_;
  return byte;
}

uint16_t RecordReader::GetU16LE() {
  // Two statements, because the order of two calls within one expression is not fixed and the
  // bytes could swap.
  uint16_t low = Next();
  uint16_t high = Next();
  return static_cast<uint16_t>(low | (high << 8));
}

double RecordReader::GetDouble() {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(Next()) << (8 * i);
  return std::bit_cast<double>(bits);
}

std::string RecordReader::GetText(size_t width) {
  // An earlier field may have moved pos_ past the end, where the subtraction would wrap.
  size_t present = pos_ < bytes_.size() ? std::min(width, bytes_.size() - pos_) : 0;
  std::string text(present > 0 ? bytes_.substr(pos_, present) : std::string_view());
  text.resize(width, '\0');
  pos_ += width;
  return text;
}

std::string EncodePlayer(const PlayerRecord& player) {
  RecordWriter w;
  w.PutText(player.Name, NameWidth);
  w.PutDouble(player.Bank);
  w.PutText(player.LastPlayed, DateWidth);
  // A negative Turn keeps its bits: -1 is stored as FF FF, and DecodePlayer's cast makes it -1
  // again.
  w.PutU16LE(static_cast<uint16_t>(player.Turn));
  VELKO_ASSERT(w.Bytes().size() == PlayerRecordLength, "a player's record is as long as its layout");
  return w.Bytes();
}

PlayerRecord DecodePlayer(std::string_view bytes) {
  RecordReader r(bytes);
  PlayerRecord player;
  player.Name = r.GetText(NameWidth);
  player.Bank = r.GetDouble();
  player.LastPlayed = r.GetText(DateWidth);
  player.Turn = static_cast<int16_t>(r.GetU16LE());
  return player;
}

std::string EncodeBank(double bank) {
  RecordWriter w;
  w.PutDouble(bank);
  VELKO_ASSERT(w.Bytes().size() == BankRecordLength, "TAVRO's bank is as long as its layout");
  return w.Bytes();
}

double DecodeBank(std::string_view bytes) { return RecordReader(bytes).GetDouble(); }

std::string EncodeWinner(const WinnerRecord& winner) {
  RecordWriter w;
  w.PutText(winner.Name, NameWidth);
  w.PutText(winner.Date, DateWidth);
  VELKO_ASSERT(w.Bytes().size() == WinnerRecordLength, "the winner's record is as long as its layout");
  return w.Bytes();
}

WinnerRecord DecodeWinner(std::string_view bytes) {
  RecordReader r(bytes);
  WinnerRecord winner;
  winner.Name = r.GetText(NameWidth);
  winner.Date = r.GetText(DateWidth);
  return winner;
}

int64_t RecordCount(int64_t fileLength, size_t recordLength) {
  VELKO_ASSERT(recordLength > 0, "a record file's records have a length");
  if (fileLength <= 0) return 0;
  int64_t length = static_cast<int64_t>(recordLength);
  int64_t whole = fileLength / length;
  // With 43-byte records, 64 bytes leave a tail of 21 and count as 1, while 65 leave 22 and count
  // as 2. With 8-byte records, 4 bytes are half of one and count as 0, and 12 count as 2.
  int64_t rest = fileLength % length;
  // Twice the tail against one record: an exact half goes to the even count.
  if (rest * 2 > length || (rest * 2 == length && whole % 2 == 1)) ++whole;
  return whole;
}

}  // namespace records
