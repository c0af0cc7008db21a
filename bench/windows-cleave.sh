#!/usr/bin/env bash
# cleave under wine beside the command interpreter making the same files:
# cleave splits a text into N+1 numbered files (0.txt to N.txt, 4,001 by
# default), and cmd's FOR /L loop writes one line into each of 0.txt to N.txt.
# Both start through "wine cmd /c" in a fresh directory, taking turns for each
# round; the medians and their ratio are printed as a Markdown row.
#
#   bench/windows-cleave.sh [--bin WINDOWS_BUILD_DIR] [--pieces N] [--runs N]
#
# Without --bin it builds the programs (Release, mingw-w64) in
# build/bench-windows first. The wine prefix is $WINEPREFIX, by default
# build/bench-wine (made when missing). No time makes the run fail.
# BENCH_JOBS: the build's parallel jobs (8).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bin=""
pieces=4000
runs=5
while [ $# -gt 0 ]; do
    case $1 in
        --bin) bin=$2; shift 2 ;;
        --pieces) pieces=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        *) echo "usage: $0 [--bin DIR] [--pieces N] [--runs N]" >&2; exit 2 ;;
    esac
done
if [ -z "$bin" ]; then
    bin="$root/build/bench-windows"
    cmake -S "$root" -B "$bin" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$bin" -j "${BENCH_JOBS:-8}" >/dev/null
fi
bin=$(cd "$bin" && pwd)
[ -f "$bin/cleave.exe" ] || { echo "no cleave.exe in $bin" >&2; exit 1; }

export WINEPREFIX=${WINEPREFIX:-$root/build/bench-wine}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || wineboot --init </dev/null >/dev/null 2>&1
# One server for every run, so that no run pays for starting it.
wineserver --persistent </dev/null >/dev/null 2>&1 || true
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessaret-bench-win-XXXXXX")
trap 'wineserver --kill >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1

# The text: a line before the first keyword, then one line for each piece.
awk -v n="$pieces" 'BEGIN { printf "intro\r\n"; for (i = 0; i < n; i++) printf "KW part %d\r\n", i }' \
    >"$scratch/in.txt"
cleave=$(wine winepath -w "$bin/cleave.exe" </dev/null 2>/dev/null | tr -d '\r')

# seconds COMMAND...: the wall time of the command, in seconds.
seconds() {
    local t0 t1
    t0=$(date +%s.%N)
    "$@" </dev/null >/dev/null 2>&1 || echo "failed: $*" >&2
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

# run WHAT DIR: one timed run in a fresh DIR, its files checked afterwards.
run() {
    local what=$1 dir=$2
    rm -rf "$dir" && mkdir -p "$dir"
    if [ "$what" = cleave ]; then
        cp "$scratch/in.txt" "$dir/"
        (cd "$dir" && seconds wine cmd /c "$cleave in.txt KW")
    else
        (cd "$dir" && seconds wine cmd /c "for /L %i in (0,1,$pieces) do @echo x> %i.txt")
    fi
    [ -f "$dir/$pieces.txt" ] || echo "no $pieces.txt after $what" >&2
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$scratch/cleave.times"
: >"$scratch/cmd.times"
for r in $(seq 1 "$runs"); do
    run cleave "$scratch/c" >>"$scratch/cleave.times"
    run cmd "$scratch/m" >>"$scratch/cmd.times"
    echo "round $r: cleave $(tail -1 "$scratch/cleave.times") s, cmd $(tail -1 "$scratch/cmd.times") s" >&2
done
c=$(median <"$scratch/cleave.times")
m=$(median <"$scratch/cmd.times")
awk -v c="$c" -v m="$m" -v n="$((pieces + 1))" 'BEGIN {
    printf "| cleave into %d pieces under wine | %.2f s | cmd making the same files | %.2f s | %.2f |\n", n, c, m, c / m
}'
