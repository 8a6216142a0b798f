#!/usr/bin/env python3
"""Seeds for the expression fuzzer: every key and FOR expression stored in
the fixture CDX files, then expressions that use every operator, every
built-in function and every field of the fuzz case's table.

usage: expr_seeds.py OUTDIR FIXTURES_DIR

Each seed is one expression text in code page 866, as the table stores it.

CDX layout read here (integers little-endian unless marked BE): the file
starts with the tag directory's 1024-byte header, whose bytes 0-3 hold the
root node's position. A node is 512 bytes: attributes (bytes 0-1; bit 0x02
leaf), key count (2-3). A leaf packs, from byte 24, one entry of "bytes per
entry" (byte 23) per key: record number in the low "record bits" (byte 20),
then the duplicate count (byte 21 bits), then the trailing count (byte 22
bits); a directory leaf's record numbers are the tags' header positions. An
interior entry is key, record number (BE), child position (BE). A tag header
holds the key expression length + 1 at bytes 510-511, the FOR expression
length + 1 at 506-507, and from byte 512 the key expression, a NUL and the
FOR expression.
"""
import os
import struct
import sys

PAGE = 512


def tag_header_positions(cdx, node_pos, key_length, seen):
    """Header positions listed by the directory subtree at node_pos."""
    if node_pos in seen or node_pos < 0 or node_pos + PAGE > len(cdx):
        return []
    seen.add(node_pos)
    node = cdx[node_pos:node_pos + PAGE]
    attributes, count = struct.unpack_from("<HH", node, 0)
    positions = []
    if attributes & 0x02:
        bits = node[20]
        per_entry = node[23]
        if per_entry == 0 or 24 + count * per_entry > PAGE:
            return []
        for i in range(count):
            entry = int.from_bytes(node[24 + i * per_entry:24 + (i + 1) * per_entry], "little")
            positions.append(entry & ((1 << bits) - 1))
    else:
        step = key_length + 8
        for i in range(count):
            at = 12 + i * step + key_length
            if at + 8 > PAGE:
                break
            child = struct.unpack_from(">I", node, at + 4)[0]
            positions.extend(tag_header_positions(cdx, child, key_length, seen))
    return positions


def expressions_of_cdx(path):
    with open(path, "rb") as f:
        cdx = f.read()
    if len(cdx) < 1024:
        return []
    root = struct.unpack_from("<I", cdx, 0)[0]
    key_length = struct.unpack_from("<H", cdx, 12)[0]
    found = []
    for header in tag_header_positions(cdx, root, key_length, set()):
        if header + 1024 > len(cdx):
            continue
        key_len = struct.unpack_from("<H", cdx, header + 510)[0]
        for_len = struct.unpack_from("<H", cdx, header + 506)[0]
        pool = cdx[header + 512:header + 1024]
        key = pool[:max(key_len - 1, 0)]
        condition = pool[key_len:key_len + max(for_len - 1, 0)]
        for text in (key, condition):
            text = text.split(b"\0")[0]
            if text:
                found.append(text)
    return found


