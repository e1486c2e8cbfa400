#!/usr/bin/env python3
"""A scripted new player: starts the real game in a private X server and plays it by pointer and
key events only (xdotool against the game's window), judging progress by nothing but the screen
(a screenshot per milestone) and the game's own log (its standard error, the same lines as
vorkan.log).

  autoplay.py --journey embedded|server --bin DIR --out DIR [--seed N]

`embedded`: the game with its built-in service on a fresh data directory. `server`: the game
against vorkan-server in its own process, which is killed with SIGKILL while the game plays and
started again on the same database. Each milestone saves DIR/NN-name.png and prints one line:
its time and the frame rate (low and average) of the game's own monitor while it ran. A
milestone that is not reached ends the run with its name, the last screenshot and the last 50
log lines. Exit status: 0 all reached, 1 a milestone failed, 77 no X server or xdotool here.
"""

import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.request

WINDOW_W, WINDOW_H = 800, 480
# Where the menu's Play button sits in the 800 x 480 window.
PLAY = (400, 324)
CLOCK_RATE = 60


class MilestoneFailed(Exception):
    pass


class Xvfb:
    """A private X server on a display it picks itself (-displayfd), never one already running."""

    def __init__(self, log_path):
        read_fd, write_fd = os.pipe()
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             f"{WINDOW_W}x{WINDOW_H}x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=self.log, stderr=self.log)
        os.close(write_fd)
        with os.fdopen(read_fd) as r:
            number = r.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        stop_process(self.proc)
        self.log.close()


def stop_process(proc, sig=signal.SIGTERM, wait=10):
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(sig)
    try:
        proc.wait(wait)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Log:
    """A process's output file, read as it grows."""

    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path, errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []


FRAME_RATE = re.compile(r"frame rate: (\d+) FPS LOW:(\d+) AVG:(\d+)")


