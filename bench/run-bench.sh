#!/usr/bin/env bash
# Snapshot benchmark: our run of the eight layout sizes on an already loaded page, beside
# Debian's headless Chromium once per size and (where Node.js is present) a one-browser
# Playwright loop, all on bench/pages/responsive.html. Other browsers run in a private network
# namespace: they look up outside hosts at start.
#   bench/run-bench.sh [--runs N]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs=5
[ "${1:-}" = "--runs" ] && runs="$2"
"$root/scripts/setup-deps" --bench
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target snapshot_bench resolvista-capture >/dev/null
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QT_QPA_PLATFORM=offscreen
page="$root/bench/pages/responsive.html"
sizes=(1024x768 1280x720 1600x900 1920x1080 480x320 768x1024 720x1280 1080x1920)
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
ms() { date +%s%3N; }

echo "== Resolvista: eight sizes of a loaded page (median of $runs runs)"
"$build/bench/snapshot_bench" --page "$page" --runs "$runs" --out "$out/ours" 2>/dev/null | tee "$out/ours.txt"
ours=$(sed -n 's/^all sizes median: \([0-9.]*\) ms/\1/p' "$out/ours.txt")

isolate() { if unshare -n true 2>/dev/null; then unshare -n "$@"; else "$@"; fi; }

chromium_total=""
if [ -x /usr/bin/chromium ]; then
  echo "== Chromium: one headless process per size"
  start=$(ms)
  for s in "${sizes[@]}"; do
    isolate /usr/bin/chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
      --disable-background-networking --disable-component-update --disable-sync \
      --user-data-dir="$(mktemp -d -p "$out")" --hide-scrollbars \
      --screenshot="$out/chromium-$s.png" --window-size="${s/x/,}" "file://$page" >/dev/null 2>&1 || true
  done
  chromium_total=$(( $(ms) - start ))
  echo "chromium total: $chromium_total ms"
else
  echo "== Chromium not installed (scripts/setup-deps --bench installs it): skipped"
fi

pw_loop=""
if command -v node >/dev/null && [ -x /usr/bin/chromium ]; then
  pwdir="$build/bench-node"
  if [ ! -d "$pwdir/node_modules/playwright-core" ]; then
    mkdir -p "$pwdir" && (cd "$pwdir" && npm install --silent --no-audit --no-fund playwright-core >/dev/null)
  fi
  cp "$root/bench/playwright-loop.mjs" "$pwdir/"
  echo "== Playwright: one browser, load once, resize and screenshot per size"
  result=$(cd "$pwdir" && isolate node playwright-loop.mjs "$page" "$out/pw" "${sizes[@]}")
  echo "$result"
  pw_loop=$(echo "$result" | sed -n 's/.*"loop":\([0-9]*\).*/\1/p')
  pw_total=$(echo "$result" | sed -n 's/.*"total":\([0-9]*\).*/\1/p')
fi

echo "== Summary"
echo "Resolvista, eight sizes of a loaded page: $ours ms"
[ -n "$chromium_total" ] && awk -v a="$ours" -v b="$chromium_total" 'BEGIN{printf "Chromium per-size commands: %d ms (ratio %.3f)\n", b, a/b}'
[ -n "$pw_loop" ] && awk -v a="$ours" -v b="$pw_loop" -v t="$pw_total" 'BEGIN{printf "Playwright capture loop: %d ms (ratio %.3f; with launch and load %d ms)\n", b, a/b, t}'
exit 0
