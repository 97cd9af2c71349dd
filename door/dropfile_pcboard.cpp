// PCBOARD.SYS: a 128-byte record, split into 32 elements of DropLines for
// the reader and put back together for the write-back.

#include <algorithm>
#include <array>

#include "door/dropfile_format.h"
#include "platform/storage/files.h"
#include "text/text.h"

namespace door::drop {
namespace {

constexpr size_t RecordLength = 128;  // the record; bytes after it are kept as they are

enum class FieldKind { Text, Int16 };  // Int16: little-endian, signed

struct Field {
  uint8_t offset;
  uint8_t width;
  FieldKind kind;
};

// offset width  element  use
//    0     2     1-4     four 2-byte flags
//    8     1     5
//    9     2     6
//   11     1     7       graphics: "N" or "7" plain text
//   12     1     8
//   13     5     9       connection speed, blank-padded
//   18     5     10
//   23     2     11      16-bit
//   25    15     12
//   40    12     13
//   52     2     14, 15  16-bit each
//   56     5     16
//   61     2     17, 18  16-bit each
//   65     1     19
//   66     5     20, 21
//   76     2     22, 23  16-bit each
//   80     4     24
//   84    25     25      user name, trailing blanks kept
//  109     2     26      minutes left, 16-bit: the one field written back
//  111     1     27      node, the byte's value
//  112     5     28
//  117     2     29, 30
//  121     4     31
//  125     1     32      COM port digit
//  126     2     -       not split; kept as read
constexpr std::array<Field, 32> Layout{{
    {0, 2, FieldKind::Text},    {2, 2, FieldKind::Text},    {4, 2, FieldKind::Text},
    {6, 2, FieldKind::Text},    {8, 1, FieldKind::Text},    {9, 2, FieldKind::Text},
    {11, 1, FieldKind::Text},   {12, 1, FieldKind::Text},   {13, 5, FieldKind::Text},
    {18, 5, FieldKind::Text},   {23, 2, FieldKind::Int16},  {25, 15, FieldKind::Text},
    {40, 12, FieldKind::Text},  {52, 2, FieldKind::Int16},  {54, 2, FieldKind::Int16},
    {56, 5, FieldKind::Text},   {61, 2, FieldKind::Int16},  {63, 2, FieldKind::Int16},
    {65, 1, FieldKind::Text},   {66, 5, FieldKind::Text},   {71, 5, FieldKind::Text},
    {76, 2, FieldKind::Int16},  {78, 2, FieldKind::Int16},  {80, 4, FieldKind::Text},
    {84, 25, FieldKind::Text},  {109, 2, FieldKind::Int16}, {111, 1, FieldKind::Text},
    {112, 5, FieldKind::Text},  {117, 2, FieldKind::Text},  {119, 2, FieldKind::Text},
    {121, 4, FieldKind::Text},  {125, 1, FieldKind::Text},
}};

constexpr bool Contiguous() {
  size_t next = 0;
  for (const Field& f : Layout) {
    if (f.offset != next) return false;
    next += f.width;
  }
  return next == 126;
}
static_assert(Contiguous(), "the PCBOARD.SYS fields cover bytes 0-125 in order");

int16_t GetI16LE(const std::array<uint8_t, 128>& record, size_t offset) {
  return static_cast<int16_t>(record[offset] | (record[offset + 1] << 8));
}

void PutI16LE(std::array<uint8_t, 128>& record, size_t offset, int16_t value) {
  auto bits = static_cast<uint16_t>(value);
  record[offset] = static_cast<uint8_t>(bits & 0xFF);
  record[offset + 1] = static_cast<uint8_t>(bits >> 8);
}

std::string GetField(const std::array<uint8_t, 128>& record, const Field& f) {
  if (f.kind == FieldKind::Int16) return NumberLine(GetI16LE(record, f.offset));
  return std::string(reinterpret_cast<const char*>(record.data()) + f.offset, f.width);
}

// A text shorter than its field leaves the record's own bytes after it.
void PutField(std::array<uint8_t, 128>& record, const Field& f, const std::string& text) {
  if (f.kind == FieldKind::Int16) return PutI16LE(record, f.offset, Number16(text));
  std::copy_n(text.begin(), std::min<size_t>(text.size(), f.width), record.begin() + f.offset);
}

}  // namespace

// A file shorter than the record holds only the fields that fit in it
// whole; the rest count as missing.
void LoadPcbRecord(DoorInfo& info, std::string_view bytes) {
  size_t held = std::min(bytes.size(), RecordLength);
  std::copy_n(bytes.begin(), held, info.PcbRecord.begin());
  for (const Field& f : Layout) {
    if (f.offset + f.width > held) break;
    info.DropLines.push_back(GetField(info.PcbRecord, f));
  }
  info.PcbHasTail = bytes.size() > RecordLength;
  if (info.PcbHasTail) info.DropLines.emplace_back(bytes.substr(RecordLength));
}

// In place, and never past the file's own length: the bytes after the
// record are not written, so they stay exactly as the BBS left them.
platform::FileStatus SavePcbRecord(const DoorInfo& info) {
  std::array<uint8_t, 128> record = info.PcbRecord;
  for (size_t i = 0; i < Layout.size() && i + 1 < info.DropLines.size(); ++i) {
    PutField(record, Layout[i], info.DropLines[i + 1]);
  }
  return platform::OverwriteFileStart(
      info.DropPath, std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
}

}  // namespace door::drop
