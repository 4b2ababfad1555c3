#!/usr/bin/env bash
# Runs the benchmarks one after the other and prints their verdicts side by side.
#
#   tools/bench.sh            full runs (about 35 minutes, 30 of them the calibration log's)
#   tools/bench.sh --quick    short runs for a quick check (a few minutes; figures are noisier)
#   ROZOVUV_LOG_MINUTES=12 tools/bench.sh logpath   the calibration log on the real path for 12 minutes
#   tools/bench.sh exchange cycle tick cpu startup logbox trend responsive cli signal link logpath
#                  history report          only the ones named
#
# Installs what tools/deps/bench.txt lists, builds into $BUILD_DIR (default build-bench/), and exits
# non-zero when a goal was missed or a benchmark could not run. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${BUILD_DIR:-$top/build-bench}
jobs=${JOBS:-$(nproc)}

quick=0
selected=()
for a in "$@"; do
    case "$a" in
    --quick) quick=1 ;;
    exchange | cycle | tick | cpu | startup | logbox | trend | responsive | cli | signal | link | logpath | history | report) selected+=("$a") ;;
    *)
        sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
        exit 2
        ;;
    esac
done
[ ${#selected[@]} -gt 0 ] || selected=(exchange cycle tick cpu startup logbox trend responsive cli signal link logpath history report)

# shellcheck source=tools/deps/install.sh
. tools/deps/install.sh
install_missing build bench
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROZOVUV_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target rozovuvivod rozovuvivod-sim rozovuv_probe rozovuvivod-expert-code \
    bench_exchange bench_cycle bench_tick bench_cpu bench_startup bench_logbox bench_trend bench_responsive \
    rozovuvivod-cli bench_cli bench_signal bench_link bench_logpath bench_history \
    bench_history_window bench_report
bin=$build/bin

if [ $quick -eq 1 ]; then
    exchange_args=(--pairs 600)
    cycle_args=(--cycles 40)
    tick_args=(--ticks 200)
    cpu_args=(--seconds 10 --strace-seconds 3)
    startup_args=(--runs 8)
    logbox_args=(--minutes 6)
    trend_args=(--minutes 3)
    responsive_args=(--seconds 4)
    cli_args=(--rounds 2 --cycles 40)
    signal_args=(--rounds 1)
    link_args=(--clicks 5 --identifications 3)
    logpath_args=(--quick)
    history_args=(--events 20000 --calls 5000)
    report_args=(--events 20000 --runs 3)
else
    exchange_args=()
    cycle_args=()
    tick_args=()
    cpu_args=()
    startup_args=()
    logbox_args=()
    trend_args=()
    responsive_args=()
    cli_args=()
    signal_args=()
    link_args=()
    # Thirty minutes: the box is full after nine, and memory must be flat from then on.
    logpath_args=(--minutes "${ROZOVUV_LOG_MINUTES:-30}")
    history_args=()
    report_args=()
fi

results=$(mktemp)
trap 'rm -f "$results"' EXIT
failed=0
run() { # name command...
    local name=$1 rc=0
    shift
    echo "=== $name: ${*/#$bin\//}"
    "$@" | tee -a "$results" || rc=$?
    [ "$rc" -eq 0 ] || { failed=1; echo "=== $name exited $rc"; }
}

for b in "${selected[@]}"; do
    case "$b" in
    exchange)
        run exchange "$bin/bench_exchange" "${exchange_args[@]}"
        # The same against the sensor's own pace: what the backend adds to a real exchange.
        run exchange-paced "$bin/bench_exchange" --paced --pairs $([ $quick -eq 1 ] && echo 150 || echo 600)
        ;;
    cycle) run cycle "$bin/bench_cycle" "${cycle_args[@]}" ;;
    tick) run tick "$bin/bench_tick" "${tick_args[@]}" ;;
    cpu)
        run cpu "$bin/bench_cpu" "${cpu_args[@]}"
        # Polling as a desktop shows it, on the User page where the lamps change: the goal there
        # is 0.8 % of a core.
        if command -v xvfb-run >/dev/null; then
            run cpu-x xvfb-run -a "$bin/bench_cpu" --platform xcb --page TabSheet1 --goal 0.8 \
                --tag x "${cpu_args[@]}"
        fi
        ;;
    logbox) run logbox "$bin/bench_logbox" "${logbox_args[@]}" ;;
    trend) run trend "$bin/bench_trend" "${trend_args[@]}" ;;
    responsive) run responsive "$bin/bench_responsive" "${responsive_args[@]}" ;;
    cli) run cli "$bin/bench_cli" "${cli_args[@]}" ;;
    signal) run signal "$bin/bench_signal" "${signal_args[@]}" ;;
    link) run link "$bin/bench_link" "${link_args[@]}" ;;
    logpath) run logpath "$bin/bench_logpath" "${logpath_args[@]}" ;;
    history)
        run history "$bin/bench_history" "${history_args[@]}"
        run history-window "$bin/bench_history_window" "${history_args[@]/--calls*/}"
        ;;
    report) run report "$bin/bench_report" "${report_args[@]}" ;;
    startup)
        run startup "$bin/bench_startup" "${startup_args[@]}"
        # The same on X, as a desktop shows it, when a virtual X server is at hand.
        if command -v xvfb-run >/dev/null; then
            run startup-xcb xvfb-run -a "$bin/bench_startup" --platform xcb "${startup_args[@]}"
        fi
        # Cross-checks with the usual tools: whole runs (start, show, quit) and peak memory.
        probe_env=(env QT_QPA_PLATFORM=offscreen ROZOVUV_PROBE_SHOWN=1
            LD_PRELOAD="$build/lib/librozovuv_probe.so" HOME="$(mktemp -d)")
        if command -v hyperfine >/dev/null; then
            hyperfine -N --warmup 3 --runs $([ $quick -eq 1 ] && echo 10 || echo 30) \
                "${probe_env[*]} $bin/rozovuvivod" 2>/dev/null | sed -n '1,3p' || true
        fi
        if [ -x /usr/bin/time ]; then
            /usr/bin/time -v "${probe_env[@]}" "$bin/rozovuvivod" 2>&1 |
                grep -E 'Maximum resident|Elapsed \(wall' | sed 's/^\s*/    \/usr\/bin\/time: /' || true
        fi
        ;;
    esac
done

echo
echo "=== summary"
printf '%-11s %8s %8s  %-8s %s\n' benchmark ratio goal verdict figure
grep '^RESULT' "$results" | while read -r _ name _ ratio _ comparison goal verdict rest; do
    goal="$comparison ${goal%)}"
    [ "$verdict" = NOT ] && { verdict="NOT met"; rest=${rest#met }; }
    printf '%-11s %8s %8s  %-8s %s\n' "$name" "$ratio" "$goal" "$verdict" "${rest# }"
done
if grep -q '^RESULT.*NOT met' "$results"; then failed=1; fi
exit $failed
