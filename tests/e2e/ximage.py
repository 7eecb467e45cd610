"""Pictures for end-to-end tests, with the standard library only.

    ximage.py png WIDTH HEIGHT RRGGBB FILE    writes a PNG of one colour
    ximage.py pixels XWDFILE X Y [X Y ...]    prints "#RRGGBB" of each point of an xwd screenshot
"""

import struct
import sys
import zlib


def write_png(width, height, colour, path):
    rgb = bytes.fromhex(colour)
    row = b"\x00" + rgb * width

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(row * height)))
        out.write(chunk(b"IEND", b""))


def xwd_pixels(path, points):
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

    def component(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    for x, y in points:
        if not (0 <= x < width and 0 <= y < height):
            raise SystemExit(f"{x},{y} lies outside the {width}x{height} screen")
        offset = y * bytes_per_line + step * x
        value = int.from_bytes(pixels[offset:offset + step], "little" if byte_order == 0 else "big")
        print("#%02x%02x%02x" % (component(value, red_mask), component(value, green_mask),
                                 component(value, blue_mask)))


def main(args):
    if len(args) == 5 and args[0] == "png":
        write_png(int(args[1]), int(args[2]), args[3], args[4])
    elif len(args) >= 4 and len(args) % 2 == 0 and args[0] == "pixels":
        coords = list(map(int, args[2:]))
        xwd_pixels(args[1], list(zip(coords[0::2], coords[1::2])))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
