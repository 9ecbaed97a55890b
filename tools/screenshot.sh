#!/bin/bash
# Takes docs/screenshot.png: starts the built desktop program under a virtual
# X server, clicks "Berechnung" for the preset 80, waits for the run to end
# and saves the window. Builds nothing; usage: tools/screenshot.sh [quorvel]
set -euo pipefail

Root=$(cd "$(dirname "$0")/.." && pwd)
Binary=${1:-}
if [[ -z $Binary ]]; then
  for Candidate in "$Root/build/app/quorvel" "$Root/build-ui/app/quorvel"; do
    if [[ -x $Candidate ]]; then
      Binary=$Candidate
      break
    fi
  done
fi
if [[ -z $Binary || ! -x $Binary ]]; then
  echo "screenshot.sh: no built quorvel found; pass its path or build target quorvel" >&2
  exit 1
fi
Output="$Root/docs/screenshot.png"

# xdotool drives the real pointer through XTEST, so the click travels the
# same way as a user's.
if ! command -v xdotool > /dev/null; then
  Sudo=; [[ $(id -u) -ne 0 ]] && Sudo=sudo
  $Sudo apt-get install -y xdotool > /dev/null
fi
for Tool in Xvfb import; do
  command -v $Tool > /dev/null || { echo "screenshot.sh: $Tool is missing" >&2; exit 1; }
done

ServerPid=
ProgramPid=
DisplayFile=$(mktemp)
cleanup() {
  [[ -n $ProgramPid ]] && kill "$ProgramPid" 2> /dev/null || true
  [[ -n $ServerPid ]] && kill "$ServerPid" 2> /dev/null || true
  rm -f "$DisplayFile"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the given descriptor.
Xvfb -displayfd 3 -screen 0 800x700x24 -nolisten tcp 3> "$DisplayFile" 2> /dev/null &
ServerPid=$!
for _ in $(seq 50); do
  [[ -s $DisplayFile ]] && break
  sleep 0.1
done
[[ -s $DisplayFile ]] || { echo "screenshot.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$DisplayFile")"

# The program has no options of its own; the platform is Qt's business.
env -u QT_QPA_PLATFORM "$Binary" &
ProgramPid=$!
Window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quorvel$' | head -n1)
# With no window manager nobody activates the new window; do what one does.
xdotool windowfocus --sync "$Window"
sleep 1

# Button1's middle, inside it whether or not the layout is scaled.
xdotool mousemove --window "$Window" 280 27 click 1
# The run for 80 is over within milliseconds; the wait leaves room for a
# slow machine. Then park the pointer off the window.
sleep 4
xdotool mousemove 0 0
sleep 0.5

mkdir -p "$(dirname "$Output")"
import -window "$Window" "$Output"
kill -0 "$ProgramPid" 2> /dev/null || { echo "screenshot.sh: quorvel has exited" >&2; exit 1; }
echo "$Output"
