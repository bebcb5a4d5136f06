#!/usr/bin/env bash
# Picture comparison, side by side in one run on this machine with odiff (npm odiff-bin; its native
# program is run, not the Node.js wrapper) and pixelmatch (npm; decoded with jpeg-js and pngjs, as a
# Node.js script does), all with threshold 0.1 and anti-aliased pixels left out:
#   a. a pair of 1920x1080 JPEGs and a pair of full-height pages (1080x20235), one thread, the
#      difference picture written: a whole process per pair (goal: ours / odiff <= 0.5), and per
#      pair over 20 pairs in one process (ours --jobs 1 on two folders, odiff --server; pixelmatch
#      over 5 in one script; goal <= 0.5);
#   b. changed or not, ours against odiff --aa, on a table of pairs: identical, one pixel changed,
#      text moved by 1 px, re-encoded at another JPEG quality, anti-aliasing only; the counts of
#      pixelmatch 7 (the last that measures YIQ, as ours does) beside;
#   c. two folders of a made site's 40 pages x 8 sizes, on two cores: the time, and how many cores
#      the comparison kept busy ((user + system) / wall; goal: both);
#   d. the capture tool's site run of those 40 pages on two cores, with --baseline against one
#      without (goal: at most 1.15 times).
# The pictures are taken by our capture tool on the same Chromium; every browser and the site's
# server run in one private network namespace. Medians over --runs N runs (default 5; 3 for d).
# Exits 1 when a tool fails or an answer of b differs from odiff's; goals missed are only reported.
#
#   bench/diff-bench.sh [--runs N]
#
# Environment: BUILD_DIR (default build-bench; holds resolvista-diff and resolvista-capture),
# NODE_DIR (default BUILD_DIR/bench-node), SITE_DIR (default BUILD_DIR/bench-site), CHROMIUM.
set -euo pipefail
bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$bench_dir")"
source "$bench_dir/common.sh"
parse_runs 5 "$@"

build="$(realpath "${BUILD_DIR:-$root/build-bench}")"
node_dir="${NODE_DIR:-$build/bench-node}"
if [ "${RESOLVISTA_DIFF_BENCH_INSIDE:-}" != 1 ]; then
  # The peers come from the npm registry, before everything goes off the network.
  if have_node && { [ ! -d "$node_dir/node_modules/odiff-bin" ] || [ ! -d "$node_dir/node_modules/pixelmatch7" ]; }; then
    mkdir -p "$node_dir"
    (cd "$node_dir" && npm install --silent --no-audit --no-fund odiff-bin pixelmatch jpeg-js pngjs \
      pixelmatch7@npm:pixelmatch@7 >/dev/null) || echo "npm could not install odiff-bin and pixelmatch"
  fi
  export RESOLVISTA_DIFF_BENCH_INSIDE=1
  rc=0
  offline "$BASH" "$bench_dir/$(basename "${BASH_SOURCE[0]}")" --runs "$runs" || rc=$?
  exit "$rc"
fi

diff_tool="$build/resolvista-diff"
tool="$build/resolvista-capture"
site="${SITE_DIR:-$build/bench-site}"
for f in "$diff_tool" "$tool"; do
  [ -x "$f" ] || { echo "no $f: build the resolvista-diff and resolvista-capture targets (BUILD_DIR=$build)" >&2; exit 1; }
done
command -v convert >/dev/null || { echo "ImageMagick is needed (apt-get install imagemagick)" >&2; exit 1; }
have_chromium || { echo "Chromium not found at $chromium: no pictures to compare" >&2; exit 1; }

work="$(mktemp -d)"
server=""
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
failed=0
load_average() { cut -d' ' -f1-3 /proc/loadavg; }
echo "== Machine: $(nproc) cores, load average $(load_average); $("$chromium" --version 2>/dev/null | head -1)"

