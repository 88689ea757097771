#!/usr/bin/env bash
# Wall time of recordings straight to video, from start to a finished file, and the intro's
# peak memory; then the memory of a long recording sampled as it runs (it should stay flat).
#
#   bench/record/record_bench.sh INTRO [SECONDS] [LONG_SECONDS] [SIZE:FPS ...]
#
# Each recording is SECONDS long (default 60): 640x480 at 30 fps, 1440x1080 at 60 fps and
# 2880x2160 at 60 fps (H.264) unless sizes are given; then LONG_SECONDS (default 600, 0: none)
# at LONG_RUN (default 640x480:30) with its resident memory every 10 s.
set -euo pipefail
intro=${1:?usage: record_bench.sh INTRO [SECONDS] [LONG_SECONDS] [SIZE:FPS ...]}
length=${2:-60}
long=${3:-600}
shift $(($# < 3 ? $# : 3))
runs=("$@")
[[ ${#runs[@]} -gt 0 ]] || runs=(640x480:30 1440x1080:60 2880x2160:60)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export SDL_AUDIODRIVER=dummy

# Runs the command in the background; prints the largest resident memory seen (MB) and, with
# a period, keeps a sample every period seconds in $out/samples.
sampled() {
    local period=$1
    shift
    "$@" >/dev/null &
    local pid=$! peak=0 rss last=$SECONDS
    : >"$out/samples"
    while kill -0 "$pid" 2>/dev/null; do
        rss=$(awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$pid/status" 2>/dev/null || echo 0)
        ((rss > peak)) && peak=$rss
        if ((period > 0 && SECONDS - last >= period)); then
            printf '%s ' "$rss" >>"$out/samples"
            last=$SECONDS
        fi
        sleep 0.5
    done
    wait "$pid"
    echo "$peak"
}

printf '%-24s %10s %10s %12s\n' recording "wall s" "x realtime" "peak RSS MB"
for run in "${runs[@]}"; do
    size=${run%:*} fps=${run#*:}
    start=$(date +%s.%N)
    peak=$(sampled 0 "$intro" --record "$out/$size" --size "$size" --fps "$fps" \
        --seconds "$length")
    end=$(date +%s.%N)
    awk -v name="$size@$fps, $length s" -v start="$start" -v end="$end" -v peak="$peak" \
        -v seconds="$length" 'BEGIN { wall = end - start;
            printf "%-24s %10.1f %10.2f %12d\n", name, wall, seconds / wall, peak }'
    rm -rf "${out:?}/$size"
done

if ((long > 0)); then
    long_run=${LONG_RUN:-640x480:30}
    echo "resident memory (MB) every 10 s of a $long s recording at ${long_run/:/@}:"
    start=$(date +%s.%N)
    peak=$(sampled 10 "$intro" --record "$out/long" --size "${long_run%:*}" --fps "${long_run#*:}" \
        --seconds "$long")
    end=$(date +%s.%N)
    echo "$(cat "$out/samples")(peak $peak)"
    awk -v start="$start" -v end="$end" -v seconds="$long" \
        'BEGIN { printf "wall %.1f s, %.2f x realtime\n", end - start, seconds / (end - start) }'
fi
