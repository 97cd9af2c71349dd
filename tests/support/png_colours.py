#!/usr/bin/env python3
"""Prints what a browser's screenshot shows: "size WIDTH HEIGHT"; "drawn
MINX MINY MAXX MAXY", the box around every pixel that is not black;
"colourful COUNT", the pixels of a clear hue (not grey); then for every
colour that covers at least one pixel exactly, "RRGGBB COUNT MINX MINY MAXX
MAXY". Reads 8-bit RGB or RGBA PNGs, as Chromium writes them, with the
standard library only."""
import struct
import sys
import zlib


def pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG")
    at, idat, width, height, kind = 8, b"", 0, 0, 0
    while at < len(data):
        length, name = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if name == b"IHDR":
            width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or kind not in (2, 6) or interlace:
                raise SystemExit("unsupported PNG")
        elif name == b"IDAT":
            idat += body
        elif name == b"IEND":
            break
    step = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind_of_filter, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + a) & 255
            elif kind_of_filter == 2:
                line[i] = (line[i] + b) & 255
            elif kind_of_filter == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind_of_filter == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    return width, height, step, rows


def main():
    width, height, step, rows = pixels(sys.argv[1])
    seen = {}
    for y, line in enumerate(rows):
        for x in range(width):
            key = bytes(line[x * step:x * step + 3])
            box = seen.get(key)
            if box is None:
                seen[key] = [1, x, y, x, y]
            else:
                box[0] += 1
                box[1] = min(box[1], x)
                box[3] = max(box[3], x)
                box[4] = y
    drawn = [width, height, -1, -1]
    colourful = 0
    for key, (count, x0, y0, x1, y1) in seen.items():
        if key == b"\0\0\0":
            continue
        drawn = [min(drawn[0], x0), min(drawn[1], y0), max(drawn[2], x1), max(drawn[3], y1)]
        if max(key) - min(key) >= 64:
            colourful += count
    print("size", width, height)
    print("drawn", *drawn)
    print("colourful", colourful)
    for key, (count, x0, y0, x1, y1) in sorted(seen.items()):
        print(key.hex(), count, x0, y0, x1, y1)


main()
