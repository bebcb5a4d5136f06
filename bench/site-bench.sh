#!/usr/bin/env bash
# Site runs: the capture tool on a made site of 40 pages (bench/make-site.sh) served over HTTP on
# 127.0.0.1, eight sizes a page, against a Playwright script doing the same (bench/playwright-site.mjs):
#   a. ours --jobs 2 against Playwright --jobs 2, 40 pages (goal: ours / Playwright <= 0.6);
#   b. ours on 40 pages against 10 (goal: <= 4.4 times);
#   c. peak memory, PSS of all processes, of one more run of each at --jobs 2 (goal: ours < 1.5 GiB);
#   d. ours --jobs 2 with two running browsers, each held to one core, against one of them
#      (--browser-url; goal: >= 1.7 times the pages a second).
# Medians over --runs N runs (default 3). Every file of every run is checked: one folder per page
# holding every size as a JPEG of exactly that size. Exits 1 when one is missing or wrong or a run
# fails; goals missed are only reported. The server and every browser share one private network
# namespace, off the network.
#
#   bench/site-bench.sh [--runs N]
#
# Environment: BUILD_DIR (default build-bench; holds resolvista-capture and bench/peakmem),
# NODE_DIR (default BUILD_DIR/bench-node), SITE_DIR (where the site is made and kept; default
# BUILD_DIR/bench-site), CHROMIUM (default chromium-headless-shell, else /usr/bin/chromium).
set -euo pipefail
bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$bench_dir")"
source "$bench_dir/common.sh"
parse_runs 3 "$@"

# The pages' server must be reachable by the browsers: all of it runs in one namespace.
if [ "${RESOLVISTA_SITE_BENCH_INSIDE:-}" != 1 ]; then
  export RESOLVISTA_SITE_BENCH_INSIDE=1
  rc=0
  offline "$BASH" "$bench_dir/$(basename "${BASH_SOURCE[0]}")" --runs "$runs" || rc=$?
  exit "$rc"
fi

if ! have_chromium; then
  echo "Chromium not found at $chromium: nothing can be measured (scripts/setup-deps installs it)"
  exit 0
fi
build="$(realpath "${BUILD_DIR:-$root/build-bench}")"
tool="$build/resolvista-capture"
peakmem="$build/bench/peakmem"
node_dir="${NODE_DIR:-$build/bench-node}"
site="${SITE_DIR:-$build/bench-site}"
pages=40
few=10
command -v identify >/dev/null || { echo "ImageMagick is needed (apt-get install imagemagick)" >&2; exit 1; }
for f in "$tool" "$peakmem"; do
  [ -x "$f" ] || { echo "no $f: build the resolvista-capture and peakmem targets (BUILD_DIR=$build)" >&2; exit 1; }
done

