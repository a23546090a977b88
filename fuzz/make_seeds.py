#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into fuzz/corpus/<target>/.

The seeds are small, well-formed cases in each target's input layout (see the head of each
target's source), from which the fuzzer mutates its way into the damaged ones. Run it again after
changing a layout; the output is the same every time.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
INDIV, MARR, NAME = 92, 28, 21
PLACES = [16, 28, 40, 52]  # birth, christening, death, burial
MARRIAGE_PLACE = 11


def fold(text):
    return bytes(b - 32 if b > 0x5A else b for b in text)


def name_file(names, header=True):
    """A header ('N' and the count's digits) and one node per name, linked as a search tree by
    the folded key in the order given; name i is record i + 2."""
    nodes = []
    for i, raw in enumerate(names):
        name = raw.encode("latin-1")
        node = bytearray(NAME)
        node[2:2 + len(name)] = name
        nodes.append(node)
        if i == 0:
            continue
        at = 0
        while True:
            other = bytes(nodes[at][2:19]).split(b"\0")[0]
            side = 0 if fold(name) < fold(other) else 19
            link = struct.unpack_from("<H", nodes[at], side)[0]
            if link == 0:
                struct.pack_into("<H", nodes[at], side, i + 1)
                break
            at = link - 1
    head = bytearray(NAME)
    head[0] = ord("N")
    digits = str(len(names)).encode()
    head[1:1 + len(digits)] = digits
    return (bytes(head) if header else b"") + b"".join(bytes(n) for n in nodes)


def index_of(names, name):
    return names.index(name) + 1


def data_file(length, count, seed):
    """count records of pseudo-random bytes, record 1 included."""
    out = bytearray()
    x = seed * 2654435761 + 1
    for _ in range(length * count):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(x >> 24)
    return out


def set_level(image, length, n, place, level, value):
    struct.pack_into("<H", image, (n - 1) * length + place - 1 + 2 * (level - 1), value)


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


NAMES = ["Clark", "Boston", "york", "Essex", "Suffolk", "Zurich", "  Salem", "Middlesex",
         "ABCDEFGHIJKLMNOPQ", "[bracket", ";semicolon", "\xe9cole"]


def number_line():
    cases = {
        "two_numbers": "2,3",
        "blanks_around": " 2 , 3 ",
        "overflow": "1E40,1",
        "empty_first": ",3",
        "empty_second": "2,",
        "hex_and_octal": "&HFF,&O17",
        "bare_octal_and_d_exponent": "&777,-1.5D-3",
        "blank_inside_a_number": "1 2,.5",
        "semicolon": "2;3",
        "letters": "a,b",
        "three_fields": "2,3,4",
        "empty_line": "",
        "tiny_and_tab": "-0.000001e-45,\t+7.e+2",
        "long_hex": "&H1234567890ABCDEF12,1e38",
        "largest_float": "3.4028235E38,-3.4028236e38",
    }
    for name, line in cases.items():
        write("fuzz_number_line", name, line.encode())


def key_decode():
    # (choice, value): choice % 4 picks OK, KEY_CODE_YES, ERR or a raw status; bits 2-3 the range.
    def pair(choice, value, status=None):
        out = bytes([choice])
        if choice % 4 == 3:
            out += struct.pack("<i", status)
        return out + struct.pack("<I", value)

    write("fuzz_key_decode", "letters_and_enter", pair(8, ord("a")) + pair(8, 13) + pair(8, 127))
    write("fuzz_key_decode", "cursor_and_function_keys",
          pair(1, 0o403) + pair(1, 0o402) + pair(1, 0o411) + pair(1, 0o422) + pair(1, 0o632))
    write("fuzz_key_decode", "code_points", pair(4, 0xE9) + pair(4, 0x263A) + pair(4, 0x20AC)
          + pair(12, 0xFFFFFFFF))
    write("fuzz_key_decode", "other_statuses", pair(2, 65) + pair(3, 65, 7) + pair(3, 0o403, -2))


