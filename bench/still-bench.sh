#!/usr/bin/env bash
# What a stable shot costs: the capture tool on the made site of 40 pages (bench/make-site.sh) served
# over HTTP on 127.0.0.1, eight sizes a page at --jobs 2, in three ways:
#   allow  --animations allow: the page as it is, no script of ours before the picture;
#   still  the default: motion stopped for each shot and let go after it;
#   masks  the default and three masks (--mask .brand --mask h1 --mask '.card img').
# The runs take turns, so that the machine's other load falls on each alike. For each way: the median
# of the runs' wall times, and the median over every shot of the runs of its own time (the manifest's
# "ms": the size set, the page held, laid out, photographed and written). Goal: the still shot costs at
# most 10 % over allow. Every run must write every file; exits 1 when one fails.
#
#   bench/still-bench.sh [--runs N]
#
# Environment: BUILD_DIR (default build-bench; holds resolvista-capture), SITE_DIR (where the site is
# made and kept; default BUILD_DIR/bench-site), CHROMIUM (default chromium-headless-shell).
set -euo pipefail
bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$bench_dir")"
source "$bench_dir/common.sh"
parse_runs 3 "$@"

if [ "${RESOLVISTA_STILL_BENCH_INSIDE:-}" != 1 ]; then
  export RESOLVISTA_STILL_BENCH_INSIDE=1
  rc=0
  offline "$BASH" "$bench_dir/$(basename "${BASH_SOURCE[0]}")" --runs "$runs" || rc=$?
  exit "$rc"
fi

if ! have_chromium; then
  echo "Chromium not found at $chromium: nothing can be measured (scripts/setup-deps installs it)"
  exit 0
fi
command -v node >/dev/null || { echo "Node.js is needed to read the manifests" >&2; exit 1; }
build="$(realpath "${BUILD_DIR:-$root/build-bench}")"
tool="$build/resolvista-capture"
site="${SITE_DIR:-$build/bench-site}"
[ -x "$tool" ] || { echo "no $tool: build the resolvista-capture target (BUILD_DIR=$build)" >&2; exit 1; }
"$tool" --help 2>&1 | grep -q -- '--animations' || { echo "$tool has no --animations" >&2; exit 1; }

work="$(mktemp -d)"
server=""
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $("$chromium" --version 2>/dev/null | head -1)"
"$bench_dir/make-site.sh" "$site" 40
serve_folder "$site" "$work/server.log" || exit 1
sed "s|^|http://127.0.0.1:$port/|" "$site/pages.txt" >"$work/urls.txt"

declare -A options=(
  [allow]="--animations allow"
  [still]=""
  [masks]="--mask .brand --mask h1 --mask .card\\ img"
)
ways=(allow still masks)
declare -A walls shots
failed=0
for ((r = 1; r <= runs; r++)); do
  for way in "${ways[@]}"; do
    out="$work/$way-$r"
    eval "extra=(${options[$way]})"
    start=$(now_ms)
    if ! "$tool" --urls "$work/urls.txt" --jobs 2 --out "$out" ${extra[@]+"${extra[@]}"} "${sizes[@]}" \
      >"$out.out" 2>"$out.log"; then
      echo "   $way run $r FAILED:"
      tail -5 "$out.log" | sed 's/^/     /'
      failed=1
      continue
    fi
    walls[$way]+="$(($(now_ms) - start)) "
    # Every shot written, and each one's own time.
    written=$(json "$out/manifest.json" 'r.pages.flatMap(p => p.shots).filter(s => s.status == "written").length')
    if [ "$written" != $((40 * ${#sizes[@]})) ]; then
      echo "   $way run $r: $written shots written, not $((40 * ${#sizes[@]}))"
      failed=1
    fi
    shots[$way]+="$(json "$out/manifest.json" 'r.pages.flatMap(p => p.shots).map(s => s.ms).join(" ")') "
    rm -rf "$out"
  done
done

echo
echo "== 40 pages x ${#sizes[@]} sizes at --jobs 2, $runs runs each"
for way in "${ways[@]}"; do
  # shellcheck disable=SC2086
  wall=$(median ${walls[$way]:-})
  # shellcheck disable=SC2086
  shot=$(median ${shots[$way]:-})
  printf '%-6s run %6s ms (runs: %s), shot median %s ms   %s\n' "$way" "${wall:-n/a}" "${walls[$way]:-none}" \
    "${shot:-n/a}" "${options[$way]:-(defaults)}"
  eval "wall_$way=\${wall:-}; shot_$way=\${shot:-}"
done
echo "still / allow: run $(ratio "$wall_still" "$wall_allow"), shot $(ratio "$shot_still" "$shot_allow")" \
  "(goal: <= 1.10: $(goal "$(ratio "$wall_still" "$wall_allow")" 1.10))"
echo "masks / allow: run $(ratio "$wall_masks" "$wall_allow"), shot $(ratio "$shot_masks" "$shot_allow")"
exit "$failed"
