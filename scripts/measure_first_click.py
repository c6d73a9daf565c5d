#!/usr/bin/env python3
# The first click: starts an optimised game (no splash) in a fresh home folder with SDL's disk audio
# driver and the music at volume 0 (it is still read, decoded and mixed, so its threads run as
# ever, but its samples are zeros), waits for the name entry of a first start, moves the pointer
# onto its OK button (the button's hover tick plays then), types a name, and after a second of
# silence clicks the button with xdotool: the first play of "button_click.ogg". It tells the time
# from the xdotool call to the first non-zero sample reaching the output file (polled every 2 ms),
# and where that sample lies in the output after the file's end at the click (the disk driver
# writes 23 ms buffers, paced on the clock). A run whose output was not silent before the click,
# or whose click is not heard within 5 s, says so. Only the game it starts is stopped, by its pid.
#
#   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" scripts/measure_first_click.py build-release/quorvane build-release/home [runs]
#
# The OK button lies at the picture's centre x, 75 px below its centre in the 800 x 600 picture;
# a full-screen window shows the picture stretched over the whole window.
import os, subprocess, sys, time, tempfile, shutil

RATE = 44100 * 4  # bytes a second: 16-bit stereo


def xdotool(*args):
    return subprocess.run(['xdotool', *args], capture_output=True, text=True).stdout


def first_sound(data):
    """Offset of the first non-zero 16-bit sample in data (whole samples), or None."""
    stripped = data.lstrip(b'\0')
    if not stripped:
        return None
    at = len(data) - len(stripped)
    return at - at % 2


binary, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 1
for r in range(runs):
    h = tempfile.mkdtemp()
    out = os.path.join(h, 'audio.raw'); log = os.path.join(h, 'log.txt')
    env = dict(os.environ, HOME=h, XDG_DATA_HOME=h, SDL_AUDIODRIVER='disk', SDL_DISKAUDIOFILE=out,
               engineroot=root)
    start = time.monotonic()
    p = subprocess.Popen([binary, '--engine.pauseonblur=false', '--zelk.splashscreen=false',
                          '--engine.audio.volume.music=0'],
                         cwd=h, env=env, stdout=open(log, 'w'), stderr=subprocess.STDOUT)
    result = 'no name entry in 30 s'
    try:
        while time.monotonic() - start < 30 and 'Name entry: shown' not in open(log, errors='replace').read():
            time.sleep(0.01)
        windows = xdotool('search', '--onlyvisible', '--pid', str(p.pid)).split()
        if 'Name entry: shown' in open(log, errors='replace').read() and windows:
            window = windows[0]
            size = dict(l.split('=') for l in xdotool('getwindowgeometry', '--shell', window).split())
            w, hgt = int(size['WIDTH']), int(size['HEIGHT'])
            # From a corner onto the button: a pointer already there (the last run's) makes no move.
            xdotool('mousemove', '--window', window, '1', '1')
            time.sleep(0.2)
            xdotool('mousemove', '--window', window, str(w // 2), str(round(hgt * 375 / 600)))
            time.sleep(1)
            xdotool('windowfocus', '--sync', window)
            xdotool('type', '--delay', '40', 'Ann')
            time.sleep(1)
            with open(out, 'rb') as f:
                data = f.read()
            # The last second before the click: the hover tick has played out, the output is still.
            quiet = first_sound(data[-RATE:]) is None
            pos = len(data)
            t0 = time.monotonic()
            subprocess.run(['xdotool', 'click', '1'])
            heard = None
            while time.monotonic() - t0 < 5 and heard is None:
                time.sleep(0.002)
                with open(out, 'rb') as f:
                    f.seek(pos); chunk = f.read()
                at = first_sound(chunk[:len(chunk) - len(chunk) % 2])
                if at is not None:
                    heard = time.monotonic() - t0
                    # How long the sound lasts until 5 ms of silence (read once it has played): the click alone,
                    # 61 ms; the hover tick of the menu's button that comes under the pointer follows it.
                    time.sleep(0.3)
                    with open(out, 'rb') as f:
                        f.seek(pos + at); rest = f.read()
                    gap = b'\0' * (RATE // 200 // 4 * 4)
                    length = rest.find(gap) / RATE if rest.find(gap) >= 0 else len(rest) / RATE
                    result = (f'click heard {heard:.3f} s after the click, {at / RATE:.3f} s of output after it, '
                              f'lasting {length:.3f} s' + ('' if quiet else ' (output not silent before the click)'))
            if heard is None:
                result = 'no click heard in 5 s' + ('' if quiet else ' (output not silent before the click)')
        elif 'Name entry: shown' in open(log, errors='replace').read():
            result = 'no window found'
    finally:
        p.terminate(); p.wait()
    lines = [l for l in open(log, errors='replace') if l.startswith('Sound ')]
    print(f'run {r}: {result}, sound lines {len(lines)}', flush=True)
    shutil.rmtree(h)