def name_tree():
    # flags (bit 0: lower-case file name, bits 1-4: append after key k), key count, 26 bytes of
    # choices per key, then the name file.
    def keys(*choices):
        out = bytearray()
        for c in choices:
            chunk = bytearray(c)
            chunk += bytes(26 - len(chunk))
            out += chunk
        return bytes([len(choices)]) + bytes(out)

    def raw(text):
        data = text.encode("latin-1")
        return bytes([len(data)]) + data

    def stored(record_choice, flips=0, blanks=False):
        return bytes([0xC0 if blanks else 0x80, record_choice, flips])

    tree = name_file(NAMES)
    write("fuzz_name_tree", "tree_found_and_appended",
          bytes([0x1E]) + keys(stored(0, 0x0F), raw("Clarke"), raw(""), raw("ABCDEFGHIJKLMNOPQRS"))
          + tree)
    write("fuzz_name_tree", "leading_blanks_and_full_names",
          bytes([0x07]) + keys(stored(6, 0, True), raw("salem"), raw("abcdefghijklmnopq")) + tree)
    write("fuzz_name_tree", "header_only", bytes([0x03]) + keys(raw("Salem")) + name_file([]))
    write("fuzz_name_tree", "empty_file", bytes([0x02]) + keys(raw("Salem")) + b"")
    partial = name_file(NAMES[:4]) + b"\x01\x02\x03"
    write("fuzz_name_tree", "partial_trailing_record", bytes([0x0E]) + keys(raw("Zed"), raw("Aaa"))
          + partial)
    cycle = bytearray(name_file(["Middle", "Left"]))
    struct.pack_into("<H", cycle, 2 * NAME, 1)  # the left child of "Left" is the root again
    write("fuzz_name_tree", "cycle", bytes([0x02]) + keys(raw("Aaron")) + bytes(cycle))
    far = bytearray(name_file(["Middle"]))
    struct.pack_into("<H", far, NAME + 19, 0x7FFF)
    write("fuzz_name_tree", "link_out_of_range", bytes([0x02]) + keys(raw("Zed")) + bytes(far))