work="$(mktemp -d)"
server=""
remotes=()
# Each started in a process group of its own; a browser's helpers outlive its main process for a
# moment and still write in its profile, so the whole group is waited for before the folder goes.
cleanup() {
  local pid i
  for pid in ${remotes[@]+"${remotes[@]}"} $server; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  for pid in ${remotes[@]+"${remotes[@]}"} $server; do
    for ((i = 0; i < 100; i++)); do
      kill -0 -- "-$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
failed=0
load_average() { cut -d' ' -f1-3 /proc/loadavg; }

echo "== Machine: $(nproc) cores, load average $(load_average); $("$chromium" --version 2>/dev/null | head -1)"
echo "   (every other process on the machine takes from the figures below)"

# A build without the site-run options: only Playwright's side is measured.
help="$("$tool" --help 2>&1 || true)"
ours=1
remote=1
if ! grep -q -- '--urls' <<<"$help"; then
  echo "note: $tool has no --urls: our side is skipped"
  ours=0
fi
grep -q -- '--browser-url' <<<"$help" || remote=0

pw=0
if setup_playwright "$node_dir"; then
  pw=1
  echo "   Node.js $(node --version), playwright-core $(node -p 'require(process.argv[1]).version' \
    "$node_dir/node_modules/playwright-core/package.json")"
fi

echo "-- making the site in $site"
"$bench_dir/make-site.sh" "$site" "$pages"
serve_folder "$site" "$work/server.log" || exit 1
sed "s|^|http://127.0.0.1:$port/|" "$site/pages.txt" >"$work/urls-$pages.txt"
head -n "$few" "$work/urls-$pages.txt" >"$work/urls-$few.txt"
echo "   served at http://127.0.0.1:$port/ ($pages pages)"

# check_files DIR URLS ours|pw: every page's folder holds every size as a JPEG of that size; ours
# names the folders itself, so there: one folder a page, each address in the manifest.
check_files() {
  local dir="$1" list="$2" side="$3" bad=0 d s n address
  local -a folders=()
  n=$(wc -l <"$list")
  if [ "$side" = ours ]; then
    [ -f "$dir/manifest.json" ] || { echo "$dir/manifest.json: missing" >&2; bad=1; }
    while read -r address; do
      grep -qF "\"$address\"" "$dir/manifest.json" 2>/dev/null || { echo "$address: not in the manifest" >&2; bad=1; }
    done <"$list"
    for d in "$dir"/*/; do [ -d "$d" ] && folders+=("${d%/}"); done
  else
    while read -r address; do
      d="${address##*/}"
      folders+=("$dir/${d%.*}")
    done <"$list"
  fi
  if [ "${#folders[@]}" != "$n" ]; then
    echo "$dir: ${#folders[@]} page folders, not $n" >&2
    bad=1
  fi
  [ "${#folders[@]}" = 0 ] && return 1
  for d in "${folders[@]}"; do
    for s in "${sizes[@]}"; do echo "$d/$s.jpg $s"; done
  done >"$dir.want"
  # One identify for every file: reading hundreds of headers one by one in the shell takes longer
  # than the run itself on a busy machine. Files it cannot read give no line.
  cut -d' ' -f1 "$dir.want" | xargs identify -ping -format '%m %wx%h %i\n' 2>/dev/null >"$dir.got" || true
  awk 'NR == FNR { want[$1] = $2; order[++n] = $1; next }
    { got[$3] = $1 " " $2 }
    END {
      for (i = 1; i <= n; i++) {
        f = order[i]
        g = (f in got) ? got[f] : "missing or unreadable"
        if (g != "JPEG " want[f]) {
          print f ": " g ", not a " want[f] " JPEG"
          bad = 1
        }
      }
      exit bad
    }' "$dir.want" "$dir.got" >&2 || bad=1
  return "$bad"
}

peak() { sed -n 's/^peak memory (all processes, PSS): \([0-9]*\) MiB$/\1/p' "$1"; }

# run NAME SIDE URLS [--peakmem] ARGS...: one run of ours (SIDE ours) or of Playwright's script
# (SIDE pw), timed from its start to its exit, its files checked and removed. Its time in ms is
# left in $took, empty when it failed. A run that hangs is ended after 15 minutes.
run() {
  local name="$1" side="$2" list="$3" dir="$work/$1" start rc=0
  shift 3
  local -a wrap=(timeout -k 10 900)
  if [ "${1:-}" = --peakmem ]; then
    wrap+=("$peakmem")
    shift
  fi
  took=""
  start=$(now_ms)
  if [ "$side" = ours ]; then
    "${wrap[@]}" "$tool" --urls "$list" --out "$dir" "$@" "${sizes[@]}" >"$dir.out" 2>"$dir.log" || rc=$?
  else
    (cd "$node_dir" && "${wrap[@]}" node playwright-site.mjs "$@" "$list" "$dir" "${sizes[@]}") \
      >"$dir.out" 2>"$dir.log" || rc=$?
  fi
  local ms=$(($(now_ms) - start))
  if [ "$rc" != 0 ]; then
    failed=1
    echo "   $name FAILED (exit code $rc); its error output:"
    tail -5 "$dir.log" | sed 's/^/     /'
  elif ! check_files "$dir" "$list" "$side" 2>"$dir.check"; then
    failed=1
    echo "   $name: WRONG FILES:"
    head -5 "$dir.check" | sed 's/^/     /'
  else
    took=$ms
  fi
  rm -rf "$dir"
}

