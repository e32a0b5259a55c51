# SPDX-License-Identifier: MIT
"""Writes the seed corpus of the KeyboardIO fuzz target.

Each seed is a short sequence of steps in the target's input format (described at the top of
keyboard_io_fuzzer.cpp) aimed at one path: every operation, each error, the failure switches, and
texts of 254 to 256 characters. Run it again after changing the format:

    python3 fuzz/make_corpus.py [output directory, default fuzz/corpus]
"""

import pathlib
import struct
import sys

# Operations, as the low three bits of a step's first byte.
KEY_GET, KEY_GET_LIST, KEY_SET, KEY_SET_LIST, KEYS_GET, KEYS_SET, RAISE, SET_UP = range(8)

# Positions in the target's table of interesting keys.
INTERESTING = [-1, 0, 1, 20, 144, 145, 253, 254, 255, 256, -2, 100,
               2**31 - 3, 2**31 - 2, 2**31 - 1, -2**31]


def op(kind, fail_read=False, fail_write=False, flag=False, extended=False, short=False):
    return bytes([kind | fail_read << 3 | fail_write << 4 | flag << 5 | extended << 6
                  | short << 7])


def key(value):
    """The shortest encoding of a key: a byte, an interesting value or four raw bytes."""
    if 0 <= value <= 255:
        return bytes([0, value])
    if value in INTERESTING:
        return bytes([1, INTERESTING.index(value)])
    return bytes([2]) + struct.pack("<i", value)


def patches(*changes):
    out = bytes([len(changes)])
    for position, character in changes:
        out += struct.pack("<H", position) + bytes([ord(character) if isinstance(character, str)
                                                    else character])
    return out


def empty_text():
    return bytes([0])


def raw_text(data):
    return bytes([1]) + struct.pack("<H", len(data)) + data


# Fills of a sized text: the live table's text, all "0", all "1", digits taken from the input.
LIVE, ZEROS, ONES, DIGITS = range(4)


def sized_text(length, fill=LIVE, changes=(), digits=b""):
    out = bytes([2 | fill << 2, (length - 255) & 0xFF])
    if fill == DIGITS:
        out += digits[:length].ljust(length, b"\0")
    return out + patches(*changes)


def live_text(*changes):
    return bytes([3]) + patches(*changes)


def store(*entries):
    """Stores bytes straight into the table, so entries other than 0 and 1 occur."""
    out = op(SET_UP) + bytes([0, len(entries)])
    for entry, value in entries:
        out += bytes([entry, value])
    return out


def press(code):
    return op(SET_UP) + bytes([1, code])


def release(code):
    return op(SET_UP) + bytes([2, code])


def light(code, on):
    return op(SET_UP) + bytes([3, code, int(on)])


def raise_event(code, released, extended=False, scan=0, extra=0, **flags):
    return (op(RAISE, flag=released, extended=extended, **flags) + key(code) + key(scan)
            + struct.pack("<i", extra))


