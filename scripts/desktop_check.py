#!/usr/bin/env python3
"""The game in full screen on a desktop, as a player starts it.

For each case a virtual display of its own size is started, with a window manager (openbox) but
for one case of a bare display, which takes no full-screen request, the real game is started in full screen on one back end, a new player's name is typed, and then:
- a picture of the whole display must show the game's picture where the presentation puts it
  (scaled to the display's height with black bars left and right, or stretched over it), and
- a click through the scaled picture on the main menu's Help button must open help: the first
  Escape then closes help and the game runs on;
- after Alt+Enter to a window and Alt+Enter back, the picture and a click on Help are right again;
  the last Escape quits from the main menu.

Usage: desktop_check.py --game BUILD/quorvane --root BUILD/home [--pictures DIR] [--only NAME]
       desktop_check.py --list   (the cases' names, one a line: ctest runs each case as a test)
Needs Xvfb, openbox, xdotool, xwd and xprop (scripts/setup.sh installs them). Exit code 0 when every
case passes; the last line reads 'N passed, N failed'.
"""
import argparse
import os
import shutil
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

LOGICAL_W, LOGICAL_H = 800, 600
# The main menu's Help button, in logical pixels from the picture's top left (data/mainmenu.xml
# places it at 0, -180 from the centre, y upwards).
HELP_BUTTON = (400, 480)

CASES = [
    # name, display size, back end, wide screen, expected picture rectangle (x, y, w, h), and
    # whether a window manager runs
    ("opengl-1920x1080", (1920, 1080), "renderopengl", True, (240, 0, 1440, 1080), True),
    ("d3d7-1920x1080", (1920, 1080), "renderd3d7", True, (240, 0, 1440, 1080), True),
    ("opengl-1280x800-wide", (1280, 800), "renderopengl", True, (107, 0, 1066, 800), True),
    ("opengl-1280x800-stretched", (1280, 800), "renderopengl", False, (0, 0, 1280, 800), True),
    ("d3d7-1280x800-wide", (1280, 800), "renderd3d7", True, (107, 0, 1066, 800), True),
    ("opengl-1440x900-no-window-manager", (1440, 900), "renderopengl", True, (120, 0, 1200, 900), False),
]


def start_display(width, height):
    """A virtual display of this size on a number Xvfb picks itself (cases run side by side, so a
    number chosen here could be taken by another case before its server binds it). Returns the
    server's process and the number, or the process and None when it did not start in time."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    end = time.time() + 60
    while not number.endswith(b"\n") and time.time() < end:
        ready, _, _ = select.select([read_end], [], [], 1.0)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    return xvfb, (int(number) if number.strip().isdigit() else None)


def wait_for(predicate, seconds, step=0.1):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def read_xwd(data):
    """Pixels of an xwd dump of a TrueColor screen (24 or 32 bits a pixel) as rows of (r, g, b)."""
    fields = struct.unpack(">25I", data[:100])
    header_size, _version, _format, _depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    if bits_per_pixel not in (24, 32):
        raise ValueError(f"xwd: {bits_per_pixel} bits per pixel is not handled")
    offset = header_size + ncolors * 12
    step = bits_per_pixel // 8

    def shift(mask):
        s = 0
        while mask and not mask & 1:
            mask >>= 1
            s += 1
        return s

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        words = [int.from_bytes(line[x * step:(x + 1) * step], "little" if byte_order == 0 else "big")
                 for x in range(width)]
        rows.append([((w & red_mask) >> rs, (w & green_mask) >> gs, (w & blue_mask) >> bs) for w in words])
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


def grab(env):
    data = subprocess.run(["xwd", "-root", "-silent"], env=env, check=True, capture_output=True).stdout
    return read_xwd(data)


def column_lit(rows, x, height):
    """Share of the column's pixels that are not black."""
    return sum(1 for y in range(0, height, 4) if sum(rows[y][x]) > 24) / len(range(0, height, 4))


def picture_right(env, rect):
    width, height, rows = grab(env)
    return not check_picture(rows, width, height, rect)


