#!/usr/bin/env bash
# The snapshot benchmarks in one run, side by side on this machine with the same Chromium binary
# (chromium-headless-shell when installed, as our programs pick it; CHROMIUM names another), every
# browser off the network:
#   a. eight sizes of a loaded page (bench/pages/responsive.html): snapshot_bench with 1 page,
#      2 pages, and 1 page encoding with libjpeg, against Playwright's loop (goal: ours / Playwright
#      <= 0.6) and against the floor, the browser's own pictures alone (goal: <= 1.2 times);
#   b. the capture tool as a whole process against a whole Playwright run (goal <= 0.5) and eight
#      headless Chromium screenshot processes (bench/compare-cli.sh);
#   c. full height of a 20000-pixel page (bench/pages/longpage.html): snapshot_bench --full-height
#      with 1 and 2 pages against Playwright's full-page screenshots (goal <= 0.7) and against the
#      floor of full pages (goal: within 10 %);
#   d. peak memory, PSS of all processes, sampled alike on both sides (goals: eight sizes < 1 GiB,
#      the long page < 4 GiB);
#   e. pixel sizes: our viewport files as Playwright's, our full-height files exactly 20 pixels
#      taller than Playwright's full-page files;
#   f. the window's snapshot run on a page whose loading never ends and on one whose script loops:
#      the run ends within its budget and the window's timers keep running (bench/stuckpage_bench);
#   g. the window's live view: pictures a second on a CSS animation against the page's own rate,
#      wheel notch to scrolled picture, no picture at the wrong scale over 20 size changes
#      (bench/liveview_bench);
#   h. the window: from the process's start to the window shown (goal 0.5 s) and to the first local
#      page shown (goal 1.5 s), and its run of eight sizes from the press to the last file against
#      Playwright's loop (goal <= 0.6) (bench/window_bench);
#   i. a made site of 40 pages served over HTTP on 127.0.0.1: the capture tool's site run at
#      --jobs 2 against Playwright's (goal <= 0.6), 40 pages against 10 (goal <= 4.4 times), its peak
#      memory (goal < 1.5 GiB), and two running browsers of one core each against one (goal >= 1.7
#      times the pages a second) (bench/site-bench.sh);
#   j. picture comparison against odiff and pixelmatch: a pair of 1920x1080 JPEGs and a pair of
#      full-height pages (goal: ours / odiff <= 0.5), the same answers as odiff's, two folders of a
#      site on both cores, and a site run with --baseline against one without (goal <= 1.15)
#      (bench/diff-bench.sh);
#   k. engines beside Chromium: Firefox's eight sizes of a loaded page against Firefox's own
#      headless screenshots, a process per size (goal <= 0.2), and a run in Chromium, Firefox and
#      WebKit at once against the sum of the three one-engine runs (goal: at most the sum)
#      (bench/engines-bench.sh).
# Medians over --runs N runs (default 5). Exits 1 when a run wrote a wrong or no file, or a pixel
# size differs; goals missed are only reported.
#
#   bench/run-bench.sh [--runs N] [--no-setup]
#
# Environment: BUILD_DIR (default build-bench), CHROMIUM (default chromium-headless-shell, else
# /usr/bin/chromium).
set -euo pipefail
bench_dir="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$bench_dir")"
runs=5
setup=1
while [ $# -gt 0 ]; do
  case "$1" in
  --runs) runs="$2"; shift 2 ;;
  --no-setup) setup=0; shift ;;
  *) echo "usage: bench/run-bench.sh [--runs N] [--no-setup]" >&2; exit 2 ;;
  esac
done
[ "$setup" = 1 ] && "$root/scripts/setup-deps" --bench
source "$bench_dir/common.sh"
if ! have_chromium; then
  echo "Chromium not found at $chromium: nothing can be measured (scripts/setup-deps installs it)"
  exit 0
