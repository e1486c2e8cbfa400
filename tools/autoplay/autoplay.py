#!/usr/bin/env python3
"""A scripted new player: starts the real game in a private X server and plays it by pointer and
key events only (xdotool against the game's window), judging progress by nothing but the screen
(a screenshot per milestone) and the game's own log (its standard error, the same lines as
vorkan.log).

  autoplay.py --journey embedded|server --bin DIR --out DIR [--seed N]

`embedded`: the game with its built-in service on a fresh data directory: the whole tutorial
by mouse (the first units, the enemy wave, the parking, generator, extractor and vehicle factory,
each finished with gems, the resources panel), units trained in the factory, an attack on a bot
base won, the end panel's prize found in the resources back home, and a restart on the same data
(same account, army, buildings and step). `server`: the game against vorkan-server in its own
process, the tutorial skipped from the menu: the base places the parkings its starting army
needs, a factory built, metal bought with gems, units trained, an attack during which the
service is killed with SIGKILL and started again
on the same database (the game retries, then finishes the attack); the service's database shows
the prize credited once and the purchases kept, and a restart finds the same account. The game
runs at --game-speed 5 so that marches take seconds. Each milestone saves DIR/NN-name.png and prints one line:
its time and the frame rate (low and average) of the game's own monitor while it ran. A
milestone that is not reached ends the run with its name, the last screenshot and the last 50
log lines. Exit status: 0 all reached, 1 a milestone failed, 77 no X server or xdotool here.
"""

import argparse
import datetime
import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import time
import urllib.request

WINDOW_W, WINDOW_H = 800, 480
# Where the menu's Play button sits in the 800 x 480 window.
PLAY = (400, 324)
# The game's own time runs this many times as fast (--game-speed): the march to an enemy corner
# takes seconds. The built-in service's clock stays real: a faster one would start again from the
# real time at the restart, and what was finished would be under construction again. Above 5 a
# slow machine gains little: its frames reach the physics steps' cap and the frame rate falls.
GAME_SPEED = 5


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


