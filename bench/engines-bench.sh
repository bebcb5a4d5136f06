#!/usr/bin/env bash
# Engines beside Chromium, in one run on this machine, every browser off the network:
#   a. Firefox, eight sizes of a loaded page (bench/pages/responsive.html): the snapshot routine's
#      eight sizes (snapshot_bench --engine firefox) against Firefox's own headless screenshots,
#      one whole process per size as a shell script would take them (firefox --headless
#      --screenshot --window-size; goal: ours <= 0.2 of it); the capture tool as a whole process
#      (Firefox's start included) beside; WebKit's eight sizes beside;
#   b. the capture tool's run of the eight sizes in Chromium, Firefox and WebKit at once against the
#      sum of its three one-engine runs (goal: at most the sum).
# Medians over --runs N runs (default 5). Exits 1 when a run wrote a wrong or no file; goals missed
# are only reported. Engines that are not installed are skipped.
#
#   bench/engines-bench.sh [--runs N]
#
# Environment: BUILD_DIR (default build-bench; holds resolvista-capture, resolvista-webkit and
# bench/snapshot_bench), FIREFOX (default firefox-esr, else firefox), CHROMIUM.
set -euo pipefail
bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$bench_dir")"
source "$bench_dir/common.sh"
parse_runs 5 "$@"

build="$(realpath "${BUILD_DIR:-$root/build-bench}")"
tool="$build/resolvista-capture"
bench="$build/bench/snapshot_bench"
for f in "$tool" "$bench"; do
  [ -x "$f" ] || { echo "no $f: build the resolvista-capture and snapshot_bench targets (BUILD_DIR=$build)" >&2; exit 1; }
done
# The benchmark program lives apart from the helper the programs find beside themselves.
[ -x "$build/resolvista-webkit" ] && export RESOLVISTA_WEBKIT_HELPER="$build/resolvista-webkit"
firefox="${FIREFOX:-$(command -v firefox-esr || command -v firefox || true)}"
export RESOLVISTA_FIREFOX="$firefox"
page="$(realpath "$bench_dir/pages/responsive.html")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

engines=()
have_chromium && engines+=(chromium)
[ -n "$firefox" ] && engines+=(firefox)
[ -n "${RESOLVISTA_WEBKIT_HELPER:-}" ] && engines+=(webkit)
echo "== Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "   engines here: ${engines[*]:-none}${firefox:+; $("$firefox" --version 2>/dev/null)}"

# check_files DIR SUFFIX EXTENSION: every size's file there at its pixel size.
check_files() {
  local bad=0 s got
  for s in "${sizes[@]}"; do
    got="$(picture_size "$1/$s$2.$3")"
    if [ "$got" != "$s" ]; then
      echo "   $1/$s$2.$3: ${got:-missing or unreadable}, not $s" >&2
      bad=1
    fi
  done
  return $bad
}
has() { [[ " ${engines[*]} " == *" $1 "* ]]; }