fi
build="${BUILD_DIR:-$root/build-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=(snapshot_bench stuckpage_bench liveview_bench window_bench resolvista-capture resolvista-diff peakmem)
# The WebKit helper where it can be built.
cmake --build "$build" --target help | grep -q 'resolvista-webkit' && targets+=(resolvista-webkit)
cmake --build "$build" --target "${targets[@]}" >/dev/null
bench="$build/bench/snapshot_bench"
peakmem="$build/bench/peakmem"
page="$bench_dir/pages/responsive.html"
long="$bench_dir/pages/longpage.html"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
failed=0
load_average() { cut -d' ' -f1-3 /proc/loadavg; }

echo "== Machine: $(nproc) cores, load average $(load_average); $("$chromium" --version 2>/dev/null | head -1)"
echo "   (every other process on the machine takes from the figures below)"

pw=0
if setup_playwright "$build/bench-node"; then
  pw=1
  echo "   Node.js $(node --version), playwright-core $(node -p 'require(process.argv[1]).version' \
    "$build/bench-node/node_modules/playwright-core/package.json")"
fi

# ours NAME SNAPSHOT_BENCH_ARGS...: one snapshot_bench run, its output kept in $out/NAME.txt.
ours() {
  local name="$1"
  shift
  echo "-- snapshot_bench $*"
  local rc=0
  offline "$bench" --runs "$runs" --out "$out/$name" "$@" >"$out/$name.txt" 2>"$out/$name.log" || rc=$?
  cat "$out/$name.txt"
  if [ "$rc" != 0 ]; then
    failed=1
    echo "   FAILED (exit code $rc); its error output:"
    tail -5 "$out/$name.log"
  fi
}
field() { sed -n "s/^$2: \([0-9.]*\).*/\1/p" "$out/$1.txt"; }
# The pictures column of snapshot_bench's table: "SIZE PICTURE" lines.
pictures() { awk '$1 ~ /^[0-9]+x[0-9]+$/ && NF >= 3 { print $1, $3 }' "$out/$1.txt"; }

# playwright NAME SCRIPT PAGE: Playwright's runs, its JSON in $out/NAME.json, its peak memory sampled
# as ours is.
playwright() {
  local name="$1" script="$2" target="$3"
  echo "-- node $script --runs $runs"
  if ! (cd "$build/bench-node" && offline "$peakmem" node "$script" --runs "$runs" "$target" "$out/$name" \
    "${sizes[@]}") >"$out/$name.json" 2>"$out/$name.log"; then
    failed=1
    echo "   FAILED; its error output:"
    tail -5 "$out/$name.log"
    return
  fi
  cat "$out/$name.json"
  sed -n 's/^peak memory (all processes, PSS): \([0-9]*\) MiB$/\1/p' "$out/$name.log" >"$out/$name.mem"
  echo "peak memory (all processes, PSS): $(cat "$out/$name.mem") MiB"
}
pw_field() { [ -s "$out/$1.json" ] && json "$out/$1.json" "$2" || true; }

echo
echo "== a. Eight sizes of a loaded page (median of $runs runs)"
ours a1 --page "$page" --jobs 1 --encoder browser
ours a2 --page "$page" --jobs 2 --encoder browser
ours a1l --page "$page" --jobs 1 --encoder libjpeg
ours afl --page "$page" --floor
[ "$pw" = 1 ] && playwright apw playwright-loop.mjs "$page"

echo
echo "== b. The capture tool as a whole process (median of $runs runs)"
RUNS="$runs" PAGE="$page" PEAKMEM="$peakmem" NODE_DIR="$build/bench-node" \
  "$bench_dir/compare-cli.sh" "$build/resolvista-capture" | tee "$out/b.txt" || failed=1

echo
echo "== c. Full height of the 20000-pixel page (median of $runs runs)"
ours c1 --page "$long" --full-height --jobs 1
ours c2 --page "$long" --full-height --jobs 2
ours cfl --page "$long" --full-height --floor
[ "$pw" = 1 ] && playwright cpw playwright-fullpage.mjs "$long"

