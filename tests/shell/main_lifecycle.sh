#!/usr/bin/env bash
# The shipped program under its own X server: the window "main" opens with its title, inner size
# and the compiled-in icon, it may have as many files open as the hard limit allows, and closing
# it ends the process at once with status 0, sampler thread or not.
set -uo pipefail
halvix=$1 x_window=$2
err=$(mktemp)
trap 'rm -f "$err"; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null' EXIT
# Started as a desktop session starts it: a soft limit of open files (1,024) below the hard one.
hard=$(ulimit -Hn)
soft=$((hard > 1024 ? 1024 : hard / 2))
(ulimit -Sn "$soft" && exec "$halvix" 2>"$err") &
pid=$!
info=$("$x_window" wait com.halvix.app 30) || { echo "FAIL: no window"; cat "$err"; exit 1; }
want="halvix 800x600 icon 32x32"
[ "$info" = "$want" ] || { echo "FAIL: window is '$info', want '$want'"; exit 1; }
limit=$(awk '/^Max open files/ { print $4 }' "/proc/$pid/limits")
[ "$limit" = "$hard" ] || { echo "FAIL: soft limit of open files $limit, want $hard (from $soft)"; exit 1; }
# Let the sampler thread get going: it is asleep or measuring when the window closes.
sleep 3
kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program ended by itself"; cat "$err"; exit 1; }
"$x_window" close com.halvix.app || { echo "FAIL: cannot close the window"; exit 1; }
for _ in $(seq 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then echo "FAIL: still running 20 s after the window closed"; exit 1; fi
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status"; cat "$err"; exit 1; }
echo "window opened and closing it ended the process"
