#!/usr/bin/env bash
# Whole-process time of the capture tool for the eight layout sizes of one page, from its start to
# its exit, against a whole Playwright run (launch, load, one screenshot per size, close; where
# Node.js is present) and against headless Chromium, which takes one process per size. Every
# browser runs off the network. The median of several runs is shown, with the ratios; then the
# peak memory (PSS of all processes) of one more run of the tool and of Playwright.
#
#   bench/compare-cli.sh [path/to/resolvista-capture]
#
# Environment: RUNS (default 5), PAGE (default bench/pages/responsive.html), CHROMIUM (default
# chromium-headless-shell, else /usr/bin/chromium), PEAKMEM (the peakmem program; without it no memory is measured), NODE_DIR
# (where playwright-core is installed; default bench-node beside the tool).
# Goals: the tool at most 0.5 of Playwright's time and 1/6 of Chromium's.
set -euo pipefail

bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$bench_dir")"
source "$bench_dir/common.sh"
tool="${1:-${RESOLVISTA_CAPTURE:-$root/build/resolvista-capture}}"
page="$(realpath "${PAGE:-$bench_dir/pages/responsive.html}")"
runs="${RUNS:-5}"
node_dir="${NODE_DIR:-$(dirname "$tool")/bench-node}"
peakmem="${PEAKMEM:-}"

if [ ! -x "$tool" ]; then
  echo "no capture tool at $tool (build the resolvista-capture target or pass its path)" >&2
  exit 1
fi
[ -f "$page" ] || { echo "no page at $page" >&2; exit 1; }
if ! have_chromium; then
  echo "Chromium not found at $chromium: nothing to compare (scripts/setup-deps installs it)"
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Fails the whole comparison when a side did not write all eight files at their sizes.
check_files() { # dir extension
  local bad=0 s got
  for s in "${sizes[@]}"; do
    got="$(picture_size "$1/$s.$2")"
    if [ "$got" != "$s" ]; then
      echo "$1/$s.$2: ${got:-missing or unreadable}, not $s" >&2
      bad=1
    fi
  done
  return $bad
}

ours=()
for ((r = 1; r <= runs; r++)); do
  out="$work/ours-$r"
  start=$(now_ms)
  if ! offline "$tool" --out "$out" "file://$page" "${sizes[@]}" >/dev/null 2>"$work/ours-$r.log"; then
    echo "resolvista-capture failed:" >&2
    cat "$work/ours-$r.log" >&2
    exit 1
  fi
  ours+=($(($(now_ms) - start)))
  check_files "$out" jpg || exit 1
done
ours_ms=$(median "${ours[@]}")
echo "resolvista-capture, 8 sizes, whole process: ${ours_ms} ms (median of ${ours[*]})"

pw_ms=""
if setup_playwright "$node_dir"; then
  pw=()
  for ((r = 1; r <= runs; r++)); do
    out="$work/pw-$r"
    start=$(now_ms)
    if ! (cd "$node_dir" && offline node playwright-loop.mjs "$page" "$out" "${sizes[@]}") >"$work/pw-$r.json" 2>"$work/pw-$r.log"; then
      echo "the Playwright run failed:" >&2
      tail -20 "$work/pw-$r.log" >&2
      exit 1
    fi
    pw+=($(($(now_ms) - start)))
    check_files "$out" jpg || exit 1
  done
  pw_ms=$(median "${pw[@]}")
  echo "Playwright, 8 sizes, whole node process:  ${pw_ms} ms (median of ${pw[*]})"
fi

mapfile -t extra < <(chromium_offline_flags)
theirs=()
for ((r = 1; r <= runs; r++)); do
  out="$work/chromium-$r"
  mkdir -p "$out"
  start=$(now_ms)
  for s in "${sizes[@]}"; do
    profile="$(mktemp -d -p "$work")"
    offline "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
      --disable-background-networking --disable-component-update --disable-sync "${extra[@]}" \
      --user-data-dir="$profile" --hide-scrollbars --screenshot="$out/$s.png" \
      --window-size="${s/x/,}" "file://$page" >>"$work/chromium-$r.log" 2>&1 || true
  done
  theirs+=($(($(now_ms) - start)))
  check_files "$out" png || { echo "Chromium did not write every file; see its output:" >&2; tail -20 "$work/chromium-$r.log" >&2; exit 1; }
done
theirs_ms=$(median "${theirs[@]}")
echo "Chromium headless, 8 processes:          ${theirs_ms} ms (median of ${theirs[*]})"

r_pw=$(ratio "$ours_ms" "$pw_ms")
r_ch=$(ratio "$ours_ms" "$theirs_ms")
echo "ratio ours / Playwright whole run: $r_pw; goal <= 0.5: $(goal "$r_pw" 0.5)"
echo "ratio ours / Chromium processes: $r_ch; goal <= 0.167 (1/6): $(goal "$r_ch" 0.1667)"

if [ -n "$peakmem" ] && [ -x "$peakmem" ]; then
  if offline "$peakmem" "$tool" --out "$work/mem-ours" "file://$page" "${sizes[@]}" >/dev/null 2>"$work/mem-ours.log"; then
    echo "resolvista-capture peak memory: $(sed -n 's/^peak memory (all processes, PSS): \([0-9]*\) MiB$/\1/p' "$work/mem-ours.log") MiB (PSS, all processes)"
  fi
  if [ -n "$pw_ms" ] &&
    (cd "$node_dir" && offline "$peakmem" node playwright-loop.mjs "$page" "$work/mem-pw" "${sizes[@]}") >/dev/null 2>"$work/mem-pw.log"; then
    echo "Playwright whole run peak memory: $(sed -n 's/^peak memory (all processes, PSS): \([0-9]*\) MiB$/\1/p' "$work/mem-pw.log") MiB (PSS, all processes)"
  fi
fi