echo
echo "== e. Pixel sizes against Playwright's"
pixel_sizes() {
  if [ "$pw" != 1 ] || [ ! -s "$out/apw.json" ] || [ ! -s "$out/cpw.json" ]; then
    echo "skipped: no Playwright figures to compare with"
    return
  fi
  local same=0 heights_ok=0 s ours_px theirs_px check
  while read -r s ours_px; do
    theirs_px=$(pw_field apw "r.pictures['$s']")
    if [ "$ours_px" = "$theirs_px" ]; then
      same=$((same + 1))
    else
      echo "viewport $s: ours $ours_px, Playwright's ${theirs_px:-missing}: DIFFERENT"
    fi
  done < <(pictures a1)
  echo "viewport: $same of ${#sizes[@]} files of the same pixel size as Playwright's"
  printf '%-12s %-14s %-16s %s\n' size "ours (full)" "Playwright" "ours = Playwright + 20?"
  while read -r s ours_px; do
    theirs_px=$(pw_field cpw "r.pictures['$s']")
    check=DIFFERENT
    if [ -n "$theirs_px" ] && [ "${ours_px%x*}" = "${theirs_px%x*}" ] &&
      [ "${ours_px#*x}" = "$((${theirs_px#*x} + 20))" ]; then
      check=yes
      heights_ok=$((heights_ok + 1))
    fi
    printf '%-12s %-14s %-16s %s\n' "$s" "$ours_px" "${theirs_px:-missing}" "$check"
  done < <(pictures c1)
  echo "full height: $heights_ok of ${#sizes[@]} files exactly Playwright's full page + 20 pixels"
  [ "$same" = "${#sizes[@]}" ] && [ "$heights_ok" = "${#sizes[@]}" ]
}
pixel_sizes >"$out/e.txt" || failed=1
cat "$out/e.txt"

a_pw=$(pw_field apw r.loop)
c_pw=$(pw_field cpw r.loop)
line() { # label figure ms-or-MiB ratio goal
  printf '   %-40s %10s %-4s' "$1" "${2:-n/a}" "$3"
  [ -n "${4:-}" ] && printf '  ratio to Playwright %s (goal <= %s: %s)' "$4" "$5" "$(goal "$4" "$5")"
  printf '\n'
}
# per_size OURS PLAYWRIGHT FLOOR: median per size of one of our runs beside Playwright's and the floor's.
per_size() {
  [ -s "$out/$2.json" ] || return 0
  printf '   %-12s %10s %14s %10s %12s %12s\n' size "ours ms" "Playwright ms" "floor ms" "ours/theirs" "ours/floor"
  awk '$1 ~ /^[0-9]+x[0-9]+$/ && NF >= 3 { print $1, $2 }' "$out/$1.txt" | while read -r s ms; do
    theirs=$(pw_field "$2" "r.perSize['$s']")
    fl=$(awk -v s="$s" '$1 == s { print $2 }' "$out/$3.txt" 2>/dev/null)
    printf '   %-12s %10s %14s %10s %12s %12s\n' "$s" "$ms" "${theirs:-n/a}" "${fl:-n/a}" "$(ratio "$ms" "$theirs")" \
      "$(ratio "$ms" "$fl")"
  done
}

echo
echo "== f. The window on pages that never let go (no timer may wait 1 s; runs end within their budget)"
QT_QPA_PLATFORM=offscreen offline "$build/bench/stuckpage_bench" | tee "$out/f.txt" || failed=1

echo
echo "== g. The window's live view (goals: 30 pictures/s and 0.8 of the page's rate; wheel 60/120 ms; none wrong)"
QT_QPA_PLATFORM=offscreen offline "$build/bench/liveview_bench" | tee "$out/g.txt" || true