def log_time(line):
    """The local time a log line was written (its leading date and time), or None."""
    try:
        return datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f")
    except ValueError:
        return None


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
        cmd = [os.path.join(self.args.bin, "vorkan"), "--data", data, "--seed", str(self.args.seed),
               "--game-speed", str(self.args.game_speed)]
        if service:
            cmd += ["--service", service]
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

    def move(self, x, y):
        self.xdotool("mousemove", "--window", self.window, str(x), str(y))

    def hold_keys(self, names, seconds):
        down = [a for n in names for a in ("keydown", "--window", self.window, n)]
        up = [a for n in names for a in ("keyup", "--window", self.window, n)]
        self.xdotool(*down, "sleep", f"{seconds:.2f}", *up)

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

    def open_panel(self, x, y, timeout=30, every=2.0):
        """Clicks (x, y) until a panel has slid open (taps during a slide are not taken)."""
        since = self.mark()
        return self.wait_log(r"panel (\d+) open", timeout, since=since,
                             while_waiting=lambda: self.click(x, y), every=every)

    def settle(self, after, frames=2):
        """Waits until the frame-rate monitor has spoken `frames` times after the line `after`
        (a match of wait_log): the scene has been drawn for a while, its figures are on screen."""
        since = self.line_of(after) + 1
        for _ in range(frames):
            m = self.wait_log(FRAME_RATE.pattern, 30, since=since)
            since = self.line_of(m) + 1

    def frame_rate(self):
        """The frame rate the game's monitor last showed (15 before its first reading)."""
        for line in reversed(self.game_log.lines()):
            m = FRAME_RATE.search(line)
            if m:
                return max(int(m.group(1)), 1)
        return 15

    def frames(self, n=3):
        """Lets the game draw about `n` frames at its current frame rate: what a click or a
        step changed is on screen (the monitor speaks only every 60 frames)."""
        time.sleep(max(0.1, n / self.frame_rate()))

    def slides_done(self, since, timeout=1.5):
        """Waits (without failing) for a panel slide that began after line `since` to end, then
        a few frames: the next tap meets the panel where it stands."""
        try:
            self.wait_log(r"panel \d+ (open|closed)", timeout, since=since)
        except MilestoneFailed:
            pass
        self.frames(2)

    def line_of(self, match):
        return self.game_log.lines().index(match.string)

    def find_log(self, pattern, since=0):
        rx = re.compile(pattern)
        for line in self.game_log.lines()[since:]:
            m = rx.search(line)
            if m:
                return m
        return None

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
            last = [m for m in (FRAME_RATE.search(l) for l in
                                (self.game_log.lines()[:since] if self.game_log else [])) if m]
            if last:
                fps = f"fps now {int(last[-1].group(1)):3d} (the last reading)"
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
            self.settle(m, frames=1)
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
            since = self.mark()
            m = self.wait_log(r'scene 2 "own base" loaded', 40, since=since,
                              while_waiting=lambda: self.click(*PLAY), every=3.0)
            m = self.wait_log(r"user data: gems (\d+) energy (\S+) metal (\S+), tutorial step (\d+)",
                              30)
            facts["gems"] = int(m.group(1))
            # The step as the base starts with it (the menu may have skipped the tutorial).
            m = self.wait_log(r"RoutineMyUnits\+Z\.tutorial:(\d+)", 30, since=since)
            facts["step"] = int(m.group(1))
            m = self.wait_log(r"army on the battlefield: (\d+) units", 30)
            facts["army"] = int(m.group(1))
            self.settle(m, frames=1)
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
            self.frames(3)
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
            labels = LABELS.search("\n".join(l for l in self.game_log.lines() if "quit: labels" in l))
            if labels:
                facts["labels"] = (int(labels.group(1)), float(labels.group(2)),
                                   float(labels.group(3)))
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

    def step(to, gesture, settle=True, or_skip_to=None):
        def reach():
            if or_skip_to and p.step >= or_skip_to:
                return f"skipped: the lesson's timer moved on to step {or_skip_to}"
            ends = f"{to}|{or_skip_to}" if or_skip_to else f"{to}"
            since = p.mark()
            m = p.wait_log(rf"Z\.tutorial:({ends})$", 30, while_waiting=gesture, every=3.0)
            p.step = int(m.group(1))
            if settle:
                p.slides_done(since)  # what the step opened is on screen
            if p.step != to:
                return f"skipped: the lesson's timer moved on to step {p.step}"
            return f"step {to}"
        return reach

    p.milestone("tutorial-step-1", step_one)
    p.milestone("tutorial-select", select)
    # Right-click open ground, box-select the infantry at the top left, send them, then clear
    # the selection with a box over empty ground.
    # Step 3 skips itself to 6 after 5 s of game time (under 2 s at the journey's game speed):
    # the box selection follows at once, and the skip is taken as the game's own answer.
    p.milestone("tutorial-move", step(3, lambda: p.right_click(600, 380), settle=False))
    p.milestone("tutorial-box-select", step(4, lambda: p.drag(5, 45, 210, 160), or_skip_to=6))
    p.milestone("tutorial-move-group", step(5, lambda: p.right_click(600, 300), or_skip_to=6))
    p.milestone("tutorial-clear", step(6, lambda: p.drag(420, 290, 470, 330), or_skip_to=6))

    def wave():
        m = p.wait_log(r"Z\.tutorial:7$", 20)
        p.frames(3)
        p.screenshot("tutorial-wave-coming")
        # The wave takes 40 to 80 s on two busy cores; a slow machine gets room.
        m = p.wait_log(r"Z\.tutorial:8$", 240)
        p.step = 8
        return "the enemy wave beaten; step 8"

    p.milestone("tutorial-wave", wave)
    p.milestone("tutorial-command-center", step(9, lambda: p.click(400, 190)))
    # The command center's panel: its Basic tab's first button is the parking.
    p.milestone("tutorial-parking-chosen", step(10, lambda: p.click(*PANEL_BUTTONS["parking"])))
    buildings(p)


# The command center, its panel's build buttons, the placement panel's Build, the building
# panel's Finish (with gems), the "+" before the energy icon: where they sit in the 800 x 480
# window.
COMMAND_CENTER = (400, 190)
PANEL_BUTTONS = {"parking": (242, 430), "generator": (347, 430), "extractor": (453, 430),
                 "factory": (557, 430)}
