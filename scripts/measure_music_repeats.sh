#!/usr/bin/env bash
# Whether the game's music ever plays a stretch again that it had already played: starts an
# optimised game in a fresh home folder with SDL's disk audio driver, leaves it MINUTES minutes at
# the start (the splash, then the name entry over the main menu; with "profile" a returning
# player's files are in the home folder and the main menu shows alone), ends it with SIGTERM and
# runs tools/musiccheck over what it sent to the audio device, against the game's music tracks.
# The music and master volumes are set to full for the run, so that the music reaches the output
# sample for sample as decoded. Prints the load average each minute and the tool's report; exits
# with the tool's code (1 when a stretch was played again). Only the game it starts is stopped,
# by its pid.
#
#   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" scripts/measure_music_repeats.sh build-release [MINUTES] [profile]
#
# QV_GAME_ARGS adds settings to the game's command line; QV_KEEP=DIR keeps the capture
# (DIR/audio.raw) and the game's output (DIR/out.txt) for a closer look.
set -u
B=$(realpath "$1")
MINUTES=${2:-1}
PROFILE=${3:-}
H=$(mktemp -d)
trap 'rm -rf "$H"' EXIT
mkdir -p "$H/home"
if [ "$PROFILE" = profile ]; then
  # A returning player who has won the first dive: the menu shows without the name entry.
  P=$H/home/Brannoch/quorvane
  mkdir -p "$P/profiles/profile_0" "$P/sessions"
  printf 'profile.name = Lea\nprofile.treasure = 7350\nprofile.score = 7350\n' > "$P/profiles/profile_0/profile.txt"
  printf '<levelcontrol progress="2"><level name="sand_01" medal="bronze" score="7350" lci="1" /></levelcontrol>' \
    > "$P/profiles/profile_0/levels.xml"
fi

(cd "$H" && HOME=$H/home XDG_DATA_HOME=$H/home SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$H/audio.raw \
   engineroot=$B/home exec "$B/quorvane" --engine.pauseonblur=false --engine.audio.volume.music=1 \
   --engine.audio.volume.master=1 ${QV_GAME_ARGS:-} > "$H/out.txt" 2>&1) &
PID=$!
echo "game $PID started: $(uptime)"
for m in $(seq 1 "$MINUTES"); do
  sleep 60
  echo "minute $m: $(uptime)"
done
kill -TERM "$PID" 2>/dev/null
wait "$PID"
echo "game ended with code $?; capture $(stat -c %s "$H/audio.raw" 2>/dev/null || echo 0) bytes"
if [ -n "${QV_KEEP:-}" ]; then
  mkdir -p "$QV_KEEP"
  cp "$H/audio.raw" "$H/out.txt" "$QV_KEEP/"
fi
"$B/tools/musiccheck/qv_musiccheck" "$H/audio.raw" "$B"/home/media/quorvane/audio/music_*.ogg