ours40=() ours10=() pw40=()
echo
echo "== a, b. $pages pages at --jobs 2, ours against Playwright; ours on $few pages ($runs runs)"
for ((r = 1; r <= runs; r++)); do
  if [ "$ours" = 1 ]; then
    run "ours$pages-$r" ours "$work/urls-$pages.txt" --jobs 2
    [ -n "$took" ] && ours40+=("$took")
    run "ours$few-$r" ours "$work/urls-$few.txt" --jobs 2
    [ -n "$took" ] && ours10+=("$took")
  fi
  if [ "$pw" = 1 ]; then
    run "pw$pages-$r" pw "$work/urls-$pages.txt" --jobs 2
    [ -n "$took" ] && pw40+=("$took")
    [ -n "$took" ] && echo "   Playwright run $r: page median $(json "$work/pw$pages-$r.out" r.pageMedian) ms, launch" \
      "$(json "$work/pw$pages-$r.out" r.launch) ms, in the script $(json "$work/pw$pages-$r.out" r.total) ms"
  fi
done
a_ours=$(median ${ours40[@]+"${ours40[@]}"})
a_few=$(median ${ours10[@]+"${ours10[@]}"})
a_pw=$(median ${pw40[@]+"${pw40[@]}"})
echo "ours, $pages pages:       ${a_ours:-n/a} ms (runs: ${ours40[*]:-none})"
echo "ours, $few pages:       ${a_few:-n/a} ms (runs: ${ours10[*]:-none})"
echo "Playwright, $pages pages: ${a_pw:-n/a} ms (runs: ${pw40[*]:-none})"

echo
echo "== c. Peak memory at --jobs 2, $pages pages (PSS of all processes)"
c_ours="" c_pw=""
if [ "$ours" = 1 ]; then
  run "mem-ours" ours "$work/urls-$pages.txt" --peakmem --jobs 2
  [ -n "$took" ] && c_ours=$(peak "$work/mem-ours.log")
  echo "ours:       ${c_ours:-n/a} MiB"
fi
if [ "$pw" = 1 ]; then
  run "mem-pw" pw "$work/urls-$pages.txt" --peakmem --jobs 2
  [ -n "$took" ] && c_pw=$(peak "$work/mem-pw.log")
  echo "Playwright: ${c_pw:-n/a} MiB"
fi

echo
echo "== d. Two browsers of one core each against one, $pages pages at --jobs 2 ($runs runs)"
# The flags our tool gives the browser it starts, less the pipe: here the browsers listen on a port.
remote_flags=(--headless --remote-debugging-port=0 --remote-debugging-address=127.0.0.1 --no-first-run
  --no-default-browser-check --disable-background-networking --disable-component-update --disable-sync
  --disable-breakpad --disable-crash-reporter --disable-default-apps --disable-extensions
  --disable-component-extensions-with-background-pages --disable-field-trial-config
  --disable-features=OptimizationHints,MediaRouter,NetworkTimeServiceQuerying,PreconnectToSearch,Translate,AutofillServerCommunication,InterestFeedContentSuggestions,CertificateTransparencyComponentUpdater,DialMediaRouteProvider
  --metrics-recording-only --password-store=basic --use-mock-keychain --disable-dev-shm-usage
  --disable-background-timer-throttling --disable-backgrounding-occluded-windows --disable-renderer-backgrounding
  --disable-hang-monitor --disable-ipc-flooding-protection --force-color-profile=srgb --mute-audio --noerrdialogs)
