#!/usr/bin/env python3
"""Writes the small seed corpora of the fuzz targets into fuzz/corpus/<target>/.
Run from anywhere: python3 fuzz/make_seeds.py BRAXTXT_PATH (the BRAXTXT of a build)."""
import os
import struct
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
SEP = b"\n=====\n"


def put(target, name, data):
    d = os.path.join(ROOT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def field(text, width):
    return text.encode("latin-1")[:width].ljust(width, b" ")


def header(number, blocks, conference=0, active=225, to="ALL", date="01-01-99",
           password="", marks=0, count_text=None):
    h = b" " + field(number, 7) + field(date, 8) + field("12:00", 5) + field(to, 25)
    h += field("SENDER", 25) + field("Subject " + number, 25) + field(password, 12)
    h += field("", 8) + (count_text.encode() if count_text else field(str(blocks), 6))
    h += bytes([active]) + struct.pack("<h", conference) + bytes([marks, 0]) + b" "
    assert len(h) == 128
    return h


def message(number, blocks, **kw):
    text = b"".join(field("%s line %d" % (number, i), 128) for i in range(blocks - 1))
    return header(number, blocks, **kw) + text


def mbf(value):
    if value == 0:
        return b"\0\0\0\0"
    neg = value < 0
    v = abs(value)
    exp = v.bit_length()
    mant = (v << (24 - exp)) & 0x7FFFFF if exp <= 24 else (v >> (exp - 24)) & 0x7FFFFF
    return struct.pack("<I", mant | (0x800000 if neg else 0))[:3] + bytes([exp + 128])


def index(blocks, conf=0):
    return b"".join(mbf(b) + bytes([conf]) for b in blocks)


def producer(text="Producer block"):
    return field(text, 128)


def control(conferences, line10=0, crlf=b"\r\n"):
    lines = ["Fuzz Board", "Town", "555-0100", "Sysop", "1,FUZZBBS", "12-01-26,10:00:00",
             "JOHN DOE", "MAIN", "0", str(line10), str(len(conferences) - 1)]
    for number, name in conferences:
        lines += [str(number), name]
    lines += ["WELCOME", "NEWS", "GOODBYE"]
    return crlf.join(l.encode() for l in lines) + crlf


def database(records):
    out = b""
    for opt0, opt1, setting, keep, count in records:
        out += bytes([opt0, opt1]) + struct.pack("<hhi", setting, keep, count)
    return out


def main():
    braxtxt = open(sys.argv[1], "rb").read() if len(sys.argv) > 1 else b""

    # Shared state: version, counts, integers, longs, switches, string table, texts.
    strings = [b"", b"", b"C:\\ATTACH\\", b"", b"", b"@API$(5)"]
    head = struct.pack("<hhhhh", 200, 3, 1, 2, len(strings) - 1)
    body = struct.pack("<hhhh", 1, -2, 3, 32767) + struct.pack("<ii", 5, -6)
    body += struct.pack("<hh", -1, 0)
    body += b"".join(struct.pack("<hh", 0, len(s)) for s in strings) + b"".join(strings)
    put("state_fuzz", "small", head + body)
    put("state_fuzz", "huge_counts", struct.pack("<hhhhh", 200, 32767, 32767, 32767, 32767)
        + b"\x01\x00" * 64)
    put("state_fuzz", "negative", struct.pack("<hhhhh", 250, -5, -1, -32768, 3)
        + struct.pack("<hh", 0, -4) * 4 + b"abc")

    put("text_fuzz", "real", braxtxt[:80 * 40] + SEP + b"@API$(5)x @API(1) @SWITCH(4" + SEP
        + b"@OPTEXT@")
    put("text_fuzz", "nested", field("01@OPTEXT@~~~", 80) + field("02@API$(6) @API&(10)", 80)
        + SEP + b"@API$(200)@API$(7)" + SEP + b"@API$(5)")

    put("lines_fuzz", "crlf", b"one\r\ntwo\r\n\r\nthree")
    put("lines_fuzz", "lf", b"one\ntwo\n\nthree\n\x1a")
    put("lines_fuzz", "cr", b"one\rtwo\r\rthree\r\x1a\x1a")
    put("lines_fuzz", "mixed", b"a\nb\rc\r\nd\n\re" + b"x" * 4100 + b"\r\n" + b"y" * 4094 + b"\r\n")

    ctl = control([(0, "Main"), (1, "Chat"), (7, "Tech")])
    msgs = [message("1", 2), message("2", 3, conference=1, to="JOHN DOE"),
            message("3", 1, conference=7), message("4", 2, conference=1, active=226)]
    blocks, at = [], 2
    for m in msgs:
        blocks.append(at)
        at += len(m) // 128
    packet = producer() + b"".join(msgs)
    base = producer("Base producer") + message("90", 2, password="12-01-2026")
    put("import_fuzz", "indexed", ctl + SEP + packet + SEP + index([blocks[0]]) + SEP
        + index([blocks[1], blocks[3], 1, 0, 99999]) + SEP + b"007\n" + index([blocks[2]])
        + SEP + base + SEP)
    put("import_fuzz", "no_index", ctl + SEP + packet + SEP + SEP + SEP + SEP + base + SEP)
    put("import_fuzz", "lf_control", control([(0, "Main"), (-5, "Neg"), (99999, "Huge")],
                                             crlf=b"\n") + SEP + packet + SEP
        + index(blocks) + SEP + SEP + b"99999\n" + index([2]) + SEP + SEP
        + database([(0xC0, 0, 0, 7, 0)] * 3))
    put("import_fuzz", "counts", ctl + SEP + producer() + message("5", 2, count_text="     0")
        + message("6", 2, count_text="999999") + SEP + index([2, 3, 4, 5]) + SEP + SEP + SEP
        + b"\0" * 5 + SEP)

    base_msgs = [message("1", 2, password="01-01-80"), message("2", 3, active=226),
                 message("3", 2, conference=5, to="JOHN DOE", marks=0x80),
                 message("4", 1, conference=5, active=227, password="01-01-1999")]
    pdb = database([(0xC0, 0, 0, 30, 1), (0xC0, 0, 0, 30, 0)] + [(0x40, 0, 0, 0, 0)] * 5)
    put("pack_fuzz", "base", producer() + b"".join(base_msgs) + SEP + pdb + SEP
        + b"1 \r\nJOHN DOE\r\n" + SEP + index([2]) + SEP + b"12-01-2026 10:00:00\r\n")
    put("pack_fuzz", "damaged", producer() + base_msgs[0] + b"junk" * 40 + base_msgs[3]
        + header("9", 999999) + SEP + SEP + b"99999 \r\n")

    folder_list = struct.pack("<h", 2) + b"\0" * 48 + field("A", 9) + field("First", 41) \
        + field("B", 9) + field("Second", 41)
    folder = struct.pack("<h", 2) + b"\0" * 126 + message("1", 2) + message("2", 2, active=226)
    put("purge_fuzz", "two", b"\0" + folder_list + SEP + folder + SEP + folder)
    put("purge_fuzz", "aged", b"\x1e" + folder_list + field("../X", 9) + SEP
        + struct.pack("<h", 1) + b"\0" * 126 + message("1", 2, date="01-01-80") + SEP
        + b"\0" * 200)

    put("attached_fuzz", "plain", b"1,2,A.TXT,SAVED.TXT\r\n1,2,\"D E.TXT\",\r\n1,2,,C\r\n")
    put("attached_fuzz", "hostile", b"1,2,A.TXT,../../x\r\n1,2,b.txt,/tmp/x\r\n1,2,C,sub\\x\n"
        b"1,2,C,C:X\r1,2,*,*\r\n1,2,\"A.TXT\r\n")

    put("services_fuzz", "both", b"news\r\nThe news\r\nweather\nDaily weather\n" + SEP
        + field("A magazine", 26) + field("A.ZIP", 16) + field("Long", 26) + field("ABCDEFGHIJKL", 16)
        + SEP + field("Old", 60) + field("NEWS", 10))
    put("services_fuzz", "odd", b"../news\r\n" + SEP + field("x", 26) + field("../A.ZIP", 16)
        + b"\0" * 10 + SEP + b"\0" * 69)


if __name__ == "__main__":
    main()
