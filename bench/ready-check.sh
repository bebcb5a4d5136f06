#!/usr/bin/env bash
# Are the pictures of pages that draw after their load event the pages as drawn? Pages nobody here
# wrote: 16 jQuery UI demos of Debian's libjs-jquery-ui-docs, whose widgets come as modules that
# require.js (node-requirejs) loads after the load event, served over HTTP on 127.0.0.1 as the
# packages lay them out. A reference run waits 3 s after each load, one page at a time; then runs at
# --jobs 1, 8 and 16, --runs N times each (default 5), must give the same pictures: every file
# byte for byte, else resolvista-diff's verdict on the pair (default threshold, any pixel). Reports,
# for each run, its time, its pages marked as never settling, and the pairs that differ (with their
# share of changed pixels); exits 1 when a run differs from the reference or fails.
#
#   bench/ready-check.sh [--runs N] [--engine LIST] [--sizes "SIZE..."] [-- TOOL OPTIONS...]
#
# --engine goes to every run (chromium, firefox, webkit, comma-separated; default chromium);
# the options after -- go to the runs compared (not to the reference), e.g. "-- --wait-until load"
# to see what waiting only for the load gives. Environment: BUILD_DIR (default build; holds
# resolvista-capture and resolvista-diff), CHROMIUM, FIREFOX, KEEP=1 keeps the work folder.
set -euo pipefail
bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$bench_dir")"
source "$bench_dir/common.sh"

runs=5
engine=chromium
check_sizes="${sizes[*]}"
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
  --runs) runs="$2"; shift 2 ;;
  --engine) engine="$2"; shift 2 ;;
  --sizes) check_sizes="$2"; shift 2 ;;
  --) shift; extra=("$@"); break ;;
  *) echo "usage: bench/ready-check.sh [--runs N] [--engine LIST] [--sizes \"SIZE...\"] [-- TOOL OPTIONS...]" >&2; exit 2 ;;
  esac
done
case "$runs" in '' | *[!0-9]* | 0) echo "--runs takes a positive number" >&2; exit 2 ;; esac

# The pages' server must be reachable by the browsers: all of it runs in one namespace.
if [ "${RESOLVISTA_READY_CHECK_INSIDE:-}" != 1 ]; then
  export RESOLVISTA_READY_CHECK_INSIDE=1
  rc=0
  offline "$BASH" "$bench_dir/$(basename "${BASH_SOURCE[0]}")" --runs "$runs" --engine "$engine" \
    --sizes "$check_sizes" -- ${extra[@]+"${extra[@]}"} || rc=$?
  exit "$rc"
fi

build="$(realpath "${BUILD_DIR:-$root/build}")"
tool="$build/resolvista-capture"
diff="$build/resolvista-diff"
for f in "$tool" "$diff"; do
  [ -x "$f" ] || { echo "no $f: build resolvista-capture and resolvista-diff (BUILD_DIR=$build)" >&2; exit 1; }
done
[ -x "$build/resolvista-webkit" ] && export RESOLVISTA_WEBKIT_HELPER="$build/resolvista-webkit"
firefox="${FIREFOX:-$(command -v firefox-esr || command -v firefox || true)}"
[ -n "$firefox" ] && export RESOLVISTA_FIREFOX="$firefox"
demos=/usr/share/doc/libjs-jquery-ui-docs/examples
requirejs=/usr/share/nodejs/requirejs/require.js
for f in "$demos/bootstrap.js" "$requirejs" /usr/share/javascript/jquery-ui/ui/core.js /usr/share/javascript/jquery/jquery.js; do
  [ -f "$f" ] || { echo "$f not found: apt-get install libjs-jquery-ui-docs node-requirejs" >&2; exit 1; }
done

