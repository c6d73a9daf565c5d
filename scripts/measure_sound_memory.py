#!/usr/bin/env python3
# What a sound file costs the whole game: starts an optimised game (splash on) in a fresh home
# folder over a copy of the game folder in which each NAME=FILE given puts FILE (a hard link, not a
# copy) in the audio folder as NAME (music_main.ogg is the splash's and the menu's music), with
# SDL's disk audio driver, and samples every 10 ms for SECONDS seconds the game and every process
# below it (the decoder server and its workers): the sum of their resident memory, and the bytes of
# the memfds they hold open (each file once, mapped or not). Prints the peaks of both, when the
# first non-zero sample reached the output, when "Main menu: shown" was logged, and the "Sound ..."
# lines. A FILE named soundtrack.xml replaces the archive's: the archive is laid out as loose files.
# Only the game it starts is stopped, by its pid.
#
#   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" scripts/measure_sound_memory.py build-release/quorvane build-release/home SECONDS RUNS music_main.ogg=track.ogg
import os, shutil, subprocess, sys, tempfile, time, zipfile

binary, root = (os.path.abspath(a) for a in sys.argv[1:3])
seconds = float(sys.argv[3])
runs = int(sys.argv[4])
files = [a.split('=', 1) for a in sys.argv[5:]]


def tree(pid):
    children = {}
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                stat = open(f'/proc/{entry}/stat').read()
                children.setdefault(int(stat[stat.rindex(')') + 2:].split()[1]), []).append(int(entry))
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo += children.get(p, [])
    return found


def resident(pid):
    try:
        for line in open(f'/proc/{pid}/status'):
            if line.startswith('VmRSS:'):
                return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def memfds(pid, seen):
    total = 0
    try:
        for fd in os.listdir(f'/proc/{pid}/fd'):
            try:
                if os.readlink(f'/proc/{pid}/fd/{fd}').startswith('/memfd:'):
                    st = os.stat(f'/proc/{pid}/fd/{fd}')
                    if st.st_ino not in seen:
                        seen.add(st.st_ino)
                        total += st.st_size
            except OSError:
                pass
    except OSError:
        pass
    return total


for r in range(runs):
    h = tempfile.mkdtemp()
    game = os.path.join(h, 'game')
    shutil.copytree(root, game)
    args = [binary, '--engine.pauseonblur=false']
    for name, path in files:
        if name == 'soundtrack.xml':
            # The archive's members laid out as loose files, and the archive left unread.
            folder = os.path.join(game, 'media', 'quorvane')
            archive = os.path.join(folder, 'resources.brn')
            zipfile.ZipFile(archive).extractall(folder)
            os.remove(archive)
            shutil.copy(path, os.path.join(folder, name))
            args.append('--game.disableresourcefile=true')
            continue
        into = os.path.join(game, 'media', 'quorvane', 'audio', name)
        if os.path.exists(into):
            os.remove(into)
        os.link(os.path.abspath(path), into)
    out, log = os.path.join(h, 'audio.raw'), os.path.join(h, 'log.txt')
    env = dict(os.environ, HOME=h, XDG_DATA_HOME=h, SDL_AUDIODRIVER='disk', SDL_DISKAUDIOFILE=out,
               engineroot=game)
    t0 = time.monotonic()
    p = subprocess.Popen(args, cwd=h, env=env, stdout=open(log, 'w'), stderr=subprocess.STDOUT)
    note = menu = None
    pos = 0
    peak_rss = peak_memfd = 0
    while time.monotonic() - t0 < seconds:
        time.sleep(0.01)
        pids = tree(p.pid)
        peak_rss = max(peak_rss, sum(resident(q) for q in pids))
        seen = set()
        peak_memfd = max(peak_memfd, sum(memfds(q, seen) for q in pids))
        if note is None and os.path.exists(out):
            with open(out, 'rb') as f:
                f.seek(pos)
                data = f.read()
            if data.strip(b'\0'):
                note = time.monotonic() - t0
            pos += len(data)
        if menu is None and 'Main menu: shown' in open(log, errors='replace').read():
            menu = time.monotonic() - t0
    p.terminate()
    p.wait()
    lines = [l.strip() for l in open(log, errors='replace') if l.startswith('Sound ')]
    print(f'run {r}: tree peak {peak_rss / 2**20:.0f} MB resident, memfds held {peak_memfd / 2**20:.0f} MB, '
          f'first note {"none" if note is None else f"{note:.2f} s"}, main menu '
          f'{"none" if menu is None else f"{menu:.2f} s"}, exit {p.returncode}, load {os.getloadavg()[0]:.0f}',
          flush=True)
    for line in lines:
        print('  ' + line)
    shutil.rmtree(h)
