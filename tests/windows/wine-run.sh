#!/bin/sh
# Runs a Windows program under wine, its output passed on through a file:
# the helper processes that wine starts with its first program stay behind
# and would keep a pipe open long after the program has ended.
export WINEDEBUG="${WINEDEBUG:--all}"
out=$(mktemp "${TMPDIR:-/tmp}/tessaret-wine-XXXXXX") || exit 1
wine "$@" </dev/null >"$out" 2>&1
status=$?
cat "$out"
rm -f "$out"
exit $status
