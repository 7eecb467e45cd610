"""Pictures for end-to-end tests, with the standard library only.

    ximage.py png WIDTH HEIGHT RRGGBB FILE    writes a PNG of one colour
    ximage.py checker WIDTH HEIGHT CELL RRGGBB RRGGBB FILE
                                              writes a PNG checker board of CELL-pixel squares, the first
                                              colour in the top-left one
    ximage.py pixels XWDFILE X Y [X Y ...]    prints "#RRGGBB" of each point of an xwd screenshot
    ximage.py checker-shown XWDFILE X Y WIDTH HEIGHT CELL RRGGBB RRGGBB
                                              fails unless that rectangle of an xwd screenshot holds
                                              exactly that checker board, every pixel of it
    ximage.py filled XWDFILE X Y WIDTH HEIGHT RRGGBB
                                              fails unless that rectangle is of that colour throughout
"""

import struct
import sys
import zlib


def write_png(width, height, colour_at, path):
    """colour_at(x, y) gives the bytes of a pixel's red, green and blue."""
    rows = b"".join(b"\x00" + b"".join(colour_at(x, y) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows)))
        out.write(chunk(b"IEND", b""))


def checker(cell, first, second):
    """The colour of each pixel of a checker board with squares of cell pixels, as "#rrggbb"."""
    return lambda x, y: first if (x // cell + y // cell) % 2 == 0 else second


def read_xwd(path):
    """A function that gives "#rrggbb" of a point of an xwd screenshot."""
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _, _, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    colours = fields[19]
    if bits_per_pixel not in (24, 32):
        raise SystemExit(f"{path}: {bits_per_pixel} bits a pixel, only 24 and 32 are read")
    step = bits_per_pixel // 8
    pixels = data[header_size + 12 * colours:]
    order = "little" if byte_order == 0 else "big"

    def component(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    def pixel(x, y):
        if not (0 <= x < width and 0 <= y < height):
            raise SystemExit(f"{x},{y} lies outside the {width}x{height} screen")
        offset = y * bytes_per_line + step * x
        value = int.from_bytes(pixels[offset:offset + step], order)
        return "#%02x%02x%02x" % (component(value, red_mask), component(value, green_mask),
                                  component(value, blue_mask))

    return pixel


def check_rectangle(pixel, left, top, width, height, expected):
    """Fails with the first pixels that differ from expected(x, y), x and y counted from the corner."""
    wrong = [(x, y, seen, expected(x - left, y - top))
             for y in range(top, top + height) for x in range(left, left + width)
             if (seen := pixel(x, y)) != expected(x - left, y - top)]
    if wrong:
        shown = ", ".join(f"{x},{y} is {seen} not {want}" for x, y, seen, want in wrong[:8])
        raise SystemExit(f"{len(wrong)} of {width * height} pixels differ: {shown}")


def colour(text):
    if len(text) != 6 or any(c not in "0123456789abcdefABCDEF" for c in text):
        raise SystemExit(f"{text}: not a colour RRGGBB")
    return "#" + text.lower()


def main(args):
    if len(args) == 5 and args[0] == "png":
        rgb = bytes.fromhex(colour(args[3])[1:])
        write_png(int(args[1]), int(args[2]), lambda x, y: rgb, args[4])
    elif len(args) == 7 and args[0] == "checker":
        board = checker(int(args[3]), bytes.fromhex(colour(args[4])[1:]), bytes.fromhex(colour(args[5])[1:]))
        write_png(int(args[1]), int(args[2]), board, args[6])
    elif len(args) >= 4 and len(args) % 2 == 0 and args[0] == "pixels":
        pixel = read_xwd(args[1])
        coords = list(map(int, args[2:]))
        for x, y in zip(coords[0::2], coords[1::2]):
            print(pixel(x, y))
    elif len(args) == 9 and args[0] == "checker-shown":
        left, top, width, height, cell = map(int, args[2:7])
        check_rectangle(read_xwd(args[1]), left, top, width, height,
                        checker(cell, colour(args[7]), colour(args[8])))
    elif len(args) == 7 and args[0] == "filled":
        left, top, width, height = map(int, args[2:6])
        check_rectangle(read_xwd(args[1]), left, top, width, height, lambda x, y: colour(args[6]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
