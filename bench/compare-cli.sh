#!/usr/bin/env bash
# Whole-process time of the capture tool for the eight layout sizes of one page against headless
# Chromium, which takes one process per size. Each side is timed from the start of its first
# process to the end of its last, so our start-up counts; the median of several runs is shown.
#
#   bench/compare-cli.sh [path/to/resolvista-capture]
#
# Environment: RUNS (default 3), PAGE (default bench/pages/responsive.html), CHROMIUM
# (default /usr/bin/chromium). Goal: our time at most 1/6 of Chromium's.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
tool="${1:-${RESOLVISTA_CAPTURE:-$root/build/resolvista-capture}}"
page="$(realpath "${PAGE:-$here/pages/responsive.html}")"
runs="${RUNS:-3}"
chromium="${CHROMIUM:-/usr/bin/chromium}"
sizes=(1024x768 1280x720 1600x900 1920x1080 480x320 768x1024 720x1280 1080x1920)

if [ ! -x "$tool" ]; then
  echo "no capture tool at $tool (build the resolvista-capture target or pass its path)" >&2
  exit 1
fi
[ -f "$page" ] || { echo "no page at $page" >&2; exit 1; }

# The engine will not start as root with its sandbox on.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Fails the whole comparison when a side did not produce all eight files at their sizes.
check_files() { # dir what
  local missing=0
  for s in "${sizes[@]}"; do
    if [ ! -s "$1/$s.$2" ]; then
      echo "missing: $1/$s.$2" >&2
      missing=1
    fi
  done
  return $missing
}

ours=()
for ((r = 1; r <= runs; r++)); do
  out="$work/ours-$r"
  start=$(now_ms)
  "$tool" --out "$out" "file://$page" "${sizes[@]}" >/dev/null 2>"$work/ours-$r.log" || {
    echo "resolvista-capture failed (exit $?):" >&2
    cat "$work/ours-$r.log" >&2
    exit 1
  }
  ours+=($(( $(now_ms) - start )))
  check_files "$out" jpg || exit 1
done
ours_ms=$(median "${ours[@]}")
echo "resolvista-capture, 8 sizes, one process: ${ours_ms} ms (median of ${ours[*]})"

if [ ! -x "$chromium" ]; then
  echo "Chromium not found at $chromium: skipping the comparison (scripts/setup-deps --bench installs it)"
  exit 0
fi

# Chromium looks up outside hosts at start; a private network namespace keeps that out of the time.
isolate=(unshare -n)
if ! unshare -n true 2>/dev/null; then
  echo "note: unshare -n is not permitted here; Chromium runs with the network" >&2
  isolate=()
fi

theirs=()
for ((r = 1; r <= runs; r++)); do
  out="$work/chromium-$r"
  mkdir -p "$out"
  start=$(now_ms)
  for s in "${sizes[@]}"; do
    profile="$(mktemp -d -p "$work")"
    "${isolate[@]}" "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
      --disable-background-networking --disable-component-update --disable-sync \
      --user-data-dir="$profile" --hide-scrollbars --screenshot="$out/$s.png" \
      --window-size="${s/x/,}" "file://$page" >>"$work/chromium-$r.log" 2>&1 || true
  done
  theirs+=($(( $(now_ms) - start )))
  check_files "$out" png || { echo "Chromium did not write every file; see its output:" >&2; tail -20 "$work/chromium-$r.log" >&2; exit 1; }
done
theirs_ms=$(median "${theirs[@]}")
echo "Chromium headless, 8 processes:          ${theirs_ms} ms (median of ${theirs[*]})"

awk -v a="$ours_ms" -v b="$theirs_ms" 'BEGIN {
  ratio = (b > 0) ? a / b : 0
  printf "ratio ours / Chromium: %.3f (1/%.1f); goal <= 0.167 (1/6): %s\n", ratio, (a > 0) ? b / a : 0,
         (ratio <= 1 / 6) ? "met" : "not met"
}'
