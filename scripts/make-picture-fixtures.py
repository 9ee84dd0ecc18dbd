#!/usr/bin/env python3
"""Makes the small picture files that the decoder tests read.

Every picture shows the same 32 x 16 pattern of four coloured quadrants: red at the
top left, green at the top right, blue at the bottom left, white at the bottom right.
The tests check those colours in each quadrant, so a picture that comes out mirrored,
turned or shifted fails.

Run by hand to regenerate tests/data/pictures/ (the results are committed, so the
tests need no image tools). Tools used, from Debian's packages: convert (imagemagick),
exiftool (libimage-exiftool-perl), cwebp (webp), heif-enc (libheif-examples).
The source pattern, the Targa and XCF files, the pictures of the portable codecs (SGI,
Photoshop, Photo-CD, Autodesk, Dr. Halo and the variants of Targa, PCX and the portable
maps) and the broken files are written here directly (ImageMagick writes no XCF, its
Targa rows contradict their origin flag, and its Photo-CD colours are not Kodak's).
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


def quadrant_rows(with_alpha=False):
    """The pattern's rows top first, each a list of (r, g, b, a)."""
    return [[quadrant_rgba(x, y, with_alpha) for x in range(WIDTH)] for y in range(HEIGHT)]


def packbits(data):
    """PackBits runs: a count n of 0 to 127 copies n + 1 bytes, -1 to -127 repeats the next
    byte 1 - n times."""
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 128 and data[i + run] == data[i]:
            run += 1
        if run >= 2:
            out += bytes(((257 - run) & 0xFF, data[i]))
            i += run
            continue
        start = i
        while i < len(data) and i - start < 128 and (i + 1 >= len(data) or data[i + 1] != data[i]):
            i += 1
        out += bytes((i - start - 1,)) + data[start:i]
    return bytes(out)