peers=0
if have_node; then
  cp "$bench_dir/pixelmatch-pairs.mjs" "$node_dir/"
  odiff=$(ls "$node_dir"/node_modules/@odiff/*/odiff 2>/dev/null | head -1 || true)
  if [ -x "${odiff:-}" ]; then
    peers=1
    echo "   odiff $("$odiff" --version 2>&1 | head -1), pixelmatch $(node -p 'require(process.argv[1]).version' \
      "$node_dir/node_modules/pixelmatch/package.json"), pixelmatch7 $(node -p 'require(process.argv[1]).version' \
      "$node_dir/node_modules/pixelmatch7/package.json"), Node.js $(node --version)"
  fi
fi
[ "$peers" = 1 ] || echo "note: no odiff or pixelmatch (Node.js with npm is needed): only our side is measured"
pm() { (cd "$node_dir" && node pixelmatch-pairs.mjs "$@"); }

# --- the pictures, taken by our own tool
pics="$work/pics"
mkdir -p "$pics"
variant() { sed "$2" "$bench_dir/pages/$1" >"$pics/$3"; }
cp "$bench_dir/pages/responsive.html" "$bench_dir/pages/longpage.html" "$pics/"
variant responsive.html 's/.hero h1 { margin: 0 0 16px; font-size: 44px; }/.hero h1 { margin: 0 0 16px; font-size: 44px; color: #ffe08a; }/' colour.html
variant responsive.html 's/.card h3 { margin: 16px 16px 8px;/.card h3 { position: relative; left: 1px; margin: 16px 16px 8px;/' moved.html
variant longpage.html 's/h3 { font-size: 20px; margin: 20px 0 6px; }/h3 { font-size: 20px; margin: 20px 0 6px; color: #8a1c1c; }/' longcolour.html
shoot() { # shoot OUT PAGE SIZE [OPTIONS...]
  local out="$1" page="$2" size="$3"
  shift 3
  "$tool" --out "$pics/$out" "$@" "$pics/$page" "$size" >/dev/null 2>"$pics/$out.log" || {
    echo "the capture tool failed on $page:" >&2
    tail -3 "$pics/$out.log" >&2
    exit 1
  }
}
echo "-- taking the pictures"
shoot a responsive.html 1920x1080
shoot b colour.html 1920x1080
shoot moved moved.html 1920x1080
shoot q70 responsive.html 1920x1080 --quality 70
shoot la longpage.html 1080x1920 --full-height
shoot lb longcolour.html 1080x1920 --full-height
small_a="$pics/a/1920x1080.jpg" small_b="$pics/b/1920x1080.jpg"
long_a="$pics/la/1080x1920.jpg" long_b="$pics/lb/1080x1920.jpg"
echo "   1920x1080: $(picture_size "$small_a"), full height: $(picture_size "$long_a") and $(picture_size "$long_b")"
[ "$(picture_size "$long_a")" = "$(picture_size "$long_b")" ] || { echo "the two full-height pictures differ in size" >&2; exit 1; }

# timed NAME OK_CODES CMD...: runs CMD $runs times; the median wall time in ms is left in $t (empty
# when a run ended with another exit code than OK_CODES, a space-separated list).
timed() {
  local name="$1" codes=" $2 " r start rc
  shift 2
  local -a all=()
  for ((r = 1; r <= runs; r++)); do
    start=$(now_ms)
    rc=0
    "$@" >"$work/$name.out" 2>"$work/$name.err" || rc=$?
    if [[ "$codes" != *" $rc "* ]]; then
      echo "   $name FAILED (exit code $rc):" >&2
      tail -3 "$work/$name.err" >&2
      failed=1
      t=""
      return
    fi
    all+=($(($(now_ms) - start)))
  done
  t=$(median "${all[@]}")
}

echo
echo "== a. One pair, one thread, the difference picture written ($runs runs)"
declare -A whole batch
for pair in small long; do
  if [ "$pair" = small ]; then a="$small_a" b="$small_b"; else a="$long_a" b="$long_b"; fi
  timed "ours-$pair" "5" "$diff_tool" --jobs 1 --out "$work/ours-$pair" "$a" "$b"
  whole[ours-$pair]=$t
  if [ "$peers" = 1 ]; then
    timed "odiff-$pair" "22" "$odiff" --aa "$a" "$b" "$work/odiff-$pair.png"
    whole[odiff-$pair]=$t
    timed "pm-$pair" "0" pm "$a" "$b" "$work/pm-$pair.png"
    whole[pm-$pair]=$t
  fi
  # The same over 20 pairs in one process of each.
  mkdir -p "$work/batch-$pair/base" "$work/batch-$pair/new"
  : >"$work/batch-$pair.jsonl"
  : >"$work/batch-$pair.list"
  for ((i = 1; i <= 20; i++)); do
    cp "$a" "$work/batch-$pair/base/p$i.jpg"
    cp "$b" "$work/batch-$pair/new/p$i.jpg"
    printf '{"requestId":%d,"base":"%s","compare":"%s","output":"%s","options":{"threshold":0.1,"antialiasing":true}}\n' \
      "$i" "$work/batch-$pair/base/p$i.jpg" "$work/batch-$pair/new/p$i.jpg" "$work/batch-$pair/od-$i.png" >>"$work/batch-$pair.jsonl"
    printf '%s\t%s\t%s\n' "$work/batch-$pair/base/p$i.jpg" "$work/batch-$pair/new/p$i.jpg" "$work/batch-$pair/pm-$i.png" \
      >>"$work/batch-$pair.list"
  done
  timed "ours-batch-$pair" "5" "$diff_tool" --jobs 1 --out "$work/batch-$pair/ours" "$work/batch-$pair/base" "$work/batch-$pair/new"
  batch[ours-$pair]=$(awk -v t="$t" 'BEGIN { if (t != "") printf "%.1f", t / 20 }')
  if [ "$peers" = 1 ]; then
    timed "odiff-batch-$pair" "0" sh -c '"$1" --server <"$2"' sh "$odiff" "$work/batch-$pair.jsonl"
    [ "$(grep -c '"match":false' "$work/odiff-batch-$pair.out" || true)" = 20 ] || {
      echo "   odiff --server did not answer every pair" >&2
      failed=1
    }
    batch[odiff-$pair]=$(awk -v t="$t" 'BEGIN { if (t != "") printf "%.1f", t / 20 }')
    # pixelmatch takes seconds a long pair: 5 of them make its figure.
    head -5 "$work/batch-$pair.list" >"$work/batch-$pair.list5"
    timed "pm-batch-$pair" "0" pm --list "$work/batch-$pair.list5"
    batch[pm-$pair]=$(awk -v t="$t" 'BEGIN { if (t != "") printf "%.1f", t / 5 }')
  fi
  echo "   $pair pair, a process each:   ours ${whole[ours-$pair]:-n/a} ms, odiff ${whole[odiff-$pair]:-n/a} ms, pixelmatch ${whole[pm-$pair]:-n/a} ms"
  echo "   $pair pair, per pair of 20:   ours ${batch[ours-$pair]:-n/a} ms, odiff ${batch[odiff-$pair]:-n/a} ms, pixelmatch ${batch[pm-$pair]:-n/a} ms"
done
echo "   our difference pictures: $(stat -c %s "$work/ours-small/1920x1080.diff.png") and $(stat -c %s "$work/ours-long/1080x1920.diff.png") bytes" \
  "(odiff's: $(stat -c %s "$work/odiff-small.png" 2>/dev/null || echo n/a) and $(stat -c %s "$work/odiff-long.png" 2>/dev/null || echo n/a))"

echo
echo "== b. Changed or not: ours against odiff --aa, threshold 0.1"
convert "$small_a" "$pics/a.png"
convert "$pics/a.png" -fill '#ff0000' -draw 'point 960,540' "$pics/a1.png"
rows=("identical|$small_a|$pics/a.jpg" "one pixel changed|$pics/a.png|$pics/a1.png"
  "text moved by 1 px|$small_a|$pics/moved/1920x1080.jpg" "JPEG quality 90 against 70|$small_a|$pics/q70/1920x1080.jpg"
  "anti-aliasing only|$root/tests/fixtures/diff/circle-a.png|$root/tests/fixtures/diff/circle-b.png"
  "a heading's colour|$small_a|$small_b")
cp "$small_a" "$pics/a.jpg"
agree=0 disagree=0
printf '   %-28s %-22s %-22s %s\n' "pair" "ours" "odiff --aa" "pixelmatch 7 (same pixels)"
for row in "${rows[@]}"; do
  IFS='|' read -r name a b <<<"$row"
  rc=0
  ours_line=$("$diff_tool" --jobs 1 "$a" "$b" 2>/dev/null) || rc=$?
  ours_count=$(sed -n 's/.*(\([0-9]*\) точек).*/\1/p' <<<"$ours_line")
  ours_verdict=$([ "$rc" = 5 ] && echo changed || { [ "$rc" = 0 ] && echo same || echo "exit $rc"; })
  [ "$rc" = 5 ] || ours_count=0
  od_verdict="n/a" od_count="" pm_count="n/a"
  if [ "$peers" = 1 ]; then
    rc=0
    od_line=$("$odiff" --aa "$a" "$b" 2>&1) || rc=$?
    od_count=$(sed -n 's/.*Found \([0-9]*\) different pixels.*/\1/p' <<<"$od_line")
    od_verdict=$([ "$rc" = 22 ] && echo changed || { [ "$rc" = 0 ] && echo same || echo "exit $rc"; })
    [ "$rc" = 0 ] && od_count=0
    # pixelmatch 7 on the same pixels as ours: JPEGs decoded by ImageMagick (libjpeg-turbo, as
    # ours) to PNG first, since jpeg-js decodes them a little differently.
    pa="$a" pb="$b"
    [[ "$a" == *.jpg ]] && { pa="$work/pm-a.png"; convert "$a" "$pa"; }
    [[ "$b" == *.jpg ]] && { pb="$work/pm-b.png"; convert "$b" "$pb"; }
    pm_count=$(pm --module pixelmatch7 "$pa" "$pb" "" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).counts[0]))')
    if [ "$ours_verdict" = "$od_verdict" ]; then agree=$((agree + 1)); else disagree=$((disagree + 1)); failed=1; fi
  fi
  printf '   %-28s %-22s %-22s %s\n' "$name" "$ours_verdict ($ours_count)" "$od_verdict (${od_count:-?})" "$pm_count"
