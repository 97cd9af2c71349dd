/*
 * Feeds raw terminal bytes to a KeyDecoder and checks the PC keys it hands out, either one
 * character or a zero byte followed by a code. The tests pass the time in milliseconds to each
 * call themselves, so the wait that tells a lone ESC from the start of a sequence is checked
 * without sleeping. Feed adds bytes, and Next takes one key at a time and gives an empty string
 * when none is ready.
 */
#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

// The zero byte is made by count, since the literal "\0" would give an empty string. Codes above
// 127, such as 134 for F12, may be negative as a char but keep the same byte.
std::string Ext(int code) { return std::string(1, '\0') + static_cast<char>(code); }

// Every key that the bytes decode to, once the ESC wait is over.
std::vector<std::string> DecodeAll(std::string_view bytes) {
  KeyDecoder d;
  d.Feed(bytes, 1000);
  std::vector<std::string> keys;
  // An empty string can serve as the end mark because a key has at least one byte. The time is a
  // full ESC wait after the feed, so an ESC left at the end comes out too.
  for (std::string k; !(k = d.Next(1000 + KeyDecoder::EscWaitMs)).empty();) keys.push_back(k);
  return keys;
}

struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> keys;
};

TEST(KeyDecoder, TerminalSequencesBecomePcKeys) {
  // Modifier numbers after the semicolon are 2 for Shift, 3 for Alt and 5 for Ctrl. Plain F1 to
  // F10 are 59 to 68, and each modifier has its own run: Ctrl+F10 is 94 + 9 = 103 and Alt+F5 is
  // 104 + 4 = 108. Shift or Alt on a cursor key has no code of its own here and gives the plain
  // key.
  const std::vector<KeyCase> cases = {
      {"letters", "ab", {"a", "b"}},
      {"enter", "\r", {"\r"}},
      {"ctrl keys stay themselves", "\x03\x07\x0A", {"\x03", "\x07", "\x0A"}},
      {"DEL is backspace", "\x7F", {"\b"}},
      {"BS stays backspace", "\b", {"\b"}},
      {"xterm F1-F4 (SS3)", "\x1BOP\x1BOQ\x1BOR\x1BOS", {Ext(59), Ext(60), Ext(61), Ext(62)}},
      {"VT F1-F5", "\x1B[11~\x1B[12~\x1B[13~\x1B[14~\x1B[15~",
       {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63)}},
      {"F6-F10", "\x1B[17~\x1B[18~\x1B[19~\x1B[20~\x1B[21~",
       {Ext(64), Ext(65), Ext(66), Ext(67), Ext(68)}},
      {"Linux console F1-F5", "\x1B[[A\x1B[[B\x1B[[C\x1B[[D\x1B[[E",
       {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63)}},
      {"F11 F12", "\x1B[23~\x1B[24~", {Ext(133), Ext(134)}},
      {"cursor keys", "\x1B[A\x1B[B\x1B[C\x1B[D", {Ext(72), Ext(80), Ext(77), Ext(75)}},
      {"application cursor keys", "\x1BOA\x1BOB\x1BOC\x1BOD", {Ext(72), Ext(80), Ext(77), Ext(75)}},
      {"home end (xterm)", "\x1B[H\x1B[F\x1BOH\x1BOF", {Ext(71), Ext(79), Ext(71), Ext(79)}},
      {"home end (VT, rxvt)", "\x1B[1~\x1B[4~\x1B[7~\x1B[8~", {Ext(71), Ext(79), Ext(71), Ext(79)}},
      {"ins del pgup pgdn", "\x1B[2~\x1B[3~\x1B[5~\x1B[6~", {Ext(82), Ext(83), Ext(73), Ext(81)}},
      {"ctrl+left/right (xterm)", "\x1B[1;5D\x1B[1;5C", {Ext(115), Ext(116)}},
      {"ctrl+left/right (old xterm)", "\x1BO5D\x1BO5C", {Ext(115), Ext(116)}},
      {"ctrl+left/right (rxvt)", "\x1BOd\x1BOc", {Ext(115), Ext(116)}},
      {"ctrl+pgup/pgdn (xterm)", "\x1B[5;5~\x1B[6;5~", {Ext(132), Ext(118)}},
      {"ctrl+pgup/pgdn (rxvt)", "\x1B[5^\x1B[6^", {Ext(132), Ext(118)}},
      {"shift and alt do not make ctrl keys", "\x1B[1;2D\x1B[1;3C\x1B[5;2~", {Ext(75), Ext(77), Ext(73)}},
      {"shifted, ctrl, alt function keys", "\x1B[1;2P\x1B[21;5~\x1B[15;3~", {Ext(84), Ext(103), Ext(108)}},
      {"shift+tab", "\x1B[Z", {Ext(15)}},
      {"keypad enter and digits", "\x1BOM\x1BOq\x1BOk", {"\r", "1", "+"}},
      {"unknown sequences give no key", "\x1B[200~x\x1B[I\x1B[99~", {"x"}},
      {"alt+key is ESC then the key", "\x1Bx", {"\x1B", "x"}},
      {"ESC ESC then a sequence", "\x1B\x1B[A", {"\x1B", Ext(72)}},
      {"a broken sequence resumes at the odd byte", "\x1B[1\x01z", {"\x01", "z"}},
      {"UTF-8 becomes code page 437", "\xC3\xA4\xC3\x9F\xE2\x96\x88", {"\x84", "\xE1", "\xDB"}},
      {"UTF-8 outside the code page is dropped", "\xE2\x82\xAC!", {"!"}},
      {"stray continuation bytes are dropped", "\x80\xBFq", {"q"}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(DecodeAll(c.bytes), c.keys) << c.name;
  }
}

