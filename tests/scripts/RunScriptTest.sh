#!/usr/bin/env bash
# scripts/run.sh in a copy of the tree, with stand-ins for the set-up, the build and the program:
# it builds both programs and, on the virtual screen, says so in one line whose screenshot
# command works while the program runs.
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/build/release" "$work/bin"
cp "$source_dir/scripts/run.sh" "$tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/setup.sh"
export LOG="$work/log" ERR="$work/err" SHOT="$work/shot.png"
cat >"$work/bin/cmake" <<'STUB'
#!/bin/sh
echo "cmake $*" >>"$LOG"
STUB
# The program's stand-in takes the screenshot the line tells of, as a user would meanwhile.
cat >"$tree/build/release/quorvel" <<'STUB'
#!/bin/sh
echo "started on ${DISPLAY:-no display}" >>"$LOG"
command=$(sed -n 's/.*for a screenshot: //p' "$ERR" | sed "s| > quorvel.png\$| > '$SHOT'|")
[ -n "$command" ] && eval "$command" 2>>"$LOG"
exit 0
STUB
chmod +x "$work/bin/cmake" "$tree/build/release/quorvel"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# No display: the virtual screen, said in one line.
env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin:$PATH" bash "$tree/scripts/run.sh" >"$work/out" 2>"$ERR" ||
  fail "run.sh ended with an error: $(cat "$ERR")"
build=$(grep '^cmake --build' "$LOG" || true)
case "$build" in
*--target*) [[ "$build" == *" quorvel "* || "$build" == *" quorvel" ]] && [[ "$build" == *quorvel-batch* ]] ||
  fail "not every program is built: $build" ;;
esac
[ -n "$build" ] || fail "nothing is built"
lines=$(cat "$work/out" "$ERR" | grep -c 'virtual screen' || true)
[ "$lines" = 1 ] || fail "expected one line about the virtual screen, found $lines: $(cat "$ERR")"
grep -q '^started on :' "$LOG" || fail "the program did not start on a virtual screen: $(cat "$LOG")"
[ -s "$SHOT" ] && head -c 8 "$SHOT" | grep -q PNG || fail "the screenshot command made no picture: $(cat "$LOG")"

# A display of the user's own: the program starts there and nothing is said.
: >"$LOG"
DISPLAY=:77 PATH="$work/bin:$PATH" bash "$tree/scripts/run.sh" >"$work/out" 2>"$ERR" || fail "run.sh with a display failed"
grep -q '^started on :77$' "$LOG" || fail "the program did not start on the given display: $(cat "$LOG")"
! grep -q 'virtual screen' "$work/out" "$ERR" || fail "a virtual screen was named although there is a display"

[ "$failures" = 0 ] && echo "run.sh: all checks passed"
exit "$failures"
