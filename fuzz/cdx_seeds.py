#!/usr/bin/env python3
"""Seeds for the CDX fuzz target: a DBF file and its CDX file joined by the
part separator.

    cdx_seeds.py OUTDIR FIXTURES_DIR

The small fixture tables of another xBase program (xbase-cdx/small and
empty, with all their tags) go in whole. Besides them, small tables are made
here with a CDX whose trees are several levels deep although they hold few
keys (leaves and interior nodes are kept nearly empty), so that the update
paths meet interior nodes, neighbour links and splits without large inputs,
and tables with 240-byte keys (two entries per interior node; ascending,
descending and FOR tags) whose packed leaves one update cuts into many pieces.
"""
import os
import struct
import sys

SEPARATOR = b"\n--ORVEX-PART--\n"
PAGE = 512
NONE = 0xFFFFFFFF


def dbf_table(rows, name_length=10):
    """A dBase III table NAME C<name_length>, SUM N8.2, DT D8 with the given rows."""
    fields = [(b"NAME", b"C", name_length, 0), (b"SUM", b"N", 8, 2), (b"DT", b"D", 8, 0)]
    record_length = 1 + sum(f[2] for f in fields)
    header_length = 32 + 32 * len(fields) + 1
    out = bytearray(struct.pack("<BBBBIHH", 0x03, 126, 12, 30, len(rows), header_length, record_length))
    out += bytes(20)
    for name, kind, length, decimals in fields:
        out += name.ljust(11, b"\0") + kind + bytes(4) + bytes([length, decimals]) + bytes(14)
    out += b"\r"
    for deleted, name, amount, date in rows:
        out += b"*" if deleted else b" "
        out += name.ljust(name_length)[:name_length] + ("%8.2f" % amount).encode() + date.ljust(8)[:8]
    out += b"\x1a"
    return bytes(out)


def number_key(value):
    bits = struct.unpack(">Q", struct.pack(">d", float(value) + 0.0))[0]
    bits = (~bits & 0xFFFFFFFFFFFFFFFF) if bits >> 63 else bits | (1 << 63)
    return struct.pack(">Q", bits).rstrip(b"\0")


def leaf_page(keys, key_length, fill, largest, attributes, left, right):
    bits = key_length.bit_length()
    record_bits, per_entry = 24 - 2 * bits, 3
    while record_bits < 31 and (1 << record_bits) - 1 < largest:
        per_entry += 1
        record_bits = min(record_bits + 8, 31)
    page = bytearray(PAGE)
    top, free, previous = PAGE, 488, b""
    for i, (key, record) in enumerate(keys):
        key = key.rstrip(fill)
        shared = 0
        while shared < min(len(key), len(previous)) and key[shared] == previous[shared]:
            shared += 1
        stored = key[shared:]
        value = record | shared << record_bits | (key_length - len(key)) << (record_bits + bits)
        page[24 + i * per_entry:24 + (i + 1) * per_entry] = value.to_bytes(per_entry, "little")
        top -= len(stored)
        page[top:top + len(stored)] = stored
        free -= len(stored) + per_entry
        previous = key
    mask = (1 << bits) - 1
    page[0:12] = struct.pack("<HHII", attributes, len(keys), left, right)
    page[12:24] = struct.pack("<HIBBBBBB", free, (1 << record_bits) - 1, mask, mask, record_bits, bits, bits,
                              per_entry)
    return bytes(page)


def full_leaves(keys, key_length, fill, largest):
    """Keys cut into leaves as full as they go, so that one more key splits."""
    bits = key_length.bit_length()
    record_bits, per_entry = 24 - 2 * bits, 3
    while record_bits < 31 and (1 << record_bits) - 1 < largest:
        per_entry += 1
        record_bits = min(record_bits + 8, 31)
    chunks, chunk, free, previous = [], [], 488, b""
    for key, record in keys:
        trimmed = key.rstrip(fill)
        shared = 0
        while shared < min(len(trimmed), len(previous)) and trimmed[shared] == previous[shared]:
            shared += 1
        cost = len(trimmed) - shared + per_entry
        if cost > free and chunk:
            chunks.append(chunk)
            chunk, free = [], 488
            cost = len(trimmed) + per_entry
        chunk.append((key, record))
        free -= cost
        previous = trimmed
    chunks.append(chunk)
    return chunks


