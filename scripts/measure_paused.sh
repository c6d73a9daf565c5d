#!/usr/bin/env bash
# The processor time of a game paused by focus loss: the game starts on a board (or, with BOARD
# empty, on the main menu), its window takes the focus, then a second window (xmessage) takes it
# away and the game pauses as a player's would; then 10 s of the whole process's processor time
# as a share of one core, and each thread's ticks (of 1/CLK_TCK s) and wake-ups (voluntary
# switches) over those 10 s, which tell what still wakes it. Needs xdotool and xmessage.
#
#   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" scripts/measure_paused.sh build-rel [renderopengl|renderd3d7]
#
# BOARD (default sand_01) names the board; SHOT=file.png keeps a picture of the screen at the end.
# Only the processes it starts are stopped, by pid.
set -u
B=$(realpath "$1")
R=${2:-renderopengl}
BOARD=${BOARD-sand_01}
H=$(mktemp -d)
trap 'rm -rf "$H"' EXIT
HZ=$(getconf CLK_TCK)
mkdir -p "$H/home/Brannoch/quorvane/profiles/profile_0"
echo "profile.name = Ann" > "$H/home/Brannoch/quorvane/profiles/profile_0/profile.txt"
ARGS=(--zelk.splashscreen=false --engine.render.system="$R" --engine.pauseonblur=true)
[ -n "$BOARD" ] && ARGS+=(--zelk.board="$BOARD")
(cd "$H" && HOME=$H/home XDG_DATA_HOME=$H/home SDL_AUDIODRIVER=dummy engineroot=$B/home \
   exec "$B/quorvane" "${ARGS[@]}" > "$H/out.txt" 2>&1) &
PID=$!
sleep 10
xdotool windowfocus --sync "$(xdotool search --pid "$PID" | head -1)" 2>/dev/null
sleep 1
xmessage -geometry 100x50+0+0 away 2>/dev/null &
XM=$!
sleep 1
xdotool windowfocus --sync "$(xdotool search --class xmessage | head -1)" 2>/dev/null
sleep 2
load() { cut -d' ' -f1 /proc/loadavg; }
cpu() { awk '{print $14 + $15}' "/proc/$PID/stat"; }
# name ticks wake-ups, one thread a line
threads() {
  for t in /proc/"$PID"/task/*; do
    printf '%s %s %s\n' "$(cat "$t/comm")" "$(awk '{print $14 + $15}' "$t/stat")" \
      "$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status")"
  done
}
l0=$(load)
t0=$(cpu); s0=$(date +%s.%N); threads > "$H/before"
sleep 10
t1=$(cpu); s1=$(date +%s.%N); threads > "$H/after"
[ -n "${SHOT:-}" ] && import -window root "$SHOT"
printf '%s, paused: %.2f %% of one core (%i ticks in %.1f s), load %s -> %s\n' "$R" \
  "$(echo "($t1 - $t0) / $HZ / ($s1 - $s0) * 100" | bc -l)" "$((t1 - t0))" "$(echo "$s1 - $s0" | bc -l)" \
  "$l0" "$(load)"
# Threads of one name (the rasteriser's) are added up.
paste -d' ' "$H/before" "$H/after" |
  awk '{ticks[$1] += $5 - $2; wakes[$1] += $6 - $3} END {for (n in ticks) if (ticks[n] || wakes[n] > 2) printf "  %-20s %4i ticks %6i wake-ups\n", n, ticks[n], wakes[n]}' |
  sort -k2 -nr
kill "$XM" 2>/dev/null
kill "$PID" 2>/dev/null
wait "$PID" 2>/dev/null