def move_pass():
    # flags, from level, to level, pair count, 120 bytes of pair choices, the missing-count
    # choice, then INDIV2.DAT and MARR2.DAT each after its 16-bit length, then NAME2.DAT.
    def case(flags, levels, choices, indiv, marr, names, pairs=None, missing=0):
        chosen = bytearray(b"".join(choices))
        chosen += bytes(120 - len(chosen))
        count = len(choices) // 2 if pairs is None else pairs
        return (bytes([flags, levels[0] - 1, levels[1] - 1, count]) + bytes(chosen)
                + bytes([missing]) + struct.pack("<H", len(indiv)) + bytes(indiv)
                + struct.pack("<H", len(marr)) + bytes(marr) + bytes(names))

    def record(n):
        return bytes([n])

    def raw(text):
        data = text.encode("latin-1")
        return bytes([len(data)]) + data

    def stored(record_choice, flips=0):
        return bytes([0x80, record_choice, flips])

    names = ["Clark", "Boston", "york", "Essex", "Suffolk", "Clarke"]
    tree = name_file(names)
    clark, essex, clarke = (index_of(names, n) for n in ("Clark", "Essex", "Clarke"))
    indiv = data_file(INDIV, 6, 1)
    marr = data_file(MARR, 4, 2)
    for n in range(2, 7):
        for k, place in enumerate(PLACES):
            set_level(indiv, INDIV, n, place, 1 + (n + k) % 4, clark)
            set_level(indiv, INDIV, n, place, 1 + (n + k + 1) % 4, essex)
    for n in range(2, 5):
        set_level(marr, MARR, n, MARRIAGE_PLACE, 2, clark)
        set_level(marr, MARR, n, MARRIAGE_PLACE, 3, clarke)
    # Record numbers set directly: choice % (records + 2) is the record.
    write("fuzz_move_pass", "direct_level_2_to_3",
          case(0x00, (2, 3), [record(clark + 1), record(clarke + 1), record(essex + 1),
                              record(clark + 1)], indiv, marr, tree))
    write("fuzz_move_pass", "direct_rename_in_place_birth_excluded",
          case(0x01, (3, 3), [record(clark + 1), record(clarke + 1), record(clarke + 1),
                              record(essex + 1)], indiv, marr, tree))
    write("fuzz_move_pass", "direct_nothing_found",
          case(0x0F, (1, 4), [record(0), record(3)], indiv, marr, tree))
    write("fuzz_move_pass", "resolved_with_append",
          case(0x10, (2, 3), [raw("Clark"), raw("Clerk"), raw("ESSEX"), raw("essex"),
                              raw("Nowhere"), raw("Boston")], indiv, marr, tree))
    write("fuzz_move_pass", "resolved_stored_names_lower_case_files",
          case(0x32, (2, 2), [stored(0, 0x05), stored(5), stored(3, 0xFF), raw("New York")],
               indiv, marr, tree))
    write("fuzz_move_pass", "resolved_header_only_name_file",
          case(0x10, (1, 2), [raw(""), raw("Salem")], indiv, marr, name_file([])))
    write("fuzz_move_pass", "resolved_name_file_without_header",
          case(0x10, (1, 2), [raw(""), raw("Salem")], indiv, marr, b"N1"))
    partial_indiv = indiv + b"\x11" * 50
    partial_marr = marr + b"\x22" * 5
    write("fuzz_move_pass", "partial_records_and_no_marriages",
          case(0x80, (2, 4), [record(clark + 1), record(essex + 1)], partial_indiv,
               partial_marr, tree))
    write("fuzz_move_pass", "raw_levels_refused",
          case(0x40, (9, 3), [record(clark + 1), record(essex + 1)], indiv, marr, tree, pairs=1))
    write("fuzz_move_pass", "raw_pair_count_refused",
          case(0x40, (1, 3), [record(clark + 1), record(essex + 1)], indiv, marr, tree, pairs=11))
    write("fuzz_move_pass", "inconsistent_missing_count",
          case(0x00, (2, 3), [record(clark + 1), record(clarke + 1)], indiv, marr, tree,
               missing=0xC2))


def places():
    # flags, the 16-bit lengths of INDIV2.DAT and MARR2.DAT, then the three images.
    def case(flags, indiv, marr, names):
        return (bytes([flags]) + struct.pack("<HH", len(indiv), len(marr)) + bytes(indiv)
                + bytes(marr) + bytes(names))

    names = ["Salem", "Essex", "Massachusetts", "USA", "dayton", "Ohio", "\x81rich", "Unused"]
    tree = name_file(names)
    salem, essex, mass, usa, dayton, ohio = (index_of(names, n) for n in names[:6])
    indiv = data_file(INDIV, 5, 3)
    marr = data_file(MARR, 3, 4)
    for n in range(2, 6):
        for k, place in enumerate(PLACES):
            levels = [(salem, essex, mass, usa), (salem, 0, mass, usa), (0, dayton, ohio, usa),
                      (0, 0, 0, 0), (dayton, 0, 0, 400)][(n + k) % 5]
            for level, value in enumerate(levels, 1):
                set_level(indiv, INDIV, n, place, level, value)
    for n in range(2, 4):
        for level, value in enumerate((salem, 0, mass, usa), 1):
            set_level(marr, MARR, n, MARRIAGE_PLACE, level, value)
    write("fuzz_places", "healthy", case(0x00, indiv, marr, tree))
    write("fuzz_places", "lower_case_files", case(0x08, indiv, marr, tree))
    write("fuzz_places", "no_marriages_no_names", case(0x03, indiv, marr, tree))
    write("fuzz_places", "partial_records", case(0x00, indiv + b"\x07" * 40, marr + b"\x01" * 3,
                                                 tree + b"N"))
    write("fuzz_places", "header_only_names", case(0x00, indiv, marr, name_file([])))
    write("fuzz_places", "no_individuals", case(0x04, indiv, marr, tree))


if __name__ == "__main__":
    number_line()
    key_decode()
    name_tree()
    move_pass()
    places()