def interior_page(entries, key_length, fill, attributes, left, right):
    page = bytearray(fill * PAGE)
    page[0:12] = struct.pack("<HHII", attributes, len(entries), left, right)
    for i, (key, record, child) in enumerate(entries):
        at = 12 + i * (key_length + 8)
        page[at:at + key_length] = key.ljust(key_length, fill)
        page[at + key_length:at + key_length + 8] = struct.pack(">II", record, child)
    return bytes(page)


def tag_header(root, key_length, key_expr, for_expr=b"", unique=False, descending=False, directory=False):
    h = bytearray(1024)
    options = 0xE0 if directory else 0x60 | (1 if unique else 0) | (8 if for_expr else 0)
    struct.pack_into("<IIIHBB", h, 0, root, 0, 0, key_length, options, 1)
    struct.pack_into("<HHHHH", h, 502, 1 if descending else 0, len(key_expr) + 1 if key_expr else 0,
                     len(for_expr) + 1 if for_expr else 1, 0, len(key_expr) + 1)
    h[512:512 + len(key_expr)] = key_expr
    h[513 + len(key_expr):513 + len(key_expr) + len(for_expr)] = for_expr
    return bytes(h)


class CdxWriter:
    """Lays out pages in allocation order, as the engine appends them."""

    def __init__(self):
        self.pages = {}
        self.next = 1536  # directory header at 0, its root leaf at 1024

    def allocate(self, count=1):
        at = self.next
        self.next += PAGE * count
        return at

    def tree(self, keys, key_length, fill, largest, per_leaf, per_node):
        """Builds the levels bottom up; the root position."""
        level = []  # (last key, last record, position)
        if per_leaf:
            chunks = [keys[i:i + per_leaf] for i in range(0, len(keys), per_leaf)] or [[]]
        else:
            chunks = full_leaves(keys, key_length, fill, largest)
        positions = [self.allocate() for _ in chunks]
        for i, chunk in enumerate(chunks):
            left = positions[i - 1] if i else NONE
            right = positions[i + 1] if i + 1 < len(chunks) else NONE
            attributes = 3 if len(chunks) == 1 else 2
            self.pages[positions[i]] = leaf_page(chunk, key_length, fill, largest, attributes, left, right)
            if chunk:
                level.append((chunk[-1][0], chunk[-1][1], positions[i]))
        while len(level) > 1:
            groups = [level[i:i + per_node] for i in range(0, len(level), per_node)]
            positions = [self.allocate() for _ in groups]
            above = []
            for i, group in enumerate(groups):
                left = positions[i - 1] if i else NONE
                right = positions[i + 1] if i + 1 < len(groups) else NONE
                attributes = 1 if len(groups) == 1 else 0
                self.pages[positions[i]] = interior_page(group, key_length, fill, attributes, left, right)
                above.append((group[-1][0], group[-1][1], positions[i]))
            level = above
        return level[0][2] if level else positions[0]

    def build(self, tags, records):
        """tags: (name, key expression, FOR, key function, key length, fill, per leaf, per node[,
        descending]). A descending tag is stored in ascending order like any other."""
        directory = []
        for tag in tags:
            name, key_expr, for_expr, key_of, key_length, fill, per_leaf, per_node = tag[:8]
            descending = len(tag) > 8 and tag[8]
            header = self.allocate(2)
            chosen = [(key_of(r), n) for n, r in enumerate(records, 1) if for_expr is None or for_expr(r)]
            chosen.sort()
            root = self.tree(chosen, key_length, fill, len(records), per_leaf, per_node)
            self.pages[header] = tag_header(root, key_length, key_expr,
                                            for_expr.__doc__.encode() if for_expr else b"",
                                            descending=descending)
            directory.append((name, header))
        directory.sort()
        size = self.next
        self.pages[0] = tag_header(1024, 10, b"", directory=True)
        self.pages[1024] = leaf_page(directory, 10, b" ", size, 3, NONE, NONE)
        out = bytearray(size)
        for at, page in self.pages.items():
            out[at:at + len(page)] = page
        return bytes(out)


