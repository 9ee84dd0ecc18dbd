#!/usr/bin/env python3
"""Makes the small picture files that the decoder tests read.

Every picture shows the same 32 x 16 pattern of four coloured quadrants: red at the
top left, green at the top right, blue at the bottom left, white at the bottom right.
The tests check those colours in each quadrant, so a picture that comes out mirrored,
turned or shifted fails.

Run by hand to regenerate tests/data/pictures/ (the results are committed, so the
tests need no image tools). Tools used, from Debian's packages: convert (imagemagick),
exiftool (libimage-exiftool-perl), cwebp (webp), heif-enc (libheif-examples).
The source pattern, the Targa and XCF files and the broken files are written here
directly (ImageMagick writes no XCF, and its Targa rows contradict their origin flag).
Not written here: grid-far-larger.heic, found by fuzzing (a 16 x 32 picture whose grid
builds 4096 x 8192), and grid-larger.heic, the same with the grid's size bytes changed
to build 256 x 256.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

WIDTH, HEIGHT = 32, 16
QUADRANTS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]  # TL, TR, BL, BR
HALF_ALPHA = 128  # alpha of the bottom-right quadrant in the pictures with alpha


def quadrant_rgba(x, y, with_alpha):
    index = (1 if x >= WIDTH // 2 else 0) + (2 if y >= HEIGHT // 2 else 0)
    r, g, b = QUADRANTS[index]
    a = HALF_ALPHA if with_alpha and index == 3 else 255
    return r, g, b, a


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, with_alpha):
    rows = bytearray()
    for y in range(HEIGHT):
        rows.append(0)  # no filter
        for x in range(WIDTH):
            r, g, b, a = quadrant_rgba(x, y, with_alpha)
            rows += bytes((r, g, b, a) if with_alpha else (r, g, b))
    colour_type = 6 if with_alpha else 2
    ihdr = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, colour_type, 0, 0, 0)
    data = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) +
            png_chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + png_chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def write_xcf(path):
    """A one-layer RGB image (its layer with alpha) in GIMP's native format, uncompressed
    tiles."""
    def prop(kind, payload):
        return struct.pack(">II", kind, len(payload)) + payload

    prop_end = prop(0, b"")
    header = b"gimp xcf file\0" + struct.pack(">III", WIDTH, HEIGHT, 0)
    image_props = prop(17, b"\0") + prop_end  # compression: none
    # Layout: header, props, layer list (1 + end), channel list (end), layer, hierarchy,
    # level, tile.
    layer_at = len(header) + len(image_props) + 8 + 4
    name = b"quadrants\0"
    # Visible, fully opaque, normal mode, at the origin.
    layer_props = (prop(8, struct.pack(">I", 1)) + prop(6, struct.pack(">I", 255)) +
                   prop(7, struct.pack(">I", 0)) + prop(15, struct.pack(">ii", 0, 0)) + prop_end)
    layer_size = 12 + 4 + len(name) + len(layer_props) + 8
    hierarchy_at = layer_at + layer_size
    hierarchy_size = 12 + 4 + 4
    level_at = hierarchy_at + hierarchy_size
    level_size = 8 + 4 + 4
    tile_at = level_at + level_size
    layer = (struct.pack(">III", WIDTH, HEIGHT, 1) + struct.pack(">I", len(name)) + name +
             layer_props + struct.pack(">II", hierarchy_at, 0))
    hierarchy = struct.pack(">IIII", WIDTH, HEIGHT, 4, level_at) + struct.pack(">I", 0)
    level = struct.pack(">IIII", WIDTH, HEIGHT, tile_at, 0)
    tile = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            tile += bytes(quadrant_rgba(x, y, False))
    data = (header + image_props + struct.pack(">II", layer_at, 0) + struct.pack(">I", 0) +
            layer + hierarchy + level + bytes(tile))
    assert len(header + image_props) + 12 == layer_at
    with open(path, "wb") as f:
        f.write(data)


def write_tga(path):
    """Uncompressed true-colour Targa, rows stored bottom first (descriptor 0)."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, WIDTH, HEIGHT, 24, 0)
    rows = bytearray()
    for y in reversed(range(HEIGHT)):
        for x in range(WIDTH):
            r, g, b, _ = quadrant_rgba(x, y, False)
            rows += bytes((b, g, r))
    with open(path, "wb") as f:
        f.write(header + bytes(rows))


