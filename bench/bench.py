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


class Bench:
    def __init__(self, args):
        self.args = args
        self.bin = args.bin
        self.folder = tempfile.mkdtemp(prefix="quorvane-bench.", dir=os.environ.get("SESSION_DIR"))
        shutil.copy(os.path.join(self.bin, "quorvane"), self.folder)
        self.xvfb = int(os.environ["XVFB_PID"])
        self.raw = {}
        env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        env.pop("XDG_CURRENT_DESKTOP", None)
        self.env = env

    # The programs compared, each with the title of its window.
    def clock(self):
        return [os.path.join(self.folder, "quorvane")], "Quorvane"

    def bare(self, *options):
        return [os.path.join(self.bin, "bench", "barelabel"), *options], "barelabel"

    def xclock(self, update=False):
        return ["xclock", "-digital"] + (["-update", "1"] if update else []), "xclock"

    def options(self, picture=None):
        path = os.path.join(self.folder, "options.txt")
        if picture is None:
            if os.path.exists(path):
                os.remove(path)
        else:
            with open(path, "w", newline="") as f:
                f.write("1=1500\r\n2=3000\r\n3=%s\r\n" % picture)

    def probe(self, *args):
        out = subprocess.run([os.path.join(self.bin, "bench", "xprobe"), *args], env=self.env, check=True,
                             capture_output=True, text=True).stdout
        return dict(item.split("=") for item in out.split())

    def start(self, command, title):
        process = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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

    def startup(self):
        first = "quorvane, a first start (nothing kept from an earlier one)"
        programs = {"quorvane": self.clock(), first: self.clock(), "bare Qt label": self.bare(),
                    "xclock -digital": self.xclock()}
        self.options()
        # A start that keeps what the next one uses.
        self.probe("launch", "1", "--", *self.clock()[0])
        samples = {name: [] for name in programs}
        for _ in range(self.args.startup_rounds):
            for name, (command, _title) in programs.items():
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
        rows.append("quorvane / bare Qt label, first pixels: %.2f× (target ≤ 1.0×), at a first start %.2f×; peak "
                    "RSS: %+.1f MB (target ≤ +3 MB)" % (ours / bare, ours_first / bare, ours_rss - bare_rss))
        return "## Start-up (%d rounds, no picture)\n\n%s\n" % (self.args.startup_rounds, "\n".join(rows))

    def idle(self):
        seconds = self.args.idle_seconds
        programs = {"quorvane": self.clock(), "bare Qt label, 100 ms": self.bare("--tick"),
                    "xclock -digital -update 1": self.xclock(update=True),
                    "bare Qt label, tenths shown": self.bare("--tick", "--tenths"),
                    "Qt event loop alone, 100 ms timer": self.bare("--idle-tick")}
        self.options()
        samples = {name: [] for name in programs}
        for _ in range(self.args.rounds):
            for name, (command, title) in programs.items():
                process, _wid = self.start(command, title)
                time.sleep(self.args.warm_up)
                cpu0, sw0, threads0 = self.usage(process.pid)
                x0 = self.usage(self.xvfb)[0]
                time.sleep(seconds)
                cpu1, sw1, threads1 = self.usage(process.pid)
                x1 = self.usage(self.xvfb)[0]
                self.stop(process)
                samples[name].append({
                    "cpu_ms_per_min": (cpu1 - cpu0) / 1e6 * 60 / seconds,
                    "wakeups_per_s": (sw1 - sw0) / seconds,
                    "x_cpu_ms_per_min": (x1 - x0) / 1e6 * 60 / seconds,
                    "threads_wakeups_per_s": {t: (n - threads0.get(t, 0)) / seconds for t, n in threads1.items()},
                })
        self.raw["idle"] = samples
        rows = ["| program | CPU, ms per minute | wake-ups per second | X server CPU, ms per minute |",
                "|---|---|---|---|"]
        for name, runs in samples.items():
            rows.append("| %s | %s | %s | %s |" % (
                name, median_range([r["cpu_ms_per_min"] for r in runs]),
                median_range([r["wakeups_per_s"] for r in runs]),
                median_range([r["x_cpu_ms_per_min"] for r in runs])))
        ours = statistics.median(r["cpu_ms_per_min"] for r in samples["quorvane"])
        bare = statistics.median(r["cpu_ms_per_min"] for r in samples["bare Qt label, 100 ms"])
        tenths = statistics.median(r["cpu_ms_per_min"] for r in samples["bare Qt label, tenths shown"])
        floor = statistics.median(r["cpu_ms_per_min"] for r in samples["Qt event loop alone, 100 ms timer"])
        threads = samples["quorvane"][-1]["threads_wakeups_per_s"]
        rows.append("")
        rows.append("quorvane / bare Qt label updated every 100 ms, CPU: %.2f× (target ≤ 0.5×); against the "
                    "label that shows tenths, so repaints at every tick: %.2f×; the event loop alone against the bare "
                    "label: %.2f×" % (ours / bare, ours / tenths, floor / bare))
        rows.append("")
        rows.append("quorvane's wake-ups per second by thread (last round): " +
                    ", ".join("%s %.1f" % (t.split(" ", 1)[1], n) for t, n in sorted(threads.items())))
        return "## Idle cost (%d rounds of %d s, after %d s of warm-up)\n\n%s\n" % (
            self.args.rounds, seconds, self.args.warm_up, "\n".join(rows))

    def on_time(self):
        seconds = self.args.on_time_seconds
        programs = {"quorvane": self.clock(), "bare Qt label, 100 ms": self.bare("--tick"),
                    "xclock -digital -update 1": self.xclock(update=True)}
        self.options()
        delays = {name: [] for name in programs}
        missed = {name: 0 for name in programs}
        largest = {name: 0 for name in programs}
        for _ in range(self.args.rounds):
            for name, (command, title) in programs.items():
                process, wid = self.start(command, title)
                time.sleep(self.args.warm_up)
                out = subprocess.run([os.path.join(self.bin, "bench", "xprobe"), "damage", wid, str(seconds)],
                                     env=self.env, check=True, capture_output=True, text=True).stdout
                self.stop(process)
                events = [tuple(map(int, line.split())) for line in out.splitlines()]
                if not events:
                    raise SystemExit("%s: no damage in %d s" % (name, seconds))
                first_second = events[0][0] // 10**9 + 1
                last_second = events[-1][0] // 10**9
                flips = {}
                for arrival, _x, _y, w, h in events:
                    second, offset = divmod(arrival, 10**9)
                    # The report that comes with the damage watch itself covers the whole window.
                    if not first_second <= second <= last_second:
                        continue
                    if offset < 500 * 10**6:
                        flips.setdefault(second, offset)
                    largest[name] = max(largest[name], w * h)
                missed[name] += (last_second - first_second + 1) - len(flips)
                delays[name] += [offset / 1e6 for offset in flips.values()]
        self.raw["on_time"] = {"delays_ms": delays, "missed": missed, "largest_damage_px": largest}
        rows = ["| program | seconds seen | median delay, ms | p99, ms | max, ms | largest repaint, px |",
                "|---|---|---|---|---|---|"]
        for name, values in delays.items():
            rows.append("| %s | %d (%d missed) | %.2f | %.2f | %.2f | %d |" % (
                name, len(values), missed[name], statistics.median(values), percentile(values, 99), max(values),
                largest[name]))
        return ("## Seconds on time (%d rounds of %d s; delay from the wall clock's second to the damage "
                "report of the window)\n\n%s\n" % (self.args.rounds, seconds, "\n".join(rows)))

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

    # The pictures measured, made afresh in the pictures folder: its path and their names.
    def make_pictures(self):
        folder = self.args.pictures
        os.makedirs(folder, exist_ok=True)
        subprocess.run([os.path.join(self.bin, "bench", "makepictures"), folder], check=True,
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
                self.options()
                process, clock = self.start(*self.clock())
                cx, cy, _, _ = self.geometry(clock)
                subprocess.run(["xdotool", "mousemove", str(cx + 150), str(cy + 30), "click", "3"], check=True)
                menu = self.wait_for_window("Quorvane Options")
                if menu is None:
                    raise SystemExit("the options window did not open")
                mx, my, mw, _ = self.geometry(menu)
                scale = mw / (6015 / 15)

                def at(x, y):
                    return [str(int(mx + x * scale / 15)), str(int(my + y * scale / 15))]
                subprocess.run(["xdotool", "mousemove", *at(2280 + 1300, 195 + 142), "click", "1"], check=True)
                subprocess.run(["xdotool", "type", "--delay", "2", os.path.join(folder, name)], check=True)
                time.sleep(0.3)
                before = self.status_kb(process.pid, "VmRSS")
                watch = subprocess.Popen([os.path.join(self.bin, "bench", "xprobe"), "damage", clock, "2"],
                                         env=self.env, stdout=subprocess.PIPE, text=True)
                time.sleep(0.3)
                pressed = time.time_ns()
                subprocess.run(["xdotool", "mousemove", *at(5040 + 427, 195 + 142), "click", "1"], check=True)
                out, _ = watch.communicate(10)
                peak = self.status_kb(process.pid, "VmHWM")
                self.stop(process)
                repaints = [tuple(map(int, line.split())) for line in out.splitlines()]
                whole = [arrival for arrival, _x, _y, w, h in repaints if arrival > pressed and w * h >= 250 * 200]
                samples[name].append({"shown_ms": (whole[0] - pressed) / 1e6 if whole else None,
                                      "peak_growth_kb": max(0, peak - before)})
        self.options()
        self.raw["set_picture"] = samples
        rows = ["| picture | press of Set to the picture shown, ms | clock's peak RSS growth, MB |", "|---|---|---|"]
        for name, runs in samples.items():
            shown = [r["shown_ms"] for r in runs]
            rows.append("| %s | %s | %s |" % (
                name, median_range(shown) if all(v is not None for v in shown) else "not shown",
                median_range([r["peak_growth_kb"] / 1024 for r in runs])))
        return ("## Pictures through \"Set\" (%d rounds; the press includes xdotool's click and the X round "
                "trips)\n\n%s\n" % (self.args.picture_rounds, "\n".join(rows)))

    def pictures(self):
        folder, names = self.make_pictures()
        loader = os.path.join(self.bin, "bench", "pictureload")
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
        rows = ["| picture | clock's reader: load, ms | its peak RSS growth, MB | Qt's plain QImage: load, ms "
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
        samples = {"without a picture": [], "with a 250x200 PNG": []}
        for _ in range(self.args.startup_rounds):
            for name in samples:
                self.options(picture if name.startswith("with a") else None)
                samples[name].append(self.probe("launch", "1", "--", *self.clock()[0]))
        self.options()
        self.raw["startup_picture"] = samples
        rows = ["| quorvane | launch to first pixels, ms | peak RSS, MB |", "|---|---|---|"]
        for name, runs in samples.items():
            rows.append("| %s | %s | %s |" % (name, median_range([float(r["first_pixels_ms"]) for r in runs]),
                                              median_range([int(r["peak_rss_kb"]) / 1024 for r in runs])))
        without = statistics.median(float(r["first_pixels_ms"]) for r in samples["without a picture"])
        with_picture = statistics.median(float(r["first_pixels_ms"]) for r in samples["with a 250x200 PNG"])
        rows.append("")
        rows.append("with / without: %.2f× (target ≤ 1.1×), %+.1f ms" % (with_picture / without, with_picture - without))
        return "## Start-up with a picture (%d rounds, interleaved)\n\n%s\n" % (self.args.startup_rounds,
                                                                                "\n".join(rows))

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
            loaded = subprocess.run([os.path.join(self.bin, "bench", "pictureload"), "clip", picture], env=env,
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
            watch = subprocess.Popen([os.path.join(self.bin, "bench", "xprobe"), "damage", clock, "6"],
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
    parser.add_argument("--bin", required=True, help="the build folder with quorvane and bench/")
    parser.add_argument("--pictures", required=True, help="a folder for the generated pictures")
    parser.add_argument("--raw", help="write the samples as JSON here")
    parser.add_argument("--only", default="startup,idle,on_time,pictures,set_picture")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of the idle and on-time runs")
    parser.add_argument("--startup-rounds", type=int, default=15)
    parser.add_argument("--picture-rounds", type=int, default=5)
    parser.add_argument("--idle-seconds", type=int, default=60)
    parser.add_argument("--on-time-seconds", type=int, default=60)
    parser.add_argument("--warm-up", type=int, default=3)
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
