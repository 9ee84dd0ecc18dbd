"""Measures how long the Linux saver takes to end: from the key, the click or SIGTERM to
the process being gone, in each state a user can meet it in, on a private X server.

Each try packs nothing new: the savers are packed once per state, then each try starts
the saver, waits for its state, sends the trigger (through the XTest extension, so no
helper program's start-up is counted) and waits on the process itself (a pidfd). After
every try the saver's temporary folder must be empty again and the settings and user
store untouched, or the try counts as a failure.

Run through bench/exit_latency.sh, which checks the tools first.
"""

import argparse
import ctypes
import ctypes.util
import http.server
import os
import random
import select
import shutil
import signal
import socketserver
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

# --- the X side, through ctypes (libX11 and libXtst) -----------------------------------

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                    ctypes.c_ulong]
x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                      ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]

XK_Escape = 0xFF1B
POINTER_ROOT = 1  # as the focus and as the focus to revert to
ZPixmap = 2


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p)]


# A window that vanishes under a request of ours (the preview's parent, destroyed by the
# test) must not end the measuring program.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
    lambda d, e: 0)


class Display:
    def __init__(self, name):
        self.dpy = None
        for _ in range(100):
            self.dpy = x11.XOpenDisplay(name.encode())
            if self.dpy:
                break
            time.sleep(0.05)
        if not self.dpy:
            raise RuntimeError("cannot open display " + name)
        x11.XSetErrorHandler(ERROR_HANDLER)
        self.root = x11.XDefaultRootWindow(self.dpy)
        self.escape = x11.XKeysymToKeycode(self.dpy, XK_Escape)

    def pixel(self, x, y):
        image = x11.XGetImage(self.dpy, self.root, x, y, 1, 1, 0xFFFFFFFF, ZPixmap)
        if not image:
            return -1
        img = XImage.from_address(image)
        value = ctypes.c_uint32.from_address(img.data).value & 0xFFFFFF
        x11.XFree(img.data)
        x11.XFree(image)
        return value

    def key_escape(self):
        xtst.XTestFakeKeyEvent(self.dpy, self.escape, 1, 0)
        xtst.XTestFakeKeyEvent(self.dpy, self.escape, 0, 0)
        x11.XFlush(self.dpy)

    def click(self):
        xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        x11.XFlush(self.dpy)

    def keyboard_follows_pointer(self):
        x11.XSetInputFocus(self.dpy, POINTER_ROOT, POINTER_ROOT, 0)
        x11.XSync(self.dpy, 0)

    def move_to(self, x, y):
        xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        x11.XSync(self.dpy, 0)

    def parent_window(self, w, h):
        win = x11.XCreateSimpleWindow(self.dpy, self.root, 0, 0, w, h, 0, 0, 0x404040)
        x11.XMapWindow(self.dpy, win)
        x11.XSync(self.dpy, 0)
        return win

    def destroy(self, win):
        x11.XDestroyWindow(self.dpy, win)
        x11.XFlush(self.dpy)


# --- fixtures ---------------------------------------------------------------------------

def write_ppm(path, w, h, rgb):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(bytes(rgb) * (w * h))


