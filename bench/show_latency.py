"""Times two moments of the Linux saver's show on a private 1920 x 1080 X server, for one
or more builds side by side (runs alternate between the builds, so each pair meets the
same load):

- start-up: from the program's start to its first picture on the screen, for a package
  of 3 pictures and one of 3000, and for a folder of 3 and one of 3000 (a saver without
  a package whose settings name the files); the picture is there once the screen's
  centre is no longer black.
- transition start: from the end of a picture's interval to the first frame of the next
  transition, for a 24-megapixel JPEG and a 4096 x 4096 WebP that follow small plain
  pictures. The transitions are instant (style 0), so each change of the centre pixel is
  one transition's first frame, and the time between two changes less the interval is
  the delay. The changes to the small pictures give the floor of the same path.

Run through bench/show_latency.sh, which checks the tools first.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from exit_latency import Display, write_ppm  # noqa: E402  (the X side, shared)

WIDTH, HEIGHT = 1920, 1080
SHOW = ("MouseMove=0\nMousePress=1\nKeyboardPress=1\nOnlyEscKeyExit=0\nShowCursor=0\n"
        "ImageSequence=0\n")
RED, BLUE = (200, 0, 0), (0, 0, 200)


class Build:
    def __init__(self, label, folder):
        self.label = label
        self.tool = os.path.join(folder, "src", "tools", "velora")
        self.saver = os.path.join(folder, "src", "saver", "velora-saver")
        for f in (self.tool, self.saver):
            if not os.access(f, os.X_OK):
                sys.exit("missing " + f)


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="velora-show-latency-")
        self.xvfb = None
        self.display_name = None
        self.x = None

    def close(self):
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def start_xvfb(self):
        self.display_name = self.args.display
        self.xvfb = subprocess.Popen(
            ["Xvfb", self.display_name, "-nolisten", "tcp", "-noreset", "-screen", "0",
             "%dx%dx24" % (WIDTH, HEIGHT)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.x = Display(self.display_name)
        self.x.move_to(WIDTH - 1, HEIGHT - 1)

    def environment(self, log=False):
        env = dict(os.environ)
        env["DISPLAY"] = self.display_name
        env["XDG_RUNTIME_DIR"] = os.path.join(self.work, "runtime")
        env["XDG_CONFIG_HOME"] = os.path.join(self.work, "config")
        env.pop("VELORA_LOG", None)
        if log:
            env["VELORA_LOG"] = "1"
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
        return env

    @staticmethod
    def write_settings(path, settings, pictures):
        with open(path, "w") as f:
            f.write("[Set]\n" + SHOW + settings + "[Pictures]\n")
            for p in pictures:
                f.write(p + "=1\n")

    def packed(self, build, name, settings, pictures):
        ini = os.path.join(self.work, name + ".ini")
        self.write_settings(ini, settings, pictures)
        out = os.path.join(self.work, "%s-%s.scr" % (name, build.label))
        subprocess.run([build.tool, "pack", "--template", build.saver, "--settings", ini,
                        "--out", out], check=True, stdout=subprocess.DEVNULL)
        os.chmod(out, 0o755)
        return out

    def unpacked(self, build, name, settings, pictures):
        """A saver without a package: the program beside its settings file."""
        folder = os.path.join(self.work, "%s-%s" % (name, build.label))
        os.makedirs(folder, exist_ok=True)
        program = os.path.join(folder, "show")
        shutil.copyfile(build.saver, program)
        os.chmod(program, 0o755)
        self.write_settings(os.path.join(folder, "show.002"), settings, pictures)
        return program

    def start(self, program, log=False):
        return subprocess.Popen([program, "/s"], env=self.environment(log), cwd=self.work,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @staticmethod
    def stop(proc):
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

    def centre(self):
        return self.x.pixel(WIDTH // 2, HEIGHT // 2)

    # --- start-up -------------------------------------------------------------------

    def first_picture_ms(self, program):
        t0 = time.monotonic()
        proc = self.start(program)
        ms = None
        try:
            while time.monotonic() - t0 < 60:
                if self.centre() not in (0, -1):
                    ms = (time.monotonic() - t0) * 1000.0
                    break
                if proc.poll() is not None:
                    break
                time.sleep(0.001)
        finally:
            self.stop(proc)
        # The screen goes black again before the next start.
        end = time.monotonic() + 5
        while self.centre() not in (0, -1) and time.monotonic() < end:
            time.sleep(0.01)
        return ms

    def startup(self, builds):
        photo = os.path.join(self.args.root, "tests", "data", "pictures", "photo.jpg")
        folder = os.path.join(self.work, "pictures")
        os.makedirs(folder, exist_ok=True)
        names = []
        for i in range(3000):
            name = os.path.join(folder, "picture-%04d.jpg" % i)
            shutil.copyfile(photo, name)
            names.append(name)
        settings = "ImageInterval=600\nEffectSpeed2=1\nuseeffects=0,\n"
        savers = {}
        print("packing 2 x 3000 pictures per build...", file=sys.stderr)
        for b in builds:
            for n in (3, 3000):
                savers[(b.label, "package", n)] = self.packed(b, "p%d" % n, settings, names[:n])
                savers[(b.label, "folder", n)] = self.unpacked(b, "f%d" % n, settings, names[:n])
        times = {k: [] for k in savers}
        for _ in range(self.args.runs):
            for kind in ("package", "folder"):
                for n in (3, 3000):
                    for b in builds:
                        ms = self.first_picture_ms(savers[(b.label, kind, n)])
                        if ms is not None:
                            times[(b.label, kind, n)].append(ms)
        print("\nstart to first picture (ms), %d runs each" % self.args.runs)
        for kind in ("package", "folder"):
            for b in builds:
                few, many = times[(b.label, kind, 3)], times[(b.label, kind, 3000)]
                if not few or not many:
                    print("  %-8s %-8s no picture seen" % (b.label, kind))
                    continue
                ratio = statistics.median(many) / statistics.median(few)
                print("  %-8s %-8s 3: min %6.1f median %6.1f | 3000: min %6.1f median %6.1f"
                      " | ratio of medians %.2f" % (b.label, kind, min(few), statistics.median(few),
                                                    min(many), statistics.median(many), ratio))

    # --- transition start -------------------------------------------------------------

    def make_photos(self):
        jpeg = os.path.join(self.work, "photo-24mp.jpg")
        webp = os.path.join(self.work, "photo-4096.webp")
        # Smooth colour fields with fine noise on top: compresses like a photograph.
        subprocess.run(["convert", "-size", "1500x1000", "-seed", "7", "plasma:fractal",
                        "-resize", "6000x4000!", "-attenuate", "0.3", "+noise", "Gaussian",
                        "-quality", "90", jpeg], check=True)
        subprocess.run(["convert", "-size", "1024x1024", "-seed", "8", "plasma:fractal",
                        "-resize", "4096x4096!", "-attenuate", "0.3", "+noise", "Gaussian",
                        "-quality", "85", webp], check=True)
        red, blue = os.path.join(self.work, "red.ppm"), os.path.join(self.work, "blue.ppm")
        write_ppm(red, 640, 480, RED)
        write_ppm(blue, 640, 480, BLUE)
        return red, jpeg, blue, webp

    def changes(self, program, seconds):
        """Times (s) at which the centre pixel changed, with the colour it changed to."""
        proc = self.start(program, log=True)
        seen = []
        last = None
        t0 = time.monotonic()
        try:
            while time.monotonic() - t0 < seconds:
                v = self.centre()
                if v != last and v not in (0, -1):
                    seen.append((time.monotonic(), v))
                    last = v
                time.sleep(0.0005)
        finally:
            self.stop(proc)
        return seen

    def transition_start(self, builds):
        print("making the photos...", file=sys.stderr)
        red, jpeg, blue, webp = self.make_photos()
        settings = "ImageInterval=%d\nEffectSpeed2=1\nuseeffects=0,\n" % self.args.interval
        order = ["to the 24-megapixel JPEG", "to a small picture after it",
                 "to the 4096 x 4096 WebP", "to a small picture after it "]
        delays = {(b.label, k): [] for b in builds for k in order}
        savers = {}
        for b in builds:
            for kind in ("package", "folder"):
                make = self.packed if kind == "package" else self.unpacked
                savers[(b.label, kind)] = make(b, "t-" + kind, settings, [red, jpeg, blue, webp])
        red_px = RED[0] << 16 | RED[1] << 8 | RED[2]
        for _ in range(self.args.runs):
            for kind in ("package", "folder"):
                for b in builds:
                    seen = self.changes(savers[(b.label, kind)], self.args.seconds)
                    # Index 0 is red; each change shows the next picture in the order.
                    start = next((i for i, (_, v) in enumerate(seen) if v == red_px), None)
                    if start is None:
                        continue
                    # The first round is left out: it includes the program's start.
                    for i in range(start + 1, len(seen)):
                        which = order[(i - start - 1) % 4]
                        delay = (seen[i][0] - seen[i - 1][0]) * 1000.0 - 1000.0 * self.args.interval
                        if i - start > 4:
                            delays[(b.label, which)].append(delay)
        print("\nfrom the end of the interval to the transition's first frame (ms)")
        for b in builds:
            for k in order:
                v = delays[(b.label, k)]
                if not v:
                    print("  %-8s %-30s no transitions seen" % (b.label, k))
                    continue
                print("  %-8s %-30s min %7.1f median %7.1f max %7.1f (%d)" % (
                    b.label, k, min(v), statistics.median(v), max(v), len(v)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("builds", nargs="+",
                        help="native release build folders, as LABEL=FOLDER or FOLDER")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--interval", type=int, default=3,
                        help="ImageInterval of the transition test, in seconds")
    parser.add_argument("--seconds", type=float, default=40.0,
                        help="how long each show of the transition test runs")
    parser.add_argument("--display", default=":221")
    parser.add_argument("--only", choices=["startup", "transition"])
    args = parser.parse_args()
    args.root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    builds = []
    for i, named in enumerate(args.builds):
        label, _, folder = named.rpartition("=")
        builds.append(Build(label or "build%d" % (i + 1), folder))
    bench = Bench(args)
    try:
        bench.start_xvfb()
        if args.only in (None, "transition"):
            bench.transition_start(builds)
        if args.only in (None, "startup"):
            bench.startup(builds)
    finally:
        bench.close()


if __name__ == "__main__":
    main()
