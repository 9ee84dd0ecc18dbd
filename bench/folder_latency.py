"""Times the Linux saver's start to its first picture when its settings name a folder, on
a private 1920 x 1080 X server: a folder of 3 pictures, a folder of 50 000 (all in the
folder itself) and a tree of 50 000 (500 sub-folders of 100), against a list of the same
3 pictures named one by one, for each order mode. The pictures are hard links to one
small JPEG, so the folders cost little disk; among them lie as many text files, which
the listing passes over by their names.

Run through bench/folder_latency.sh, which checks the tools first.
"""

import argparse
import os
import shutil
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from show_latency import Bench, Build  # noqa: E402  (the X side and the start-up timing)

MODES = {0: "in order", 1: "shuffle", 2: "intelligent random"}


def make_folders(work, photo, count, tree_folders):
    """The 3-picture folder, the flat folder and the tree, each with text files beside."""
    folders = {}
    # One copy of the photo per folder: a file takes only so many links.
    copies = []
    for n in range(3):
        copies.append(os.path.join(work, "photo-%d.jpg" % n))
        shutil.copyfile(photo, copies[-1])
    few = os.path.join(work, "few")
    os.makedirs(few)
    for i in range(3):
        os.link(copies[0], os.path.join(few, "picture-%d.jpg" % i))
    folders["folder of 3"] = few
    flat = os.path.join(work, "flat")
    os.makedirs(flat)
    for i in range(count):
        os.link(copies[1], os.path.join(flat, "picture-%05d.jpg" % i))
        if i % 10 == 0:
            with open(os.path.join(flat, "notes-%05d.txt" % i), "w") as f:
                f.write("not a picture\n")
    folders["folder of %d" % count] = flat
    tree = os.path.join(work, "tree")
    per = count // tree_folders
    for d in range(tree_folders):
        sub = os.path.join(tree, "%03d" % (d // 50), "%03d" % d)
        os.makedirs(sub)
        for i in range(per):
            os.link(copies[2], os.path.join(sub, "picture-%05d.jpg" % i))
    folders["tree of %d in %d folders" % (count, tree_folders)] = tree
    return folders


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="a native release build folder")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--count", type=int, default=50000)
    parser.add_argument("--tree-folders", type=int, default=500)
    parser.add_argument("--display", default=":222")
    parser.add_argument("--modes", default="0,1,2")
    args = parser.parse_args()
    args.root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    build = Build("build", args.build)
    bench = Bench(args)
    try:
        bench.start_xvfb()
        photo = os.path.join(args.root, "tests", "data", "pictures", "photo.jpg")
        print("making the folders...", file=sys.stderr)
        folders = make_folders(bench.work, photo, args.count, args.tree_folders)
        few = sorted(os.path.join(folders["folder of 3"], n)
                     for n in os.listdir(folders["folder of 3"]))
        cases = [("list of 3 files", few)]
        cases += [(name, [path + "/"]) for name, path in folders.items()]
        savers = {}
        for mode in (int(m) for m in args.modes.split(",")):
            settings = "ImageInterval=600\nEffectSpeed2=1\nuseeffects=0,\nImageSequence=%d\n" % mode
            for name, entries in cases:
                savers[(mode, name)] = bench.unpacked(build, "m%d-%d" % (mode, len(savers)),
                                                      settings, entries)
        times = {k: [] for k in savers}
        for _ in range(args.runs):
            for key, program in savers.items():
                ms = bench.first_picture_ms(program)
                if ms is not None:
                    times[key].append(ms)
        print("\nstart to first picture (ms), %d runs each" % args.runs)
        for mode in sorted({m for m, _ in savers}):
            print("  %s" % MODES.get(mode, str(mode)))
            for name, _ in cases:
                v = times[(mode, name)]
                if not v:
                    print("    %-32s no picture seen" % name)
                    continue
                print("    %-32s min %6.1f median %6.1f max %6.1f" % (
                    name, min(v), statistics.median(v), max(v)))
    finally:
        bench.close()


if __name__ == "__main__":
    main()