[ "$(id -u)" = 0 ] && remote_flags+=(--no-sandbox)
mapfile -t extra < <(chromium_offline_flags)
remote_flags+=(${extra[@]+"${extra[@]}"})
# start_remote CORE: a browser held to that core; its endpoint left in $endpoint.
start_remote() {
  local dir="$work/remote-$1" i port="" path=""
  mkdir -p "$dir"
  setsid taskset -c "$1" "$chromium" "${remote_flags[@]}" --user-data-dir="$dir/profile" about:blank \
    >"$dir/log" 2>&1 &
  remotes+=($!)
  for ((i = 0; i < 150; i++)); do
    if [ -f "$dir/profile/DevToolsActivePort" ]; then
      { read -r port && read -r path; } <"$dir/profile/DevToolsActivePort" || true
      [ -n "$port" ] && [ -n "$path" ] && break
    fi
    kill -0 "${remotes[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$port" ] || [ -z "$path" ]; then
    echo "the browser on core $1 gave no endpoint; its output:" >&2
    tail -5 "$dir/log" >&2
    return 1
  fi
  endpoint="ws://127.0.0.1:$port$path"
  if command -v curl >/dev/null; then
    echo "   core $1: $endpoint, $(curl -fsS "http://127.0.0.1:$port/json/version" | sed -n 's/.*"Browser": *"\([^"]*\)".*/\1/p')"
  else
    echo "   core $1: $endpoint"
  fi
}
d_one=() d_two=()
if [ "$(nproc)" -lt 2 ]; then
  echo "skipped: one core only"
elif start_remote 0 && one="$endpoint" && start_remote 1; then
  two="$endpoint"
  if [ "$ours" = 0 ] || [ "$remote" = 0 ]; then
    echo "skipped: the tool has no --urls or no --browser-url"
  else
    # Both browsers' caches warmed alike before the timed runs.
    run "remote-warm" ours "$work/urls-$pages.txt" --jobs 2 --browser-url "$one" --browser-url "$two"
    for ((r = 1; r <= runs; r++)); do
      run "remote1-$r" ours "$work/urls-$pages.txt" --jobs 2 --browser-url "$one"
      [ -n "$took" ] && d_one+=("$took")
      run "remote2-$r" ours "$work/urls-$pages.txt" --jobs 2 --browser-url "$one" --browser-url "$two"
      [ -n "$took" ] && d_two+=("$took")
    done
  fi
else
  failed=1
fi
d_1=$(median ${d_one[@]+"${d_one[@]}"})
d_2=$(median ${d_two[@]+"${d_two[@]}"})
pps() { awk -v ms="$1" -v n="$pages" 'BEGIN { if (ms == "") print "n/a"; else printf "%.2f", n * 1000 / ms }'; }
echo "one browser:  ${d_1:-n/a} ms, $(pps "$d_1") pages/s (runs: ${d_one[*]:-none})"
echo "two browsers: ${d_2:-n/a} ms, $(pps "$d_2") pages/s (runs: ${d_two[*]:-none})"

# Ratios whose goal is a floor, and sizes against a cap, as goal() does for ceilings.
at_least() { awk -v r="$1" -v g="$2" 'BEGIN { if (r == "n/a") print "n/a"; else print (r + 0 >= g + 0) ? "met" : "not met" }'; }
below() {
  if [ -z "$1" ]; then echo n/a; elif [ "$1" -lt "$2" ]; then echo met; else echo "not met"; fi
}
r_a=$(ratio "$a_ours" "$a_pw")
r_b=$(ratio "$a_ours" "$a_few")
r_d=$(ratio "$d_1" "$d_2")
echo
echo "== Summary ($runs runs; load average now $(load_average))"
printf '   %-44s %s\n' "a. ours / Playwright, $pages pages, --jobs 2" "$r_a (${a_ours:-n/a} / ${a_pw:-n/a} ms; goal <= 0.6: $(goal "$r_a" 0.6))"
printf '   %-44s %s\n' "b. ours $pages pages / $few pages" "$r_b (${a_ours:-n/a} / ${a_few:-n/a} ms; goal <= 4.4: $(goal "$r_b" 4.4))"
printf '   %-44s %s\n' "c. peak memory, ours" "${c_ours:-n/a} MiB (goal < 1536 MiB: $(below "$c_ours" 1536))"
printf '   %-44s %s\n' "   peak memory, Playwright" "${c_pw:-n/a} MiB"
printf '   %-44s %s\n' "d. pages/s, two browsers / one" "$r_d ($(pps "$d_2") / $(pps "$d_1"); goal >= 1.7: $(at_least "$r_d" 1.7))"
if [ "$failed" = 0 ]; then
  echo "   checks: every file written at its size"
else
  echo "   checks: FAILED (see above)"
fi
exit "$failed"
