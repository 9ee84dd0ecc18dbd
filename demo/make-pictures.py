#!/usr/bin/env python3
"""Draws the demo saver's pictures (procedural scenes) as JPEG files.

Run once by hand when the pictures change: python3 demo/make-pictures.py
Needs cjpeg (Debian: libjpeg-turbo-progs). Only the standard library otherwise.
"""
import math
import os
import subprocess
import sys

W, H = 1280, 800
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pictures")


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else int(v)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def sunset(x, y):
    t = y / H
    sky = mix((40, 30, 90), (250, 140, 60), t ** 1.4)
    dx, dy = x - W * 0.62, y - H * 0.58
    d = math.hypot(dx, dy)
    if d < 90:
        sky = mix((255, 230, 150), sky, (d / 90) ** 6)
    ridge = H * 0.66 + 40 * math.sin(x / 97.0) + 25 * math.sin(x / 41.0 + 1.3)
    if y > ridge:
        sky = mix((40, 20, 50), (15, 10, 25), min(1, (y - ridge) / 200))
    near = H * 0.80 + 30 * math.sin(x / 63.0 + 2.1) + 12 * math.sin(x / 17.0)
    if y > near:
        sky = (10, 6, 16)
    return sky


def mandelbrot(x, y):
    cx = -0.7436 + (x - W / 2) * 0.0000045 * 1.2
    cy = 0.1318 + (y - H / 2) * 0.0000045 * 1.2
    zx = zy = 0.0
    for i in range(120):
        zx, zy = zx * zx - zy * zy + cx, 2 * zx * zy + cy
        if zx * zx + zy * zy > 4:
            t = i / 120
            return (9 * (1 - t) * t ** 3 * 255, 15 * (1 - t) ** 2 * t ** 2 * 255,
                    8.5 * (1 - t) ** 3 * t * 255)
    return (0, 0, 0)


def plasma(x, y):
    v = (math.sin(x / 37.0) + math.sin(y / 23.0) + math.sin((x + y) / 41.0) +
         math.sin(math.hypot(x - W / 2, y - H / 2) / 29.0))
    return (128 + 127 * math.sin(v * math.pi), 128 + 127 * math.sin(v * math.pi + 2.1),
            128 + 127 * math.sin(v * math.pi + 4.2))


def ocean(x, y):
    t = y / H
    if t < 0.45:
        return mix((120, 180, 240), (200, 230, 250), t / 0.45)
    wave = math.sin(x / 30.0 + y / 9.0) * math.sin(x / 71.0 - y / 23.0)
    depth = (t - 0.45) / 0.55
    base = mix((30, 120, 170), (5, 40, 80), depth)
    return mix(base, (220, 240, 250), max(0, wave) ** 8 * (1 - depth))


def grid(x, y):
    horizon = H * 0.5
    if y < horizon:
        t = y / horizon
        c = mix((20, 0, 40), (240, 60, 140), t ** 2)
        if math.hypot(x - W / 2, y - horizon + 40) < 150 and int(y) % 14 < 10:
            c = mix((255, 220, 80), (255, 60, 120), (y - horizon + 190) / 150)
        return c
    depth = (y - horizon) / (H - horizon)
    z = 1 / max(depth, 0.01)
    gx = (x - W / 2) * z / 40.0
    gz = z * 6
    line = min(abs(gx - round(gx)), abs(gz - round(gz)))
    glow = max(0, 1 - line * 12 * depth)
    return mix((15, 0, 30), (0, 230, 255), glow)


def aurora(x, y):
    t = y / H
    c = mix((2, 8, 25), (10, 30, 50), t)
    for k, (hue, off) in enumerate((((60, 255, 160), 0.0), ((120, 90, 255), 1.7))):
        curtain = H * (0.3 + 0.08 * k) + 60 * math.sin(x / 150.0 + off) + 25 * math.sin(x / 47.0)
        d = (y - curtain) / 120.0
        if -0.2 < d < 1.5:
            a = math.exp(-d * d * 2) * (0.6 + 0.4 * math.sin(x / 9.0 + off)) * 0.8
            c = mix(c, hue, a)
    if (x * 7919 + y * 104729) % 997 == 0 and t < 0.7:
        c = (255, 255, 255)
    if y > H * 0.85 - 20 * math.sin(x / 80.0):
        c = (3, 5, 10)
    return c


SCENES = [("sunset.jpg", sunset), ("spiral.jpg", mandelbrot), ("plasma.jpg", plasma),
          ("ocean.jpg", ocean), ("horizon grid.jpg", grid), ("aurora.jpg", aurora)]


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, fn in SCENES:
        rows = bytearray()
        for y in range(H):
            for x in range(W):
                r, g, b = fn(x + 0.5, y + 0.5)
                rows += bytes((clamp(r), clamp(g), clamp(b)))
        ppm = b"P6\n%d %d\n255\n" % (W, H) + bytes(rows)
        path = os.path.join(OUT, name)
        with open(path, "wb") as f:
            subprocess.run(["cjpeg", "-quality", "85", "-optimize"], input=ppm, stdout=f,
                           check=True)
        print(path, file=sys.stderr)


if __name__ == "__main__":
    main()