TEST(KeyDecoder, LoneEscIsKey27OnlyAfterTheWait) {
  KeyDecoder d;
  d.Feed("\x1B", 5000);
  EXPECT_FALSE(d.Ready(5000));
  // One millisecond early there is still no key, and asking does not use up the ESC.
  EXPECT_EQ(d.Next(5000 + KeyDecoder::EscWaitMs - 1), "");
  // Ten milliseconds of the wait have passed. Once the ESC is taken the answer is -1: nothing to
  // wait for.
  EXPECT_EQ(d.WaitMs(5010), KeyDecoder::EscWaitMs - 10);
  EXPECT_TRUE(d.Ready(5000 + KeyDecoder::EscWaitMs));
  EXPECT_EQ(d.Next(5000 + KeyDecoder::EscWaitMs), "\x1B");
  EXPECT_EQ(d.WaitMs(6000), -1);
  EXPECT_EQ(d.Next(6000), "");
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
  KeyDecoder d;
  // The pieces join to ESC [21~, which is F10. The decoder has to keep a half-read sequence from
  // one Feed to the next.
  d.Feed("\x1B", 100);
  d.Feed("[2", 110);
  d.Feed("1~", 120);
  EXPECT_EQ(d.Next(120), Ext(68));
  EXPECT_EQ(d.Next(1000), "");
}

TEST(KeyDecoder, UnfinishedSequenceGivesEscThenItsBytes) {
  KeyDecoder d;
  d.Feed("\x1B[", 100);
  EXPECT_EQ(d.Next(100), "");
  // When the wait runs out the bytes are not lost: the ESC becomes a key and the bracket follows
  // as an ordinary character.
  EXPECT_EQ(d.Next(100 + KeyDecoder::EscWaitMs), "\x1B");
  EXPECT_EQ(d.Next(100 + KeyDecoder::EscWaitMs), "[");
  // Later bytes are decoded afresh.
  d.Feed("\x1BOP", 500);
  EXPECT_EQ(d.Next(500), Ext(59));
}

TEST(KeyDecoder, OverlongSequenceIsDroppedWhole) {
  // The closing ~ must go with the digits; only the k after it is a key.
  std::string bytes = "\x1B[" + std::string(100, '1') + "~k";
  EXPECT_EQ(DecodeAll(bytes), (std::vector<std::string>{"k"}));
  // The same arriving in pieces.
  KeyDecoder d;
  // Eighty digits in two feeds, then the end in a third: the decoder must remember between feeds
  // that it is still inside the overlong sequence.
  d.Feed("\x1B[" + std::string(40, '2'), 0);
  d.Feed(std::string(40, '3'), 1);
  d.Feed(";5~z", 2);
  EXPECT_EQ(d.Next(100), "z");
  EXPECT_EQ(d.Next(100), "");
}

TEST(KeyDecoder, ResetForgetsWaitingKeys) {
  KeyDecoder d;
  // Two finished keys and a half sequence, so the reset has to clear both kinds.
  d.Feed("ab\x1B[", 0);
  d.Reset();
  EXPECT_FALSE(d.Ready(1000));
  EXPECT_EQ(d.Next(1000), "");
}

// Whatever the bytes, keys are one character or the byte 0 and a code, and
// nothing is held back once the wait is over.
TEST(KeyDecoder, RandomBytesGiveWellFormedKeys) {
  // The fixed seed repeats the same rounds on each run, and the round number in a message leads
  // back to the failing bytes.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255), len(1, 12), esc(0, 3);
  for (int round = 0; round < 3000; ++round) {
    KeyDecoder d;
    std::string bytes;
    // About one byte in four is forced to ESC, as evenly spread bytes would seldom start a
    // sequence.
    for (int i = len(rng); i > 0; --i) bytes += static_cast<char>(esc(rng) == 0 ? 0x1B : byte(rng));
    d.Feed(bytes, 0);
    for (std::string k; !(k = d.Next(KeyDecoder::EscWaitMs)).empty();) {
      ASSERT_TRUE(k.size() == 1 || (k.size() == 2 && k[0] == '\0')) << round;
    }
    // Checked well after the feed at 0, so bytes still held for a sequence would show as ready
    // here.
    EXPECT_FALSE(d.Ready(1000)) << round;
  }
}

}  // namespace
}  // namespace platform