def write_tga_variants(o):
    """Run-length Targa, top row first, 32 bits with 8 attribute bits (alpha); and a
    colour-mapped one stored right to left, bottom first."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, WIDTH, HEIGHT, 32, 0x28)
    data = bytearray()
    for row in quadrant_rows(True):
        # Runs of at most 16 pixels (each half row is one colour).
        for half in (row[:16], row[16:]):
            r, g, b, a = half[0]
            data += bytes((0x80 | 15, b, g, r, a))
    with open(o("quad-rle.tga"), "wb") as f:
        f.write(header + bytes(data))
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
    cmap = b"".join(bytes((b, g, r)) for r, g, b in colours)
    header = struct.pack("<BBBHHBHHHHBB", 0, 1, 1, 0, 4, 24, 0, 0, WIDTH, HEIGHT, 8, 0x10)
    data = bytearray()
    for row in reversed(quadrant_rows()):
        for px in reversed(row):
            data.append(colours.index(px[:3]))
    with open(o("quad-mapped.tga"), "wb") as f:
        f.write(header + cmap + bytes(data))


def pcx_header(bits, planes, line, palette16=b""):
    h = bytearray(128)
    h[0:4] = bytes((10, 5, 1, bits))
    struct.pack_into("<HHHHHH", h, 4, 0, 0, WIDTH - 1, HEIGHT - 1, 72, 72)
    h[16:16 + len(palette16)] = palette16
    h[65] = planes
    struct.pack_into("<HH", h, 66, line, 1)
    return bytes(h)


def pcx_runs(data):
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 63 and data[i + run] == data[i]:
            run += 1
        if run > 1 or data[i] >= 0xC0:
            out += bytes((0xC0 | run, data[i]))
        else:
            out.append(data[i])
        i += run
    return bytes(out)


def write_pcx_variants(o):
    """An 8-bit PCX with its palette after the rows, and a 16-colour one in four planes of
    one bit with the colours in its header."""
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
    rows = bytearray()
    for row in quadrant_rows():
        rows += pcx_runs(bytes(colours.index(px[:3]) for px in row))
    palette = b"".join(bytes(c) for c in colours) + bytes(768 - 12)
    with open(o("quad-8bit.pcx"), "wb") as f:
        f.write(pcx_header(8, 1, WIDTH) + bytes(rows) + b"\x0c" + palette)
    rows = bytearray()
    for row in quadrant_rows():
        indices = [colours.index(px[:3]) for px in row]
        line = bytearray()
        for plane in range(4):
            bits = 0
            plane_bytes = bytearray()
            for x, index in enumerate(indices):
                bits = (bits << 1) | ((index >> plane) & 1)
                if x % 8 == 7:
                    plane_bytes.append(bits)
                    bits = 0
            line += plane_bytes
        rows += pcx_runs(bytes(line))
    with open(o("quad-ega.pcx"), "wb") as f:
        f.write(pcx_header(1, 4, WIDTH // 8, palette[:48]) + bytes(rows))


def write_netpbm_variants(o):
    """An arbitrary map with alpha, a 16-bit pixel map and a pixel map in text."""
    data = bytearray()
    for row in quadrant_rows(True):
        for px in row:
            data += bytes(px)
    with open(o("quad.pam"), "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                % (WIDTH, HEIGHT) + bytes(data))
    data = bytearray()
    for row in quadrant_rows():
        for r, g, b, _ in row:
            data += struct.pack(">HHH", r * 257, g * 257, b * 257)
    with open(o("quad-16.ppm"), "wb") as f:
        f.write(b"P6\n# sixteen bits a sample\n%d %d\n65535\n" % (WIDTH, HEIGHT) + bytes(data))
    text = "".join(" ".join(f"{r} {g} {b}" for r, g, b, _ in row) + "\n"
                   for row in quadrant_rows())
    with open(o("quad-text.ppm"), "w") as f:
        f.write(f"P3\n{WIDTH} {HEIGHT}\n255\n" + text)


def write_sgi_variants(o):
    """SGI in runs of bytes (three channels), and verbatim in two bytes a sample."""
    def header(storage, bpc, channels):
        h = bytearray(512)
        struct.pack_into(">HBBHHHH", h, 0, 474, storage, bpc, 3, WIDTH, HEIGHT, channels)
        struct.pack_into(">II", h, 8 + 4, 0, 255 if bpc == 1 else 65535)
        return h
    rows = quadrant_rows()
    channel_rows = [[bytes(px[c] for px in rows[HEIGHT - 1 - y]) for y in range(HEIGHT)]
                    for c in range(3)]

    def sgi_runs(data):
        out = bytearray()
        for i in range(0, len(data), 16):
            out += bytes((16, data[i]))  # each half row is one value: a run of 16
        return bytes(out + b"\0")
    coded = [sgi_runs(r) for c in channel_rows for r in c]
    table_at = 512
    data_at = table_at + 8 * len(coded)
    starts, lengths, at = [], [], data_at
    for c in coded:
        starts.append(at)
        lengths.append(len(c))
        at += len(c)
    with open(o("quad.sgi"), "wb") as f:
        f.write(bytes(header(1, 1, 3)) + struct.pack(f">{len(starts)}I", *starts) +
                struct.pack(f">{len(lengths)}I", *lengths) + b"".join(coded))
    data = b"".join(struct.pack(f">{WIDTH}H", *(v * 257 for v in r)) for c in channel_rows
                    for r in c)
    with open(o("quad-16.sgi"), "wb") as f:
        f.write(bytes(header(0, 2, 3)) + data)


def write_psd_variants(o):
    """Photoshop documents: colour in runs, and an indexed one stored as it is."""
    def document(channels, depth, mode, mode_data, compression, planes):
        head = b"8BPS" + struct.pack(">H6xHIIHH", 1, channels, HEIGHT, WIDTH, depth, mode)
        body = struct.pack(">I", len(mode_data)) + mode_data + struct.pack(">I", 0)
        body += struct.pack(">I", 0)  # no layers
        body += struct.pack(">H", compression)
        if compression == 1:
            coded = [packbits(row) for plane in planes for row in plane]
            body += b"".join(struct.pack(">H", len(c)) for c in coded) + b"".join(coded)
        else:
            body += b"".join(row for plane in planes for row in plane)
        return head + body
    rows = quadrant_rows()
    planes = [[bytes(px[c] for px in row) for row in rows] for c in range(3)]
    with open(o("quad.psd"), "wb") as f:
        f.write(document(3, 8, 3, b"", 1, planes))
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
    table = bytearray(768)
    for i, (r, g, b) in enumerate(colours):
        table[i], table[256 + i], table[512 + i] = r, g, b
    index_plane = [[bytes(colours.index(px[:3]) for px in row) for row in rows]]
    with open(o("quad-indexed.psd"), "wb") as f:
        f.write(document(1, 8, 2, bytes(table), 0, index_plane))


def write_photo_cd(o):
    """A Photo-CD pack that holds only its smallest base copy (192 x 128, at 8 KiB), the
    pattern in Kodak's PhotoYCC, with the pack's header marks."""
    w, h = 192, 128
    data = bytearray(0x2000 + w * h * 3 // 2)
    data[0x800:0x807] = b"PCD_IPI"

    def ycc(r, g, b):
        luma = 0.299 * r + 0.587 * g + 0.114 * b
        clip = lambda v: max(0, min(255, round(v)))
        return clip(luma / 1.3584), clip((b - luma) / 2.2179 + 156), clip((r - luma) / 1.8215 + 137)

    def colour(x, y):
        return quadrant_rgba(x * WIDTH // w, y * HEIGHT // h, False)[:3]
    at = 0x2000
    for y in range(0, h, 2):
        for row in (y, y + 1):
            for x in range(w):
                data[at] = ycc(*colour(x, row))[0]
                at += 1
        for c in (1, 2):
            for x in range(0, w, 2):
                data[at] = ycc(*colour(x, y))[c]
                at += 1
    with open(o("quad.pcd"), "wb") as f:
        f.write(bytes(data))


def write_autodesk(o):
    """An old Animator picture (CEL), and the first frame of an FLC animation: its colours
    in a 256-colour chunk and its rows in byte runs."""
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
    indices = [[colours.index(px[:3]) for px in row] for row in quadrant_rows()]
    palette64 = bytearray(768)
    for i, c in enumerate(colours):
        palette64[3 * i:3 * i + 3] = bytes(v * 63 // 255 for v in c)
    header = struct.pack("<HHHHHBBI16x", 0x9119, WIDTH, HEIGHT, 0, 0, 8, 0, WIDTH * HEIGHT)
    with open(o("quad.cel"), "wb") as f:
        f.write(header + bytes(palette64) + b"".join(bytes(r) for r in indices))

    def chunk(kind, body):
        return struct.pack("<IH", 6 + len(body), kind) + body
    colour_chunk = chunk(4, struct.pack("<HBB", 1, 0, 4) + b"".join(bytes(c) for c in colours))
    brun = bytearray()
    for row in indices:
        brun.append(2)
        brun += bytes((16, row[0], 16, row[16]))  # two runs of 16
    frame_body = colour_chunk + chunk(15, bytes(brun))
    frame = struct.pack("<IHHHHHH", 16 + len(frame_body), 0xF1FA, 2, 0, 0, 0, 0) + frame_body
    header = bytearray(128)
    struct.pack_into("<IHHHHHHI", header, 0, 128 + len(frame), 0xAF12, 1, WIDTH, HEIGHT, 8, 3, 70)
    struct.pack_into("<I", header, 80, 128)
    with open(o("quad.flc"), "wb") as f:
        f.write(bytes(header) + frame)


def write_halo(o):
    """A Dr. Halo picture and its palette file beside it (colours of 0 to 255 each)."""
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
    data = bytearray(struct.pack("<HHH", WIDTH, HEIGHT, 0))
    for row in quadrant_rows():
        index = [colours.index(px[:3]) for px in row]
        runs = bytes((0x80 | 16, index[0], 0x80 | 16, index[16], 0))
        data += struct.pack("<H", len(runs)) + runs
    with open(o("quad.cut"), "wb") as f:
        f.write(bytes(data))
    pal = bytearray(b"AH" + struct.pack("<HHBBHHHHHH", 0xE3, 0, ord("P"), 0, 0, 0, 3, 255, 255, 255))
    pal += bytes(40 - len(pal))
    for c in colours:
        pal += struct.pack("<HHH", *c)
    with open(o("quad.pal"), "wb") as f:
        f.write(bytes(pal))


def write_metafiles(o):
    """The pattern as a placeable Windows metafile and as an enhanced metafile: a filled
    polygon a quadrant, each in a brush of its colour, with no pen."""
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
    quads = [(0, 0, 16, 8), (16, 0, 32, 8), (0, 8, 16, 16), (16, 8, 32, 16)]

    def wmf_record(function, *words):
        return struct.pack("<IH", 3 + len(words), function) + struct.pack(f"<{len(words)}H", *words)
    records = b""
    records += wmf_record(0x0103, 8)  # anisotropic mapping
    records += wmf_record(0x020B, 0, 0)  # window origin (y, x)
    records += wmf_record(0x020C, HEIGHT, WIDTH)  # window extent (y, x)
    records += wmf_record(0x02FA, 5, 0, 0, 0, 0)  # a null pen: object 0
    records += wmf_record(0x012D, 0)
    for i, ((l, t, r, b), (cr, cg, cb)) in enumerate(zip(quads, colours)):
        colour = cr | (cg << 8)
        records += wmf_record(0x02FC, 0, colour, cb, 0)  # a solid brush: object 1
        records += wmf_record(0x012D, 1)
        records += wmf_record(0x0324, 4, l, t, r, t, r, b, l, b)
        records += wmf_record(0x01F0, 1)
    records += wmf_record(0x0000)
    size_words = (18 + len(records)) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, size_words, 2, 8, 0)
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, WIDTH, HEIGHT, 96, 0)
    checksum = 0
    for i in range(0, 20, 2):
        checksum ^= struct.unpack("<H", placeable[i:i + 2])[0]
    with open(o("quad.wmf"), "wb") as f:
        f.write(placeable + struct.pack("<H", checksum) + header + records)

    def emr(kind, payload):
        return struct.pack("<II", kind, 8 + len(payload)) + payload
    body = emr(37, struct.pack("<I", 0x80000008))  # the stock null pen
    for (l, t, r, b), (cr, cg, cb) in zip(quads, colours):
        body += emr(39, struct.pack("<IIII", 1, 0, cr | (cg << 8) | (cb << 16), 0))
        body += emr(37, struct.pack("<I", 1))
        body += emr(86, struct.pack("<iiiiI", l, t, r, b, 4) +
                    struct.pack("<8h", l, t, r, t, r, b, l, b))
        body += emr(40, struct.pack("<I", 1))
    eof = emr(14, struct.pack("<III", 0, 0, 20))
    frame = (0, 0, round(WIDTH * 2540 / 96), round(HEIGHT * 2540 / 96))
    header_size = 88
    total = header_size + len(body) + len(eof)
    count = 2 + 1 + 4 * 4
    header = struct.pack("<II", 1, header_size) + struct.pack("<4i", 0, 0, WIDTH - 1, HEIGHT - 1)
    header += struct.pack("<4i", *frame) + struct.pack("<IIIIHHIII", 0x464D4520, 0x10000, total,
                                                        count, 2, 0, 0, 0, 0)
    header += struct.pack("<ii", 3780, 3780) + struct.pack("<ii", 1000, 1000)
    assert len(header) == header_size
    with open(o("quad.emf"), "wb") as f:
        f.write(header + body + eof)


def psp_block(kind, body):
    return b"~BK\0" + struct.pack("<HI", kind, len(body)) + body


def psp_channel(plane, width, compression, bitmap_type, channel_type):
    """A channel block: its chunk, then the plane stored as it is, in runs or deflated."""
    if compression == 0:
        data, unpacked = plane, len(plane)
    elif compression == 1:
        data, i = bytearray(), 0
        while i < len(plane):
            run = 1
            while i + run < len(plane) and run < 127 and plane[i + run] == plane[i]:
                run += 1
            if run > 1:
                data += bytes((128 + run, plane[i]))
            else:
                data += bytes((1, plane[i]))
            i += run
        data, unpacked = bytes(data), len(plane)
    else:
        data, unpacked = zlib.compress(plane), len(plane)
    chunk = struct.pack("<IIIHH", 16, len(data), unpacked, bitmap_type, channel_type)
    return psp_block(5, chunk + data)


def psp_layer(name, rect, planes, width, compression, opacity=255):
    info = struct.pack("<H", len(name)) + name + bytes((1,)) + struct.pack("<4i", *rect)
    # The saved rectangle: the stored pixels within the layer's own.
    info += struct.pack("<4i", 0, 0, rect[2] - rect[0], rect[3] - rect[1])
    info += bytes((opacity, 0, 1, 0, 0)) + struct.pack("<4i", 0, 0, 0, 0)
    info += struct.pack("<4i", 0, 0, 0, 0) + bytes((0, 0, 0)) + struct.pack("<H", 5)
    info += bytes((0, 0, 255, 255, 0, 0, 255, 255)) * 5
    info = struct.pack("<I", 4 + len(info)) + info
    bitmaps = struct.pack("<IHH", 8, 1, len(planes))
    body = info + bitmaps + b"".join(psp_channel(p, width, compression, 0, c + 1)
                                     for c, p in enumerate(planes))
    return psp_block(4, body)


def psp_file(attributes, blocks):
    header = b"Paint Shop Pro Image File\n\x1a" + bytes(5) + struct.pack("<HH", 5, 0)
    return header + psp_block(0, attributes) + b"".join(blocks)


def psp_attributes(compression, layers):
    body = struct.pack("<iidBHHHIBIiHI", WIDTH, HEIGHT, 72.0, 1, compression, 24, 1, 1 << 24, 0,
                       WIDTH * HEIGHT * 3, 0, layers, 1)
    return struct.pack("<I", 4 + len(body)) + body


def write_psp(o):
    """Paint Shop Pro images: two layers (the left and the right half) in runs, and one
    whose composite image bank holds the full picture, deflated, over a black layer."""
    rows = quadrant_rows()

    def planes(x0, x1):
        return [bytes(px[c] for row in rows for px in row[x0:x1]) for c in range(3)]
    half = WIDTH // 2
    layers = psp_block(3, psp_layer(b"left", (0, 0, half, HEIGHT), planes(0, half), half, 1) +
                       psp_layer(b"right", (half, 0, WIDTH, HEIGHT), planes(half, WIDTH), half, 1))
    with open(o("quad.psp"), "wb") as f:
        f.write(psp_file(psp_attributes(1, 2), [layers]))
    black = [bytes(WIDTH * HEIGHT)] * 3
    layer = psp_block(3, psp_layer(b"black", (0, 0, WIDTH, HEIGHT), black, WIDTH, 2))
    attributes = struct.pack("<IiiHHHIH", 24, WIDTH, HEIGHT, 24, 2, 1, 1 << 24, 0)
    image = struct.pack("<IHH", 8, 1, 3) + b"".join(
        psp_channel(p, WIDTH, 2, 0, c + 1) for c, p in enumerate(planes(0, WIDTH)))
    bank = psp_block(16, struct.pack("<II", 8, 1) + psp_block(17, attributes) + psp_block(9, image))
    with open(o("quad-composite.psp"), "wb") as f:
        f.write(psp_file(psp_attributes(2, 1), [layer, bank]))


def write_portable_fixtures(o):
    """The pictures of the portable codecs, each written here byte by byte."""
    write_tga_variants(o)
    write_pcx_variants(o)
    write_netpbm_variants(o)
    write_sgi_variants(o)
    write_psd_variants(o)
    write_photo_cd(o)
    write_autodesk(o)
    write_halo(o)
    write_metafiles(o)
    write_psp(o)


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
        write_portable_fixtures(o)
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