# Every operator in each written form, every built-in and table-bound
# function and constant, and the field names of the case's table (NAME,
# DNAME, SUMMA, NOMPL, KURS, DATEPL, FLAG, NOTE; alias PLAT).
LANGUAGE = [
    "NAME", "PLAT.NAME", "PLAT->DNAME", "SUMMA+NOMPL*KURS", "NOTE", "FLAG", "DATEPL",
    "2^3^2", "2**10", "10-4-3", "7/2", "SUMMA/NOMPL", "1/0", "NAME+DNAME", "NAME-DNAME",
    "NAME='ИВАН*'", "NAME#'A'", "NAME<>'A'", "NAME!='A'", "SUMMA>1", "SUMMA<1", "SUMMA>=1", "SUMMA=>1",
    "SUMMA<=1", "SUMMA=<1", "'ab'$NAME", "NAME=='x'", "NOMPL EQ 12", "NOMPL NE 12", "NOMPL GE 1",
    "NOMPL LE 1", "NOMPL LT 1", "NOMPL GT 1", "FLAG .AND. .T.", "FLAG .OR. .F.", "FLAG AND TRUE",
    "FLAG OR FALSE", ".NOT. FLAG", "!FLAG", "NOT FLAG", "FLAG .AND. !FLAG .OR. FLAG", "NAME='A?C*'",
    "NAME='*'", "{01.02.2005}", "DATEPL-{01.01.2005}>30", "1+DATEPL", "DATEPL+1", "[text]", "\"q\"",
    "-5", "+5", "1.2.3", "PI", "TRUE", "FALSE", "()", "(NAME)",
    "ABS(-SUMMA)", "ACOS(0.5)", "ALLTRIM(NAME)", "ASC(NAME)", "ASIN(1)", "AT('a','banana',2)",
    "ATAN(1)", "ATC('A','banana')", "ATN2(1,1)", "BETWEEN(NOMPL,1,20)", "CEILING(KURS)", "CHR(65)",
    "COS(PI)", "CTOD('01.02.2005')", "CTOD('')", "CTOD('20050201')", "DATE()", "DESCEND(NAME)",
    "DESCEND(DATEPL)", "DOW(DATEPL)", "DTOC(DATEPL)", "DTOC(DATEPL,1)", "DTOR(180)", "DTOS(DATEPL)",
    "EMPTY(NAME)", "FLOOR(SUMMA)", "FV(100,0.05,10)", "FV(100,0.05,10,1000,1)", "IIF(FLAG,NAME,DNAME)",
    "IIF(FLAG,,'x')", "INLIST(NOMPL,1,12,15)", "INT(SUMMA)", "LEFT(NAME,5)", "LEN(NOTE)", "LOG(SUMMA)",
    "LOG10(100)", "LOWER(NAME)", "LTRIM(NAME)", "MAX(1,2,NOMPL)", "MIN(NAME,DNAME)", "MOD(NOMPL,5)",
    "PADC(NAME,30,'*')", "PADL(5,3,'0')", "PADR(NAME,25)", "PI()", "PROPER(NAME)",
    "PV(100,0.05,10)", "PV(100,0.05,10,0,1)", "RIGHT(NAME,3)", "RTOD(PI)", "RTRIM(NAME)", "SIN(1)",
    "SOUNDEX('Robert')", "SPACE(10)", "STR(SUMMA,15,2)", "STR(SUMMA)", "STRTRAN(NAME,'И','I',1,2)",
    "STRZERO(NOMPL,8)", "SUBSTR(NAME,3,2)", "TAN(1)", "TRIM(NAME)", "UPPER(NAME)", "VAL('12.5')",
    "RECNO()", "DELETED()", "BOF()", "EOF()", "TYPE('NAME')", "FIELDNO('DATEPL')",
    "UPPER(NAME)+DTOS(DATEPL)", "STR(SUMMA,15,2)+DESCEND(DTOS(DATEPL))",
    "IIF(DELETED(),SPACE(5),LEFT(NOTE,5))=' '", "SUBSTR(NOTE,AT(CHR(13),NOTE)+1)",
]


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: expr_seeds.py OUTDIR FIXTURES_DIR\n")
        return 2
    outdir, fixtures = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    seeds = []
    cdx_dir = os.path.join(fixtures, "xbase-cdx")
    for name in sorted(os.listdir(cdx_dir)) if os.path.isdir(cdx_dir) else []:
        if name.lower().endswith(".cdx"):
            seeds.extend(expressions_of_cdx(os.path.join(cdx_dir, name)))
    seeds.extend(text.encode("cp866") for text in LANGUAGE)
    unique = list(dict.fromkeys(seeds))
    for i, text in enumerate(unique):
        with open(os.path.join(outdir, "seed-%03d" % i), "wb") as out:
            out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