SEEDS = {
    # KeyPressed get without KeyList: the live table, each call read afresh.
    "key-get-numlock-on": light(144, True) + op(KEY_GET, short=True) + key(144),
    "key-get-empty-list": light(20, True) + op(KEY_GET) + key(20) + op(KEY_GET) + key(145),
    "key-get-held-key": press(145) + op(KEY_GET, short=True) + key(145) + release(145)
    + op(KEY_GET, short=True) + key(145),
    "key-get-minus-one": op(KEY_GET) + key(-1),
    "key-get-255": op(KEY_GET) + key(255) + op(KEY_GET) + key(256),
    "key-get-int-max": op(KEY_GET) + key(2**31 - 1) + op(KEY_GET) + key(-2**31),
    "key-get-read-fails": op(KEY_GET, fail_read=True) + key(144) + op(KEY_GET) + key(144),
    # KeyPressed get with KeyList: the table is not touched.
    "key-get-list-145": op(KEY_GET_LIST, fail_read=True) + key(144)
    + sized_text(255, ZEROS, [(144, "1")]),
    "key-get-list-100": op(KEY_GET_LIST) + key(3) + raw_text(b"1" * 100),
    "key-get-list-254-256": op(KEY_GET_LIST) + key(0) + sized_text(254)
    + op(KEY_GET_LIST) + key(0) + sized_text(256),
    "key-get-list-letter": op(KEY_GET_LIST) + key(7) + live_text((7, "x"))
    + op(KEY_GET_LIST) + key(8) + live_text((7, "x")),
    "key-get-list-digit": op(KEY_GET_LIST) + key(254) + sized_text(255, ZEROS, [(254, "7")])
    + op(KEY_GET_LIST) + key(254) + live_text((254, " ")),
    "key-get-list-255": op(KEY_GET_LIST) + key(255) + sized_text(255, ONES)
    + op(KEY_GET_LIST) + key(-1) + sized_text(255, ONES),
    "key-get-list-empty": light(144, True) + op(KEY_GET_LIST) + key(144) + empty_text(),
    # KeyPressed set without KeyList: the live table's text with one character replaced.
    "key-set-first": store((0, 0x81), (9, 3)) + op(KEY_SET, flag=False) + key(0)
    + op(KEY_SET, flag=True) + key(0),
    "key-set-last": op(KEY_SET, flag=True) + key(254) + op(KEYS_GET),
    "key-set-255": op(KEY_SET, flag=True) + key(255) + op(KEY_SET) + key(256),
    "key-set-negative": op(KEY_SET, flag=True) + key(-1) + op(KEY_SET) + key(-2**31),
    "key-set-near-max": op(KEY_SET) + key(2**31 - 3) + op(KEY_SET) + key(2**31 - 2)
    + op(KEY_SET) + key(2**31 - 1),
    "key-set-read-fails": op(KEY_SET, fail_read=True, flag=True) + key(20),
    "key-set-write-fails": store((20, 1)) + op(KEY_SET, fail_write=True) + key(20)
    + op(KEY_GET) + key(20),
    # KeyPressed set with KeyList: the whole new text is written.
    "key-set-list-255": op(KEY_SET_LIST, flag=True) + key(20) + sized_text(255, ZEROS),
    "key-set-list-digits": op(KEY_SET_LIST, flag=True) + key(144)
    + sized_text(255, DIGITS, digits=bytes(range(255))) + op(KEYS_GET),
    "key-set-list-254": op(KEY_SET_LIST, flag=True) + key(254) + sized_text(254, ONES)
    + op(KEY_SET_LIST) + key(2**31 - 3) + sized_text(254, ONES),
    "key-set-list-254-overflow": op(KEY_SET_LIST) + key(2**31 - 2) + sized_text(254)
    + op(KEY_SET_LIST) + key(2**31 - 1) + sized_text(254),
    "key-set-list-256": op(KEY_SET_LIST) + key(3) + sized_text(256)
    + op(KEY_SET_LIST) + key(300) + sized_text(255),
    "key-set-list-short": op(KEY_SET_LIST, flag=True) + key(0) + raw_text(b"1")
    + op(KEY_SET_LIST) + key(9) + raw_text(b"0123"),
    "key-set-list-letter": op(KEY_SET_LIST) + key(5) + live_text((100, "a"))
    + op(KEY_SET_LIST) + key(100) + live_text((100, "a")),
    "key-set-list-negative": op(KEY_SET_LIST) + key(-1) + live_text()
    + op(KEY_SET_LIST) + key(-2) + live_text(),
    "key-set-list-write-fails": op(KEY_SET_LIST, fail_write=True, fail_read=True) + key(1)
    + sized_text(255, ONES),
    # KeysPressed get and set.
    "keys-get-values": store((0, 0x80), (1, 0xFF), (144, 1), (254, 2), (255, 9)) + op(KEYS_GET),
    "keys-get-read-fails": op(KEYS_GET, fail_read=True) + op(KEYS_GET),
    "keys-set-write-back": store((3, 0x81), (200, 0x80)) + op(KEYS_SET) + live_text()
    + op(KEYS_GET),
    "keys-set-digits": op(KEYS_SET) + sized_text(255, DIGITS, digits=b"9876543210" * 26),
    "keys-set-254-256": op(KEYS_SET) + sized_text(254, ONES) + op(KEYS_SET)
    + sized_text(256, ONES),
    "keys-set-letter": op(KEYS_SET) + live_text((254, "Z")) + op(KEYS_SET) + live_text((0, 0)),
    "keys-set-next-to-digits": op(KEYS_SET) + live_text((10, ":")) + op(KEYS_SET)
    + live_text((11, "/")) + op(KEY_GET_LIST) + key(12) + live_text((12, ":")),
    "keys-set-write-fails": store((7, 7)) + op(KEYS_SET, fail_write=True)
    + sized_text(255, ZEROS),
    "keys-set-raw": op(KEYS_SET) + raw_text(b"01" * 127 + b"1") + op(KEYS_SET)
    + raw_text(bytes(range(255))),
    # RaiseKeyEvent.
    "raise-short": op(RAISE, flag=True, short=True) + key(144)
    + op(RAISE, short=True) + key(144),
    "raise-full": raise_event(145, True, True, scan=70, extra=-1)
    + raise_event(20, False, True, scan=255, extra=2**31 - 1),
    "raise-key-256": raise_event(256, False) + raise_event(-1, True),
    "raise-scan-out": raise_event(144, False, scan=-1) + raise_event(144, True, scan=256),
    "raise-extremes": raise_event(-2**31, False, scan=2**31 - 1)
    + raise_event(255, True, scan=0, extra=-2**31),
    # Mixed: the light show's reads and toggles, and switches thrown at calls that ignore them.
    "show-like": light(20, True) + op(KEY_GET, short=True) + key(144)
    + op(KEY_GET, short=True) + key(20) + op(KEY_GET, short=True) + key(145)
    + raise_event(20, False) + raise_event(20, True) + op(KEY_GET) + key(20),
    "switches-unused": op(KEY_GET_LIST, fail_read=True, fail_write=True) + key(1) + live_text()
    + op(RAISE, fail_read=True, fail_write=True, short=True) + key(1)
    + op(KEYS_GET, fail_write=True) + op(KEYS_SET, fail_read=True) + live_text(),
}


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent
                       / "corpus")
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("*.bin"):
        old.unlink()
    for name, data in SEEDS.items():
        (out / f"{name}.bin").write_bytes(data)
    print(f"wrote {len(SEEDS)} seeds to {out}")


if __name__ == "__main__":
    main()