def run(*args):
    subprocess.run(args, check=True)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "tests", "data", "pictures")
    os.makedirs(out, exist_ok=True)
    for tool in ("convert", "exiftool", "cwebp", "heif-enc"):
        if shutil.which(tool) is None:
            sys.exit(f"missing tool: {tool}")

    def o(name):
        return os.path.join(out, name)

    tmp = tempfile.mkdtemp()
    try:
        src = os.path.join(tmp, "quad.png")
        write_png(src, with_alpha=False)
        write_png(o("quad.png"), with_alpha=True)

        # 4:4:4 sampling and 8x8 blocks that each lie in one quadrant keep the colours
        # close to their true values.
        run("convert", src, "-sampling-factor", "1x1", "-quality", "95", o("quad.jpg"))
        # Animated GIF: the quadrants first, then a plain magenta frame.
        run("convert", "-delay", "20", src, "-size", f"{WIDTH}x{HEIGHT}", "xc:#FF00FF",
            "-loop", "0", o("quad.gif"))
        # A GIF whose bottom-right quadrant is its transparent palette entry.
        run("convert", o("quad.png"), "-channel", "A", "-threshold", "60%", "+channel",
            o("quad-transparent.gif"))
        run("convert", src, "-compress", "lzw", o("quad.tif"))
        run("convert", src, "BMP3:" + o("quad.bmp"))
        run("convert", src, o("quad.ico"))
        write_tga(o("quad.tga"))
        run("convert", src, o("quad.pcx"))
        run("convert", src, "PPM:" + o("quad.ppm"))
        run("cwebp", "-quiet", "-lossless", src, "-o", o("quad.webp"))
        write_xcf(o("quad.xcf"))
        run("heif-enc", "-q", "95", "-p", "chroma=444", src, "-o", o("quad.heic"))
        run("heif-enc", "-A", "-q", "95", "-p", "chroma=444", src, "-o", o("quad.avif"))

        # Orientations: each file stores the pattern turned the other way, and its EXIF
        # tag says how to turn it back. Even numbers use Intel byte order, odd Motorola.
        undo = {1: [], 2: ["-flop"], 3: ["-rotate", "180"], 4: ["-flip"], 5: ["-transpose"],
                6: ["-rotate", "-90"], 7: ["-transverse"], 8: ["-rotate", "90"]}
        for n, ops in undo.items():
            name = o(f"orient-{n}.jpg")
            run("convert", src, *ops, "-sampling-factor", "1x1", "-quality", "95", name)
            order = "II" if n % 2 == 0 else "MM"
            run("exiftool", "-q", "-overwrite_original", "-n", f"-ExifByteOrder={order}",
                f"-Orientation={n}", name)

        # HEIF from the turned JPEG: this encoder copies the EXIF block (orientation 6)
        # and writes no rotation property, so the EXIF tag must turn it upright.
        run("heif-enc", "-q", "95", "-p", "chroma=444", o("orient-6.jpg"), "-o",
            o("orient-6.heic"))

        # Broken files.
        with open(o("quad.jpg"), "rb") as f:
            jpeg = f.read()
        with open(o("truncated.jpg"), "wb") as f:
            f.write(jpeg[: len(jpeg) * 2 // 3])
        with open(o("quad.png"), "rb") as f:
            png = f.read()
        with open(o("truncated.png"), "wb") as f:
            f.write(png[: len(png) - 30])
        shutil.copyfile(o("quad.png"), o("png-named.jpg"))
        with open(o("garbage.jpg"), "wb") as f:
            state = 12345
            data = bytearray()
            for _ in range(600):
                state = (state * 1103515245 + 12345) & 0x7FFFFFFF
                data.append(state >> 16 & 0xFF)
            f.write(bytes(data))
        # Headers claiming far more pixels than any limit allows, with a little data after.
        ihdr = struct.pack(">IIBBBBB", 100000, 100000, 8, 2, 0, 0, 0)
        with open(o("huge.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) +
                    png_chunk(b"IDAT", zlib.compress(b"\0" * 300)) + png_chunk(b"IEND", b""))
        # JPEG: the largest size its header can hold, in a start-of-frame segment.
        sof = jpeg.find(b"\xff\xc0")
        assert sof > 0
        huge = bytearray(jpeg)
        huge[sof + 5:sof + 9] = struct.pack(">HH", 65500, 65500)
        with open(o("huge.jpg"), "wb") as f:
            f.write(bytes(huge))
        with open(o("huge.gif"), "wb") as f:
            with open(o("quad.gif"), "rb") as g:
                gif = bytearray(g.read())
            gif[6:10] = struct.pack("<HH", 65535, 65535)
            f.write(bytes(gif))
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
