#!/usr/bin/env python3
"""Writes picture files that are small on disk but declare pictures whose decoding would
cost gigabytes or minutes, one file per class, at full strength (up to 9 MB each), for
measuring the decoders' memory and time bounds:

  bench/make_picture_bombs.py OUT_DIR
  for f in OUT_DIR/*; do /usr/bin/time -v build/release/bench/decode_bench "$f"; done

The unit tests use the smallest input of each class instead (tests/data/pictures/bomb-*,
written by bench/make_picture_bombs.py --fixtures).
Tools: cjpeg (libjpeg-turbo-progs) for the progressive JPEG; heif-enc is not needed (the
AVIF grid reuses the AV1 tile of tests/data/pictures/quad.avif).
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "data", "pictures")


def png_chunk(kind, data, length=None):
    body = kind + data
    size = len(data) if length is None else length
    return struct.pack(">I", size) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, colour_type, idat, interlace=0, extra=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra + png_chunk(b"IDAT", idat) +
            png_chunk(b"IEND", b""))


def deflated_zeros(count):
    z = zlib.compressobj(9)
    out = bytearray()
    block = bytes(1 << 24)
    while count > 0:
        n = min(count, len(block))
        out += z.compress(block[:n])
        count -= n
    return bytes(out + z.flush())


def png_text_declared():
    """A 1 x 1 PNG whose tEXt chunk declares 2 GB of text and holds none."""
    idat = zlib.compress(b"\x00\x00\x00\x00")
    text = struct.pack(">I", 0x7FFFFFF0) + b"tEXt" + b"Comment\x00"
    ihdr = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + text + png_chunk(b"IDAT", idat) +
            png_chunk(b"IEND", b""))


def png_ztxt(inflated):
    """A 1 x 1 PNG with a compressed text chunk that inflates to `inflated` bytes."""
    data = b"Comment\x00\x00" + deflated_zeros(inflated)
    return png(1, 1, 2, zlib.compress(b"\x00\x00\x00\x00"), extra=png_chunk(b"zTXt", data))


def adam7_bytes(width, height, channels):
    total = 0
    for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4),
                           (1, 0, 2, 2), (0, 1, 1, 2)):
        w = (width - x0 + dx - 1) // dx
        h = (height - y0 + dy - 1) // dy
        if w > 0 and h > 0:
            total += h * (1 + w * channels)
    return total


def png_interlaced(side):
    return png(side, side, 2, deflated_zeros(adam7_bytes(side, side, 3)), interlace=1)


def jpeg_progressive(side):
    """A small progressive JPEG whose frame header is patched to declare side x side."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.ppm")
        with open(src, "wb") as f:
            f.write(b"P6 16 16 255\n" + bytes(16 * 16 * 3))
        data = bytearray(subprocess.check_output(["cjpeg", "-progressive", src]))
    at = 2
    while at < len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker == 0xC2:
            data[at + 5:at + 9] = struct.pack(">HH", side, side)
            break
        at += 2 + length
    return bytes(data)


def bmp_rle8(width, height):
    """An 8-bit run-length BMP declaring width x height, whose only rows end the bitmap."""
    runs = b"\x00\x01"  # end of the bitmap
    palette = bytes(4 * 256)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(runs), 2835, 2835, 256, 0)
    return b"BM" + struct.pack("<IHHI", offset + len(runs), 0, 0, offset) + header + palette + runs


