#!/usr/bin/env python3
"""The library-scan benchmark of `make bench`: how many files per second each
tool reads the format and tags of, over 1,000 small TAK files.

  vardek   `vardek info --json` with all 1,000 files in one call (the whole
           process: start, plug-in load, every file)
  ffprobe  `ffprobe -show_format -show_streams` once per file, as a library
           scanner that shells out to it does
  mutagen  python3-mutagen's TAK reader (mutagen.tak) on each file in one
           python3 process (the whole process, like vardek's; the loop
           alone is shown too)

Each tool must agree with the others on every file's sample rate, channel
count and title before a figure is printed. The files are written by takwrite
into BUILD/bench-data/scan once and reused. Called by scripts/bench.sh with
the Release build directory; prints a small Markdown table on stdout.
"""
import json
import os
import subprocess
import sys
import time

FILE_COUNT = 1000
SHAPES = [  # rate, channels, bits
    (44100, 2, 16), (48000, 2, 24), (96000, 2, 24), (44100, 1, 16), (48000, 6, 24), (22050, 2, 8)]
RUNS = 5  # best of, for the two quick ones (ffprobe runs once: a thousand processes)


def scan_files(build):
    folder = os.path.join(build, "bench-data", "scan")
    os.makedirs(folder, exist_ok=True)
    takwrite = os.path.join(build, "bin", "takwrite")
    paths = []
    for n in range(FILE_COUNT):
        rate, channels, bits = SHAPES[n % len(SHAPES)]
        path = os.path.join(folder, "track-%04d.tak" % n)
        paths.append(path)
        if os.path.exists(path):
            continue
        spec = "seconds=%.2f,rate=%d,channels=%d,bits=%d,kind=music,seed=%d" % (
            0.2 + (n % 5) * 0.1, rate, channels, bits, n)
        subprocess.run([takwrite, "--synth", spec, "-o", path + ".part",
                        "--tag", "Title=Track %d" % n, "--tag", "Artist=Scan Band",
                        "--tag", "Album=Library", "--tag", "Track=%d" % (n % 20 + 1)], check=True)
        os.rename(path + ".part", path)
    return paths


def best_of(runs, work):
    """The shortest of `runs` wall times, and what that run returned."""
    best, result = None, None
    for _ in range(runs):
        begun = time.perf_counter()
        got = work()
        took = time.perf_counter() - begun
        if best is None or took < best:
            best, result = took, got
    return best, result


def vardek_scan(build, paths):
    out = subprocess.run([os.path.join(build, "bin", "vardek"), "info", "--json", "--", *paths],
                         check=True, capture_output=True).stdout
    facts = {}
    for line in out.decode().splitlines():
        d = json.loads(line)
        title = next(item["value"] for item in d["tags"]["ape"] if item["key"] == "Title")
        facts[d["filename"]] = (d["sample_rate"], d["channels"], title)
    return facts


def ffprobe_scan(paths):
    facts = {}
    for path in paths:
        out = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path],
                             check=True, capture_output=True).stdout
        d = json.loads(out)
        stream = d["streams"][0]
        tags = {k.lower(): v for k, v in d["format"].get("tags", {}).items()}
        facts[path] = (int(stream["sample_rate"]), stream["channels"], tags.get("title"))
    return facts


MUTAGEN_SCRIPT = """
import json, sys, time
import mutagen.tak
begun = time.perf_counter()
facts = {}
for path in sys.argv[1:]:
    f = mutagen.tak.TAK(path)
    facts[path] = (f.info.sample_rate, f.info.channels, str(f.tags["Title"]))
loop = time.perf_counter() - begun
json.dump({"facts": facts, "loop": loop}, sys.stdout)
"""


def mutagen_scan(paths):
    out = subprocess.run([sys.executable, "-c", MUTAGEN_SCRIPT, *paths], check=True, capture_output=True).stdout
    d = json.loads(out)
    return {p: tuple(v) for p, v in d["facts"].items()}, d["loop"]


def main():
    build = sys.argv[1]
    paths = scan_files(build)
    vardek_s, vardek_facts = best_of(RUNS, lambda: vardek_scan(build, paths))
    mutagen_s, (mutagen_facts, mutagen_loop_s) = best_of(RUNS, lambda: mutagen_scan(paths))
    ffprobe_s, ffprobe_facts = best_of(1, lambda: ffprobe_scan(paths))
    for name, facts in (("ffprobe", ffprobe_facts), ("mutagen", mutagen_facts)):
        wrong = [p for p in paths if facts.get(p) != vardek_facts.get(p)]
        if wrong:
            sys.exit("library scan: vardek and %s disagree on %d files, e.g. %s: %s vs %s" % (
                name, len(wrong), wrong[0], vardek_facts.get(wrong[0]), facts.get(wrong[0])))
    rate = {name: FILE_COUNT / s for name, s in
            (("vardek", vardek_s), ("ffprobe", ffprobe_s), ("mutagen", mutagen_s))}
    print()
    print("| library scan, %d small TAK files | files per second | vardek's lead | target |" % FILE_COUNT)
    print("|---|---|---|---|")
    print("| vardek info --json, one call for all files | %.0f | | ahead of both |" % rate["vardek"])
    print("| ffprobe, one process per file | %.0f | %.1f× | |" % (rate["ffprobe"], rate["vardek"] / rate["ffprobe"]))
    print("| python3-mutagen (mutagen.tak), one python3 process | %.0f | %.1f× | |" % (
        rate["mutagen"], rate["vardek"] / rate["mutagen"]))
    print("| the same, its loop alone (no interpreter start or import) | %.0f | %.1f× | |" % (
        FILE_COUNT / mutagen_loop_s, rate["vardek"] * mutagen_loop_s / FILE_COUNT))


if __name__ == "__main__":
    main()