class Player:
    def __init__(self, args):
        self.args = args
        self.out = args.out
        self.env = dict(os.environ)
        self.game = None
        self.game_log = None
        self.window = None
        self.last_shot = None
        self.count = 0
        self.rows = []
        self.extra_logs = []
        self.step = 0  # the last tutorial step the journey reached

    # --- what the player can do: start the program, point, click, press keys, look -------------

    def start_game(self, data, tag, service=None):
        cmd = [os.path.join(self.args.bin, "vorkan"), "--data", data, "--seed", str(self.args.seed)]
        if service:
            cmd += ["--service", service]
        else:
            # Build and training times of the built-in service pass in seconds.
            cmd += ["--service-clock-rate", str(CLOCK_RATE)]
        path = os.path.join(self.out, f"game-{tag}.log")
        self.game_log = Log(path)
        self.game_out = open(path, "w")
        self.game = subprocess.Popen(cmd, env=self.env, stdout=self.game_out,
                                     stderr=subprocess.STDOUT)
        self.window = None

    def xdotool(self, *a, check=True):
        return subprocess.run(["xdotool", *a], env=self.env, capture_output=True, text=True,
                              check=check, timeout=20)

    def find_window(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.check_alive()
            r = self.xdotool("search", "--name", "^Vorkan RTS$", check=False)
            ids = r.stdout.split()
            if ids:
                self.window = ids[0]
                return
            time.sleep(0.1)
        raise MilestoneFailed("no game window appeared")

    def click(self, x, y):
        # Held ~100 ms: a press and release inside one frame is what a hurried hand does, not this.
        self.xdotool("mousemove", "--window", self.window, str(x), str(y), "mousedown", "1",
                     "sleep", "0.1", "mouseup", "1")

    def right_click(self, x, y):
        self.xdotool("mousemove", "--window", self.window, str(x), str(y), "mousedown", "3",
                     "sleep", "0.1", "mouseup", "3")

    def drag(self, x1, y1, x2, y2, steps=6):
        moves = []
        for i in range(1, steps + 1):
            moves += ["mousemove", "--window", self.window, str(x1 + (x2 - x1) * i // steps),
                      str(y1 + (y2 - y1) * i // steps), "sleep", "0.05"]
        self.xdotool("mousemove", "--window", self.window, str(x1), str(y1), "mousedown", "1",
                     "sleep", "0.1", *moves, "sleep", "0.1", "mouseup", "1")

    def key(self, name, check=True):
        self.xdotool("keydown", "--window", self.window, name, "sleep", "0.1", "keyup",
                     "--window", self.window, name, check=check)

    def screenshot(self, name):
        self.count += 1
        path = os.path.join(self.out, f"{self.count:02d}-{name}.png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=False,
                       capture_output=True, timeout=20)
        if os.path.exists(path):
            self.last_shot = path
        return path

    def check_alive(self):
        if self.game and self.game.poll() is not None:
            raise MilestoneFailed(f"the game ended (exit status {self.game.returncode})")

    # --- what the player reads: the log -------------------------------------------------------

    def wait_log(self, pattern, timeout, since=0, while_waiting=None, every=2.0):
        """Waits for a log line matching `pattern` after line `since`; returns the match."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        next_act = time.monotonic()
        while time.monotonic() < deadline:
            for line in self.game_log.lines()[since:]:
                m = rx.search(line)
                if m:
                    return m
            self.check_alive()
            if while_waiting and time.monotonic() >= next_act:
                while_waiting()
                next_act = time.monotonic() + every
            time.sleep(0.1)
        raise MilestoneFailed(f"no log line /{pattern}/ within {timeout} s")

    def settle(self, after, frames=2):
        """Waits until the frame-rate monitor has spoken `frames` times after the line `after`
        (a match of wait_log): the scene has been drawn for a while, its figures are on screen."""
        since = self.line_of(after) + 1
        for _ in range(frames):
            m = self.wait_log(FRAME_RATE.pattern, 30, since=since)
            since = self.line_of(m) + 1

    def line_of(self, match):
        return self.game_log.lines().index(match.string)

    def log_has(self, pattern):
        rx = re.compile(pattern)
        return any(rx.search(line) for line in self.game_log.lines())

    def mark(self):
        return len(self.game_log.lines())

    # --- milestones ------------------------------------------------------------------------

    def milestone(self, name, action):
        start = time.monotonic()
        since = self.mark() if self.game_log else 0
        try:
            note = action() or ""
        except MilestoneFailed as e:
            self.fail(name, str(e))
        except (OSError, subprocess.SubprocessError) as e:
            self.fail(name, f"{type(e).__name__}: {e}")
        shot = self.screenshot(name)
        seconds = time.monotonic() - start
        lines = self.game_log.lines()[since:] if self.game_log else []
        rates = [FRAME_RATE.search(l) for l in lines]
        rates = [m for m in rates if m]
        if rates:
            low = min(int(m.group(1)) for m in rates)
            avg = sum(int(m.group(1)) for m in rates) / len(rates)
            fps = f"fps low {low:3d} avg {avg:5.1f}"
        else:
            fps = "fps (no monitor line)"
        row = f"{name:<22} {seconds:6.1f} s  {fps}  {os.path.basename(shot)}  {note}"
        self.rows.append(row)
        print("milestone " + row, flush=True)

    def fail(self, name, why):
        shot = self.screenshot("failed-" + name)
        print(f"MILESTONE NOT REACHED: {name}: {why}", flush=True)
        print(f"last screenshot: {shot if os.path.exists(shot) else self.last_shot}")
        if self.game_log:
            print(f"last 50 lines of {self.game_log.path}:")
            for line in self.game_log.lines()[-50:]:
                print("  " + line)
        for log in self.extra_logs:
            print(f"last 20 lines of {log.path}:")
            for line in log.lines()[-20:]:
                print("  " + line)
        sys.stdout.flush()
        raise SystemExit(1)

    # --- stretches of the journey ------------------------------------------------------------

    def reach_menu(self, data, tag, service=None, expect_new=True):
        def loading():
            self.start_game(data, tag, service)
            self.find_window(30)
            self.wait_log(r'scene 0 "loading" loaded', 30)
            m = self.wait_log(r"version check: (\d+) installed, (\d+) on the service, up to date",
                              30)
            return f"version {m.group(1)}, service {m.group(2)}"

        def menu():
            m = self.wait_log(r'scene 1 "menu" loaded', 30)
            self.settle(m)
            self.wait_log(r"user data: gems", 30)  # the account is known by then
            created = self.log_has(r"new account \d+")
            if service is None and created != expect_new:
                raise MilestoneFailed("a new account was made" if created else
                                      "no new account on a fresh data directory")
            return "new account" if created else "known account"

        self.milestone(f"loading-{tag}", loading)
        self.milestone(f"menu-{tag}", menu)

    def reach_base(self, tag):
        facts = {}

        def base():
            m = self.wait_log(r'scene 2 "own base" loaded', 40,
                              while_waiting=lambda: self.click(*PLAY), every=3.0)
            m = self.wait_log(r"user data: gems (\d+) energy (\S+) metal (\S+), tutorial step (\d+)",
                              30)
            facts["gems"] = int(m.group(1))
            facts["step"] = int(m.group(4))
            m = self.wait_log(r"army on the battlefield: (\d+) units", 30)
            facts["army"] = int(m.group(1))
            self.settle(m)
            return f"gems {facts['gems']}, army {facts['army']} units, tutorial step {facts['step']}"

        self.milestone(f"own-base-{tag}", base)
        return facts

    def quit_game(self, tag):
        """Quits by Escape; returns the army the game uploaded on its way out."""
        facts = {}

        def quit_():
            since = self.mark()
            # The first Escape asks; the question is looked at; the next Escape confirms.
            self.key("Escape", check=False)  # the window may close before the key is up
            time.sleep(1.0)
            self.screenshot(f"quit-question-{tag}")
            self.wait_log(r"quit: settings flushed", 30, since=since,
                          while_waiting=lambda: self.key("Escape", check=False), every=1.5)
            try:
                code = self.game.wait(20)
            except subprocess.TimeoutExpired:
                raise MilestoneFailed("the game did not end after quitting")
            if code != 0:
                raise MilestoneFailed(f"the game ended with status {code}")
            army = re.search(r"army of (\d+) units",
                             "\n".join(l for l in self.game_log.lines() if "quit: labels" in l))
            if not army:
                raise MilestoneFailed("no quit line with the army")
            facts["army"] = int(army.group(1))
            return f"exit 0, army of {army.group(1)} uploaded"

        self.milestone(f"quit-{tag}", quit_)
        self.game = None
        return facts

    def kill_all(self):
        stop_process(self.game)


# Vehicles of the tutorial's starting army as the first view shows them (fixed seed, fresh data).
VEHICLES = [(300, 204), (497, 204), (284, 286), (314, 144)]


def tutorial(p):
    def step_one():
        p.wait_log(r"Z\.tutorial:1$", 20)
        return "step 1 shown: select a vehicle"

    def select():
        clicks = iter(VEHICLES * 3)
        m = p.wait_log(r"Z\.tutorial:(\d+)$", 30, since=p.mark(),
                       while_waiting=lambda: p.click(*next(clicks, VEHICLES[0])), every=2.0)
        return f"a vehicle clicked; step {m.group(1)}"

    def step(to, gesture):
        def reach():
            m = p.wait_log(rf"Z\.tutorial:{to}$", 30, while_waiting=gesture, every=3.0)
            p.step = to
            p.settle(m, frames=1)  # what the step opened is on screen
            return f"step {to}"
        return reach

    p.milestone("tutorial-step-1", step_one)
    p.milestone("tutorial-select", select)
    # Right-click open ground, box-select the infantry at the top left, send them, then clear
    # the selection with a box over empty ground.
    p.milestone("tutorial-move", step(3, lambda: p.right_click(600, 380)))
    p.milestone("tutorial-box-select", step(4, lambda: p.drag(5, 45, 210, 160)))
    p.milestone("tutorial-move-group", step(5, lambda: p.right_click(600, 300)))
    p.milestone("tutorial-clear", step(6, lambda: p.drag(420, 290, 470, 330)))

    def wave():
        m = p.wait_log(r"Z\.tutorial:7$", 20)
        p.settle(m, frames=1)
        p.screenshot("tutorial-wave-coming")
        m = p.wait_log(r"Z\.tutorial:8$", 90)
        p.step = 8
        return "the enemy wave beaten; step 8"

    p.milestone("tutorial-wave", wave)
    p.milestone("tutorial-command-center", step(9, lambda: p.click(400, 190)))
    # The command center's panel: its Basic tab's first button is the parking.
    p.milestone("tutorial-parking-chosen", step(10, lambda: p.click(242, 430)))


def journey_embedded(p, data):
    p.reach_menu(data, "first")
    first = p.reach_base("first")
    tutorial(p)
    left = p.quit_game("first")
    p.reach_menu(data, "again", expect_new=False)
    again = p.reach_base("again")

    def same():
        # The wave costs units: the army to find again is the one uploaded at the quit.
        expected = {"gems": first["gems"], "army": left["army"], "step": p.step}
        for key, value in expected.items():
            if again[key] != value:
                raise MilestoneFailed(f"{key}: {value} before the restart, {again[key]} after")
        return (f"same account: gems {again['gems']}, army {again['army']}, "
                f"tutorial step {again['step']}")

    p.milestone("same-account", same)
    p.quit_game("again")


def journey_server(p, data):
    port = free_port()
    url = f"http://127.0.0.1:{port}/"
    db = os.path.join(p.out, "service.db")
    server = {"proc": None, "n": 0}

    def start_server():
        server["n"] += 1
        path = os.path.join(p.out, f"server-{server['n']}.log")
        log_file = open(path, "w")
        p.extra_logs.append(Log(path))
        server["proc"] = subprocess.Popen(
            [os.path.join(p.args.bin, "vorkan-server"), "--listen", f"127.0.0.1:{port}", "--db",
             "sqlite:" + db], stdout=log_file, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if server["proc"].poll() is not None:
                raise MilestoneFailed(f"vorkan-server ended ({server['proc'].returncode})")
            try:
                with urllib.request.urlopen(url + "healthz", timeout=2) as r:
                    if r.read().strip() == b"ok":
                        return
            except OSError:
                time.sleep(0.1)
        raise MilestoneFailed("vorkan-server did not answer /healthz")

    try:
        p.milestone("service-up", lambda: start_server() or f"vorkan-server on port {port}")
        p.reach_menu(data, "first", service=url)
        first = p.reach_base("first")

        def killed():
            since = p.mark()
            os.kill(server["proc"].pid, signal.SIGKILL)
            server["proc"].wait()
            m = p.wait_log(r"(\w+): .* \(attempt (\d+), next in (\S+) s\)", 20, since=since)
            time.sleep(1.5)  # the notice on screen, for the screenshot
            return f"SIGKILL; the game retries ({m.group(1)}, attempt {m.group(2)})"

        p.milestone("service-killed", killed)

        def back():
            since = p.mark()
            time.sleep(3)  # a few seconds without a service
            start_server()
            m = p.wait_log(r"(\w+): answered after (\d+) retries", 40, since=since)
            return f"restarted; {m.group(1)} answered after {m.group(2)} retries"

        p.milestone("service-back", back)
        left = p.quit_game("first")
        p.reach_menu(data, "again", service=url)
        again = p.reach_base("again")

        def same():
            expected = {"gems": first["gems"], "army": left["army"], "step": first["step"]}
            for key, value in expected.items():
                if again[key] != value:
                    raise MilestoneFailed(f"{key}: {value} before the outage, {again[key]} after")
            if p.log_has(r"device: new device identifier"):
                raise MilestoneFailed("the second start made a new identity")
            return f"same account: gems {again['gems']}, army {again['army']}"

        p.milestone("same-account", same)
        p.quit_game("again")
    finally:
        stop_process(server["proc"])


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--journey", choices=["embedded", "server"], required=True)
    ap.add_argument("--bin", required=True, help="folder with vorkan and vorkan-server")
    ap.add_argument("--out", required=True, help="folder for screenshots, logs and the data")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()

    for tool in ("Xvfb", "xdotool", "import"):
        if not shutil.which(tool):
            print(f"autoplay: {tool} is not installed; skipped")
            return 77
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    data = os.path.join(args.out, "data")
    os.makedirs(data, mode=0o700)
    # A small window keeps software-rendered frames cheap.
    with open(os.path.join(data, "vorkan.toml"), "w") as f:
        f.write(f"window_width = {WINDOW_W}\nwindow_height = {WINDOW_H}\n")

    try:
        xvfb = Xvfb(os.path.join(args.out, "xvfb.log"))
    except (OSError, RuntimeError) as e:
        print(f"autoplay: no X server: {e}; skipped")
        return 77
    p = Player(args)
    p.env.update(DISPLAY=xvfb.display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
    p.env.pop("XDG_DATA_HOME", None)
    started = time.monotonic()
    try:
        (journey_embedded if args.journey == "embedded" else journey_server)(p, data)
    finally:
        p.kill_all()
        xvfb.stop()
    print(f"journey {args.journey}: {len(p.rows)} milestones in "
          f"{time.monotonic() - started:.1f} s; screenshots in {args.out}")
    for row in p.rows:
        print("  " + row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
