#!/usr/bin/env python3
"""Generates the literal tables of platform/camera/camera_tables.h.

The quantiser widths and the mode rows are the camera's own data. Rows and
words that are fixed by the firmware are pinned below; the rest follow the
rules in this script. Run: python3 gen_camera_tables.py > tables.inc
"""
import math
import struct

# ---------------------------------------------------------------- widths
GROUPS = 6  # positions 1-2, 3-5, 6-9, 10-12, 13-14, 15 (bits 15-17 .. 0-2)

PINNED_WIDTHS = {
    # (table index, part, set): words for classes 0..7
    (3, 0, 0): [0x00000, 0x00000, 0x00249, 0x00249, 0x0124A, 0x0124A, 0x09292, 0x09292],
    (3, 0, 14): [0x00000, 0x00000, 0x0A492, 0x126DB, 0x136E4, 0x1B925, 0x25BB6, 0x24B77],
}


def width_word(t, part, s, k):
    if k < 2 or s == 15:
        return 0
    word = 0
    for g in range(GROUPS):
        x = (k - 2) * (0.2 + 0.5 * s / 14) + g * (0.15 + 0.2 * s / 14) + s * 0.05 + (t - 3) * 0.15 + part * 0.3
        v = max(0, min(k, int(math.floor(x + 0.5))))
        word |= v << (3 * (GROUPS - 1 - g))
    return word


def width_table():
    rows = []
    for t in range(8):
        words = []
        for part in range(2):
            for s in range(16):
                pinned = PINNED_WIDTHS.get((t, part, s))
                for k in range(8):
                    words.append(pinned[k] if pinned else width_word(t, part, s, k))
        rows.append(words)
    return rows


# ---------------------------------------------------------------- modes
RATES = [5, 10, 15, 20, 25, 30, 60, 75, 90]
GROUP_SIZE = [(640, 480), (320, 240), (320, 240), (160, 120), (160, 120)]
MAX_PACKET = [0, 192, 320, 448, 600, 752, 800, 880, 1023, 1023]

# Support by alternate 1..9 and group (U raw, C compressed, . none), rate indices 0..8.
SUPPORT = {
    1: [".........", "C........", "UCCCC...."],
    2: [".........", "CC.......", "UUCCCCC.."],
    3: ["C........", "CCCC.....", "UUUCCCC.."],
    4: ["CC.......", "UCCCCCC..", "UUUUCCC.."],
    5: ["CC.......", "UCCCCCC..", "UUUUUCC.."],
    6: ["CC.......", "UCCCCCC..", "UUUUUCC.."],
    7: ["CC.......", "UCCCCCC..", "UUUUUCC.."],
    8: ["CCCCCCC..", "UCCCCCC..", "UUUUUUU.."],
    9: ["CCCCCCC..", "UCCCCCC..", "UUUUUUU.."],
}

# (alternate, group, rate): supported, compressed, ratio, bandBits, packetWord, bandWord, lastWord, bytes 24..28
PINNED_ROWS = {
    (1, 0, 0): (0, 1, 12.21, 2516, 192, 1796, 128, (1, 11, 6, 7, 122)),
    (1, 1, 0): (1, 1, 3.05, 5033, 191, 4633, 128, (2, 5, 3, 2, 244)),
    (1, 3, 0): (1, 0, 1.0, 0, 146, 0, 128, (2, 24, 0, 1, 244)),
    (2, 3, 2): (1, 1, 1.5, 5111, 292, 4911, 128, (2, 19, 4, 1, 244)),
    (3, 0, 0): (1, 1, 5.21, 5900, 448, 5100, 128, (2, 4, 6, 4, 244)),
}
# Raw 160x120 packet words at 5, 10 and 15 frames per second.
RAW_SMALL_PACKET = {0: 146, 1: 291, 2: 437}