def write_noise_png(path, w, h):
    """A large PNG of noise: no reduced-scale decode, so it is slow to load."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    row_bytes = os.urandom(w * 3)
    raw = b"".join(b"\0" + row_bytes[(y * 7) % 97:] + row_bytes[:(y * 7) % 97]
                   for y in range(h))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 1)))
        f.write(chunk(b"IEND", b""))


class HangingFeed(http.server.BaseHTTPRequestHandler):
    """A feed server that takes the request and never answers."""
    requests = 0
    release = threading.Event()

    def do_GET(self):
        HangingFeed.requests += 1
        HangingFeed.release.wait(60)

    def log_message(self, *args):
        pass


# --- one state ----------------------------------------------------------------------------

RED = (220, 30, 30)
BLUE = (30, 30, 220)


def rgb(c):
    return (c[0] << 16) | (c[1] << 8) | c[2]


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="velora-exit-")
        self.display_name = None
        self.xvfb = None
        self.results = []  # (state, trigger, ms or None, note)

    def start_xvfb(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-noreset", "-screen", "0",
             "800x600x24"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            part = os.read(r, 16)
            if not part:
                raise RuntimeError("Xvfb did not start")
            number += part
        os.close(r)
        self.display_name = ":" + number.decode().strip()
        self.x = Display(self.display_name)
        # The pointer rests in a corner the saver does not watch for moves.
        self.x.move_to(799, 599)

    def environment(self, extra=None):
        env = dict(os.environ)
        env["DISPLAY"] = self.display_name
        env["XDG_RUNTIME_DIR"] = os.path.join(self.work, "runtime")
        env["XDG_CONFIG_HOME"] = os.path.join(self.work, "config")
        env.pop("VELORA_LOG", None)
        if extra:
            env.update(extra)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
        return env

    def pack(self, name, settings, sections):
        ini = os.path.join(self.work, name + ".ini")
        with open(ini, "w") as f:
            f.write("[Set]\n" + settings)
            for section, entries in sections.items():
                f.write("[%s]\n" % section)
                for entry in entries:
                    f.write(entry + "=1\n" if "=" not in entry else entry + "\n")
        out = os.path.join(self.work, name + ".scr")
        subprocess.run([self.args.tool, "pack", "--template", self.args.saver, "--settings", ini,
                        "--out", out], check=True, stdout=subprocess.DEVNULL)
        os.chmod(out, 0o755)
        return out

    def unpacked(self, name, settings, sections):
        """A saver without a package: the program beside its settings file."""
        program = os.path.join(self.work, name + ".scr")
        shutil.copyfile(self.args.saver, program)
        os.chmod(program, 0o755)
        with open(os.path.join(self.work, name + ".002"), "w") as f:
            f.write("[Set]\n" + settings)
            for section, entries in sections.items():
                f.write("[%s]\n" % section)
                for entry in entries:
                    f.write(entry + "=1\n")
        return program

    def snapshot(self):
        """The user store's files and what the temporary folder holds."""
        store = {}
        config = os.path.join(self.work, "config")
        for base, _, files in os.walk(config):
            for f in files:
                p = os.path.join(base, f)
                with open(p, "rb") as fh:
                    store[p] = fh.read()
        return store

    def leftovers(self):
        # The saver's own folder in the temporary folder; beside it stay by design the
        # instance lock and the system folder that receives the MP3 decoder library.
        folder = os.path.join(self.work, "runtime", "Velora")
        return [os.path.join(b, f) for b, _, fs in os.walk(folder) for f in fs]

    def wait_pixel(self, predicate, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if predicate(self.x.pixel(400, 300)):
                return True
            time.sleep(0.002)
        return False

    def one(self, state, trigger, program, args, ready, env=None, cwd=None):
        """Starts the saver, waits for `ready`, fires `trigger`, times the end."""
        before = self.snapshot()
        proc = subprocess.Popen([program] + args, env=self.environment(env),
                                cwd=cwd or self.work, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        pidfd = os.pidfd_open(proc.pid)
        note = ""
        ms = None
        try:
            if not ready(proc):
                note = "state not reached"
                proc.kill()
            else:
                poller = select.poll()
                poller.register(pidfd, select.POLLIN)
                t0 = time.monotonic()
                trigger(proc)
                if poller.poll(10000):
                    ms = (time.monotonic() - t0) * 1000.0
                else:
                    note = "still running after 10 s"
                    proc.kill()
        finally:
            rc = proc.wait()
            os.close(pidfd)
            err = proc.stderr.read().decode(errors="replace").strip()
            proc.stderr.close()
        if ms is not None and rc != 0 and not note:
            note = "exit %d %s" % (rc, err[-200:])
        if ms is not None and not note:
            left = self.leftovers()
            if left:
                note = "left in the temporary folder: " + ", ".join(left[:3])
            elif self.snapshot() != before and not state.startswith("dialog"):
                note = "user store changed"
        self.results.append((state, trigger.__name__, ms, note))
        shutil.rmtree(os.path.join(self.work, "runtime"), ignore_errors=True)
        return ms

    # The triggers.
    def triggers(self):
        def key(proc):
            self.x.key_escape()

        def click(proc):
            self.x.click()

        def sigterm(proc):
            proc.send_signal(signal.SIGTERM)
        return [key, click, sigterm]

    def run_state(self, state, program, args, ready, env=None, triggers=None):
        triggers = triggers or self.triggers()
        for i in range(self.args.tries):
            trigger = triggers[i % len(triggers)]
            ms = self.one(state, trigger, program, args, ready, env)
            sys.stderr.write("%-22s %-8s %s\n" % (state, trigger.__name__,
                                                    "%.1f ms" % ms if ms is not None
                                                    else self.results[-1][3]))

    # --- the states -----------------------------------------------------------------------

    SHOW = ("MouseMove=0\nMousePress=1\nKeyboardPress=1\nOnlyEscKeyExit=0\nShowCursor=0\n"
            "ImageSequence=0\n")

    def states(self):
        work = self.work
        red, blue = os.path.join(work, "red.ppm"), os.path.join(work, "blue.ppm")
        write_ppm(red, 800, 600, RED)
        write_ppm(blue, 800, 600, BLUE)
        wanted = self.args.states

        def picture_on(colour):
            return lambda proc: self.wait_pixel(lambda p: p == rgb(colour), 15) and \
                (time.sleep(random.uniform(0.05, 0.3)) or True)

        # Mid-transition: a cross-fade between red and blue; fired on the first frame whose
        # centre is neither picture (the blend), after the first change has ended.
        def mid_transition(proc):
            if not self.wait_pixel(lambda p: p == rgb(RED), 15):
                return False
            return self.wait_pixel(lambda p: p not in (rgb(RED), 0), 15)

        for speed in (1, 2, 3, 4, 5):
            name = "transition-speed-%d" % speed
            if wanted and name not in wanted and "transition" not in wanted:
                continue
            saver = self.pack(name, self.SHOW + "ImageInterval=1\nEffectSpeed2=%d\n"
                              "useeffects=118,\n" % speed, {"Pictures": [red, blue]})
            self.run_state(name, saver, ["/s"], mid_transition)

        if not wanted or "idle" in wanted:
            saver = self.pack("idle", self.SHOW + "ImageInterval=600\nEffectSpeed2=1\n"
                              "useeffects=118,\n", {"Pictures": [red]})
            self.run_state("idle", saver, ["/s"], picture_on(RED))

        if not wanted or "loading" in wanted:
            # The red picture, then a 6000 x 4000 PNG of noise (no reduced-scale decode, some
            # seconds to decode): fired while the loader works on it, found by the saver's
            # CPU time rising while red is still on the screen. Unpackaged, the picture is
            # read where it lies; packaged, its first showing also unpacks it.
            big = os.path.join(work, "big.png")
            if not os.path.exists(big):
                write_noise_png(big, 6000, 4000)
            settings = self.SHOW + "ImageInterval=1\nEffectSpeed2=1\nuseeffects=118,\n"

            def loading(proc):
                if not self.wait_pixel(lambda p: p == rgb(RED), 15):
                    return False
                time.sleep(0.9)
                last = cpu_ticks(proc.pid)
                end = time.monotonic() + 5
                while time.monotonic() < end:
                    time.sleep(0.01)
                    now = cpu_ticks(proc.pid)
                    if now > last and self.x.pixel(400, 300) == rgb(RED):
                        time.sleep(random.uniform(0.02, 0.2))
                        return True
                    last = now
                return False
            saver = self.unpacked("loading", settings, {"Pictures": [red, big]})
            self.run_state("loading-large-picture", saver, ["/s"], loading)
            saver = self.pack("loadfirst", settings, {"Pictures": [red, big]})
            self.run_state("unpacking-large-picture", saver, ["/s"], loading)

        if not wanted or "starting" in wanted:
            # SIGTERM while the packed saver starts: once its package folder exists, after a
            # random wait of up to 0.4 s, it is unpacking a 24 MB support file (at start-up)
            # or the large PNG that it shows first, or decoding that PNG, before anything is
            # on the screen. Only SIGTERM: no window takes a key or a click yet.
            big = os.path.join(work, "big.png")
            if not os.path.exists(big):
                write_noise_png(big, 6000, 4000)
            support = os.path.join(work, "support.bin")
            with open(support, "wb") as f:
                f.write(os.urandom(24 << 20))
            saver = self.pack("starting", self.SHOW + "ImageInterval=1\nEffectSpeed2=1\n"
                              "useeffects=118,\n", {"Pictures": [big, red],
                                                     "Web": ["(Resource) " + support]})
            folder = os.path.join(work, "runtime", "Velora", "tmp")

            def starting(proc):
                end = time.monotonic() + 15
                while not os.path.isdir(folder):
                    if time.monotonic() > end or proc.poll() is not None:
                        return False
                    time.sleep(0.001)
                time.sleep(random.uniform(0.0, 0.4))
                return self.x.pixel(400, 300) in (0, -1)

            def sigterm(proc):
                proc.send_signal(signal.SIGTERM)
            self.run_state("starting", saver, ["/s"], starting, triggers=[sigterm])

        if not wanted or "download" in wanted:
            server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), HangingFeed)
            server.daemon_threads = True
            threading.Thread(target=server.serve_forever, daemon=True).start()
            url = "http://127.0.0.1:%d/feed.xml" % server.server_address[1]
            saver = self.pack("download", self.SHOW + "ImageInterval=600\nEffectSpeed2=1\n"
                              "useeffects=118,\nUseFeed=1\nRandomFeed=0\nBlogInterval=600\n",
                              {"Pictures": [red], "feeds": ["News=" + url]})

            def downloading(proc):
                before = HangingFeed.requests
                if not self.wait_pixel(lambda p: p == rgb(RED), 15):
                    return False
                end = time.monotonic() + 10
                while time.monotonic() < end and HangingFeed.requests == before:
                    time.sleep(0.01)
                time.sleep(random.uniform(0.05, 0.3))
                return HangingFeed.requests > before
            self.run_state("hanging-download", saver, ["/s"], downloading)
            HangingFeed.release.set()
            server.shutdown()

        if (not wanted or "music" in wanted) and self.args.music:
            saver = self.pack("music", self.SHOW + "ImageInterval=600\nEffectSpeed2=1\n"
                              "useeffects=118,\nPlayMusic=1\nLoopMusic=1\n",
                              {"Pictures": [red], "Music": [self.args.music]})
            audio = os.path.join(work, "audio.raw")

            def playing(proc):
                if not picture_on(RED)(proc):
                    return False
                # The disk driver's file grows while the track plays.
                end = time.monotonic() + 10
                while time.monotonic() < end:
                    if os.path.exists(audio) and os.path.getsize(audio) > 0:
                        time.sleep(random.uniform(0.1, 0.4))
                        return True
                    time.sleep(0.02)
                return False
            env = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": audio}
            for i in range(self.args.tries):
                if os.path.exists(audio):
                    os.remove(audio)
                trigger = self.triggers()[i % 3]
                ms = self.one("music-playing", trigger, saver, ["/s"], playing, env)
                sys.stderr.write("%-22s %-8s %s\n" % ("music-playing", trigger.__name__,
                                                        "%.1f ms" % ms if ms is not None
                                                        else self.results[-1][3]))

        if not wanted or "preview" in wanted:
            saver = self.pack("preview", self.SHOW + "ImageInterval=1\nEffectSpeed2=3\n"
                              "useeffects=118,\n", {"Pictures": [red, blue]})
            parent = {}

            def previewing(proc):
                # The preview draws into the parent; its centre turns red or blue.
                return self.wait_pixel(lambda p: p in (rgb(RED), rgb(BLUE)) or
                                       (p != 0x404040 and p != 0), 15) and \
                    (time.sleep(random.uniform(0.05, 0.5)) or True)

            def sigterm(proc):
                proc.send_signal(signal.SIGTERM)

            def parent_gone(proc):
                self.x.destroy(parent["win"])

            for i in range(self.args.tries):
                parent["win"] = self.x.parent_window(800, 600)
                trigger = (sigterm, parent_gone)[i % 2]
                ms = self.one("live-preview", trigger, saver,
                              ["-window-id", str(parent["win"])], previewing)
                if trigger is sigterm:
                    self.x.destroy(parent["win"])
                sys.stderr.write("%-22s %-8s %s\n" % ("live-preview", trigger.__name__,
                                                        "%.1f ms" % ms if ms is not None
                                                        else self.results[-1][3]))

        if not wanted or "dialog" in wanted:
            saver = self.pack("dialog", self.SHOW + "ImageInterval=5\n", {"Pictures": [red]})

            def dialog_up(proc):
                # The dialog is up once the screen's middle is no longer black. Without a
                # window manager the keyboard follows the pointer, which rests on the
                # dialog; a full-screen show that had the focus leaves none behind, so the
                # focus is given back to the pointer first.
                self.x.keyboard_follows_pointer()
                self.x.move_to(400, 300)
                end = time.monotonic() + 20
                while time.monotonic() < end:
                    if any(self.x.pixel(x, y) not in (0, -1)
                           for x, y in ((400, 300), (200, 200), (100, 100))):
                        time.sleep(random.uniform(0.2, 0.5))
                        return True
                    time.sleep(0.02)
                return False

            def key(proc):
                self.x.key_escape()

            def sigterm(proc):
                proc.send_signal(signal.SIGTERM)
            self.run_state("dialog", saver, ["/c"], dialog_up, triggers=[key, sigterm])
            self.x.move_to(799, 599)

    def report(self):
        states = []
        for state, _, _, _ in self.results:
            if state not in states:
                states.append(state)
        print("%-22s %-8s %5s %8s %8s %8s  %s" % ("state", "trigger", "tries", "min ms",
                                                 "median", "max ms", "failures"))
        ok = True
        for state in states:
            rows = [r for r in self.results if r[0] == state]
            triggers = []
            for r in rows:
                if r[1] not in triggers:
                    triggers.append(r[1])
            for trigger in triggers + ["all"]:
                sel = [r for r in rows if trigger == "all" or r[1] == trigger]
                times = [r[2] for r in sel if r[2] is not None and not r[3]]
                fails = [r[3] for r in sel if r[3]]
                if fails:
                    ok = False
                if times:
                    print("%-22s %-8s %5d %8.1f %8.1f %8.1f  %s" % (
                        state, trigger, len(sel), min(times), statistics.median(times),
                        max(times), "; ".join(sorted(set(fails))) if fails else ""))
                else:
                    print("%-22s %-8s %5d %8s %8s %8s  %s" % (state, trigger, len(sel), "-", "-",
                                                              "-", "; ".join(sorted(set(fails)))))
        return ok

    def close(self):
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="a native build folder (build/release)")
    parser.add_argument("--tries", type=int, default=20)
    parser.add_argument("--music", help="an MP3 file for the music state")
    parser.add_argument("--state", dest="states", action="append",
                        help="only these states (transition, idle, loading, starting, download,"
                             " music, preview, dialog); repeatable")
    args = parser.parse_args()
    args.tool = os.path.join(args.build, "src", "tools", "velora")
    args.saver = os.path.join(args.build, "src", "saver", "velora-saver")
    for f in (args.tool, args.saver):
        if not os.access(f, os.X_OK):
            sys.exit("missing " + f)
    bench = Bench(args)
    try:
        bench.start_xvfb()
        bench.states()
        ok = bench.report()
    finally:
        bench.close()
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
