#!/usr/bin/env python3
"""Writes the hand-made seed inputs of every fuzz target into fuzz/corpus/.

Each input starts with the settings bytes its target reads (see the
comment above each Run* function in fuzz/targets/), then the data. Run it
once after changing a target's input layout; inputs libFuzzer found are
kept beside these and are not touched.
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def read(*parts):
    with open(os.path.join(ROOT, *parts), "rb") as f:
        return f.read()


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


ESC = b"\x1b"


def emulator():
    # flags: 1 mono, 2 answers, 4-8 cut count, 0x10 second window,
    # 0x20 own first window, 0x40 own second window, 0x80 switch after chunk 1.
    art = {
        "sample-ans": read("tests", "data", "ansi", "sample.ans"),
        "sauced": read("tests", "data", "screens", "SAUCED.ANS"),
        "screen-sample": read("tests", "data", "screens", "sample.ans"),
        "title": read("examples", "TAVVOL.ANS"),
    }
    for name, data in art.items():
        write("emulator", name, bytes([0x00]) + data)
        write("emulator", name + "-cut", bytes([0x0E, 40, 128, 200]) + data)
    sequences = {
        "clear": ESC + b"[2J" + b"\x0c" + b"x" * 100,
        "last-cell": ESC + b"[23;80HX" + b"Y",
        "ignored-moves": ESC + b"[25;1H" + ESC + b"[20;1H" + ESC + b"[30B" + ESC + b"[99C" + ESC + b"[0;0H",
        "sgr": ESC + b"[m" + ESC + b"[0m" + ESC + b"[1;33;44mA" + ESC + b"[0;33;44mB" + ESC + b"[5;37mC",
        "four-digits": ESC + b"[1000A" + ESC + b"[?7h",
        "esc-esc": ESC + ESC + b"[2J" + ESC + b"[2" + ESC + b"[Jtext",
        "repeat": b"\x19\xc4\x0a" + b"\x16\x19\x03abc\x02",
        "avatar": b"\x16\x01\x9f" + b"\x16\x02" + b"\x16\x03\x16\x04\x16\x05\x16\x06\x16\x07"
        + b"\x16\x08\x05\x0c" + b"\x16\x09ins" + b"\x16\x0a\x02\x01\x01\x17\x50"
        + b"\x16\x0b\x01\x01\x01\x17\x50" + b"\x16\x0c\x1f\x10\x40" + b"\x16\x0d\x2e\xb0\x10\x40"
        + b"\x16\x0e" + b"\x16\x00",
        "music": ESC + b"[MFT120 O3 L8 CDEFGAB>C\x0e" + ESC + b"[MBMLP4C\x0e" + b"\x07",
        "report": ESC + b"[5;12H" + ESC + b"[6n" + ESC + b"[s" + ESC + b"[10;10H" + ESC + b"[u" + ESC + b"[n",
        "insert-edge": ESC + b"[1;78H\x16\x09abcdef",
        "tabs-bs": b"a\tb\tc\t\t\t\t\t\t\t\t\t\x08\x08\r\n" * 3,
        "scroll": b"line\r\n" * 30,
        "save-chat": ESC + b"[24;1H" + ESC + b"[s",
    }
    for name, data in sequences.items():
        write("emulator", name, bytes([0x02]) + data)
    # A saved cursor on row 24 during the chat window, restored after it.
    chat = ESC + b"[24;5H" + ESC + b"[s" + b"chat"
    after = ESC + b"[uX"
    total = len(chat) + len(after)
    cut = -(-len(chat) * 256 // total)
    # Window rows 1-24 (bytes 9, 5, 88, 28), then the door's after one chunk.
    write("emulator", "window-switch", bytes([0x02 | 0x04 | 0x10 | 0x20, 9, 5, 88, 28, cut]) + chat + after)
    write("emulator", "odd-window", bytes([0x30 | 0x40, 20, 5, 60, 15, 3, 3, 90, 30]) + b"wrap me " * 40)


def dropfile():
    for name in ["CALLINFO.BBS", "CHAIN.TXT", "DOOR.SYS", "DOOR32.SYS", "DORINFO1.DEF",
                 "GTUSER.BBS", "PCBOARD.SYS", "SFDOORS.DAT"]:
        data = read("tests", "data", "dropfiles", name)
        write("dropfile", name, data)
        if name != "PCBOARD.SYS":
            write("dropfile", name + "-lf", data.replace(b"\r\n", b"\n"))
            write("dropfile", name + "-short", b"\r\n".join(data.split(b"\r\n")[:6]))
    pcb = read("tests", "data", "dropfiles", "PCBOARD.SYS")
    write("dropfile", "PCBOARD.SYS-tail", pcb + b"\x1a\x00")
    write("dropfile", "PCBOARD.SYS-cut", pcb[:100])
    write("dropfile", "gtuser-local", b"1 JOHN  SMITH X 2400,N,8,1 LOCAL Y 30\r\n")
    write("dropfile", "numbers", b"\r\n".join([b"99999999999", b"-32769", b"1e5", b"  +12.5x", b"gr"] * 8))


def config():
    base = read("examples", "VELKO.CFG")
    write("config", "example", base)
    for t in range(1, 9):
        write("config", "type%d" % t, b"Fuzz BBS\r\nSam Sysop\r\n\r\n%d\r\n" % t)
    write("config", "exempt", b"Fuzz BBS\r\nSam Sysop\r\n\r\n 2, comment\r\nJOHN SMITH\r\nSAM\r\n")
    write("config", "lf-only", b"Fuzz BBS\nSam Sysop\n\n7\n")
    write("config", "no-type", b"Fuzz BBS\r\nSam Sysop\r\n")
    write("config", "bad-type", b"A\r\nB\r\n\r\n9\r\n")
    write("config", "dir", b"A\r\nB\r\nnodes/node1/\r\n2\r\n")


def lockout():
    write("lockout", "example", bytes([0x01]) + read("examples", "LOCKOUT.USR"))
    write("lockout", "stranger", bytes([0x00]) + b"JOHN SMITH\r\n")
    write("lockout", "quoted", bytes([0x03]) + b'  "Smith, John", BOB ,"unterminated\r\nlast\x1ahidden')
    write("lockout", "lower-name", bytes([0x80]) + b"john smith\n")


def player(name, bank, date, turn):
    return name.ljust(23).encode("cp437")[:23] + struct.pack("<d", bank) + date.encode() + struct.pack("<h", turn)


def datafiles():
    players = (player("ALICE", 25000, "06-15-1995", 3) + player("JOHN SMITH", 5000, "06-14-1995", 7)
               + player("BOB", 0, "06-10-1995", 21))
    bank = struct.pack("<d", 12345.5)
    winner = b"No Winners as of:".ljust(23) + b"06-01-1995"
    month = b"06-01-1995\r\n"
    last = b"\xfe NEW GAME INITIATED - NO RECORDS! \xfe\r\n"

    def layout(flags, name, changes=b"\x03\x04"):
        head = bytes([flags, len(name)]) + struct.pack("<H", len(players))
        head += bytes([len(bank), len(winner), len(month), len(last)]) + changes
        return head + name + players + bank + winner + month + last

    write("datafiles", "same-month", layout(0x80, b"JOHN SMITH"))
    write("datafiles", "new-month", layout(0x81, b"JOHN SMITH"))
    write("datafiles", "newcomer", layout(0x80, b"CAROL"))
    write("datafiles", "from-file", layout(0x82 | (2 << 0), b"\x02"))
    write("datafiles", "nothing", bytes([0xFC, 4]) + b"\0" * 8 + b"NEWB")
    write("datafiles", "no-key", layout(0x01, b"ALICE"))


def session(flags, keys, bank=0, turn=1, tavro=0, ms=0, minutes=44, seed=1):
    head = bytes([flags, bank, turn, tavro, ms, minutes]) + struct.pack("<I", seed)
    return head + keys


def input_():
    title = b"\r\r"
    write("input", "quit", session(0x01, title + b"q\r\r\r"))
    write("input", "first-call", session(0x00, title + b"h\r" + b"x" + b"C\r" + b"x" + b"1000\r2\r" + b"q\r\r\r"))
    write("input", "bets", session(0x02, title + b"500\r1\r" + b"500\r2\r" + b"500\r3\r" + b"\r3\r" + b"q\r\r\r"))
    write("input", "keypunch", session(0x01, title + b"100\rX\r" + b"q\r\r\r"))
    write("input", "month-end", session(0x05, b"\r" + title + b"q\r\r\r"))
    write("input", "no-ansi", session(0x41, b"\r"))
    write("input", "locked-out", session(0x11, b"\r"))
    write("input", "title-file", session(0x21, title + b"q\r\r\r"))
    write("input", "slow-exempt", session(0x89, title + b"1\r1\r" * 25 + b"q\r\r\r", turn=19))
    write("input", "broke", session(0x01, title + b"\r", bank=1))
    write("input", "out-of-turns", session(0x01, title + b"\r\r\r", turn=21))
    write("input", "streak", session(0x01, title + b"10\r1\r10\r2\r10\r3\r" * 6 + b"q\r\r\r", seed=7))
    write("input", "hall", session(0x01, title + b"10\r1\r\r10\r2\r\r10\r3\r\rY\r1\r\r2\r\r" * 4, seed=3))
    # F10 opens the chat, the sysop types x while the caller types a line,
    # the sysop's ESC closes it; the caller then quits.
    write("input", "chat", session(0x01, title + b"\xff\x03" + b"\xff\x09hello sysop\r\x08\x07" + b"\xff\x0bq\r\r\r"))
    write("input", "shell-time", session(0x01, title + b"\xff\x01\xff\x04\xff\x05\xff\x06\xff\x07q\r\r\r"))
    write("input", "sysop-exit", session(0x01, title + b"\xff\x00"))
    write("input", "slow-clock", session(0x01, title + b"100\r1\r" * 5, ms=200, minutes=1))
    write("input", "rich", session(0x01, title + b"\r1\r\r\r2\r\r\r3\r\r", bank=10, tavro=10))


def inputline():
    # maxLength, colours, initial length, echo length, auto-return, texts, bytes
    write("inputline", "amount", bytes([5, 12, 0, 0, 3]) + b"1000\r" + b"12\x08\x083\r")
    write("inputline", "card", bytes([1, 12, 0, 0, 1]) + b" 2" + b"x")
    write("inputline", "initial", bytes([5, 7, 5, 0, 0]) + b"ABC  " + b"\r" + b"\x1b\x00\x7fZ\r")
    write("inputline", "password", bytes([8, 7, 0, 1, 0]) + b"*" + b"ab\r")
    write("inputline", "too-long", bytes([3, 7, 10, 0, 2]) + b"ABCDEFGHIJ" + b"xyz\r" * 3)
    write("inputline", "no-room", bytes([0, 7, 0, 0, 1]) + b"abc\r\r")
    write("inputline", "negative", bytes([0xF0, 7, 0, 0, 0]) + b"abc\r")


# The key pair the league target signs and checks packets with: the
# Ed25519 key made from 32 bytes of 0x42 (needs python3-cryptography).
LEAGUE_SEED = bytes([0x42]) * 32


def signed(text):
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
    signature = Ed25519PrivateKey.from_private_bytes(LEAGUE_SEED).sign(text)
    return text + b"signature " + signature.hex().encode() + b"\n"


def league():
    # byte 0: 0 a packet, 1 LEAGUE.DAT, 2 LEAGUE.CFG, 3 a text the target
    # signs, 4 a table entry of the hub.
    head = (b"VELKO LEAGUE PACKET 2\nleague TAVRO's League\nkind %s\nfrom %s\n%s"
            b"month 2026-12\nsequence 1798235121000\nwritten 12-25-2026 21:30:00\n")
    scores_text = (head % (b"scores", b"1:100/2", b"to 1:100/1\n") +
                   b"bank 54321.5\nwinner   1.) OLD WINNER $12,345\nplayers 2\n"
                   b"player 99999.5 12-24-2026 CAROL\nplayer 10000 12-25-2026 JOHN SMITH\nend\n")
    standings_text = (head % (b"standings", b"1:100/1", b"") +
                      b"lastwinner 2026-11 123456 2:5/7 MERLIN\nboards 2\n"
                      b"board 1:100/2 1 2 1 The Gamblers Den\nboard 2:5/7 2 1 3 Far Away BBS\nplayers 3\n"
                      b"player 99999.5 1:100/2 CAROL\nplayer 10000 1:100/2 JOHN SMITH\nplayer 500 2:5/7 ANNA\nend\n")
    scores = signed(scores_text)
    write("league", "scores", b"\x00" + scores)
    write("league", "standings", b"\x00" + signed(standings_text))
    write("league", "unsigned", b"\x00" + scores[:-20])
    write("league", "text-scores", b"\x03" + scores_text)
    write("league", "text-standings", b"\x03" + standings_text)
    data = (b"VELKO LEAGUE DATA 2\nleague TAVRO's League\nrevision 3\n"
            b"page 2026-12 1 1 1 1\nbest CAROL\nlast 2026-11 123456 2:5/7 MERLIN\nshown 1\n"
            b"player 99999.5 1:100/2 CAROL\nnames 1\nname 1:100/2 The Gamblers Den\nendpage\n"
            b"standings 2026-12 1798235125000 1798235126\nlastwinner 2026-11 123456 2:5/7 MERLIN\nboards 1\n"
            b"board 1:100/2 1 1 1 The Gamblers Den\nplayers 1\nplayer 99999.5 1:100/2 CAROL\nendstandings\n"
            b"winners 1\nwon 2026-11 123456 2:5/7 MERLIN\nplaced 1\nsent 1:100/2 1798235125000\nbulletins 3\n"
            b"members 0123456789abcdef0123456789abcdef\nend\n")
    write("league", "data", b"\x01" + data)
    write("league", "data-first-version",
          b"\x01" + b"VELKO LEAGUE DATA 1\nleague TAVRO's League\nrevision 3\nsent 3\nsequence 1798235125000\n"
          b"standings 2026-12 0 0\nlastwinner\nboards 1\nboard 1:100/2 1 1 1 The Gamblers Den\nplayers 1\n"
          b"player 99999.5 1:100/2 CAROL\nendstandings\nmonths 1\nmonth 2026-12\nentries 1\n"
          b"entry 1:100/2 1798235121000 1798235123 54321.5 12-25-2026 21:30:00\nwinner\nplayers 1\n"
          b"player 99999.5 12-24-2026 CAROL\nwinners 1\nwon 2026-11 123456 2:5/7 MERLIN\nend\n")
    write("league", "entry",
          b"\x04" + b"entry 1:100/2 1798235121000 1798235123 54321.5 12-25-2026 21:30:00\nwinner\nplayers 1\n"
          b"player 99999.5 12-24-2026 CAROL\nend\n")
    secret = b"a" * 64
    hub_key = b"e734ea6c2b6257de72355e472aa05a4c487e6b463c029ed306df2f01b5636b58"
    write("league", "config-member",
          b"\x02" + b"TAVRO's League\r\n1:100/2\r\nDen\r\n1:100/1\r\n/o\r\n/i\r\n" + secret + b"\r\n" + hub_key + b"\r\n")
    write("league", "config-hub", b"\x02" + b"TAVRO's League\r\n1:100/1\r\nHub\r\n1:100/1\r\n/o\r\n/i\r\n" + secret
          + b"\r\n" + hub_key + b"\r\n1:100/2 " + b"b" * 64 + b" Den\r\n2:5/7 " + b"c" * 64 + b" Far\r\n")


if __name__ == "__main__":
    emulator()
    dropfile()
    config()
    lockout()
    datafiles()
    input_()
    inputline()
    league()
