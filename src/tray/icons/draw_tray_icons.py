#!/usr/bin/env python3
"""Draws the two 44x44 tray icons (black and white word-mark on transparent) as RGBA PNGs.

Run once when the mark changes; the PNGs are committed and compiled into the binary.
Only the standard library is used so the script runs anywhere.
"""
import struct
import sys
import zlib
from pathlib import Path

SIZE = 44
GLYPHS = {
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
}


def draw_glyph(canvas, glyph, left, top, sx, sy):
    for row, bits in enumerate(GLYPHS[glyph]):
        for col, bit in enumerate(bits):
            if bit == "1":
                for y in range(top + row * sy, top + (row + 1) * sy):
                    for x in range(left + col * sx, left + (col + 1) * sx):
                        canvas[y][x] = True


def mark():
    canvas = [[False] * SIZE for _ in range(SIZE)]
    draw_glyph(canvas, "M", 12, 3, 4, 4)  # large initial, 20x28
    word = "MELVORA"
    left = (SIZE - (len(word) * 6 - 1)) // 2
    for i, ch in enumerate(word):
        draw_glyph(canvas, ch, left + i * 6, 34, 1, 1)
    return canvas


def png(canvas, rgb):
    raw = bytearray()
    for row in canvas:
        raw.append(0)  # no filter
        for on in row:
            raw.extend(bytes(rgb) + b"\xff" if on else b"\x00\x00\x00\x00")

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    canvas = mark()
    (out / "tray-black.png").write_bytes(png(canvas, (0, 0, 0)))
    (out / "tray-white.png").write_bytes(png(canvas, (255, 255, 255)))


if __name__ == "__main__":
    main()
