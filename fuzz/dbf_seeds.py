#!/usr/bin/env python3
"""Seeds for the DBF table fuzzer: the small fixture tables with their memo
files, a cut-down copy of the large one, and a few tables made here for the
layouts no fixture has (dBase IV memo with a free chain, version 0x30).

usage: dbf_seeds.py OUTDIR FIXTURES_DIR

Each seed is the table's bytes, then (when it has one) the separator and the
memo file's bytes, as the fuzz case splits them.
"""
import os
import struct
import sys

SEPARATOR = b"\n--ORVEX-PART--\n"


def write_seed(outdir, name, table, memo=None):
    data = table if memo is None else table + SEPARATOR + memo
    with open(os.path.join(outdir, name), "wb") as out:
        out.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_table(version, fields, records, flags=0, backlink=False):
    """A table header, descriptors and records. fields: (name, type, length,
    decimals); records: lists of already formatted field texts (bytes)."""
    record_length = 1 + sum(f[2] for f in fields)
    header_length = 32 + 32 * len(fields) + 1 + (263 if backlink else 0)
    head = bytearray(32)
    head[0] = version
    head[1:4] = bytes([26, 12, 30])
    struct.pack_into("<IHH", head, 4, len(records), header_length, record_length)
    head[28] = flags
    out = bytearray(head)
    for name, ftype, length, decimals in fields:
        d = bytearray(32)
        d[0:len(name)] = name.encode()
        d[11] = ord(ftype)
        d[16] = length & 0xFF
        d[17] = decimals
        out += d
    out += b"\r"
    if backlink:
        out += bytes(263)
    for deleted, values in records:
        out += b"*" if deleted else b" "
        for (name, ftype, length, decimals), value in zip(fields, values):
            out += value.ljust(length)[:length] if ftype in "CDL" else value.rjust(length)[:length]
    out += b"\x1a"
    return bytes(out)


def dbase4_memo(block_size, texts):
    """A dBase IV memo file: texts at consecutive blocks after the header,
    then one free chunk of two blocks at the end, linked from the header."""
    blocks = [bytearray(block_size)]
    starts = []
    for text in texts:
        starts.append(len(blocks))
        body = b"\xff\xff" + struct.pack("<HI", 8, len(text) + 8) + text
        count = -(-len(body) // block_size)
        body = body.ljust(count * block_size, b"\0")
        blocks += [bytearray(body[i:i + block_size]) for i in range(0, len(body), block_size)]
    free = len(blocks)
    chunk = bytearray(block_size)
    struct.pack_into("<II", chunk, 0, free + 2, 2)
    blocks += [chunk, bytearray(block_size)]
    struct.pack_into("<I", blocks[0], 0, free)
    struct.pack_into("<I", blocks[0], 20, block_size)
    blocks[0][8:12] = b"MEMO"
    return b"".join(blocks), starts


def fox_memo(block_size, texts):
    """A FoxPro memo file with the texts after a 512-byte header."""
    first = -(-512 // block_size)
    out = bytearray(first * block_size)
    starts = []
    for text in texts:
        starts.append(len(out) // block_size)
        body = struct.pack(">II", 1, len(text)) + text
        out += body.ljust(-(-len(body) // block_size) * block_size, b"\0")
    struct.pack_into(">I", out, 0, len(out) // block_size)
    struct.pack_into(">H", out, 6, block_size)
    return bytes(out), starts


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: dbf_seeds.py OUTDIR FIXTURES_DIR")
    outdir, fixtures = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)

    pairs = [
        ("xbase-cdx/small.dbf", "xbase-cdx/small.fpt"),
        ("xbase-cdx/empty.dbf", "xbase-cdx/empty.fpt"),
        ("xbase-cdx/dbase3.dbf", "xbase-cdx/dbase3.dbt"),
        ("dbf-memo/fp_memo.dbf", "dbf-memo/fp_memo.fpt"),
        ("dbf-memo/db3_memo.dbf", "dbf-memo/db3_memo.dbt"),
        ("dbf-memo/empty_memo.dbf", "dbf-memo/empty_memo.fpt"),
        ("dbf-memo/empty.dbf", None),
    ]
    for table, memo in pairs:
        path = os.path.join(fixtures, table)
        if not os.path.exists(path):
            continue
        stem = table.replace("/", "_")[:-4]
        memo_bytes = read(os.path.join(fixtures, memo)) if memo else None
        write_seed(outdir, stem, read(path), memo_bytes)
        if memo_bytes is not None:
            write_seed(outdir, stem + "_no_memo", read(path))

    # The large table cut to its header and first records, its memo file to
    # the blocks those records reach (the rest point past the end).
    clients = os.path.join(fixtures, "xbase-cdx/clients.dbf")
    if os.path.exists(clients):
        table = read(clients)
        header_length, record_length = struct.unpack_from("<HH", table, 8)
        cut = table[:header_length + 24 * record_length]
        memo = read(os.path.join(fixtures, "xbase-cdx/clients.fpt"))[:8192]
        write_seed(outdir, "xbase-cdx_clients_cut", cut, memo)

    fields = [("NAME", "C", 10, 0), ("SUMMA", "N", 10, 2), ("DATECR", "D", 8, 0),
              ("FLAG", "L", 1, 0), ("NOTE", "M", 10, 0)]
    texts = [b"first memo text", b"x" * 150, b"line\r\nline\r\n"]

    memo4, starts = dbase4_memo(64, texts)
    rows = [(False, [b"alpha", b"1.50", b"20240131", b"T", str(starts[0]).encode()]),
            (True, [b"beta", b"-2.00", b"        ", b"F", str(starts[1]).encode()]),
            (False, [b"gamma", b"", b"19000101", b"?", b""]),
            (False, [b"delta", b"100.00", b"20000229", b"Y", str(starts[2]).encode()])]
    write_seed(outdir, "made_dbase4_memo", make_table(0x8B, fields, rows), memo4)

    # Version 0x30: memo flag set, back-link area, M and I fields stored as
    # 4-byte binary integers.
    memo_fox, starts = fox_memo(64, texts)
    fox_fields = fields[:4] + [("NOTE", "M", 4, 0), ("CNT", "I", 4, 0)]
    fox_rows = [(False, [b"alpha", b"1.50", b"20240131", b"T", struct.pack("<I", starts[0]), struct.pack("<i", 7)]),
                (False, [b"beta", b"2.00", b"        ", b"F", struct.pack("<I", starts[1]), struct.pack("<i", -1)]),
                (False, [b"gamma", b"", b"", b"", struct.pack("<I", 0), b"    "])]
    write_seed(outdir, "made_visual_fox_memo", make_table(0x30, fox_fields, fox_rows, flags=0x02, backlink=True),
               memo_fox)


if __name__ == "__main__":
    main()