work="$(mktemp -d)"
server=""
cleanup() {
  stop_server
  if [ "${KEEP:-}" = 1 ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The pages name their scripts by the paths the packages install them at (/usr/share/javascript,
# and require.js at /usr/share/nodejs/require.js, where the demos expect it): a tree of links to
# those, served as the site's root.
site="$work/site"
mkdir -p "$site/usr/share/doc/libjs-jquery-ui-docs" "$site/usr/share/nodejs"
ln -s "$demos" "$site/usr/share/doc/libjs-jquery-ui-docs/examples"
ln -s /usr/share/javascript "$site/usr/share/javascript"
ln -s "$requirejs" "$site/usr/share/nodejs/require.js"
serve_folder "$site" "$work/server.log" || exit 1
base="http://127.0.0.1:$port/usr/share/doc/libjs-jquery-ui-docs/examples"
# Demos that show their widget as the page opens, without motion of their own.
for page in accordion/default button/default checkboxradio/default controlgroup/default \
  datepicker/inline datepicker/multiple-calendars dialog/default menu/default progressbar/default \
  selectmenu/default slider/range sortable/default spinner/default tabs/default tabs/vertical \
  tooltip/default; do
  echo "$base/$page.html"
done >"$work/urls.txt"

read -r -a shot_sizes <<<"$check_sizes"
echo "== Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $("$chromium" --version 2>/dev/null | head -1)"
echo "   $(wc -l <"$work/urls.txt") jQuery UI demos at http://127.0.0.1:$port/, sizes ${shot_sizes[*]}, engine $engine"
[ ${#extra[@]} -gt 0 ] && echo "   the runs compared also get: ${extra[*]}"

# Today's tool may not know --wait-until: the reference then simply waits.
reference_wait=()
"$tool" --help 2>&1 | grep -q -- '--wait-until' && reference_wait=(--wait-until load)

# run NAME ARGS...: one run of the tool into $work/NAME; its time in ms in $took, its exit code in $rc.
run() {
  local name="$1" start
  shift
  start=$(now_ms)
  rc=0
  timeout -k 10 900 "$tool" --urls "$work/urls.txt" --out "$work/$name" --engine "$engine" "$@" \
    "${shot_sizes[@]}" >"$work/$name.out" 2>"$work/$name.log" || rc=$?
  took=$(($(now_ms) - start))
}
# The pages a run marked as not settled, from its manifest.
unsettled() {
  { grep -o '"settled": *false' "$1/manifest.json" 2>/dev/null || true; } | wc -l
}

echo
echo "-- reference: --jobs 1 ${reference_wait[*]} --delay ${REFERENCE_DELAY:-3000}"
run reference --jobs 1 ${reference_wait[@]+"${reference_wait[@]}"} --delay "${REFERENCE_DELAY:-3000}"
if [ "$rc" != 0 ]; then
  echo "   the reference run FAILED (exit code $rc):"
  tail -5 "$work/reference.log" | sed 's/^/     /'
  exit 1
fi
files=$(cd "$work/reference" && find . -name '*.jpg' | sort)
echo "   $(wc -l <<<"$files") files in $took ms"

failed=0
declare -A times
for jobs in 1 8 16; do
  same_runs=0
  times[$jobs]=""
  for ((r = 1; r <= runs; r++)); do
    name="jobs$jobs-$r"
    run "$name" --jobs "$jobs" ${extra[@]+"${extra[@]}"}
    times[$jobs]+="$took "
    if [ "$rc" != 0 ]; then
      failed=1
      echo "   --jobs $jobs run $r: FAILED (exit code $rc), $took ms"
      tail -3 "$work/$name.log" | sed 's/^/     /'
      continue
    fi
    identical=0
    differing=()
    while read -r f; do
      if cmp -s "$work/reference/$f" "$work/$name/$f"; then
        identical=$((identical + 1))
      elif ! verdict=$("$diff" "$work/reference/$f" "$work/$name/$f" 2>&1); then
        differing+=("${f#./}: $(head -1 <<<"$verdict" | sed 's/^.*\.jpg: //')")
      fi
    done <<<"$files"
    total=$(wc -l <<<"$files")
    line="   --jobs $jobs run $r: $took ms, $identical of $total files identical, ${#differing[@]} differ"
    line+=", $(unsettled "$work/$name") pages not settled"
    echo "$line"
    for d in ${differing[@]+"${differing[@]}"}; do echo "     differs: $d"; done
    if [ ${#differing[@]} = 0 ]; then
      same_runs=$((same_runs + 1))
      rm -rf "${work:?}/$name"
    else
      failed=1
    fi
  done
  echo "   --jobs $jobs: $same_runs of $runs runs gave the reference's pictures; times (ms): ${times[$jobs]}"
done

echo
if [ "$failed" = 0 ]; then
  echo "every run gave the reference's pictures"
else
  echo "SOME RUNS DIFFER FROM THE REFERENCE (or failed)"
fi
exit "$failed"
