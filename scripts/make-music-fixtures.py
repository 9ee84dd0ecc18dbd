#!/usr/bin/env python3
"""Makes the small MP3 files that the music tests play, and their reference decodes.

Each fixture is half a second of two sine tones with a little noise, encoded by ffmpeg
in one of the forms the decoder must handle: mono and stereo, sample rates of MPEG-1,
MPEG-2 and MPEG-2.5, constant and variable bit rates, layer II and layer III, ID3v1
and ID3v2 tags. Beside each NAME.mp3 lies NAME.pcm, ffmpeg's own decode of it (signed
16-bit little-endian, interleaved), which the tests compare with our decoder's output.

Run by hand to regenerate tests/data/music/ (the results are committed, so the tests
need no encoder). Tool used, from Debian's packages: ffmpeg.
"""

import os
import subprocess
import sys

FIXTURES = [
    # name, channels, rate, codec options, tags
    ("stereo-44100-cbr", 2, 44100, ["-c:a", "libmp3lame", "-b:a", "128k"], True),
    ("mono-22050-vbr", 1, 22050, ["-c:a", "libmp3lame", "-q:a", "4"], False),
    ("stereo-48000-vbr", 2, 48000, ["-c:a", "libmp3lame", "-q:a", "2"], True),
    ("mono-32000-layer2", 1, 32000, ["-c:a", "mp2", "-b:a", "64k"], False),
    ("stereo-8000-cbr", 2, 8000, ["-c:a", "libmp3lame", "-b:a", "24k"], True),
]
SECONDS = 0.5


def run(args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"] + args, check=True)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "music")
    os.makedirs(out, exist_ok=True)
    for name, channels, rate, codec, tags in FIXTURES:
        mp3 = os.path.join(out, name + ".mp3")
        source = (f"sine=frequency=440:sample_rate={rate}:duration={SECONDS},"
                  f"volume=0.5[a];sine=frequency=1250:sample_rate={rate}:duration={SECONDS},"
                  f"volume=0.3[b];anoisesrc=color=pink:sample_rate={rate}:duration={SECONDS}:"
                  f"amplitude=0.05:seed=7[c];[a][b][c]amix=inputs=3:normalize=0")
        tag_args = (["-id3v2_version", "3", "-write_id3v1", "1", "-metadata", "title=Fixture " + name,
                     "-metadata", "artist=Velora tests"] if tags else [])
        run(["-f", "lavfi", "-i", source, "-ac", str(channels), "-ar", str(rate)] + codec +
            tag_args + ["-map_metadata", "-1" if not tags else "0",
             "-f", "mp2" if "mp2" in codec else "mp3", mp3])
        run(["-i", mp3, "-f", "s16le", "-c:a", "pcm_s16le", os.path.join(out, name + ".pcm")])
        print(name, os.path.getsize(mp3), "bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
