#!/bin/bash
# Wall times of the programs' visible work at a speed (default 1), headless,
# measured through key scripts (poll numbers: see the host contract):
#   recorder 1:Esc     face drawn on the hidden page (about 0.1 s) and the first reveal
#   recorder 620:Esc   that and one sweep;   the difference is the sweep
#   viewer   G 2:Esc   the "G" reveal;       viewer Esc alone is the start-up
# Targets at EGA_SPEED=1: reveals 1–2 s, a sweep 6–10 s; EGA_SPEED=2 halves each.
#   bench/pace_times.sh [speed] [bin directory]   (the viewer's picture set is read there)
set -eu
speed=${1:-1}
cd "${2:-build/bin}"
export EGA_DISPLAY=headless EGA_SPEED=$speed
unset EGA_SNAPSHOT

seconds() {   # program, key script
    local start end
    start=$(date +%s%N)
    EGA_KEYS=$2 "./$1" >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

face_and_reveal=$(seconds recorder 1:Esc)
one_sweep=$(($(seconds recorder 620:Esc) - face_and_reveal))
viewer_start=$(seconds viewer Esc)
viewer_reveal=$(($(seconds viewer "G 2:Esc") - viewer_start))
echo "EGA_SPEED=$speed"
echo "recorder face and first reveal: $face_and_reveal ms"
echo "recorder one sweep:             $one_sweep ms"
echo "viewer reveal:                  $viewer_reveal ms"
