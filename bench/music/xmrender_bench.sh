#!/usr/bin/env bash
# xmrender end to end (start, load, render, write a WAV file) against libopenmpt rendering the
# same module in-process (music_bench), for 120 s of sound each (or SECONDS_OF_SOUND). Times are CPU
# seconds (user + system, the median of five runs), so other work on the machine counts little;
# the wall time is shown beside.
#   bench/music/xmrender_bench.sh BUILD_DIR FILE.xm...   (SECONDS_OF_SOUND=120 by default)
set -euo pipefail
build=$1
shift
seconds=${SECONDS_OF_SOUND:-120}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
printf '%-28s %10s %10s %12s %9s\n' module "xmrender" "(wall)" "libopenmpt" "speed"
for module in "$@"; do
    cpu=() wall=()
    for run in 1 2 3 4 5; do
        read -r u s e < <({ /usr/bin/time -f '%U %S %e' "$build/tools/xmrender/xmrender" \
            "$module" "$work/out.wav" --seconds "$seconds" 2>&1 >/dev/null; } | tail -1)
        cpu+=("$(echo "$u + $s" | bc -l)")
        wall+=("$e")
    done
    ours=$(printf '%s\n' "${cpu[@]}" | median)
    ours_wall=$(printf '%s\n' "${wall[@]}" | median)
    peer=$("$build/bench/music/music_bench" --seconds "$seconds" "$module" |
        sed -n 's/^  libopenmpt .*(\([0-9.]*\) CPU s.*/\1/p')
    printf '%-28s %9.3fs %9.3fs %11.3fs %8.2fx\n' "$(basename "$module")" "$ours" "$ours_wall" \
        "$peer" "$(echo "$peer / $ours" | bc -l)"
done
echo "speed: libopenmpt's in-process CPU time over xmrender's end to end (higher is faster)"