echo
echo "== a. Firefox, eight sizes of a loaded page (median of $runs runs)"
loop_ms="" own_ms="" tool_ff_ms=""
if has firefox; then
  offline "$bench" --engine firefox --page "$page" --runs "$runs" --out "$work/loop" >"$work/loop.txt" \
    2>"$work/loop.log" || { failed=1; tail -5 "$work/loop.log"; }
  cat "$work/loop.txt"
  loop_ms=$(sed -n 's/^all sizes median: \([0-9.]*\) ms$/\1/p' "$work/loop.txt")

  # Firefox's own: a process per size, in a profile of its own made once beforehand.
  profile="$work/firefox-profile"
  mkdir -p "$profile"
  offline "$firefox" --headless --no-remote --profile "$profile" --screenshot "$work/warm.png" \
    --window-size=800,600 "file://$page" >/dev/null 2>&1 || true
  own=()
  for ((r = 1; r <= runs; r++)); do
    mkdir -p "$work/own-$r"
    start=$(now_ms)
    for s in "${sizes[@]}"; do
      MOZ_CRASHREPORTER_DISABLE=1 offline "$firefox" --headless --no-remote --profile "$profile" \
        --screenshot "$work/own-$r/$s.png" --window-size="${s%x*},${s#*x}" "file://$page" >/dev/null 2>&1 ||
        { echo "   firefox --screenshot $s failed" >&2; failed=1; }
    done
    own+=($(($(now_ms) - start)))
    check_files "$work/own-$r" "" png || failed=1
  done
  own_ms=$(median "${own[@]}")
  echo "firefox --headless --screenshot, a process per size: ${own_ms} ms (median of ${own[*]})"

  whole=()
  for ((r = 1; r <= runs; r++)); do
    start=$(now_ms)
    offline "$tool" --engine firefox --out "$work/tool-ff-$r" "file://$page" "${sizes[@]}" >/dev/null 2>"$work/tool-ff.log" ||
      { failed=1; tail -5 "$work/tool-ff.log"; }
    whole+=($(($(now_ms) - start)))
    check_files "$work/tool-ff-$r" .firefox jpg || failed=1
  done
  tool_ff_ms=$(median "${whole[@]}")
  echo "resolvista-capture --engine firefox, whole process: ${tool_ff_ms} ms (median of ${whole[*]})"
else
  echo "skipped: Firefox is not installed (scripts/setup-deps installs firefox-esr)"
fi
if has webkit; then
  offline "$bench" --engine webkit --page "$page" --runs "$runs" --out "$work/wk" >"$work/wk.txt" 2>"$work/wk.log" ||
    { failed=1; tail -5 "$work/wk.log"; }
  echo "-- WebKit beside: $(grep -E '^(start-up|all sizes)' "$work/wk.txt" | tr '\n' ';')"
fi

echo
echo "== b. The capture tool in every engine at once against one engine at a time (median of $runs runs)"
declare -A took
if [ ${#engines[@]} -ge 2 ]; then
  all=$(IFS=,; echo "${engines[*]}")
  for set in "${engines[@]}" "$all"; do
    times=()
    for ((r = 1; r <= runs; r++)); do
      out="$work/b-${set//,/-}-$r"
      start=$(now_ms)
      offline "$tool" --engine "$set" --out "$out" "file://$page" "${sizes[@]}" >/dev/null 2>"$work/b.log" ||
        { failed=1; tail -5 "$work/b.log"; }
      times+=($(($(now_ms) - start)))
      for e in ${set//,/ }; do
        suffix=".$e"
        [ "$e" = chromium ] && suffix=""
        check_files "$out" "$suffix" jpg || failed=1
      done
    done
    took[$set]=$(median "${times[@]}")
    printf '   %-28s %8s ms (median of %s)\n' "--engine $set" "${took[$set]}" "${times[*]}"
  done
  sum=0
  for e in "${engines[@]}"; do sum=$((sum + ${took[$e]%.*})); done
else
  echo "skipped: fewer than two engines here"
fi

echo
echo "== Summary"
r=$(ratio "$loop_ms" "$own_ms")
printf '   %-58s %s (goal <= 0.2: %s)\n' "Firefox eight sizes of a loaded page / a process per size" "$r" "$(goal "$r" 0.2)"
printf '   %-58s %s\n' "Firefox capture tool, whole process / a process per size" "$(ratio "$tool_ff_ms" "$own_ms")"
if [ ${#engines[@]} -ge 2 ]; then
  r=$(ratio "${took[$all]}" "$sum")
  printf '   %-58s %s (goal <= 1: %s)\n' "all engines at once / the sum of one at a time ($sum ms)" "$r" "$(goal "$r" 1)"
fi
[ "$failed" = 0 ] || echo "   SOME RUNS FAILED (see above)"
exit "$failed"