echo
echo "== h. The window: its start and its run of eight sizes (goals: shown 0.5 s, first page 1.5 s; run <= 0.6 of Playwright's loop)"
starts=()
firsts=()
for ((r = 1; r <= runs; r++)); do
  if RESOLVISTA_BENCH_T0=$(date +%s%N) QT_QPA_PLATFORM=offscreen offline "$build/bench/window_bench" \
    --start "$page" >"$out/h-start-$r.txt" 2>"$out/h-start-$r.log"; then
    starts+=("$(sed -n 's/^window shown: \([0-9]*\) ms$/\1/p' "$out/h-start-$r.txt")")
    firsts+=("$(sed -n 's/^first page shown: \([0-9]*\) ms$/\1/p' "$out/h-start-$r.txt")")
  else
    failed=1
    echo "   FAILED; its error output:"
    tail -5 "$out/h-start-$r.log"
  fi
done
h_shown=$(median "${starts[@]}")
h_first=$(median "${firsts[@]}")
echo "window shown: $h_shown ms, first page shown: $h_first ms (medians of ${starts[*]} / ${firsts[*]})"
QT_QPA_PLATFORM=offscreen offline "$build/bench/window_bench" --run "$page" --runs "$runs" "${sizes[@]}" \
  >"$out/h.txt" 2>"$out/h.log" || { failed=1; tail -5 "$out/h.log"; }
cat "$out/h.txt"
h_run=$(sed -n 's/^window run of [0-9]* sizes: \([0-9.]*\) ms.*/\1/p' "$out/h.txt")

echo
echo "== i. A site of 40 pages over HTTP (bench/site-bench.sh, median of $runs runs)"
BUILD_DIR="$build" "$bench_dir/site-bench.sh" --runs "$runs" | tee "$out/i.txt" || failed=1

echo
echo "== j. Picture comparison against odiff and pixelmatch (bench/diff-bench.sh, median of $runs runs)"
BUILD_DIR="$build" "$bench_dir/diff-bench.sh" --runs "$runs" | tee "$out/j.txt" || failed=1

echo
echo "== k. Engines beside Chromium (bench/engines-bench.sh, median of $runs runs)"
BUILD_DIR="$build" "$bench_dir/engines-bench.sh" --runs "$runs" | tee "$out/k.txt" || failed=1

echo
echo "== Summary ($runs runs; load average now $(load_average))"
echo "a. eight sizes of a loaded page, median time of all sizes"
line "ours, 1 page, browser JPEG" "$(field a1 'all sizes median')" ms "$(ratio "$(field a1 'all sizes median')" "$a_pw")" 0.6
line "ours, 2 pages, browser JPEG" "$(field a2 'all sizes median')" ms "$(ratio "$(field a2 'all sizes median')" "$a_pw")" 0.6
line "ours, 1 page, libjpeg" "$(field a1l 'all sizes median')" ms "$(ratio "$(field a1l 'all sizes median')" "$a_pw")" 0.6
line "Playwright loop" "$a_pw" ms
line "floor: the browser's pictures alone" "$(field afl 'all sizes median')" ms
floor_line() { # label ours floor goal
  local r
  r=$(ratio "$2" "$3")
  if [ "$4" = "-" ]; then
    printf '   %-40s %10s\n' "$1" "$r"
  else
    printf '   %-40s %10s      (goal <= %s: %s)\n' "$1" "$r" "$4" "$(goal "$r" "$4")"
  fi
}
floor_line "ours 1 page / floor" "$(field a1 'all sizes median')" "$(field afl 'all sizes median')" 1.2
floor_line "ours 2 pages / floor" "$(field a2 'all sizes median')" "$(field afl 'all sizes median')" 1.2
floor_line "Playwright / floor" "$a_pw" "$(field afl 'all sizes median')" -
line "ours start-up and load (1 page)" "$(field a1 'start-up and load')" ms
line "Playwright launch and load" "$(pw_field apw r.launchAndLoad)" ms
echo "   per size, ours with 1 page (median of each size over the runs):"
per_size a1 apw afl
echo "b. whole process, eight sizes"
sed -n 's/^/   /p' "$out/b.txt"
echo "c. full height of the 20000-pixel page, median time of all sizes"
line "ours, 1 page" "$(field c1 'all sizes median')" ms "$(ratio "$(field c1 'all sizes median')" "$c_pw")" 0.7
line "ours, 2 pages" "$(field c2 'all sizes median')" ms "$(ratio "$(field c2 'all sizes median')" "$c_pw")" 0.7
line "Playwright full page" "$c_pw" ms
line "floor: the browser's full pages alone" "$(field cfl 'all sizes median')" ms
floor_line "ours 1 page / floor" "$(field c1 'all sizes median')" "$(field cfl 'all sizes median')" 1.1
floor_line "ours 2 pages / floor" "$(field c2 'all sizes median')" "$(field cfl 'all sizes median')" 1.1
floor_line "Playwright / floor" "$c_pw" "$(field cfl 'all sizes median')" -
echo "   per size, ours with 1 page (median of each size over the runs):"
per_size c1 cpw cfl
echo "d. peak memory, PSS of all processes"
for n in a1 a2 a1l; do
  m=$(sed -n 's/^peak memory (all processes, PSS): \([0-9]*\) MiB/\1/p' "$out/$n.txt")
  printf '   %-40s %10s MiB  goal < 1024 MiB: %s\n' "eight sizes, ours ($n)" "${m:-n/a}" \
    "$([ -n "$m" ] && [ "$m" -lt 1024 ] && echo met || echo 'not met')"
