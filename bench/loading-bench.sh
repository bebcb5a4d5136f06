#!/usr/bin/env bash
# What loading a page as its visitors do costs a site run: the made site of 40 pages
# (bench/make-site.sh) served on 127.0.0.1, eight sizes a page, in one engine:
#   a. ours as it runs by default: each page once, at the first size, in a browser context of its own;
#   b. ours with --load-each-size: each size loaded afresh at it;
#   c. with EARLIER_TOOL (a resolvista-capture built before pages were apart): that tool, whose pages
#      share one context; a / c is what a context per page costs.
# Medians over --runs N runs (default 3) at --jobs JOBS (default: the tool's own). Every run must
# exit 0 and write 40 x 8 files; the server and the browsers share one private network namespace.
#
#   bench/loading-bench.sh [--runs N]
#
# Environment: BUILD_DIR (default build-bench; holds resolvista-capture), SITE_DIR (default
# BUILD_DIR/bench-site), ENGINE (default chromium), JOBS, EARLIER_TOOL.
set -euo pipefail
bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$bench_dir")"
source "$bench_dir/common.sh"
parse_runs 3 "$@"

if [ "${RESOLVISTA_LOADING_BENCH_INSIDE:-}" != 1 ]; then
  export RESOLVISTA_LOADING_BENCH_INSIDE=1
  rc=0
  offline "$BASH" "$bench_dir/$(basename "${BASH_SOURCE[0]}")" --runs "$runs" || rc=$?
  exit "$rc"
fi

build="$(realpath "${BUILD_DIR:-$root/build-bench}")"
tool="$build/resolvista-capture"
site="${SITE_DIR:-$build/bench-site}"
engine="${ENGINE:-chromium}"
earlier="${EARLIER_TOOL:-}"
jobs=()
[ -n "${JOBS:-}" ] && jobs=(--jobs "$JOBS")
pages=40
[ -x "$tool" ] || { echo "no $tool: build the resolvista-capture target (BUILD_DIR=$build)" >&2; exit 1; }
if [ -n "$earlier" ] && [ ! -x "$earlier" ]; then
  echo "EARLIER_TOOL $earlier is not a program" >&2
  exit 1
fi

work="$(mktemp -d)"
server=""
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); engine $engine" \
  "${JOBS:+at --jobs $JOBS}"
"$bench_dir/make-site.sh" "$site" "$pages"
serve_folder "$site" "$work/server.log" || exit 1
sed "s|^|http://127.0.0.1:$port/|" "$site/pages.txt" >"$work/urls.txt"

failed=0
# run NAME TOOL ARGS...: one timed run; its time in ms left in $took, empty when it failed.
run() {
  local name="$1" program="$2" dir="$work/$1" start rc=0 files
  shift 2
  took=""
  start=$(now_ms)
  timeout -k 10 900 "$program" --urls "$work/urls.txt" --engine "$engine" --out "$dir" \
    ${jobs[@]+"${jobs[@]}"} "$@" "${sizes[@]}" >"$dir.out" 2>"$dir.log" || rc=$?
  local ms=$(($(now_ms) - start))
  files=$(find "$dir" -name '*.jpg' 2>/dev/null | wc -l)
  if [ "$rc" != 0 ] || [ "$files" != $((pages * ${#sizes[@]})) ]; then
    failed=1
    echo "   $name FAILED (exit code $rc, $files files); its error output:"
    tail -5 "$dir.log" | sed 's/^/     /'
  else
    took=$ms
  fi
  rm -rf "$dir"
}

once=() each=() before=()
# The site in the page cache and the browser's files read once before anything is timed.
run warm "$tool"
for ((r = 1; r <= runs; r++)); do
  run "once-$r" "$tool"
  [ -n "$took" ] && once+=("$took")
  run "each-$r" "$tool" --load-each-size
  [ -n "$took" ] && each+=("$took")
  if [ -n "$earlier" ]; then
    run "earlier-$r" "$earlier"
    [ -n "$took" ] && before+=("$took")
  fi
done
m_once=$(median ${once[@]+"${once[@]}"})
m_each=$(median ${each[@]+"${each[@]}"})
m_before=$(median ${before[@]+"${before[@]}"})
echo
echo "== $pages pages x ${#sizes[@]} sizes, medians of $runs runs"
echo "a. once, a context a page:     ${m_once:-n/a} ms (runs: ${once[*]:-none})"
echo "b. --load-each-size:           ${m_each:-n/a} ms (runs: ${each[*]:-none}); b / a $(ratio "$m_each" "$m_once")"
if [ -n "$earlier" ]; then
  echo "c. earlier tool, one context:  ${m_before:-n/a} ms (runs: ${before[*]:-none}); a / c $(ratio "$m_once" "$m_before")"
fi
exit "$failed"