done

echo
echo "== c. Two folders of 40 pages x 8 sizes on two cores ($runs runs)"
echo "-- making and serving the site in $site"
"$bench_dir/make-site.sh" "$site" 40
serve_folder "$site" "$work/server.log" || exit 1
sed "s|^|http://127.0.0.1:$port/|" "$site/pages.txt" >"$work/urls.txt"
css="$site/css/site.css"
cp "$css" "$work/site.css"
restore_css() { cp "$work/site.css" "$css"; }
trap 'restore_css; cleanup' EXIT
on_two_cores=(taskset -c 0,1)
cores=2
[ "$(nproc)" -ge 2 ] || { on_two_cores=(); cores=1; }
"${on_two_cores[@]}" "$tool" --urls "$work/urls.txt" --out "$work/f1" "${sizes[@]}" >/dev/null 2>"$work/f1.log" || {
  echo "the site run failed:" >&2
  tail -3 "$work/f1.log" >&2
  exit 1
}
# A change every page shows at every size: the second run differs everywhere a little.
printf '\nh2 { letter-spacing: 0.5px; }\n' >>"$css"
"${on_two_cores[@]}" "$tool" --urls "$work/urls.txt" --out "$work/f2" "${sizes[@]}" >/dev/null 2>"$work/f2.log" || {
  echo "the second site run failed:" >&2
  tail -3 "$work/f2.log" >&2
  exit 1
}
restore_css
files=$(find "$work/f1" -name '*.jpg' | wc -l)
c_walls=() c_busy=()
for ((r = 1; r <= runs; r++)); do
  rm -rf "$work/fdiff"
  rc=0
  /usr/bin/time -f '%e %U %S' -o "$work/fdiff.time" "${on_two_cores[@]}" "$diff_tool" --out "$work/fdiff" "$work/f1" "$work/f2" \
    >"$work/fdiff.out" 2>"$work/fdiff.err" || rc=$?
  if [ "$rc" != 5 ] && [ "$rc" != 0 ]; then
    echo "   resolvista-diff FAILED (exit code $rc)" >&2
    tail -3 "$work/fdiff.err" >&2
    failed=1
    break
  fi
  # GNU time puts "Command exited with non-zero status 5" first.
  read -r e u s < <(tail -1 "$work/fdiff.time")
  c_walls+=("$(awk -v e="$e" 'BEGIN { printf "%d", e * 1000 }')")
  c_busy+=("$(awk -v e="$e" -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", (u + s) / e }')")