def positive(record):
    """SUM>0"""
    return record[2] > 0


def synthetic(count, per_leaf, per_node):
    names = [b"ABC", b"ABD", b"B", b"", b"ZZZZZZZZZZ", b"ABC", b"M\x8d", b"\x80\x9f"]
    rows = []
    for i in range(count):
        name = names[i % len(names)] + (b"%d" % (i % 7) if i % 3 else b"")
        rows.append((i % 11 == 5, name[:10], (i * 37 % 23 - 11) * 1.25, b"200%d0%d1%d" % (i % 10, i % 9 + 1, i % 9)))
    tags = [
        (b"NAME", b"NAME", None, lambda r: r[1].ljust(10)[:10], 10, b" ", per_leaf, per_node),
        (b"SUM", b"SUM", None, lambda r: number_key(r[2]), 8, b"\0", per_leaf, per_node),
        (b"NAMEP", b"UPPER(NAME)", positive, lambda r: r[1].upper().ljust(10)[:10], 10, b" ", per_leaf, per_node),
    ]
    return dbf_table(rows), CdxWriter().build(tags, rows)


LONG = 240


def long_names(count, kind):
    """Names as long as the field: runs of one name (every key after the first
    of a leaf then costs only its entry bytes), names sharing long beginnings,
    and blanks."""
    names = []
    for i in range(count):
        if kind == "same":
            name = b"A" * LONG if i % 17 else b"A" * (LONG - 1) + b"B"
        elif kind == "prefix":
            name = b"ABC" * 78 + b"%06d" % (i * 7 % count)
        else:
            name = [b"M" * LONG, b"", b"K" * 200 + b"%03d" % i, b"M" * (LONG - 1) + b"\x8d", b"Z"][i % 5]
        names.append(name[:LONG])
    return names


def long_keys(names, per_leaf, per_node):
    """A table NAME C240 and a CDX with the longest keys a tag holds (two
    entries per interior node): the NAME tag, the same key descending, and
    one with a FOR condition, cut into leaves of per_leaf keys (0: as full as
    they go) and interior nodes of per_node entries."""
    rows = [(i % 13 == 6, name, (i * 29 % 17 - 8) * 0.5, b"2001%02d%02d" % (i % 12 + 1, i % 28 + 1))
            for i, name in enumerate(names)]
    key = lambda r: r[1].upper().ljust(LONG)[:LONG]
    tags = [
        (b"NAME", b"UPPER(NAME)", None, key, LONG, b" ", per_leaf, per_node),
        (b"NAMED", b"UPPER(NAME)", None, key, LONG, b" ", per_leaf, per_node, True),
        (b"NAMEP", b"UPPER(NAME)", positive, key, LONG, b" ", per_leaf, per_node),
    ]
    return dbf_table(rows, LONG), CdxWriter().build(tags, rows)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: cdx_seeds.py OUTDIR FIXTURES_DIR\n")
        return 2
    out_dir, fixtures = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    seeds = {}
    for table in ("small", "empty"):
        base = os.path.join(fixtures, "xbase-cdx", table)
        if os.path.exists(base + ".dbf") and os.path.exists(base + ".cdx"):
            with open(base + ".dbf", "rb") as dbf, open(base + ".cdx", "rb") as cdx:
                seeds["fixture_" + table] = (dbf.read(), cdx.read())
    seeds["deep_40"] = synthetic(40, 3, 3)
    seeds["deep_12"] = synthetic(12, 2, 2)
    seeds["wide_60"] = synthetic(60, 30, 4)
    seeds["full_leaves_150"] = synthetic(150, 0, 4)
    # 240-byte keys. 255 records fill the 3-byte leaf entries: the next
    # append widens every entry of the leaf it reaches, which is then cut into
    # many pieces at once.
    seeds["long_same_255"] = long_keys(long_names(255, "same"), 0, 2)
    seeds["long_prefix_90"] = long_keys(long_names(90, "prefix"), 0, 2)
    seeds["long_mixed_deep_30"] = long_keys(long_names(30, "mixed"), 2, 2)
    for name, (dbf, cdx) in seeds.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(dbf + SEPARATOR + cdx)
    return 0


if __name__ == "__main__":
    sys.exit(main())