BUILD = (460, 454)
CANCEL = (560, 454)
FINISH = (339, 294)
BUY_POWER = (588, 16)
# Free ground around the command center, in the order the buildings try it: the ghost is red
# where a unit or a building stands (the wave leaves the army anywhere), so the next spot is
# tried while the step does not move on; a spot once built on is not tried again.
GROUND = [(660, 260), (200, 230), (690, 150), (690, 380), (230, 120), (560, 110), (250, 330),
          (560, 330), (120, 180)]
# Where the starter army of a skipped tutorial leaves room, first choice first.
SKIPPED_GROUND = [(200, 230), (690, 150), (230, 120), (560, 110)]
FIRST_SPOT = {"parking": 0, "generator": 1, "extractor": 2, "factory": 3}


def buildings(p):
    """Steps 10 to 28: place the parking, then the generator, the extractor and the factory, each
    finished with gems; the factory tapped again; the "+" beside the energy."""
    where = {}
    tapped = {}  # the last tap that opened each building

    def place(name, to):
        first = FIRST_SPOT[name]
        free = [g for g in GROUND[first:] + GROUND[:first] if g not in where.values()]
        spots = iter(free * 3)

        def gesture():
            x, y = next(spots, free[0])
            where[name] = (x, y)
            # Two moves: the ghost follows a pointer that moved; then its verdict, then Build.
            p.move(x - 30, y - 10)
            p.frames(3)
            p.move(x, y)
            p.frames(5)
            p.click(*BUILD)
        return gesture

    def tap(name):
        # The pointer placed the building's foot; its body stands a little higher on screen.
        offsets = iter([(0, -25), (-20, -35), (0, -10)] * 4)

        def gesture():
            dx, dy = next(offsets, (0, -25))
            tapped[name] = (where[name][0] + dx, where[name][1] + dy)
            p.click(*tapped[name])
        return gesture

    def stretch(name, first):
        # first: the step at which the command center is to be clicked for this building.
        p.milestone(f"tutorial-{name}-chosen", step_to(p, first + 2, [
            (first + 1, lambda: p.click(*COMMAND_CENTER)),
            (first + 2, lambda: p.click(*PANEL_BUTTONS[name]))]))
        p.milestone(f"tutorial-{name}-placed", step_to(p, first + 3, [(first + 3, place(name, first))]))
        if name == "parking":
            return
        # Two milestones: the screenshot between them shows the pointer at the finish button.
        p.milestone(f"tutorial-{name}-selected", step_to(p, first + 4, [(first + 4, tap(name))]))
        p.milestone(f"tutorial-{name}-finished", step_to(p, first + 5, [
            (first + 5, lambda: p.click(*FINISH))]))

    p.milestone("tutorial-parking-placed", step_to(p, 11, [(11, place("parking", 10))]))
    stretch("generator", 11)
    stretch("extractor", 16)
    stretch("factory", 21)
    p.milestone("tutorial-factory-again", step_to(p, 27, [(27, tap("factory"))]))
    p.resources_mark = p.mark()
    p.milestone("tutorial-done", step_to(p, 28, [(28, lambda: p.click(*BUY_POWER))]))
    p.where = where
    p.tapped = tapped


def step_to(p, last, gestures):
    """Plays (step, gesture) pairs in order: each gesture is repeated until the step it leads to
    is in the log. Returns a milestone action ending at `last`."""
    def reach():
        for to, gesture in gestures:
            if p.step >= to:
                continue
            since = p.mark()
            # A minute: on a loaded machine the army may stand on every free spot for a while.
            p.wait_log(rf"Z\.tutorial:{to}$", 60, while_waiting=gesture, every=2.0)
            p.step = to
            p.slides_done(since)  # what the step opened has slid in before the next gesture
        return f"step {last}"
    return reach


