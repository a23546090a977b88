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
    # A choice byte (0: no known sequences, 1: xterm's, 2: VT52's, 3: from the input), then what
    # the terminal sends.
    def sent(choice, data, known=b""):
        return bytes([choice]) + known + data

    write("fuzz_key_decode", "letters_and_enter", sent(0, b"abc\r\x7f\t\x01"))
    write("fuzz_key_decode", "cursor_and_function_keys",
          sent(1, b"\x1bOA\x1b[B\x1b[1~\x1b[4~\x1b[3~\x1bOP\x1b[24~\x1b[[A\x1b[Z"))
    write("fuzz_key_decode", "modified_keys",
          sent(0, b"\x1b[1;5D\x1b[1;2A\x1b[15;2~\x1bO5D\x1b[2$\x1b[11^\x1bOa\x1b[a"))
    write("fuzz_key_decode", "alt_and_esc", sent(0, b"\x1bx\x1b\x1b[A\x1b\r\x1b\x1b\x1b"))
    write("fuzz_key_decode", "code_points",
          sent(0, "é☺€".encode() + b"Orl\xe9ans|Gie\xdfen|K\xf6ln|\xc3"))
    write("fuzz_key_decode", "vt52_keys", sent(2, b"\x1bA\x1bP\x1b\x1bA"))
    write("fuzz_key_decode", "own_known_keys",
          sent(3, b"\x1b[M\x1b[1", bytes([2, 2]) + b"[M" + bytes([40]) + bytes([1]) + b"x"
               + bytes([3])))
    write("fuzz_key_decode", "cut_sequences", sent(0, b"\x1b[1;5\r\x1b[?1;2c\x1b[200~\x1bO"))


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


def diff():
    # flags (bits 0-2: before lacks INDIV2, MARR2, NAME2; bit 4: after made from before by the
    # job-like choices after the images; bit 5: after's files in lower case), six 16-bit
    # lengths, the six images (before's three, then after's), then the choices.
    def case(flags, before, after, choices=b""):
        lengths = b"".join(struct.pack("<H", len(image)) for image in before + after)
        return bytes([flags]) + lengths + b"".join(bytes(i) for i in before + after) + choices

    names = ["Clark", "Boston", "york", "Essex"]
    tree = name_file(names)
    indiv = data_file(INDIV, 4, 3)
    marr = data_file(MARR, 3, 4)
    for n in range(2, 5):
        for k, place in enumerate(PLACES):
            set_level(indiv, INDIV, n, place, 1 + k % 4, index_of(names, "Clark"))
    for n in range(2, 4):
        set_level(marr, MARR, n, MARRIAGE_PLACE, 2, index_of(names, "Essex"))
    moved = bytearray(indiv)
    set_level(moved, INDIV, 2, PLACES[0], 1, 0)
    set_level(moved, INDIV, 2, PLACES[0], 2, index_of(names, "Clark"))
    grown = name_file(names + ["Denver"])
    write("fuzz_diff", "identical", case(0x00, [indiv, marr, tree], [indiv, marr, tree]))
    write("fuzz_diff", "a_job_with_an_append", case(0x20, [indiv, marr, tree], [moved, marr, grown]))
    write("fuzz_diff", "job_like_changes",
          case(0x10, [indiv, marr, tree], [b"", b"", b""],
               bytes([3, 0x08, 1, 0, 5, 0, 0x19, 2, 0, 0, 0, 0x01, 0, 0, 2, 0, 2])
               + bytes([5]) + b"Denver" + bytes([3]) + b"Abe"))
    write("fuzz_diff", "marriages_created_empty", case(0x02, [indiv, b"", tree], [indiv, b"", tree]))
    write("fuzz_diff", "partial_records", case(0x00, [indiv + b"\x01", marr, tree + b"\x02\x03"],
                                               [indiv + b"\x09", marr[:-5], tree]))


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


def plan_file():
    # A byte of choices for writing the accepted rows again (bit 0: ';', bit 1: CRLF, bit 2: a
    # byte-order mark, bit 3: default policies left empty), then the plan file's text.
    header = "apply,job,levels,old,new,city,county,state,policy,exclude,where,note"
    cases = {
        "every_job": (0x00, header + "\n"
                      "yes,move,\"2,3\",Salem,Salem,,,,bypass,birth;death,level4=USA,moves it\n"
                      "yes,county,2,,,Salem,Essex,Massachusetts,,,level4=USA,\"23 lack;\n25 give\"\n"
                      "yes,respell,,peoria,Peoria,,,,,,,\n"
                      "no,move,\"9,9\",,,,,,,,,left out\n"),
        "spreadsheet_semicolons": (0x07, "\ufeff" + header.replace(",", ";") + "\r\n"
                                   "YES;Move;3,3;Z\u00fcrich;Z\u00dcrich;;;;;;\"level1=a;level2=b\";\r\n"
                                   "yes;county;3;;;Boston;Suffolk;MA;overwrite;;level1=Beacon Hill;\r\n"),
        "guarded_fields": (0x09, header + "\n"
                           "yes,move,\"'-1,2\",'=x,'+y,,,,,,,'@note\n"
                           "yes,move,\"4,1\",'=x,'+y,,,,,,,\"'\r\"\n"),
        "refused_rows": (0x00, header + "\n"
                         "yes,shift,,,,,,,,,,\n"
                         "yes,county,4,,,a,,b,query,,level2=x,\n"
                         "yes,respell,,Kent,Kant,,,,,,,\n"
                         "yes,move,\"2,3\",K\u00f8ln,ABCDEFGHIJKLMNOPQR,x,,,,wedding,level3=y,\n"),
        "not_csv": (0x00, header + "\nyes,move,\"2,3\"x\nno,\"open\n"),
        "bad_header": (0x00, "apply,job,levels,old,new,city,County Name,state\nyes\n"),
        "empty": (0x00, ""),
    }
    for name, (choices, text) in cases.items():
        write("fuzz_plan_file", name, bytes([choices]) + text.encode("utf-8"))


if __name__ == "__main__":
    number_line()
    key_decode()
    name_tree()
    move_pass()
    diff()
    places()
    plan_file()
