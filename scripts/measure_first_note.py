#!/usr/bin/env python3
# The splash music's first note: starts an optimised game (splash on) in a fresh home folder with
# SDL's disk audio driver and tells, from the start of the process, when the first non-zero sample
# reached the output file (polled every 2 ms) and where in the output it lies, and when
# "Main menu: shown" was logged, with the count of "Sound ..." lines. Only the game it starts is
# stopped, by its pid.
#
#   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" scripts/measure_first_note.py build-release/quorvane build-release/home [runs]
import os, subprocess, sys, time, tempfile, shutil
binary, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 1
for r in range(runs):
    h = tempfile.mkdtemp()
    out = os.path.join(h, 'audio.raw'); log = os.path.join(h, 'log.txt')
    env = dict(os.environ, HOME=h, XDG_DATA_HOME=h, SDL_AUDIODRIVER='disk', SDL_DISKAUDIOFILE=out,
               engineroot=root)
    t0 = time.monotonic()
    p = subprocess.Popen([binary, '--engine.pauseonblur=false'], cwd=h, env=env, stdout=open(log, 'w'), stderr=subprocess.STDOUT)
    note = menu = None; pos = 0; audio_at = 0
    while time.monotonic() - t0 < 15 and (note is None or menu is None):
        time.sleep(0.002)
        if note is None and os.path.exists(out):
            with open(out, 'rb') as f:
                f.seek(pos); data = f.read()
            if data.strip(b'\0'):
                note = time.monotonic() - t0
                audio_at = (pos + len(data) - len(data.lstrip(b'\0'))) / 176400
            pos += len(data)
        if menu is None and 'Main menu: shown' in open(log, errors='replace').read():
            menu = time.monotonic() - t0
    p.terminate(); p.wait()
    lines = [l for l in open(log, errors='replace') if l.startswith('Sound ')]
    print(f'run {r}: note at {audio_at if note else 0:.3f} s of output, first note {note if note is None else round(note,3)} s, main menu {menu if menu is None else round(menu,3)} s, sound lines {len(lines)}', flush=True)
    shutil.rmtree(h)