done
c_wall=$(median ${c_walls[@]+"${c_walls[@]}"})
c_cores=$(median ${c_busy[@]+"${c_busy[@]}"})
changed=$(wc -l <"$work/fdiff.out")
echo "   $files pairs ($changed changed): ${c_wall:-n/a} ms, $(awk -v w="$c_wall" -v n="$files" 'BEGIN { if (w != "") printf "%.1f", w / n }') ms a pair, cores busy ${c_cores:-n/a} (runs: ${c_walls[*]:-none})"

echo
d_runs=$((runs < 3 ? runs : 3))
echo "== d. The site run on two cores, with --baseline and without ($d_runs runs)"
d_plain=() d_base=()
for ((r = 1; r <= d_runs; r++)); do
  for side in plain base; do
    rm -rf "$work/d-$side"
    extra=()
    [ "$side" = base ] && extra=(--baseline "$work/f1")
    start=$(now_ms)
    rc=0
    "${on_two_cores[@]}" "$tool" --urls "$work/urls.txt" --out "$work/d-$side" ${extra[@]+"${extra[@]}"} "${sizes[@]}" \
      >/dev/null 2>"$work/d-$side.log" || rc=$?
    ms=$(($(now_ms) - start))
    # Against its own earlier run the site is the same: 0; a page that draws differently each time: 5.
    if [ "$rc" != 0 ] && { [ "$side" = plain ] || [ "$rc" != 5 ]; }; then
      echo "   the $side run FAILED (exit code $rc)" >&2
      tail -3 "$work/d-$side.log" >&2
      failed=1
      continue
    fi
    [ "$side" = plain ] && d_plain+=("$ms") || d_base+=("$ms")
  done
