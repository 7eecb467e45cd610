"""The clock's benchmarks, each against its references in the same run, interleaved A B C A B C.

Run through bench/run, which builds the programs and starts the X session (DISPLAY, the session bus).
Prints a Markdown report on standard output and the raw samples as JSON into --raw.
"""

import argparse
import glob
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time


def median_range(values, unit="", digits=1):
    if not values:
        return "n/a"
    fmt = "%%.%df" % digits
    return "%s [%s–%s]%s" % (fmt % statistics.median(values), fmt % min(values), fmt % max(values), unit)


def percentile(values, p):
    ordered = sorted(values)
    rank = max(0, min(len(ordered) - 1, int(round(p / 100 * len(ordered) + 0.5)) - 1))
    return ordered[rank]


# The scheduler's slice that the clock's thread asks for (WallClockTimer::wakingSlice).
WAKING_SLICE_NS = 1_000_000


class Bench:
    def __init__(self, args):
        self.args = args
        # The build puts every program where the install puts the clock, and the decoder program beside.
        self.bin = os.path.join(args.bin, "bin")
        self.folder = self.place(os.path.join(self.bin, "quorvane"), "quorvane-bench.")
        # Another build of the clock, measured beside this one (in a folder of its own, for its own lock).
        self.before_folder = self.place(args.before, "quorvane-before.") if args.before else None
        self.xvfb = int(os.environ["XVFB_PID"])
        self.raw = {}
        env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        env.pop("XDG_CURRENT_DESKTOP", None)
        self.env = env

    # A copy of the clock, in a folder of its own where its options.txt goes, with its decoder program
    # where the copy looks for it (as installed: ../libexec/quorvane), where the clock has one.
    @staticmethod
    def place(clock, prefix):
        folder = os.path.join(tempfile.mkdtemp(prefix=prefix, dir=os.environ.get("SESSION_DIR")), "bin")
        os.mkdir(folder)
        shutil.copy(clock, os.path.join(folder, "quorvane"))
        decoder = os.path.join(os.path.dirname(clock), "..", "libexec", "quorvane", "quorvane-picture-decoder")
        if os.path.exists(decoder):
            os.makedirs(os.path.join(folder, "..", "libexec", "quorvane"))
            shutil.copy(decoder, os.path.join(folder, "..", "libexec", "quorvane"))
        return folder

    # The programs compared, each with the title of its window.
    def clock(self):
        return [os.path.join(self.folder, "quorvane")], "Quorvane"

    # The clocks measured: this build, and the one given with --before.
    def clocks(self):
        clocks = {"quorvane": self.clock()}
        if self.before_folder:
            clocks["quorvane before"] = ([os.path.join(self.before_folder, "quorvane")], "Quorvane")
        return clocks

    def bare(self, *options):
        return [os.path.join(self.bin, "barelabel"), *options], "barelabel"

    def xclock(self, update=False):
        return ["xclock", "-digital"] + (["-update", "1"] if update else []), "xclock"

    def options(self, picture=None):
        for folder in filter(None, (self.folder, self.before_folder)):
            path = os.path.join(folder, "options.txt")
            if picture is None:
                if os.path.exists(path):
                    os.remove(path)
            else:
                with open(path, "w", newline="") as f:
                    f.write("1=1500\r\n2=3000\r\n3=%s\r\n" % picture)

    def probe(self, *args):
        out = subprocess.run([os.path.join(self.bin, "xprobe"), *args], env=self.env, check=True,
                             capture_output=True, text=True).stdout
        return dict(item.split("=") for item in out.split())

    def start(self, command, title, env=None):
        process = subprocess.Popen(command, env=env or self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        wid = self.wait_for_window(title)
        if wid is None:
            process.kill()
            raise SystemExit("no window titled %s" % title)
        return process, wid

    @staticmethod
    def wait_for_window(title):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                                   capture_output=True, text=True).stdout.split()
            if found:
                return found[0]
            time.sleep(0.05)
        return None

    @staticmethod
    def stop(process):
        process.terminate()
        process.wait(5)

    # The programs in another order each round, so that none always follows the same one.
    @staticmethod
    def rotated(programs, round):
        items = list(programs.items())
        shift = round % len(items)
        return items[shift:] + items[:shift]

    # CPU time in nanoseconds of all threads of pid, and their context switches.
    @staticmethod
    def usage(pid):
        cpu = switches = 0
        threads = {}
        for task in glob.glob("/proc/%d/task/*" % pid):
            try:
                with open(task + "/schedstat") as f:
                    ns = int(f.read().split()[0])
                with open(task + "/status") as f:
                    status = dict(line.split(":", 1) for line in f if ":" in line)
                with open(task + "/comm") as f:
                    name = f.read().strip()
            except FileNotFoundError:
                continue
            n = int(status["voluntary_ctxt_switches"]) + int(status["nonvoluntary_ctxt_switches"])
            cpu += ns
            switches += n
            threads[os.path.basename(task) + " " + name] = n
        return cpu, switches, threads

    # The same, summed over pid and every process below it (the clock's decoder and its waiting child).
    def tree_usage(self, pid):
        cpu = switches = 0
        threads = {}
        for process in self.process_tree(pid):
            c, n, t = self.usage(process["pid"])
            cpu += c
            switches += n
            threads.update({"%s/%s" % (process["name"], name): v for name, v in t.items()})
        return cpu, switches, threads

    def startup(self):
        first = "quorvane, a first start (nothing kept from an earlier one)"
        programs = {**self.clocks(), first: self.clock(), "bare Qt label": self.bare(),
                    "xclock -digital": self.xclock()}
        self.options()
        # A start that keeps what the next one uses.
        for command, _title in self.clocks().values():
            self.probe("launch", "1", "--", *command)
        samples = {name: [] for name in programs}
        for round in range(self.args.startup_rounds):
            for name, (command, _title) in self.rotated(programs, round):
                if name == first:
                    shutil.rmtree(os.environ["XDG_CACHE_HOME"], ignore_errors=True)
                samples[name].append(self.probe("launch", "1", "--", *command))
        self.raw["startup"] = samples
        rows = ["| program | launch to first pixels, ms | peak RSS, MB |", "|---|---|---|"]
        for name, runs in samples.items():
            rows.append("| %s | %s | %s |" % (name, median_range([float(r["first_pixels_ms"]) for r in runs]),
                                              median_range([int(r["peak_rss_kb"]) / 1024 for r in runs])))
        ours = statistics.median(float(r["first_pixels_ms"]) for r in samples["quorvane"])
        bare = statistics.median(float(r["first_pixels_ms"]) for r in samples["bare Qt label"])
        ours_rss = statistics.median(int(r["peak_rss_kb"]) for r in samples["quorvane"]) / 1024
        bare_rss = statistics.median(int(r["peak_rss_kb"]) for r in samples["bare Qt label"]) / 1024
        ours_first = statistics.median(float(r["first_pixels_ms"]) for r in samples[first])
        rows.append("")
        rows.append("quorvane / bare Qt label, first pixels: %.2f× (target ≤ 0.9×), at a first start %.2f×; peak "
                    "RSS: %+.1f MB (target ≤ +3 MB)" % (ours / bare, ours_first / bare, ours_rss - bare_rss))
        return "## Start-up (%d rounds, no picture)\n\n%s\n" % (self.args.startup_rounds, "\n".join(rows))

    # The references of the clock's own costs, each showing a label of the time once a second.
    def tickers(self):
        return {**self.clocks(), "bare Qt label, on the second": self.bare("--second"),
                "bare Qt label, 100 ms": self.bare("--tick"), "xclock -digital -update 1": self.xclock(update=True)}

    def idle(self):
        seconds = self.args.idle_seconds
        programs = self.tickers()
        self.options()
        samples = {name: [] for name in programs}
        for round in range(self.args.rounds):
            for name, (command, title) in self.rotated(programs, round):
                process, _wid = self.start(command, title)
                time.sleep(self.args.warm_up)
                cpu0, sw0, threads0 = self.tree_usage(process.pid)
                x0 = self.usage(self.xvfb)[0]
                time.sleep(seconds)
                cpu1, sw1, threads1 = self.tree_usage(process.pid)
                x1 = self.usage(self.xvfb)[0]
                self.stop(process)
                samples[name].append({
                    "cpu_ms_per_min": (cpu1 - cpu0) / 1e6 * 60 / seconds,
                    "wakeups_per_s": (sw1 - sw0) / seconds,
                    "x_cpu_ms_per_min": (x1 - x0) / 1e6 * 60 / seconds,
                    "threads_wakeups_per_s": {t: (n - threads0.get(t, 0)) / seconds for t, n in threads1.items()},
                })
        self.raw["idle"] = samples
        rows = ["| program (its whole process tree) | CPU, ms per minute | wake-ups per second | X server CPU, ms "
                "per minute |", "|---|---|---|---|"]
        for name, runs in samples.items():
            rows.append("| %s | %s | %s | %s |" % (
                name, median_range([r["cpu_ms_per_min"] for r in runs]),
                median_range([r["wakeups_per_s"] for r in runs], digits=2),
                median_range([r["x_cpu_ms_per_min"] for r in runs])))
        ours = statistics.median(r["cpu_ms_per_min"] for r in samples["quorvane"])
        bare = statistics.median(r["cpu_ms_per_min"] for r in samples["bare Qt label, on the second"])
        xclock = statistics.median(r["cpu_ms_per_min"] for r in samples["xclock -digital -update 1"])
        threads = samples["quorvane"][-1]["threads_wakeups_per_s"]
        rows.append("")
        rows.append("quorvane / bare Qt label on the second, CPU: %.2f× (target ≤ 1.0×); / xclock: %.2f×" %
                    (ours / bare, ours / xclock))
        rows.append("")
        rows.append("quorvane's wake-ups per second by process and thread (last round): " +
                    ", ".join("%s %.2f" % (t, n) for t, n in sorted(threads.items())))
        return "## Idle cost (%d rounds of %d s, after %d s of warm-up)\n\n%s\n" % (
            self.args.rounds, seconds, self.args.warm_up, "\n".join(rows))

    # Heap allocations a second of each program's main process while it runs on, counted by
    # bench/alloccount.cpp (LD_PRELOAD) into a file of the process's own.
    def allocations(self):
        seconds = self.args.idle_seconds
        programs = self.tickers()
        self.options()
        counts = tempfile.mkdtemp(prefix="allocations.", dir=self.folder)
        env = dict(self.env, LD_PRELOAD=os.path.join(os.path.dirname(self.bin), "bench", "liballoccount.so"),
                   QUORVANE_ALLOC_COUNTS=counts)

        def read(pid):
            with open(os.path.join(counts, str(pid)), "rb") as f:
                return struct.unpack("=QQ", f.read(16))
        samples = {name: [] for name in programs}
        for round in range(self.args.rounds):
            for name, (command, title) in self.rotated(programs, round):
                process, _wid = self.start(command, title, env=env)
                time.sleep(self.args.warm_up)
                whole0, main0 = read(process.pid)
                time.sleep(seconds)
                whole1, main1 = read(process.pid)
                self.stop(process)
                samples[name].append({"per_s": (whole1 - whole0) / seconds, "main_thread_per_s": (main1 - main0) / seconds})
        self.raw["allocations"] = samples
        rows = ["| program (its main process) | allocations per second | of them on the main thread |", "|---|---|---|"]
        for name, runs in samples.items():
            rows.append("| %s | %s | %s |" % (name, median_range([r["per_s"] for r in runs]),
                                             median_range([r["main_thread_per_s"] for r in runs])))
        return ("## Heap allocations while running (%d rounds of %d s, after %d s of warm-up)\n\n%s\n" % (
            self.args.rounds, seconds, self.args.warm_up, "\n".join(rows)))

    # The delays of a window's second turning, from the wall clock's second to the first damage report in
    # the first half of it, over seconds of watching, and the seconds that showed none.
    def second_delays(self, wid, seconds):
        out = subprocess.run([os.path.join(self.bin, "xprobe"), "damage", wid, str(seconds)],
                             env=self.env, check=True, capture_output=True, text=True).stdout
        events = [tuple(map(int, line.split())) for line in out.splitlines()]
        if not events:
            raise SystemExit("no damage in %d s" % seconds)
        first_second = events[0][0] // 10**9 + 1
        last_second = events[-1][0] // 10**9
        flips = {}
        largest = 0
        for arrival, _x, _y, w, h in events:
            second, offset = divmod(arrival, 10**9)
            # The report that comes with the damage watch itself covers the whole window.
            if not first_second <= second <= last_second:
                continue
            if offset < 500 * 10**6:
                flips.setdefault(second, offset)
            largest = max(largest, w * h)
        return [offset / 1e6 for offset in flips.values()], (last_second - first_second + 1) - len(flips), largest

    # How late the machine wakes a thread at each second (xprobe wake: an absolute timerfd, as the clock
    # uses, with no drawing and no X server), over seconds of watching; with slice, in the scheduler's
    # turns of that many nanoseconds.
    def machine_delays(self, seconds, slice=None):
        out = subprocess.run([os.path.join(self.bin, "xprobe"), "wake", str(seconds)] +
                             ([str(slice)] if slice else []), env=self.env,
                             check=True, capture_output=True, text=True).stdout
        return [int(line) % 10**9 / 1e6 for line in out.split()]

    def on_time(self, busy=False):
        seconds = self.args.on_time_seconds
        machine = "the machine: a timerfd waking alone, no drawing (xprobe wake)"
        short = "the same in the clock's short turns (xprobe wake, %g ms slice)" % (WAKING_SLICE_NS / 1e6)
        programs = {**self.tickers(), machine: None, short: WAKING_SLICE_NS}
        self.options()
        delays = {name: [] for name in programs}
        missed = {name: 0 for name in programs}
        largest = {name: 0 for name in programs}
        stress = None
        if busy:
            stress = subprocess.Popen(["stress-ng", "--cpu", str(os.cpu_count()), "--quiet"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for round in range(self.args.rounds):
                for name, program in self.rotated(programs, round):
                    if program is None or isinstance(program, int):
                        delays[name] += self.machine_delays(seconds, program)
                        continue
                    process, wid = self.start(*program)
                    time.sleep(self.args.warm_up)
                    values, lost, area = self.second_delays(wid, seconds)
                    self.stop(process)
                    delays[name] += values
                    missed[name] += lost
                    largest[name] = max(largest[name], area)
        finally:
            if stress:
                stress.terminate()
                stress.wait(10)
        key = "on_time_busy" if busy else "on_time"
        self.raw[key] = {"delays_ms": delays, "missed": missed, "largest_damage_px": largest}
        rows = ["| program | seconds seen | median delay, ms | p99, ms | max, ms | largest repaint, px |",
                "|---|---|---|---|---|---|"]
        for name, values in delays.items():
            rows.append("| %s | %d (%d missed) | %.2f | %.2f | %.2f | %d |" % (
                name, len(values), missed[name], statistics.median(values), percentile(values, 99), max(values),
                largest[name]))
        return ("## Seconds on time%s (%d rounds of %d s; delay from the wall clock's second to the damage "
                "report of the window)\n\n%s\n" % (
                    ", every processor busy (stress-ng --cpu %d)" % os.cpu_count() if busy else ", quiet",
                    self.args.rounds, seconds, "\n".join(rows)))

    def on_time_busy(self):
        return self.on_time(busy=True)

    # A new time zone: the clock runs with TZ naming a zone file of its own, which is replaced (renamed
    # over) by another zone's at the middle of a second, away from the second's own repaint; the delay is
    # from the rename to the window's next damage report.
    def zone(self):
        zones = ["Asia/Tokyo", "America/New_York"]
        clocks = self.clocks()
        samples = {name: [] for name in clocks}
        for name, (command, title) in clocks.items():
            zone_file = os.path.join(self.folder, "zone")
            shutil.copy("/usr/share/zoneinfo/" + zones[0], zone_file)
            process, wid = self.start(command, title, env=dict(self.env, TZ=":" + zone_file))
            time.sleep(self.args.warm_up)
            for round in range(self.args.zone_rounds):
                staged = zone_file + ".new"
                shutil.copy("/usr/share/zoneinfo/" + zones[(round + 1) % 2], staged)
                watch = subprocess.Popen([os.path.join(self.bin, "xprobe"), "damage", wid, "1.5"],
                                         env=self.env, stdout=subprocess.PIPE, text=True)
                time.sleep(0.3)
                # The next 0.4 s into a second.
                now = time.time_ns()
                time.sleep(((400 * 10**6 - now % 10**9) % 10**9) / 1e9)
                replaced = time.time_ns()
                os.rename(staged, zone_file)
                out, _ = watch.communicate(10)
                after = [int(line.split()[0]) for line in out.splitlines() if int(line.split()[0]) > replaced]
                # Only a repaint before the next second's is the zone's.
                shown = [t for t in after if t // 10**9 == replaced // 10**9]
                samples[name].append((shown[0] - replaced) / 1e6 if shown else None)
            self.stop(process)
        self.raw["zone"] = samples
        rows = ["| clock | rename of the zone file to the new time shown, ms | not shown before the next second |",
                "|---|---|---|"]
        for name, values in samples.items():
            seen = [v for v in values if v is not None]
            rows.append("| %s | %s | %d of %d |" % (name, median_range(seen, digits=2) if seen else "never",
                                                   len(values) - len(seen), len(values)))
        return "## A new time zone (TZ=:FILE, FILE replaced; %d times each)\n\n%s\n" % (
            self.args.zone_rounds, "\n".join(rows))

    @staticmethod
    def status_kb(pid, field):
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    @staticmethod
    def geometry(wid):
        out = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    # The clock started on fresh options, and its options window opened by a right-button press: the
    # clock's process and the window's geometry.
    def open_options(self):
        self.options()
        process, clock = self.start(*self.clock())
        cx, cy, _, _ = self.geometry(clock)
        subprocess.run(["xdotool", "mousemove", str(cx + 150), str(cy + 30), "click", "3"], check=True)
        menu = self.wait_for_window("Quorvane Options")
        if menu is None:
            raise SystemExit("the options window did not open")
        return process, clock, self.geometry(menu)

    # Opening the options window: from the right-button press (sent through XTEST, so no program's start
    # is in it) to the first pixels of the new window, against a bare Qt window with the same 16 controls
    # at the same places, opened the same way. Each start of either opens it once.
    def options_window(self):
        process, _, (_, _, mw, _) = self.open_options()
        self.stop(process)
        scale = mw / (6015 / 15)
        programs = {**self.clocks(), "bare Qt window, same 16 controls": self.bare("--options", "%.4f" % scale)}
        samples = {name: [] for name in programs}
        for round in range(self.args.options_rounds):
            for name, (command, title) in self.rotated(programs, round):
                process, wid = self.start(command, title)
                time.sleep(1)
                x, y, _, _ = self.geometry(wid)
                samples[name].append(float(self.probe("click", "3", str(x + 150), str(y + 30), "new", "1", "5")[
                    "shown_ms"]))
                self.stop(process)
        self.raw["options_window"] = {"scale": scale, "samples": samples}
        rows = ["| window | right-button press to first pixels, ms |", "|---|---|"]
        for name, values in samples.items():
            rows.append("| %s | %s |" % (name, median_range(values, digits=2)))
        ours = statistics.median(samples["quorvane"])
        bare = statistics.median(samples["bare Qt window, same 16 controls"])
        rows.append("")
        rows.append("quorvane / bare window: %.2f× (target ≤ 1.05×)" % (ours / bare))
        return "## Opening the options window (%d rounds, interleaved)\n\n%s\n" % (self.args.options_rounds,
                                                                                   "\n".join(rows))

    # The pictures measured, made afresh in the pictures folder: its absolute path (options.txt counts a
    # relative one from its own folder, where there is no such picture, and the clock would start with a
    # refusal instead) and their names.
    def make_pictures(self):
        folder = os.path.abspath(self.args.pictures)
        os.makedirs(folder, exist_ok=True)
        subprocess.run([os.path.join(self.bin, "makepictures"), folder], check=True,
                       stdout=subprocess.DEVNULL)
        return folder, ["640x480.jpg", "640x480.png", "4000x3000.jpg", "4000x3000.png", "8000x6000.jpg",
                        "8000x6000.png", "8000x6000.progressive.jpg", "20000x20000.jpg",
                        "noise-8000x6000.jpg", "noise-8000x6000.progressive.jpg", "noise-8000x6000.png",
                        "noise-8000x6000.interlaced.png", "noise-8000x6000.tif", "noise-8000x6000.webp",
                        "noise-8000x6000.gif", "noise-8000x6000.interlaced.gif",
                        "noise-12000x9000.jpg", "noise-12000x9000.progressive.jpg", "noise-12000x9000.png",
                        "noise-12000x9000.interlaced.png", "noise-12000x9000.tif", "noise-12000x9000.webp",
                        "noise-12000x9000.gif", "noise-12000x9000.interlaced.gif"]

    # From the press of "Set" to the first repaint of the whole clock window, and the growth of the
    # clock's peak memory over what it held before the press.
    def set_picture(self):
        folder, names = self.make_pictures()
        samples = {name: [] for name in names}
        for _ in range(self.args.picture_rounds):
            for name in names:
                process, clock, (mx, my, mw, _) = self.open_options()
                scale = mw / (6015 / 15)

                def at(x, y):
                    return [str(int(mx + x * scale / 15)), str(int(my + y * scale / 15))]
                subprocess.run(["xdotool", "mousemove", *at(2280 + 1300, 195 + 142), "click", "1"], check=True)
                subprocess.run(["xdotool", "type", "--delay", "2", os.path.join(folder, name)], check=True)
                time.sleep(0.3)
                before = self.status_kb(process.pid, "VmRSS")
                # The press is sent through XTEST by a probe already running, so no program's start is in it.
                shown = float(self.probe("click", "1", *at(5040 + 427, 195 + 142), clock, str(250 * 200), "10")[
                    "shown_ms"])
                peak = self.status_kb(process.pid, "VmHWM")
                self.stop(process)
                samples[name].append({"shown_ms": shown if shown >= 0 else None,
                                      "peak_growth_kb": max(0, peak - before)})
        self.options()
        self.raw["set_picture"] = samples
        rows = ["| picture | press of Set to the picture shown, ms | clock's peak RSS growth, MB |", "|---|---|---|"]
        for name, runs in samples.items():
            shown = [r["shown_ms"] for r in runs]
            rows.append("| %s | %s | %s |" % (
                name, median_range(shown) if all(v is not None for v in shown) else "not shown",
                median_range([r["peak_growth_kb"] / 1024 for r in runs])))
        return ("## Pictures through \"Set\" (%d rounds; from the press, sent through XTEST, to the whole clock "
                "repainted)\n\n%s\n" % (self.args.picture_rounds, "\n".join(rows)))

    def pictures(self):
        folder, names = self.make_pictures()
        loader = os.path.join(self.bin, "pictureload")
        samples = {name: {"clip": [], "whole": [], "start": []} for name in names}
        no_picture = []
        for _ in range(self.args.picture_rounds):
            self.options()
            no_picture.append(self.probe("launch", "1", "--", *self.clock()[0]))
            for name in names:
                path = os.path.join(folder, name)
                for mode in ("clip", "whole"):
                    out = subprocess.run([loader, mode, path], capture_output=True, text=True, env=self.env).stdout
                    samples[name][mode].append(dict(item.split("=") for item in out.split()))
                self.options(path)
                samples[name]["start"].append(self.probe("launch", "1", "--", *self.clock()[0]))
        self.options()
        self.raw["pictures"] = {"no_picture": no_picture, "pictures": samples}
        base_ms = statistics.median(float(r["first_pixels_ms"]) for r in no_picture)
        base_rss = statistics.median(int(r["peak_rss_kb"]) for r in no_picture)
        rows = ["| picture | clock's reader: load, ms | its peak RSS growth, MB | Qt's QImageReader, no limit: load, ms "
                "| its peak RSS growth, MB | clock start-up to first pixels, ms | clock peak RSS over no "
                "picture, MB |", "|---|---|---|---|---|---|---|"]
        for name, modes in samples.items():
            def loaded(runs, key, scale=1.0):
                if not all(r["loaded"] == "1" for r in runs):
                    return "fails (null picture)"
                return median_range([float(r[key]) * scale for r in runs])
            rows.append("| %s | %s | %s | %s | %s | %s | %s |" % (
                name, loaded(modes["clip"], "load_ms", 1), loaded(modes["clip"], "peak_rss_growth_kb", 1 / 1024),
                loaded(modes["whole"], "load_ms"), loaded(modes["whole"], "peak_rss_growth_kb", 1 / 1024),
                median_range([float(r["first_pixels_ms"]) for r in modes["start"]]),
                median_range([(int(r["peak_rss_kb"]) - base_rss) / 1024 for r in modes["start"]])))
        rows.append("")
        rows.append("The clock without a picture: first pixels %.1f ms, peak RSS %.1f MB (medians of the same "
                    "rounds); through \"Set\", see its own section." %
                    (base_ms, base_rss / 1024))
        return "## Pictures (%d rounds)\n\n%s\n" % (self.args.picture_rounds, "\n".join(rows))

    # Start-up with a small picture against start-up without one, interleaved: what the picture costs.
    def startup_picture(self):
        folder, _names = self.make_pictures()
        picture = os.path.join(folder, "noise-250x200.png")
        self.check_picture_shown(picture)
        kinds = {"without a picture": None, "with a 250x200 PNG": picture}
        samples = {}
        for clock, (command, _title) in self.clocks().items():
            for kind, shown in kinds.items():
                samples[(clock, kind)] = (command, shown, [])
        for round in range(self.args.startup_rounds):
            for _name, (command, shown, runs) in self.rotated(samples, round):
                self.options(shown)
                runs.append(self.probe("launch", "1", "--", *command))
        self.options()
        self.raw["startup_picture"] = {"%s, %s" % key: runs for key, (_c, _s, runs) in samples.items()}
        rows = ["| clock | launch to first pixels, ms | peak RSS, MB |", "|---|---|---|"]
        for (clock, kind), (_command, _shown, runs) in samples.items():
            rows.append("| %s, %s | %s | %s |" % (clock, kind, median_range([float(r["first_pixels_ms"]) for r in runs]),
                                                  median_range([int(r["peak_rss_kb"]) / 1024 for r in runs])))
        rows.append("")
        for clock in self.clocks():
            without, with_picture = (statistics.median(float(r["first_pixels_ms"]) for r in samples[(clock, kind)][2])
                                     for kind in kinds)
            rows.append("%s, with / without: %.2f× (target ≤ 1.1×), %+.1f ms" % (
                clock, with_picture / without, with_picture - without))
        return "## Start-up with a picture (%d rounds, interleaved)\n\n%s\n" % (self.args.startup_rounds,
                                                                                "\n".join(rows))

    # The picture is shown, not refused: a refusal opens the start-up report's box beside the clock.
    def check_picture_shown(self, picture):
        for clock, (command, title) in self.clocks().items():
            self.options(picture)
            process, _wid = self.start(command, title)
            time.sleep(1)
            windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quorvane$"],
                                     capture_output=True, text=True).stdout.split()
            self.stop(process)
            if len(windows) != 1:
                raise SystemExit("%s did not show %s: %d windows titled Quorvane" % (clock, picture, len(windows)))
        self.options()

    # Every process below pid, with its parent and command, and how each is confined.
    @staticmethod
    def process_tree(pid):
        tree = []
        found = [pid]
        while found:
            parent = found.pop(0)
            try:
                with open("/proc/%d/status" % parent) as f:
                    status = dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)
                with open("/proc/%d/cmdline" % parent, "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            except (FileNotFoundError, ProcessLookupError):
                continue
            tree.append({"pid": parent, "ppid": int(status.get("PPid", "0")), "name": status.get("Name", ""),
                         "cmd": command, "seccomp": status.get("Seccomp", "?"),
                         "no_new_privs": status.get("NoNewPrivs", "?")})
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except (FileNotFoundError, ProcessLookupError):
                    continue
                if int(fields[1]) == parent:
                    found.append(int(entry))
        return tree

    # The clock starting on a slow picture: its processes while the picture decodes.
    def sandbox(self):
        folder, _names = self.make_pictures()
        # The slowest photo of all, so that its decode is caught under way.
        slow = os.path.join(folder, "noise-12000x9000.interlaced.png")
        self.options(slow)
        command, _title = self.clock()
        process = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 5
        tree = []
        while time.monotonic() < deadline:
            tree = self.process_tree(process.pid)
            # The decoder process keeps its next child forked ahead, waiting for a picture and not yet
            # confined; the child that decodes has put on its filter before it reads a byte.
            if any(p["seccomp"] == "2" for p in tree):
                break
            time.sleep(0.005)
        self.stop(process)
        self.options()
        self.raw["sandbox"] = tree
        rows = ["| pid | ppid | name | cmd | Seccomp | NoNewPrivs |", "|---|---|---|---|---|---|"]
        for p in tree:
            rows.append("| %d | %d | %s | %s | %s | %s |" % (p["pid"], p["ppid"], p["name"], p["cmd"], p["seccomp"],
                                                         p["no_new_privs"]))
        return ("## The clock's processes while it decodes %s at start-up (from /proc: ps -o pid,ppid,cmd, "
                "and Seccomp and NoNewPrivs of each)\n\n%s\n" % (os.path.basename(slow), "\n".join(rows)))

    # The clock starting on a picture of the test image plugin (pictures/autotests/trapplugin), which
    # tries to write a file, connect a socket and start a program while it decodes.
    def trap(self):
        plugins = self.args.trap_plugins
        if not plugins or not os.path.isdir(plugins):
            return "## Test plugin\n\nnot run: no --trap-plugins folder\n"
        import socket
        results = []
        for attempt in ("write", "connect", "run"):
            work = tempfile.mkdtemp(prefix="trap.", dir=self.folder)
            listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listening.bind(os.path.join(work, "socket"))
            listening.listen(1)
            listening.setblocking(False)
            lines = {"write": "write %s/written" % work, "connect": "connect %s/socket" % work,
                     "run": "run /usr/bin/touch %s/ran" % work}
            picture = os.path.join(work, "trap.picture")
            with open(picture, "w") as f:
                f.write("QVTRAP\n%s\n" % lines[attempt])
            self.options(picture)
            env = dict(self.env, QT_PLUGIN_PATH=plugins)
            process = subprocess.Popen(self.clock()[0], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wid = self.wait_for_window("Quorvane")
            time.sleep(0.5)
            message = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quorvane$"],
                                     capture_output=True, text=True).stdout.split()
            self.stop(process)
            try:
                connection, _ = listening.accept()
                connected = True
                connection.close()
            except BlockingIOError:
                connected = False
            listening.close()
            loaded = subprocess.run([os.path.join(self.bin, "pictureload"), "clip", picture], env=env,
                                    capture_output=True, text=True)
            results.append({"reason": loaded.stderr.strip().splitlines()[-1] if loaded.returncode else "loaded","attempt": lines[attempt].split(" ")[0] + " " + os.path.basename(lines[attempt].split(" ")[-1]),
                            "file written": os.path.exists(os.path.join(work, "written")),
                            "socket connected": connected,
                            "program ran": os.path.exists(os.path.join(work, "ran")),
                            "clock shown": wid is not None,
                            "windows titled Quorvane (clock and box)": len(message)})
        self.options()
        self.raw["trap"] = results
        rows = ["| the plugin tries | file written | socket connected | program ran | clock shown | windows titled "
                "Quorvane | the clock's reader says |", "|---|---|---|---|---|---|---|"]
        for r in results:
            rows.append("| %s | %s | %s | %s | %s | %d | %s |" % (
                r["attempt"], r["file written"], r["socket connected"], r["program ran"], r["clock shown"],
                r["windows titled Quorvane (clock and box)"], r["reason"]))
        return "## The test image plugin at start-up\n\n%s\n" % "\n".join(rows)

    # The seconds of the clock while "Set" reads a slow picture: the delay of each second's repaint.
    def set_lateness(self):
        folder, _names = self.make_pictures()
        rows = ["| picture | seconds seen around the press | missed | max delay, ms | delays, ms |",
                "|---|---|---|---|---|"]
        self.raw["set_lateness"] = {}
        for name in self.args.slow_pictures.split(","):
            self.options()
            process, clock = self.start(*self.clock())
            cx, cy, _, _ = self.geometry(clock)
            subprocess.run(["xdotool", "mousemove", str(cx + 150), str(cy + 30), "click", "3"], check=True)
            menu = self.wait_for_window("Quorvane Options")
            mx, my, mw, _ = self.geometry(menu)
            scale = mw / (6015 / 15)

            def at(x, y):
                return [str(int(mx + x * scale / 15)), str(int(my + y * scale / 15))]
            subprocess.run(["xdotool", "mousemove", *at(2280 + 1300, 195 + 142), "click", "1"], check=True)
            subprocess.run(["xdotool", "type", "--delay", "2", os.path.join(folder, name)], check=True)
            time.sleep(1.2)
            watch = subprocess.Popen([os.path.join(self.bin, "xprobe"), "damage", clock, "6"],
                                     env=self.env, stdout=subprocess.PIPE, text=True)
            time.sleep(1.5)
            pressed = time.time_ns()
            subprocess.run(["xdotool", "mousemove", *at(5040 + 427, 195 + 142), "click", "1"], check=True)
            out, _ = watch.communicate(15)
            self.stop(process)
            events = [tuple(map(int, line.split())) for line in out.splitlines()]
            first = events[0][0] // 10**9 + 1
            last = events[-1][0] // 10**9
            flips = {}
            for arrival, _x, _y, w, h in events:
                second, offset = divmod(arrival, 10**9)
                # The label's repaint; the whole window's is the picture.
                if first <= second <= last and w * h < 250 * 200:
                    flips.setdefault(second, offset / 1e6)
            around = [s for s in range(pressed // 10**9 - 1, min(last, pressed // 10**9 + 4) + 1)]
            delays = [flips.get(s) for s in around]
            missed = sum(1 for d in delays if d is None)
            seen = [d for d in delays if d is not None]
            self.raw["set_lateness"][name] = {"pressed_ns": pressed, "delays_ms": delays}
            rows.append("| %s | %d | %d | %.1f | %s |" % (name, len(around), missed, max(seen) if seen else -1,
                                                        ", ".join("-" if d is None else "%.1f" % d for d in delays)))
        return ("## Seconds during a slow \"Set\" (the delay of each second's repaint of the label, from a second "
                "before the press to four after; - is a second not shown)\n\n%s\n" % "\n".join(rows))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="the build folder, whose bin/ holds quorvane and the benchmark programs")
    parser.add_argument("--pictures", required=True, help="a folder for the generated pictures")
    parser.add_argument("--raw", help="write the samples as JSON here")
    parser.add_argument("--only", default="startup,startup_picture,idle,allocations,on_time,on_time_busy,zone,"
                        "options_window,pictures,set_picture")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of the idle and on-time runs")
    parser.add_argument("--startup-rounds", type=int, default=15)
    parser.add_argument("--picture-rounds", type=int, default=5)
    parser.add_argument("--idle-seconds", type=int, default=60)
    parser.add_argument("--on-time-seconds", type=int, default=60)
    parser.add_argument("--warm-up", type=int, default=3)
    parser.add_argument("--zone-rounds", type=int, default=20)
    parser.add_argument("--options-rounds", type=int, default=10)
    parser.add_argument("--before", help="another build of quorvane, measured beside this one")
    parser.add_argument("--trap-plugins", help="the folder that holds imageformats/ with the test image plugin")
    parser.add_argument("--slow-pictures", default="noise-8000x6000.progressive.jpg,noise-12000x9000.progressive.jpg")
    args = parser.parse_args()

    # A desktop's runtime folder (/run/user/UID) is a tmpfs; the session's own lies on this disk, where
    # the lock that keeps one clock per program folder waits for fdatasync.
    with tempfile.TemporaryDirectory(prefix="quorvane-bench-", dir="/dev/shm") as runtime:
        os.environ["XDG_RUNTIME_DIR"] = runtime
        # What the clock keeps for its next start, in a cache of the run's own.
        os.environ["XDG_CACHE_HOME"] = os.path.join(os.environ["SESSION_DIR"], "cache")
        bench = Bench(args)
        sections = [getattr(bench, name)() for name in args.only.split(",")]
    print("\n".join(sections))
    if args.raw:
        with open(args.raw, "w") as f:
            json.dump(bench.raw, f, indent=1)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