done
[ -s "$out/apw.mem" ] && printf '   %-40s %10s MiB\n' "eight sizes, Playwright" "$(cat "$out/apw.mem")"
for n in c1 c2; do
  m=$(sed -n 's/^peak memory (all processes, PSS): \([0-9]*\) MiB/\1/p' "$out/$n.txt")
  printf '   %-40s %10s MiB  goal < 4096 MiB: %s\n' "long page, ours ($n)" "${m:-n/a}" \
    "$([ -n "$m" ] && [ "$m" -lt 4096 ] && echo met || echo 'not met')"
done
[ -s "$out/cpw.mem" ] && printf '   %-40s %10s MiB\n' "long page, Playwright" "$(cat "$out/cpw.mem")"
echo "e. pixel sizes"
sed -n 's/^/   /p' "$out/e.txt"
echo "f. the window on pages that never let go"
sed -n 's/^/   /p' "$out/f.txt"
echo "h. the window"
printf '   %-40s %10s ms  (goal <= 500: %s)\n' "start to window shown" "${h_shown:-n/a}" \
  "$([ -n "$h_shown" ] && [ "$h_shown" -le 500 ] && echo met || echo 'not met')"
printf '   %-40s %10s ms  (goal <= 1500: %s)\n' "start to first local page shown" "${h_first:-n/a}" \
  "$([ -n "$h_first" ] && [ "$h_first" -le 1500 ] && echo met || echo 'not met')"
line "run of eight sizes, press to last file" "$h_run" ms "$(ratio "$h_run" "$a_pw")" 0.6
echo "i. a site of 40 pages"
sed -n '/^== Summary/,$p' "$out/i.txt" | tail -n +2
echo "j. picture comparison"
sed -n '/^== Summary/,$p' "$out/j.txt" | tail -n +2
echo "k. engines"
sed -n '/^== Summary/,$p' "$out/k.txt" | tail -n +2
echo "   (a1: 1 page, a2: 2 pages, a1l: 1 page with libjpeg, afl: the floor; c1, c2: full height with"
echo "   1 and 2 pages, cfl: its floor)"
if [ "$failed" = 0 ]; then
  echo "checks: every file written at its size"
else
  echo "checks: FAILED (see above)"
fi
exit "$failed"