def check_picture(rows, width, height, rect):
    """Problems with where the game's picture stands on the display (empty when right)."""
    x0, _y0, w, _h = rect
    problems = []
    # The bars are black to the last pixel; the picture's own columns just inside them are lit.
    for x in list(range(0, x0, max(1, x0 // 8))) + ([x0 - 1] if x0 > 0 else []):
        if column_lit(rows, x, height) > 0.0:
            problems.append(f"column {x} should be a black bar")
            break
    right = x0 + w
    for x in list(range(right, width, max(1, (width - right) // 8))) + ([width - 1] if right < width else []):
        if column_lit(rows, x, height) > 0.0:
            problems.append(f"column {x} should be a black bar")
            break
    for x in (x0 + 2, x0 + w // 2, right - 3):
        if column_lit(rows, x, height) < 0.5:
            problems.append(f"column {x} should show the game's picture")
    return problems


def run_case(args, case, pictures):
    name, (dw, dh), backend, widescreen, rect, with_wm = case
    env = dict(os.environ)
    home = tempfile.mkdtemp(prefix="quorvane-desktop-")
    procs = []
    try:
        xvfb, display = start_display(dw, dh)
        procs.append(xvfb)
        if display is None:
            return ["the virtual display did not start"]
        env["DISPLAY"] = f":{display}"
        if with_wm:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            procs.append(wm)
            # A window made before the window manager runs is not full screen: wait until it manages.
            wm_ready = lambda: b"window id" in subprocess.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True).stdout
            if not wait_for(wm_ready, 90, 0.2):
                return ["the window manager did not start"]
            time.sleep(2.0)
        # Its own cache folders too: the GL driver takes its shader cache from the password file's
        # home otherwise, the cache of the user running the check.
        game_env = dict(env, HOME=home, XDG_DATA_HOME=home, XDG_CONFIG_HOME=home + "/.config",
                        XDG_CACHE_HOME=home + "/.cache", MESA_SHADER_CACHE_DIR=home + "/.cache",
                        SDL_AUDIODRIVER="dummy", engineroot=args.root)
        out = open(os.path.join(home, "out.txt"), "w")
        # Switches take "true" and "false": any other word is false.
        game = subprocess.Popen([args.game, "--engine.render.window=false", f"--engine.render.system={backend}",
                                 "--render.desktopresolution=true",
                                 f"--render.widescreen={'true' if widescreen else 'false'}",
                                 "--engine.pauseonblur=false"], env=game_env, cwd=home, stdout=out,
                                stderr=subprocess.STDOUT)
        procs.append(game)
        # The splash, then the name entry of a new player over the main menu: a name and Enter
        # lead to the main menu. The game says when the menu first shows.
        out_path = os.path.join(home, "out.txt")
        menu_shown = lambda: "Main menu: shown" in open(out_path, errors="replace").read()
        if not wait_for(lambda: menu_shown() or game.poll() is not None, args.start_seconds, 0.2):
            return ["the main menu did not show"]
        if game.poll() is not None:
            return [f"the game ended at start with code {game.returncode}"]
        time.sleep(1.5)
        xdo = lambda *a: subprocess.run(["xdotool", *a], env=env, check=False, capture_output=True)
        # The name entry opens once the menu has faded in; the new player's profile shows that the
        # name was taken. Typing again clears nothing that was taken.
        profile = os.path.join(home, "Brannoch", "quorvane", "profiles", "profile_0", "profile.txt")
        for _ in range(10):
            xdo("type", "--delay", "60", "Ann")
            xdo("key", "Return")
            if wait_for(lambda: os.path.exists(profile), 3.0, 0.2):
                break
        else:
            return ["the name entry took no name"]
        time.sleep(args.menu_seconds)
        width, height, rows = grab(env)
        if pictures:
            write_png(os.path.join(pictures, f"{name}.png"), width, height, rows)
        problems = [] if (width, height) == (dw, dh) else [f"display is {width} x {height}"]
        problems += check_picture(rows, width, height, rect)
        # Help through the scaled picture: a click where the button shows on this display. The
        # first Escape then closes help and the game runs on.
        def help_opens(label):
            x0, y0, w, h = rect
            px = x0 + (HELP_BUTTON[0] + 0.5) * w / LOGICAL_W
            py = y0 + (HELP_BUTTON[1] + 0.5) * h / LOGICAL_H
            xdo("mousemove", str(int(px)), str(int(py)))
            time.sleep(0.5)
            xdo("mousemove", str(int(px) + 1), str(int(py)))
            time.sleep(0.3)
            xdo("click", "1")
            time.sleep(2.0)
            if pictures:
                width, height, rows = grab(env)
                write_png(os.path.join(pictures, f"{name}-{label}.png"), width, height, rows)
            xdo("key", "Escape")
            time.sleep(2.5)
            return game.poll() is None

        if not help_opens("help"):
            problems.append("the click on Help did not open help (the first Escape quit the main menu)")
            return problems
        # Alt+Enter to a window and back to full screen: the picture and the pointer are right again.
        # A busy machine may take longer to make the display again: the picture is taken again until
        # it is right, the time only telling a display that never comes back from a slow one.
        for _ in range(2):
            xdo("key", "alt+Return")
            time.sleep(3.0)
        wait_for(lambda: picture_right(env, rect), 60, 1.0)
        width, height, rows = grab(env)
        if pictures:
            write_png(os.path.join(pictures, f"{name}-switched.png"), width, height, rows)
        problems += [p + " after a switch to a window and back" for p in check_picture(rows, width, height, rect)]
        if not help_opens("help-switched"):
            problems.append("after a switch to a window and back the click on Help did not open help")
            return problems
        xdo("key", "Escape")
        if not wait_for(lambda: game.poll() is not None, 20):
            problems.append("the second Escape did not quit from the main menu")
        elif game.returncode != 0:
            problems.append(f"the game ended with code {game.returncode}")
        return problems
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if args.keep_homes:
            print(f"  home kept: {home}")
        else:
            shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--game")
    parser.add_argument("--root", help="the game folder (engineroot)")
    parser.add_argument("--pictures", help="folder for the pictures of the whole display")
    parser.add_argument("--only", help="run only the cases whose name contains this")
    parser.add_argument("--list", action="store_true", help="print the cases' names and stop")
    parser.add_argument("--start-seconds", type=float, default=120.0)
    parser.add_argument("--menu-seconds", type=float, default=4.0)
    parser.add_argument("--keep-homes", action="store_true")
    args = parser.parse_args()
    if args.list:
        print("\n".join(case[0] for case in CASES))
        return 0
    if not args.game or not args.root:
        parser.error("--game and --root are needed to run the cases")
    for tool in ("Xvfb", "openbox", "xdotool", "xwd", "xprop"):
        if not shutil.which(tool):
            print(f"desktop check: {tool} is missing (scripts/setup.sh installs it)")
            print("0 passed, 1 failed")
            return 1
    if args.pictures:
        os.makedirs(args.pictures, exist_ok=True)
    passed = failed = 0
    for case in CASES:
        if args.only and args.only not in case[0]:
            continue
        problems = run_case(args, case, args.pictures)
        if problems:
            failed += 1
            print(f"FAILED {case[0]}: " + "; ".join(problems))
        else:
            passed += 1
            print(f"ok {case[0]}")
        sys.stdout.flush()
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