def frame_size(w, h, compressed, band_bits):
    if compressed:
        return h * (band_bits // 16 + 1) * 2 // 4 + 12
    return w * h * 12 // 8 + 12


def packets_per_frame(fps):
    return int(990 // fps)


def table_index(ratio):
    for limit, idx in ((10, 7), (8, 6), (6.5, 5), (5, 4), (4, 3), (2.5, 2), (1.4, 1)):
        if ratio >= limit:
            return idx
    return 0


TWIN = {0: 0, 1: 1, 2: 1, 3: 3, 4: 3}  # groups 1 and 2, 3 and 4 share their rows


def make_row(a, g, r):
    g = TWIN[g]
    pin = PINNED_ROWS.get((a, g, 5 if r == 6 else r))
    if pin:
        return pin
    kind = SUPPORT[a][0 if g == 0 else (1 if g <= 2 else 2)][r]
    if kind == ".":
        return None
    w, h = GROUP_SIZE[g]
    rr = 5 if r == 6 else r  # 60 fps repeats the 30 fps row
    fps = RATES[rr]
    n = packets_per_frame(fps)
    if kind == "U":
        f = frame_size(w, h, False, 0)
        pw = RAW_SMALL_PACKET.get(rr) if g >= 3 and rr in RAW_SMALL_PACKET else -(-f // n)
        assert pw <= MAX_PACKET[a], (a, g, r, pw)
        a_byte = 24 - 2 * rr
        return (1, 0, 1.0, 0, pw, 0, 128, (2, a_byte, 0, 1, 244))
    raw_band_bits = w * 4 * 12
    budget = MAX_PACKET[a] * n
    halfwords = (budget - 12) // (h // 4) // 2
    band_bits = (halfwords - 1) * 16 + 8
    band_bits = min(band_bits, int(raw_band_bits / 1.5))
    ratio = raw_band_bits / band_bits
    ctype = 1 if ratio >= 10 else 2
    dc_bits = 7 if ctype == 1 else 8
    min_bits = (w // 4 + w // 8) * (dc_bits + 2) + 12 + 40
    band_bits = max(band_bits, min_bits)
    ratio = round(raw_band_bits / band_bits, 2)
    f = frame_size(w, h, True, band_bits)
    pw = -(-f // n)
    if pw > MAX_PACKET[a]:
        pw = MAX_PACKET[a]
    assert -(-f // pw) <= 1000 // fps, (a, g, r, pw, f)
    if g == 0:
        margin = (360 if ctype == 1 else 400) * (1 if a >= 8 else 2)
    elif g <= 2:
        margin = 360 if ctype == 1 else 400
    else:
        margin = 189 if ctype == 1 else 200
    band_word = band_bits - margin
    tidx = table_index(ratio)
    mode_c = 122 if ctype == 1 else 244
    return (1, 1, ratio, band_bits, pw, band_word, 128, (ctype, 4 + 3 * g + rr, 2 + tidx // 2, tidx, mode_c))


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def main():
    wt = width_table()
    print("// clang-format off")
    print("inline constexpr std::array<std::array<uint32_t, 256>, 8> WidthTable = {{")
    for t, words in enumerate(wt):
        print("    {{  // table index %d" % t)
        for part in range(2):
            for s in range(16):
                chunk = words[part * 128 + s * 8: part * 128 + s * 8 + 8]
                body = ", ".join("0x%05X" % x for x in chunk)
                print("        %s,  // %s set %d" % (body, "luma" if part == 0 else "chroma", s))
        print("    }},")
    print("}};")
    print()
    print("inline constexpr std::array<CameraModeRow, kModeRowCount> CameraModeTable = {{")
    for a in range(1, 10):
        for g in range(5):
            for r in range(9):
                row = make_row(a, g, r)
                tag = "(%d, %d, %d)" % (a, g, r)
                if row is None:
                    print("    {},  // %s" % tag)
                    continue
                sup, comp, ratio, bb, pw, bw, lw, b = row
                print("    {%d, %d, %d, %sf, %d, %d, %d, %d, %d, %d, %d, %d, %d, {0, 0, 0}},  // %s"
                      % (sup, comp, comp, repr(float(ratio)), bb, pw, bw, lw, b[0], b[1], b[2], b[3], b[4], tag))
    print("}};")
    print("// clang-format on")


if __name__ == "__main__":
    main()
