#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each for the given time, starting from its seeds (fuzz/corpus/<name>)
# and the inputs of past findings (fuzz/regressions/<name>). A crash or a broken property
# stops that target with the input saved under build-fuzz/fuzz-runs/<name>/ and makes the
# whole command fail; the other targets still run.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]    default 60 s each, all targets
#   FUZZ_RUNS=N scripts/fuzz.sh 0 TARGET     N executions instead of a time
#   FUZZ_SEED=N scripts/fuzz.sh 20            the same mutations on every run (CI's smoke), so a
#                                             smoke that passed here passes there, the time allowing
#   FUZZ_JOBS=N                               targets run at once (default: one per core)
#   FUZZ_SANITIZERS=undefined scripts/fuzz.sh 3600 fuzz_json
#                                             without AddressSanitizer (build-fuzz-undefined/), for
#                                             long campaigns of a target it slows down most
#
# What a run found new stays in build-fuzz/fuzz-runs/<name>/corpus and is used by the next run.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
"$here/scripts/deps.sh"

sanitizers="${FUZZ_SANITIZERS:-address,undefined}"
build="$here/build-fuzz"
[ "$sanitizers" = address,undefined ] || build="$here/build-fuzz-${sanitizers//,/-}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DSKRYTEX_FUZZ=ON "-DSKRYTEX_FUZZ_SANITIZERS=$sanitizers" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(sed -n 's/^ *\(fuzz_[a-z_]*\))\{0,1\}$/\1/p' "$here/fuzz/targets.cmake")
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# Targets that read JSON share one dictionary.
dictionary() {
    case "$1" in
    fuzz_json | fuzz_answers | fuzz_folders | fuzz_messagelist | fuzz_message | fuzz_evidences) echo "$here/fuzz/dict/json.dict" ;;
    *) [ -f "$here/fuzz/dict/${1#fuzz_}.dict" ] && echo "$here/fuzz/dict/${1#fuzz_}.dict" ;;
    esac
}

# No allocation stacks: the sanitizer keeps every distinct stack it records, their number
# kept growing over a long run (frames of libraries built without frame pointers unwind
# differently each time), and fuzz_smtp slowed from 15,000 to under 600 executions a second
# within an hour, its memory tripled. A finding's input run alone
# (build-fuzz/fuzz/<target> <input>) reports with the full stacks.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:symbolize=1:malloc_context_size=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# One target's run; its line of the table goes to $work/result.
run_target() {
    local t="$1" work="$build/fuzz-runs/$1"
    mkdir -p "$work/corpus"
    local inputs=("$work/corpus" "$here/fuzz/corpus/$t")
    [ -d "$here/fuzz/regressions/$t" ] && inputs+=("$here/fuzz/regressions/$t")
    local options=(-timeout=25 -rss_limit_mb=3072 -print_final_stats=1 "-artifact_prefix=$work/")
    if [ -n "${FUZZ_RUNS:-}" ]; then
        options+=("-runs=$FUZZ_RUNS")
    else
        options+=("-max_total_time=$seconds")
    fi
    [ -n "${FUZZ_SEED:-}" ] && options+=("-seed=$FUZZ_SEED")
    local dict
    dict="$(dictionary "$t" || true)"
    [ -n "$dict" ] && options+=("-dict=$dict")
    local result=ok
    # Leaks are checked by the sanitizer suite; here they would only stop a run at the end
    # on Qt's and GLib's process-lifetime allocations.
    if ! "$build/fuzz/$t" "${options[@]}" "${inputs[@]}" >"$work/log" 2>&1; then
        result="FAILED, see $work/log"
    fi
    local runs rate
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)"
    rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -1)"
    printf '%-18s %14s %10s %s\n' "$t" "${runs:-?}" "${rate:-?}" "$result" >"$work/result"
}

# As many targets at once as there are cores (FUZZ_JOBS to choose): each is one process.
jobs="${FUZZ_JOBS:-$(nproc)}"
running=0
for t in "${targets[@]}"; do
    rm -f "$build/fuzz-runs/$t/result"
    run_target "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait

failed=()
printf '%-18s %14s %10s %s\n' target executions "exec/s" result
for t in "${targets[@]}"; do
    line="$(cat "$build/fuzz-runs/$t/result" 2>/dev/null || printf '%-18s %14s %10s %s' "$t" ? ? "FAILED, no result")"
    echo "$line"
    case "$line" in *FAILED*) failed+=("$t") ;; esac
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Failed: ${failed[*]}" >&2
    exit 1
fi