done
d_p=$(median ${d_plain[@]+"${d_plain[@]}"})
d_b=$(median ${d_base[@]+"${d_base[@]}"})
echo "   without: ${d_p:-n/a} ms (runs: ${d_plain[*]:-none}); with --baseline: ${d_b:-n/a} ms (runs: ${d_base[*]:-none})"
echo "   the last run with --baseline: $(grep -h 'Сравнение с эталоном' "$work/d-base.log" 2>/dev/null || echo 'no comparison')"

at_least() { awk -v r="$1" -v g="$2" 'BEGIN { if (r !~ /^[0-9.]+$/) print "n/a"; else print (r + 0 >= g + 0) ? "met" : "not met" }'; }
r_small=$(ratio "${whole[ours-small]:-}" "${whole[odiff-small]:-}")
r_long=$(ratio "${whole[ours-long]:-}" "${whole[odiff-long]:-}")
rb_small=$(ratio "${batch[ours-small]:-}" "${batch[odiff-small]:-}")
rb_long=$(ratio "${batch[ours-long]:-}" "${batch[odiff-long]:-}")
p_small=$(ratio "${whole[ours-small]:-}" "${whole[pm-small]:-}")
p_long=$(ratio "${whole[ours-long]:-}" "${whole[pm-long]:-}")
r_d=$(ratio "$d_b" "$d_p")
echo
echo "== Summary ($runs runs; load average now $(load_average))"
printf '   %-46s %s\n' "a. 1920x1080, a process each: ours / odiff" "$r_small (goal <= 0.5: $(goal "$r_small" 0.5)); / pixelmatch $p_small"
printf '   %-46s %s\n' "   1080x20235, a process each: ours / odiff" "$r_long (goal <= 0.5: $(goal "$r_long" 0.5)); / pixelmatch $p_long"
printf '   %-46s %s\n' "   1920x1080, per pair of 20: ours / odiff" "$rb_small (goal <= 0.5: $(goal "$rb_small" 0.5))"
printf '   %-46s %s\n' "   1080x20235, per pair of 20: ours / odiff" "$rb_long (goal <= 0.5: $(goal "$rb_long" 0.5))"
printf '   %-46s %s\n' "b. answers as odiff's" "$agree of $((agree + disagree))"
printf '   %-46s %s\n' "c. cores busy comparing two folders" "${c_cores:-n/a} of $cores (goal: >= $(awk -v c="$cores" 'BEGIN { print c * 0.9 }'): $(at_least "${c_cores:-}" "$(awk -v c="$cores" 'BEGIN { print c * 0.9 }')"))"
printf '   %-46s %s\n' "d. site run with --baseline / without" "$r_d (goal <= 1.15: $(goal "$r_d" 1.15))"
[ "$failed" = 0 ] && echo "   checks: every run as expected" || echo "   checks: FAILED (see above)"
exit "$failed"
