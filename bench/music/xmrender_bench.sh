#!/usr/bin/env bash
# xmrender end to end (start, load, render, write a WAV file) against libopenmpt rendering the
# same module in-process (music_bench), for 120 s of sound each (or SECONDS_OF_SOUND). Times are CPU
# seconds (perf's task-clock, the mean of five runs), so other work on the machine counts little;
# the wall time of one more run is shown beside.
#   bench/music/xmrender_bench.sh BUILD_DIR FILE...   (XM, MOD, S3M or IT; SECONDS_OF_SOUND=120)
set -euo pipefail
build=$1
shift
seconds=${SECONDS_OF_SOUND:-120}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-28s %10s %10s %12s %9s\n' module "xmrender" "(wall)" "libopenmpt" "speed"
for module in "$@"; do
    # task-clock: the CPU milliseconds of the process and its threads, from perf, over 5 runs
    ours=$(perf stat -x, -r 5 -e task-clock "$build/tools/xmrender/xmrender" "$module" \
        "$work/out.wav" --seconds "$seconds" 2>&1 >/dev/null | awk -F, '/task-clock/ {print $1 / 1000}')
    start=$(date +%s.%N)
    "$build/tools/xmrender/xmrender" "$module" "$work/out.wav" --seconds "$seconds"
    ours_wall=$(echo "$(date +%s.%N) - $start" | bc -l)
    peer=$("$build/bench/music/music_bench" --seconds "$seconds" "$module" |
        sed -n 's/^  libopenmpt .*(\([0-9.]*\) CPU s.*/\1/p')
    printf '%-28s %9.3fs %9.3fs %11.3fs %8.2fx\n' "$(basename "$module")" "$ours" "$ours_wall" \
        "$peer" "$(echo "$peer / $ours" | bc -l)"
done
echo "speed: libopenmpt's in-process CPU time over xmrender's end to end (higher is faster)"
