#!/usr/bin/env bash
# What waiting for a page to be ready costs: the capture tool on the made site of 40 static pages
# (bench/make-site.sh) served over HTTP on 127.0.0.1, eight sizes a page, with the default readiness
# (--wait-until networkidle: the network quiet for 500 ms, fonts and pictures in view, a stable
# picture) against --wait-until load (the load event alone, as before), runs of each in turn so
# that the machine's load falls on both alike. Medians over --runs N runs (default 5) of the whole
# run and per page and per size; the goal: readiness costs at most 10 % on these static pages.
# Every run must write every file and mark no page as never settling; exits 1 otherwise.
#
#   bench/ready-bench.sh [--runs N] [--jobs N]
#
# Environment: BUILD_DIR (default build; holds resolvista-capture), SITE_DIR (where the site is
# made and kept; default BUILD_DIR/bench-site), CHROMIUM.
set -euo pipefail
bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$bench_dir")"
source "$bench_dir/common.sh"

runs=5
jobs=8
while [ $# -gt 0 ]; do
  case "$1" in
  --runs) runs="$2"; shift 2 ;;
  --jobs) jobs="$2"; shift 2 ;;
  *) echo "usage: bench/ready-bench.sh [--runs N] [--jobs N]" >&2; exit 2 ;;
  esac
done
case "$runs$jobs" in '' | *[!0-9]*) echo "--runs and --jobs take positive numbers" >&2; exit 2 ;; esac

if [ "${RESOLVISTA_READY_BENCH_INSIDE:-}" != 1 ]; then
  export RESOLVISTA_READY_BENCH_INSIDE=1
  rc=0
  offline "$BASH" "$bench_dir/$(basename "${BASH_SOURCE[0]}")" --runs "$runs" --jobs "$jobs" || rc=$?
  exit "$rc"
fi

build="$(realpath "${BUILD_DIR:-$root/build}")"
tool="$build/resolvista-capture"
site="${SITE_DIR:-$build/bench-site}"
pages=40
[ -x "$tool" ] || { echo "no $tool: build resolvista-capture (BUILD_DIR=$build)" >&2; exit 1; }

work="$(mktemp -d)"
server=""
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$bench_dir/make-site.sh" "$site" "$pages" >/dev/null
serve_folder "$site" "$work/server.log" || exit 1
sed "s|^|http://127.0.0.1:$port/|" "$site/pages.txt" >"$work/urls.txt"
echo "== Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $("$chromium" --version 2>/dev/null | head -1)"
echo "   $pages pages at ${#sizes[@]} sizes, --jobs $jobs, $runs runs of each"

failed=0
# run NAME ARGS...: its time in ms in $took.
run() {
  local name="$1" start rc=0
  shift
  start=$(now_ms)
  "$tool" --urls "$work/urls.txt" --jobs "$jobs" --out "$work/$name" "$@" "${sizes[@]}" \
    >"$work/$name.out" 2>"$work/$name.log" || rc=$?
  took=$(($(now_ms) - start))
  local files unsettled
  files=$(find "$work/$name" -name '*.jpg' | wc -l)
  unsettled=$({ grep -o '"settled": *false' "$work/$name/manifest.json" 2>/dev/null || true; } | wc -l)
  if [ "$rc" != 0 ] || [ "$files" != $((pages * ${#sizes[@]})) ] || [ "$unsettled" != 0 ]; then
    echo "   $name: FAILED (exit $rc, $files files, $unsettled pages not settled)"
    tail -3 "$work/$name.log" | sed 's/^/     /'
    failed=1
  fi
  rm -rf "${work:?}/$name"
}

run warm-up --wait-until load
ready=()
load=()
for ((r = 1; r <= runs; r++)); do
  run "ready-$r"
  ready+=("$took")
  run "load-$r" --wait-until load
  load+=("$took")
done
per() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.1f", t / n }'; }
m_ready=$(median "${ready[@]}")
m_load=$(median "${load[@]}")
echo "   readiness (default): ${ready[*]} ms; median $m_ready ms, $(per "$m_ready" "$pages") ms a page, $(per "$m_ready" $((pages * ${#sizes[@]}))) ms a size"
echo "   --wait-until load:   ${load[*]} ms; median $m_load ms, $(per "$m_load" "$pages") ms a page, $(per "$m_load" $((pages * ${#sizes[@]}))) ms a size"
awk -v a="$m_ready" -v b="$m_load" 'BEGIN { printf "   readiness / load: %.3f (goal: <= 1.10)\n", a / b }'
exit "$failed"
