#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the plain build (Release, as users run it): all tests (the windowed ones under Xvfb),
#      warnings as errors, and the web pages (scripts/build-web.sh) in headless Chromium
#      unless ORVO_WEB=0 left them out; then the player library installed into a fresh prefix,
#      with the example built against it through pkg-config (scripts/check-install.sh); then
#      the release artefacts made from that build (scripts/package.sh: Debian packages checked
#      by lintian, the web bundle), installed on this machine with apt-get, tried from their
#      installed paths and removed again (scripts/check-packages.sh);
#   2. address + undefined-behaviour sanitizers: the unit tests;
#   3. thread sanitizer: the tests that run threads;
#   4. a short libFuzzer run (clang, address + undefined) of every fuzz target.
# FUZZ_SECONDS (default 60) sets the length of each fuzz run; 0 skips fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh

export SDL_AUDIODRIVER=dummy  # no test may need a sound card
# ccache hits across clones of the repository (CI builds a fresh clone each time)
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fuzz_seconds=${FUZZ_SECONDS:-60}
passed=0
failed=0

configure() { # build-dir, cmake options...
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DORVO_WERROR=ON "$@" >/dev/null
}

run_ctest() { # build-dir, ctest options...
    local dir=$1
    shift
    local log
    log=$(mktemp)
    local status=0
    # -noreset: the server stays up between tests; a reset would refuse the next connection.
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
        ctest --test-dir "$dir" --output-on-failure "$@" 2>&1 | tee "$log" || status=1
    local line
    line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -1 || true)
    if [[ -n "$line" ]]; then
        local total bad
        total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
        bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
        passed=$((passed + total - bad))
        failed=$((failed + bad))
    elif [[ $status -ne 0 ]]; then
        failed=$((failed + 1))
    fi
    rm -f "$log"
}

echo "== web build =="
if [[ "${ORVO_WEB:-1}" == "0" ]]; then
    echo "web: left out (ORVO_WEB=0); the browser tests skip"
elif ! scripts/build-web.sh; then
    echo "web: the build failed"
    rm -rf out/web
    failed=$((failed + 1))
fi

echo "== plain build =="
configure build/release -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build/release
run_ctest build/release

echo "== installed library: the example built through pkg-config =="
if scripts/check-install.sh build/release; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
fi

echo "== release artefacts: made, installed, tried and removed =="
if scripts/package.sh && scripts/check-packages.sh; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
fi

echo "== address and undefined-behaviour sanitizers =="
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DORVO_SANITIZE=address,undefined -DORVO_BENCH=OFF
cmake --build build/asan --target unit_tests
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0 run_ctest build/asan -L "unit|thread"

echo "== thread sanitizer =="
configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVO_SANITIZE=thread -DORVO_BENCH=OFF
cmake --build build/tsan --target thread_tests
run_ctest build/tsan -L thread

if [[ $fuzz_seconds -gt 0 ]]; then
    echo "== fuzzing, ${fuzz_seconds}s per target =="
    configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVO_FUZZ=ON \
        -DORVO_SANITIZE=address,undefined -DORVO_TESTS=OFF -DORVO_BENCH=OFF \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    cmake --build build/fuzz --target fuzzers
    for fuzzer in build/fuzz/fuzz/fuzz_*; do
        [[ -x $fuzzer ]] || continue
        name=$(basename "$fuzzer")
        corpus=build/fuzz/corpus/$name
        mkdir -p "$corpus"
        seeds=()
        [[ -d fuzz/seeds/$name ]] && seeds=(fuzz/seeds/"$name")
        echo "-- $name"
        if "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=1 "$corpus" "${seeds[@]}" \
            >build/fuzz/"$name".log 2>&1; then
            passed=$((passed + 1))
            tail -3 build/fuzz/"$name".log
        else
            failed=$((failed + 1))
            tail -60 build/fuzz/"$name".log
        fi
    done
fi

echo
echo "all: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