def tga_rle(width, height):
    """A run-length Targa (24 bits) of width x height in packets of 128 pixels."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, width, height, 24, 0x20)
    packets = (width * height + 127) // 128
    return header + b"\xff\x40\x80\xc0" * packets


def pcx_rle(width, height):
    """An 8-bit PCX whose rows are runs of 63 bytes."""
    header = bytearray(128)
    header[0:4] = b"\x0a\x05\x01\x08"
    struct.pack_into("<HHHH", header, 4, 0, 0, width - 1, height - 1)
    header[65] = 1
    struct.pack_into("<H", header, 66, width + (width & 1))
    line = width + (width & 1)
    row = b"\xff\x10" * (line // 63) + (bytes((0xC0 | (line % 63), 0x10)) if line % 63 else b"")
    return bytes(header) + row * height + b"\x0c" + bytes(768)


def qoi_runs(width, height):
    """A QOI picture of one colour: runs of 62 pixels."""
    runs = (width * height + 61) // 62
    return (b"qoif" + struct.pack(">IIBB", width, height, 3, 0) + b"\xfd" * runs +
            b"\x00" * 7 + b"\x01")


def iff_pbm(width, height):
    """A chunky IFF (PBM) picture, its rows in runs of 128 bytes."""
    row_bytes = width + (width & 1)
    row = (b"\x81\x10" * (row_bytes // 128)) + (
        bytes(((257 - (row_bytes % 128)) & 0xFF, 0x10)) if row_bytes % 128 else b"")
    body = row * height
    bmhd = struct.pack(">HHhhBBBBHBBhh", width, height, 0, 0, 8, 0, 1, 0, 0, 1, 1, width, height)

    def chunk(kind, data):
        return kind + struct.pack(">I", len(data)) + data + (b"\x00" if len(data) & 1 else b"")

    form = b"PBM " + chunk(b"BMHD", bmhd) + chunk(b"CMAP", bytes(768)) + chunk(b"BODY", body)
    return b"FORM" + struct.pack(">I", len(form)) + form


def xpm_characters():
    """The 65-byte X pixmap declaring 100 000 characters a pixel."""
    return b'/* XPM */\nstatic char*x[]={\n"1 1 1 100000",\n"a c #000",\n"a"};\n'


def boxes(data):
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + size], at
        at += size


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", (version << 24) | flags) + payload)


def avif_grid(columns, rows):
    """An AVIF whose primary item is a grid of columns x rows tiles, every tile the same
    AV1 picture (quad.avif's), so the file stays small while the decoder runs once a tile."""
    quad = open(os.path.join(FIXTURES, "quad.avif"), "rb").read()
    top = {kind: payload for kind, payload, _ in boxes(quad)}
    meta = top[b"meta"][4:]
    parts = {kind: payload for kind, payload, _ in boxes(meta)}
    # The tile's coded bytes: the extent of its iloc entry.
    iloc = parts[b"iloc"]
    version = iloc[0]
    sizes = iloc[4], iloc[5]
    offset_size, length_size, base_size = sizes[0] >> 4, sizes[0] & 15, sizes[1] >> 4
    at = 6
    count = struct.unpack(">H", iloc[at:at + 2])[0]
    at += 2

    def num(n):
        nonlocal at
        v = int.from_bytes(iloc[at:at + n], "big") if n else 0
        at += n
        return v

    extent = None
    for _ in range(count):
        num(2)  # item id
        if version == 1:
            num(2)
        num(2)  # data reference
        base = num(base_size)
        extents = num(2)
        for _ in range(extents):
            off = num(offset_size)
            length = num(length_size)
            extent = (base + off, length)
    tile = quad[extent[0]:extent[0] + extent[1]]
    ipco = {kind: payload for kind, payload, _ in boxes(parts[b"iprp"])}[b"ipco"]
    props = {kind: box(kind, payload) for kind, payload, _ in boxes(ipco)}
    ispe_tile = props[b"ispe"]
    tile_w, tile_h = struct.unpack(">II", ispe_tile[12:20])
    grid_w, grid_h = tile_w * columns, tile_h * rows
    ispe_grid = full_box(b"ispe", 0, 0, struct.pack(">II", grid_w, grid_h))
    av1c = props[b"av1C"]
    pixi = props.get(b"pixi", b"")
    tiles = columns * rows
    grid_id = tiles + 1
    grid_payload = struct.pack(">BBBBII", 0, 1, rows - 1, columns - 1, grid_w, grid_h)
    infe = b"".join(
        full_box(b"infe", 2, 1 if i != grid_id else 0, struct.pack(">HH", i, 0) + b"av01\x00")
        for i in range(1, tiles + 1))
    infe += full_box(b"infe", 2, 0, struct.pack(">HH", grid_id, 0) + b"grid\x00")
    iinf = full_box(b"iinf", 0, 0, struct.pack(">H", tiles + 1) + infe)
    dimg = box(b"dimg", struct.pack(">HH", grid_id, tiles) +
               b"".join(struct.pack(">H", i) for i in range(1, tiles + 1)))
    iref = full_box(b"iref", 0, 0, dimg)
    property_boxes = [av1c, ispe_tile, ispe_grid] + ([pixi] if pixi else [])
    ipco_new = box(b"ipco", b"".join(property_boxes))
    entries = b""
    for i in range(1, tiles + 1):
        entries += struct.pack(">HB", i, 2) + bytes((0x81, 0x02))
    entries += struct.pack(">HB", grid_id, 1) + bytes((0x03,))
    ipma = full_box(b"ipma", 0, 0, struct.pack(">I", tiles + 1) + entries)
    iprp = box(b"iprp", ipco_new + ipma)
    hdlr = full_box(b"hdlr", 0, 0, b"\x00" * 4 + b"pict" + b"\x00" * 12 + b"\x00")
    pitm = full_box(b"pitm", 0, 0, struct.pack(">H", grid_id))

    def build(mdat_at):
        # Every tile's extent is the one tile; the grid's is its description.
        locs = b""
        for i in range(1, tiles + 1):
            locs += struct.pack(">HHHII", i, 0, 1, mdat_at + 8, len(tile))
        locs += struct.pack(">HHHII", grid_id, 0, 1, mdat_at + 8 + len(tile), len(grid_payload))
        iloc_new = full_box(b"iloc", 0, 0, bytes((0x44, 0x00)) + struct.pack(">H", tiles + 1) +
                            locs)
        meta_new = full_box(b"meta", 0, 0, hdlr + pitm + iloc_new + iinf + iref + iprp)
        ftyp = box(b"ftyp", b"avif" + b"\x00\x00\x00\x00" + b"mif1avifmiaf")
        return ftyp + meta_new

    head = build(0)
    head = build(len(head))
    return head + box(b"mdat", tile + grid_payload)


def small_fixtures():
    """The smallest input of each class, for the unit tests (tests/data/pictures)."""
    return {
        "bomb-characters.xpm": xpm_characters(),
        "bomb-progressive.jpg": jpeg_progressive(17000),
        "bomb-interlaced.png": png_interlaced(2048),
        "bomb-rle8.bmp": bmp_rle8(17000, 17000),
        "bomb-runs.qoi": qoi_runs(17000, 17000)[:14] + b"\x00" * 7 + b"\x01",
        "bomb-runs.tga": tga_rle(1024, 1024),
        "bomb-grid.avif": avif_grid(3, 3),
    }


def main():
    if sys.argv[1:2] == ["--fixtures"]:
        out = os.path.join(HERE, "..", "tests", "data", "pictures")
        for name, data in small_fixtures().items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)
            print(f"{name}: {len(data)} bytes")
        return
    out = sys.argv[1] if len(sys.argv) > 1 else "picture-bombs"
    os.makedirs(out, exist_ok=True)
    side = 17000
    files = {
        "xpm-characters.xpm": xpm_characters(),
        "png-text-declared.png": png_text_declared(),
        "png-ztxt-1g.png": png_ztxt(1 << 30),
        "png-interlaced-17000.png": png_interlaced(side),
        "jpeg-progressive-17000.jpg": jpeg_progressive(side),
        "bmp-rle8-17000.bmp": bmp_rle8(side, side),
        "tga-rle-17000.tga": tga_rle(side, side),
        "pcx-rle-17000.pcx": pcx_rle(side, side),
        "qoi-runs-17000.qoi": qoi_runs(side, side),
        "iff-pbm-17000.iff": iff_pbm(side, side),
        "avif-grid-10000.avif": avif_grid(100, 100),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
