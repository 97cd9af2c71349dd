/*
 * Checks the byte layouts of player, bank and winner records, and the rounding that turns a file's
 * length into a number of records. Encoded records are compared with bytes spelled out in hex and
 * then decoded again, so a mistake made alike in both directions still shows. Decoders take input
 * that is too short and read what is lacking as zero, which matters because RecordCount also
 * counts a last record cut short past its half.
 */
#include "records/codec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace records {
namespace {

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The bytes must be unsigned: where char is signed, 0xFE would be negative and index outside
  // digits. As unsigned it gives "fe".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string HexText(std::string_view text) { return Hex(text); }

TEST(PlayerRecordBytes, FieldByFieldLittleEndian) {
  struct Case {
    const char* what;
    PlayerRecord player;
    std::string hex;
  } cases[] = {
      {"new player", {"NEMO", 10000, "06-15-1995", 1},
       HexText("NEMO" + std::string(19, ' ')) + "000000000088c340" + HexText("06-15-1995") + "0100"},
      {"fraction, turn 21", {"A B", 12345.6, "12-31-1999", 21},
       HexText("A B" + std::string(20, ' ')) + "cdcccccccc1cc840" + HexText("12-31-1999") + "1500"},
      {"long name cut to 23", {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", -0.5, "01-01-2000", -2},
       HexText("ABCDEFGHIJKLMNOPQRSTUVW") + "000000000000e0bf" + HexText("01-01-2000") + "feff"},
      {"CP437 bytes kept", {"\xFE\x80", 0, "", 300},
       HexText("\xFE\x80" + std::string(21, ' ')) + "0000000000000000" + HexText(std::string(10, ' ')) + "2c01"},
  };
  for (Case& c : cases) {
    std::erase(c.hex, ' ');
    std::string bytes = EncodePlayer(c.player);
    ASSERT_EQ(bytes.size(), PlayerRecordLength) << c.what;
    EXPECT_EQ(Hex(bytes), c.hex) << c.what;
    PlayerRecord back = DecodePlayer(bytes);
    // Decoding keeps the padding, so the name is compared with the 23 stored bytes, not with the
    // name put in. The date starts at 31, after the name and the 8 bytes of Bank.
    EXPECT_EQ(back.Name, std::string(bytes, 0, 23)) << c.what;
    EXPECT_EQ(back.Bank, c.player.Bank) << c.what;
    EXPECT_EQ(back.LastPlayed, std::string(bytes, 31, 10)) << c.what;
    EXPECT_EQ(back.Turn, c.player.Turn) << c.what;
  }
}

TEST(BankAndWinnerBytes, Layouts) {
  EXPECT_EQ(Hex(EncodeBank(10000)), "000000000088c340");
  EXPECT_EQ(Hex(EncodeBank(1234567.89)), "3d0ad7e387d63241");
  EXPECT_EQ(DecodeBank(EncodeBank(-3.25)), -3.25);
  std::string winner = EncodeWinner({"No Winners as of:", "06-15-1995"});
  EXPECT_EQ(winner, "No Winners as of:      06-15-1995");
  EXPECT_EQ(winner.size(), WinnerRecordLength);
  WinnerRecord back = DecodeWinner(winner);
  EXPECT_EQ(back.Name, "No Winners as of:      ");
  EXPECT_EQ(back.Date, "06-15-1995");
}

TEST(RecordReader, BytesPastTheEndReadAsZero) {
  std::string whole = EncodePlayer({"CAROL", 900, "06-14-1995", 3});
  // 27 is the 23 bytes of the name and 4 of Bank's 8.
  PlayerRecord cut = DecodePlayer(std::string_view(whole).substr(0, 27));  // half of Bank
  EXPECT_EQ(cut.Name, "CAROL" + std::string(18, ' '));
  EXPECT_EQ(cut.LastPlayed, std::string(10, '\0'));
  EXPECT_EQ(cut.Turn, 0);
  EXPECT_EQ(cut.Bank, 0);  // 900's low bytes are all zero
  EXPECT_EQ(DecodeBank(""), 0);
  EXPECT_EQ(DecodeBank(std::string("\x00\x00\x00", 3)), 0);
  WinnerRecord none = DecodeWinner("");
  EXPECT_EQ(none.Name, std::string(23, '\0'));
}

TEST(RecordCount, RoundsToTheNearestRecord) {
  struct Case {
    int64_t length;
    int64_t count;
  } cases[] = {{0, 0}, {1, 0}, {21, 0}, {22, 1}, {43, 1}, {64, 1}, {65, 2}, {86 + 21, 2}, {86 + 22, 3}, {-5, 0}};
  // With 43 bytes to a record, 21 is under half and counts 0, 22 counts 1; 64 is one record and 21
  // bytes, still 1, and 65 makes 2. A negative length counts 0.
  for (const Case& c : cases) EXPECT_EQ(RecordCount(c.length, PlayerRecordLength), c.count) << c.length;
  // An even record length: an exact half goes to the even count.
  EXPECT_EQ(RecordCount(4, 8), 0);
  // 1.5 records go up to 2, while 0.5 above went down to 0.
  EXPECT_EQ(RecordCount(12, 8), 2);
}

}  // namespace
}  // namespace records