RESOURCES_CLOSE = (488, 87)  # once the panel has slid in
FACTORY_CLOSE = (515, 369)
RANGER = (400, 430)  # the vehicle factory's second unit button (model 1, the fastest to train)
ATTACK = (724, 399)
SCREEN_CENTER = (WINDOW_W // 2, WINDOW_H // 2)
LABELS = re.compile(r"labels gems (\d+) energy ([\d.]+) metal ([\d.]+)")


def train(p, factory, count=2):
    def ordered():
        since = p.mark()
        # Whatever panel is open (the last lesson's resources panel, the metal bought): shut it.
        p.wait_log(r"panel 4 open", 30, since=p.resources_mark)
        # A press that went unheard (a busy frame on a loaded machine) is made again, as a
        # player would.
        p.wait_log(r"panel 4 closed", 30, since=since,
                   while_waiting=lambda: p.click(*RESOURCES_CLOSE), every=3.0)
        p.open_panel(*factory)
        for _ in range(count):
            # Each press waits for its order's line; a press that went unheard is made again.
            p.wait_log(r"unit model 1 ordered", 30, since=p.mark(),
                       while_waiting=lambda: p.click(*RANGER), every=3.0)
        p.trained_since = since
        return f"{count} orders queued"

    def trained():
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            done = [l for l in p.game_log.lines()[p.trained_since:] if "unit model 1 trained" in l]
            if len(done) >= count:
                return f"{count} units trained"
            p.check_alive()
            time.sleep(0.2)
        raise MilestoneFailed("the factory's queue did not deliver")

    p.milestone("train-ordered", ordered)
    p.milestone("train-done", trained)


def order_to(p, tx, tz, tries=6):
    """With the camera high above the field (looking straight down, its ground point at the
    screen's centre), pans by key towards (tx, tz) and orders the selection there; the game's
    "order" line says where each order went."""
    rate = 300.0  # the camera pans its height per second; the height is 300 when zoomed out
    for _ in range(tries):
        since = p.mark()
        p.right_click(*SCREEN_CENTER)
        m = p.wait_log(r"order: (\d+) units to \((-?\d+), (-?\d+)\)", 10, since=since)
        x, z = int(m.group(2)), int(m.group(3))
        dx, dz = tx - x, tz - z
        if abs(dx) < 40 and abs(dz) < 40:
            return int(m.group(1)), x, z
        # Both axes at once: each key held for its own distance.
        holds = sorted((min(abs(d) / rate, 4.0), k) for d, k in
                       ((dx, "d" if dx > 0 else "a"), (dz, "w" if dz > 0 else "s")) if abs(d) >= 20)
        args = [a for _, k in holds for a in ("keydown", "--window", p.window, k)]
        held = 0.0
        for t, k in holds:
            args += ["sleep", f"{t - held:.2f}", "keyup", "--window", p.window, k]
            held = t
        if args:
            p.xdotool(*args)
        time.sleep(1.5)  # the camera glides to where the keys sent it
    return int(m.group(1)), x, z


def attack(p, tag):
    facts = {}

    def enter():
        since = p.mark()
        p.click(*FACTORY_CLOSE)
        p.slides_done(since)
        m = p.wait_log(r'leaving for scene 3: ' + LABELS.pattern, 20, since=since,
                       while_waiting=lambda: p.click(*ATTACK), every=3.0)
        facts["before"] = (int(m.group(1)), float(m.group(2)), float(m.group(3)))
        p.wait_log(r'scene 3 "attack" loaded', 30, since=since)
        m = p.wait_log(r"enemy base (\d+) at \((-?\d+), (-?\d+)\): prize (\d+) energy (\d+) metal",
                       30, since=since)
        facts["origin"] = (int(m.group(2)), int(m.group(3)))
        facts["prize"] = (int(m.group(4)), int(m.group(5)))
        m = p.wait_log(r"army on the battlefield: (\d+) units", 30, since=since)
        p.settle(m, frames=1)
        return (f"enemy base {facts['origin']}, prize {facts['prize'][0]} energy "
                f"{facts['prize'][1]} metal, army {m.group(1)}")

    def march():
        # High above the own base: the whole army in view, then one box around it.
        p.hold_keys(["q"], 2.2)
        time.sleep(1.5)
        p.xdotool("mousemove", "--window", p.window, "170", "40", "mousedown", "1", "sleep", "0.7",
                  "mousemove", "--window", p.window, "400", "200", "sleep", "0.05",
                  "mousemove", "--window", p.window, "650", "370", "sleep", "0.1", "mouseup", "1")
        p.frames(3)
        ox, oz = facts["origin"]
        # The defenders stand in a row before the base's origin.
        n, x, z = order_to(p, ox - 60, oz + 120)
        return f"{n} units ordered to ({x}, {z})"

    def won():
        m = p.wait_log(r"battle over: (\w+) \(reported (-?\d+) energy (-?\d+) metal\)", 300)
        if m.group(1) != "won":
            raise MilestoneFailed(f"the battle was {m.group(1)}")
        facts["reported"] = (int(m.group(2)), int(m.group(3)))
        if facts["reported"] != facts["prize"]:
            raise MilestoneFailed(f"reported {facts['reported']}, the prize was {facts['prize']}")
        return f"won; reported {m.group(2)} energy {m.group(3)} metal"

    def counted():
        p.wait_log(r"end panel: counted", 60)
        p.frames(3)
        return f"the end panel counted {facts['reported'][0]} energy, {facts['reported'][1]} metal"

    p.milestone(f"attack-start-{tag}", enter)
    p.milestone(f"attack-march-{tag}", march)
    p.attack_facts = facts
    p.attack_steps = (won, counted)
    return facts


def finish_attack(p, tag):
    won, counted = p.attack_steps
    p.milestone(f"attack-won-{tag}", won)
    p.milestone(f"attack-end-panel-{tag}", counted)
    return p.attack_facts


HOUSE_VIDEO_SKIP = (728, 22)  # the reel's "Skip" at the top right
HOUSE_VIDEO_SKIP_AFTER = 5  # seconds after the video started before it can be pressed
END_PANEL_HOME = (390, 349)  # the end panel's "Back to base"


def home_with_prize(p, facts, tag):
    def home():
        since = p.mark()
        p.wait_log(r'scene 2 "own base" loaded', 30, since=since,
                   while_waiting=lambda: p.click(*END_PANEL_HOME), every=3.0)
        m = p.wait_log(r"army on the battlefield: (\d+) units", 30, since=since)
        note = ""
        video = p.find_log(r"OnPlazaAdsDidStart:video", since)
        if video:
            # The video shown after a battle may be skipped a few seconds after it started, as
            # a player does; the game waits for it meanwhile.
            started = log_time(video.string)
            wait = HOUSE_VIDEO_SKIP_AFTER + 0.3
            if started:
                wait -= (datetime.datetime.now() - started).total_seconds()
            time.sleep(max(0.0, wait))
            p.screenshot(f"home-video-{tag}")
            skipped = p.wait_log(r"skipping the ad", 15, since=p.mark(),
                                 while_waiting=lambda: p.click(*HOUSE_VIDEO_SKIP), every=1.0)
            # The base drawn whole again (its far ground, its buildings, the frame-rate label).
            p.settle(skipped, frames=1)
            note = ", the video skipped"
        else:
            p.settle(m, frames=1)  # the base and its resources drawn
        return f"army {m.group(1)} units{note}"

    p.milestone(f"home-{tag}", home)


def journey_embedded(p, data):
    p.reach_menu(data, "first")
    first = p.reach_base("first")
    tutorial(p)
    train(p, p.tapped["factory"])
    facts = attack(p, "first")
    finish_attack(p, "first")
    home_with_prize(p, facts, "first")
    left = p.quit_game("first")
    gems, energy, metal = left["labels"]
    g0, e0, m0 = facts["before"]
    pe, pm = facts["reported"]

    def credited():
        # Production only adds, nothing was spent after the attack: the labels at the quit hold
        # at least what they held before it plus the prize.
        if energy < e0 + pe or metal < m0 + pm or gems != g0:
            raise MilestoneFailed(f"before the attack gems {g0} energy {e0} metal {m0}, prize "
                                  f"{pe}/{pm}; at the quit gems {gems} energy {energy} metal {metal}")
        return f"energy {e0:.0f} -> {energy:.0f}, metal {m0:.0f} -> {metal:.0f} (prize {pe}/{pm})"

    p.milestone("prize-credited", credited)
    p.reach_menu(data, "again", expect_new=False)
    again = p.reach_base("again")

    def same():
        # The wave costs units and the buildings gems: what to find again is what the quit
        # uploaded and showed.
        expected = {"gems": left["labels"][0], "army": left["army"], "step": p.step}
        for key, value in expected.items():
            if again[key] != value:
                raise MilestoneFailed(f"{key}: {value} before the restart, {again[key]} after")
        m = p.wait_log(r"building list: (\d+) new, (\d+) in the base", 20)
        if int(m.group(2)) != len(p.where):
            raise MilestoneFailed(f"{len(p.where)} buildings placed, {m.group(2)} after the restart")
        return (f"same account: gems {again['gems']}, army {again['army']}, "
                f"tutorial step {again['step']}, {m.group(2)} buildings")

    p.milestone("same-account", same)
    p.quit_game("again")


SKIP_TUTORIAL = (692, 450)  # the menu's "I know the game: skip the tutorial"
BUY_METAL = (390, 229)  # the resources panel's second offer, 2500 metal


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

    def stored():
        """The service's own record of the player (the one account that is not a bot)."""
        with sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=10) as c:
            acc = c.execute("SELECT id, gems, energy, metal, tutorial FROM accounts "
                            "WHERE is_bot = 0").fetchall()
            if len(acc) != 1:
                raise MilestoneFailed(f"{len(acc)} player accounts in the service's database")
            aid = acc[0][0]
            battles = c.execute("SELECT state, energy, metal FROM battles WHERE attacker_id = ?",
                                (aid,)).fetchall()
            buildings = c.execute("SELECT model, ready_at FROM buildings WHERE account_id = ?",
                                  (aid,)).fetchall()
            reports = c.execute("SELECT energy_lost, metal_lost FROM reports").fetchall()
        return {"gems": acc[0][1], "energy": acc[0][2], "metal": acc[0][3], "step": acc[0][4],
                "battles": battles, "buildings": buildings, "reports": reports}

    try:
        p.milestone("service-up", lambda: start_server() or f"vorkan-server on port {port}")
        p.reach_menu(data, "first", service=url)

        def skip():
            m = p.wait_log(r"tutorial skipped at step (\d+)", 20,
                           while_waiting=lambda: p.click(*SKIP_TUTORIAL), every=3.0)
            return f"skipped at step {m.group(1)}"

        p.milestone("skip-tutorial", skip)
        first = p.reach_base("first")
        if first["step"] <= 27:
            p.fail("own-base-first", f"tutorial step {first['step']} after the skip")

        def build(name, count):
            def action():
                spots = [g for g in SKIPPED_GROUND + GROUND if g not in p.where.values()]
                for x, y in spots:
                    p.open_panel(*COMMAND_CENTER)
                    since = p.mark()
                    p.open_panel(*PANEL_BUTTONS[name])  # the placement panel
                    p.where[name] = (x, y)
                    p.move(x - 30, y - 10)
                    p.frames(3)
                    p.move(x, y)
                    p.frames(5)
                    p.click(*BUILD)
                    try:
                        p.wait_log(rf"building list: 1 new, {count} in the base", 8, since=since)
                        return f"placed at {p.where[name]}"
                    except MilestoneFailed:
                        # A red ghost: the placement is still open; end it, try the next spot.
                        closed = p.mark()
                        p.click(*CANCEL)
                        p.wait_log(r"panel \d+ closed", 20, since=closed)
                raise MilestoneFailed(f"no free ground for the {name} among {spots}")
            return action

        def finished():
            since = p.mark()
            offsets = iter([(0, -25), (-20, -35), (0, -10)] * 4)

            def gesture():
                dx, dy = next(offsets, (0, -25))
                x, y = p.where["factory"]
                p.tapped = {"factory": (x + dx, y + dy)}
                try:
                    p.open_panel(*p.tapped["factory"], timeout=10, every=5.0)
                except MilestoneFailed:
                    return  # missed the building: the next tap goes a little elsewhere
                p.click(*FINISH)

            m = p.wait_log(r"building (\d+) \(model 2\): ready at", 90, since=since,
                           while_waiting=gesture, every=12.0)
            return f"building {m.group(1)} finished with gems"

        def bought():
            since = p.resources_mark = p.mark()
            p.frames(3)

            def gesture():
                p.open_panel(*BUY_POWER)
                p.click(*BUY_METAL)

            m = p.wait_log(r"purchase: (\d+) metal for (\d+) gems", 60, since=since,
                           while_waiting=gesture, every=8.0)
            p.frames(3)
            return f"{m.group(1)} metal for {m.group(2)} gems"

        p.where = {}
        # The starter army of a skipped tutorial takes 41 places of the base's 32: the base
        # places the three parkings that make room for the units to train (north-east of the
        # command center, clear of the ground the journey builds on).
        def parkings():
            p.wait_log(r"building list: 1 new, 3 in the base", 30)
            p.wait_log(r"Parkings built to hold your starting army", 30)
            # Roughly where they stand on screen: counted among the buildings placed.
            p.where.update({"parking-1": (600, 30), "parking-2": (660, 30), "parking-3": (690, 63)})
            return "three parkings placed by the base"

        p.milestone("parkings-placed", parkings)
        p.milestone("factory-placed", build("factory", 4))
        p.milestone("factory-finished", finished)
        p.milestone("metal-bought", bought)
        train(p, p.tapped["factory"])
        facts = attack(p, "first")

        def killed():
            since = p.mark()
            os.kill(server["proc"].pid, signal.SIGKILL)
            server["proc"].wait()
            m = p.wait_log(r"(\w+): .* \(attempt (\d+), next in (\S+) s\)", 30, since=since)
            p.frames(4)  # the notice on screen, for the screenshot
            return f"SIGKILL in the attack; the game retries ({m.group(1)}, attempt {m.group(2)})"

        p.milestone("service-killed", killed)

        def back():
            since = p.mark()
            time.sleep(3)  # a few seconds without a service
            start_server()
            m = p.wait_log(r"(\w+): answered after (\d+) retries", 40, since=since)
            return f"restarted; {m.group(1)} answered after {m.group(2)} retries"

        p.milestone("service-back", back)
        facts.update(finish_attack(p, "first"))
        home_with_prize(p, facts, "first")
        left = p.quit_game("first")

        def credited():
            s = stored()
            if [b[0] for b in s["battles"]] != [1]:
                raise MilestoneFailed(f"battles stored for the player: {s['battles']} (one won "
                                      f"expected)")
            g0, e0, m0 = facts["before"]
            pe, pm = facts["reported"]
            # Once, not twice: at least the prize on top of what the base showed when it left,
            # less than two prizes (production of these few minutes is far smaller).
            for what, have, had, prize in (("energy", s["energy"], e0, pe),
                                           ("metal", s["metal"], m0, pm)):
                if not had + prize - 1 <= have < had + 2 * prize:
                    raise MilestoneFailed(f"{what}: {had} before the attack, prize {prize}, "
                                          f"{have} stored")
            if s["gems"] != left["labels"][0]:
                raise MilestoneFailed(f"gems: {left['labels'][0]} shown, {s['gems']} stored")
            return (f"one battle won; stored energy {e0:.0f} -> {s['energy']:.0f}, metal "
                    f"{m0:.0f} -> {s['metal']:.0f} (prize {pe}/{pm}); gems {s['gems']}")

        p.milestone("prize-credited", credited)
        p.reach_menu(data, "again", service=url)
        again = p.reach_base("again")

        def same():
            expected = {"gems": left["labels"][0], "army": left["army"], "step": first["step"]}
            for key, value in expected.items():
                if again[key] != value:
                    raise MilestoneFailed(f"{key}: {value} before, {again[key]} after")
            if p.log_has(r"device: new device identifier"):
                raise MilestoneFailed("the second start made a new identity")
            m = p.wait_log(r"building list: (\d+) new, (\d+) in the base", 20)
            if int(m.group(2)) != len(p.where):
                raise MilestoneFailed(f"{m.group(2)} buildings after the restart, {len(p.where)} "
                                      f"built")
            s = stored()
            ready = [r for (model, r) in s["buildings"] if model == 2]
            if len(ready) != 1:
                raise MilestoneFailed(f"stored buildings {s['buildings']}")
            return (f"same account: gems {again['gems']}, army {again['army']}, "
                    f"{m.group(2)} buildings")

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
    ap.add_argument("--game-speed", type=float, default=GAME_SPEED,
                    help=f"the game's own time this many times as fast (default {GAME_SPEED})")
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
