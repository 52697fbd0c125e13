#!/bin/bash
# The symbol error of the terminal display against chafa's own command: the
# recorder (paused mid-sweep) and the viewer's picture, in tmux at 80×24, 160×50
# and 300×100, each cell's symbol bitmap in its two colours against the page
# averaged onto the same pixels (bench/symbol_error.cpp), and chafa run on that
# page (Ctrl+F5's raw snapshot) with the same symbol classes and size.
#   bench/symbols.sh [build directory]   (default build-test; needs tmux and chafa)
set -eu
build=$(realpath "${1:-build-test}")
bin=$build/bin
error=$build/bench/symbol_error
demo=$(realpath "$(dirname "$0")/../viewer/demo")
symbols=${EGA_BENCH_SYMBOLS:-space+solid+block+quad+half}
work=$(mktemp -d)
socket=ega-symbols-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
command -v chafa >/dev/null || { echo "symbols.sh: needs chafa (Debian package chafa)" >&2; exit 2; }
wait_for_file() { for _ in $(seq 1 200); do [ -s "$1" ] && return 0; sleep 0.05; done; return 1; }

# The picture's cells at COLUMNS × ROWS: the layout's fit with cells twice as
# tall as wide, the last row left for the host's words.
layout() {   # columns rows -> x y width height
    awk -v c="$1" -v r="$2" 'BEGIN {
        rows = r - 1; h = rows; w = int(h * 2 * 4 / 3 + 0.5)
        if (w > c) { w = c; h = int(w / 2 * 3 / 4 + 0.5) }
        print int((c - w) / 2), int((rows - h) / 2), w, h }'
}

printf '%-9s %-8s %8s %8s\n' program size ours chafa
for program in recorder viewer; do
    for size in 80x24 160x50 300x100; do
        columns=${size%x*} rows=${size#*x}
        dir=$work/$program-$size
        mkdir -p "$dir"
        where=$dir
        [ "$program" = viewer ] && where=$demo   # the viewer is run in its picture set's folder
        tmux -L "$socket" -f /dev/null new-session -d -x "$columns" -y "$rows" \
            "cd $where && env -u DISPLAY COLORTERM=truecolor EGA_DISPLAY=terminal EGA_TERMINAL=symbols EGA_SNAPSHOT=$dir/page.png $bin/$program 2>$dir/err; sleep 30"
        tmux -L "$socket" set-option -g status off >/dev/null
        tmux -L "$socket" resize-window -x "$columns" -y "$rows" >/dev/null
        sleep 1
        [ "$program" = viewer ] && tmux -L "$socket" send-keys G
        sleep 3
        [ "$program" = recorder ] && { tmux -L "$socket" send-keys M-p; sleep 1; }   # the sweep held still
        tmux -L "$socket" capture-pane -e -p -N > "$dir/ours.txt"
        # The page as shown: the viewer's still picture as Esc leaves it, the paused
        # recorder's as Ctrl+F5 saves it raw.
        if [ "$program" = viewer ]; then
            tmux -L "$socket" send-keys Escape; page=$dir/page.png
        else
            tmux -L "$socket" send-keys C-F5; page=$dir/recorder-0001-raw.png
        fi
        wait_for_file "$page" || { echo "symbols.sh: $program wrote no page: $(cat "$dir/err")" >&2; exit 1; }
        sleep 0.2
        tmux -L "$socket" kill-server
        read -r x y width height < <(layout "$columns" "$rows")
        chafa -f symbols -c full --symbols "$symbols" --size "${width}x${height}" --stretch "$page" > "$dir/chafa.txt"
        printf '%-9s %-8s %8s %8s\n' "$program" "$size" "$("$error" "$page" "$dir/ours.txt" "$x" "$y" "$width" "$height")" \
            "$("$error" "$page" "$dir/chafa.txt" 0 0 "$width" "$height")"
    done
done
