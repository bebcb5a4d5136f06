# What the benchmark scripts share; sourced, not run.

sizes=(1024x768 1280x720 1600x900 1920x1080 480x320 768x1024 720x1280 1080x1920)
# The binary our programs use for headless work: the headless shell when it is installed.
if [ -z "${CHROMIUM:-}" ] && [ -x /usr/bin/chromium-headless-shell ]; then
  chromium=/usr/bin/chromium-headless-shell
else
  chromium="${CHROMIUM:-/usr/bin/chromium}"
fi
# Our programs take the same browser as the others.
export RESOLVISTA_BROWSER="$chromium" CHROMIUM="$chromium"

have_chromium() { [ -x "$chromium" ]; }
have_node() { command -v node >/dev/null && command -v npm >/dev/null; }

# Every browser runs off the network: in a private network namespace with only loopback, or,
# where none can be made, with every host name but 127.0.0.1 failing to resolve.
offline_rules='--host-resolver-rules="MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"'
if unshare -n sh -c 'ip link set lo up' 2>/dev/null; then
  namespace=1
else
  namespace=0
  echo "note: no private network namespace here (unshare -n); browsers get host resolver rules" >&2
  export RESOLVISTA_BROWSER_FLAGS="${RESOLVISTA_BROWSER_FLAGS:+$RESOLVISTA_BROWSER_FLAGS }$offline_rules"
  export PLAYWRIGHT_FLAGS="${PLAYWRIGHT_FLAGS:+$PLAYWRIGHT_FLAGS }$offline_rules"
fi
offline() {
  if [ "$namespace" = 1 ]; then
    unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
  else
    "$@"
  fi
}
# The flags headless Chromium's own command line then needs.
chromium_offline_flags() {
  [ "$namespace" = 1 ] || printf '%s\n' '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1'
}

# The --runs N option of the benchmark scripts: sets $runs (default $1) from the script's arguments,
# or exits 2 with its usage.
parse_runs() {
  runs="$1"
  shift
  while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs="$2"; shift 2 ;;
    *) echo "usage: bench/$(basename "$0") [--runs N]" >&2; exit 2 ;;
    esac
  done
  case "$runs" in '' | *[!0-9]* | 0) echo "--runs takes a positive number" >&2; exit 2 ;; esac
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The median of the numbers given.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) print ""; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# "a / b" with three decimals, or "n/a".
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 == 0) print "n/a"; else printf "%.3f", a / b }'; }
# "met" or "not met" for a ratio against its goal.
goal() { awk -v r="$1" -v g="$2" 'BEGIN { if (r == "n/a") print "n/a"; else print (r + 0 <= g + 0) ? "met" : "not met" }'; }

# WIDTHxHEIGHT of a JPEG or PNG file, from its header; empty when it is neither.
picture_size() {
  local -a b
  read -r -a b < <(od -An -tu1 -v -N 8192 "$1" 2>/dev/null | tr -s ' \n' '  ')
  if [ "${b[0]:-}" = 137 ] && [ "${b[1]:-}" = 80 ]; then # PNG: IHDR first
    echo "$(((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19]))x$(((b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23]))"
    return
  fi
  [ "${b[0]:-}" = 255 ] && [ "${b[1]:-}" = 216 ] || return 0
  local i=2 m
  while [ $((i + 8)) -lt ${#b[@]} ] && [ "${b[i]}" = 255 ]; do
    m=${b[i + 1]}
    if [ "$m" -ge 192 ] && [ "$m" -le 207 ] && [ "$m" != 196 ] && [ "$m" != 200 ] && [ "$m" != 204 ]; then
      echo "$(((b[i + 7] << 8) | b[i + 8]))x$(((b[i + 5] << 8) | b[i + 6]))"
      return
    fi
    i=$((i + 2 + ((b[i + 2] << 8) | b[i + 3])))
  done
}

# Installs playwright-core into $1 (once) and copies our scripts there; false with a message when
# Node.js is missing or the install fails.
setup_playwright() {
  if ! have_node; then
    echo "Node.js with npm not found: the Playwright side is skipped (apt-get install nodejs npm)"
    return 1
  fi
  if [ ! -d "$1/node_modules/playwright-core" ]; then
    mkdir -p "$1"
    if ! (cd "$1" && npm install --silent --no-audit --no-fund playwright-core >/dev/null); then
      echo "npm could not install playwright-core: the Playwright side is skipped"
      return 1
    fi
  fi
  cp "$bench_dir/playwright-loop.mjs" "$bench_dir/playwright-fullpage.mjs" "$bench_dir/playwright-site.mjs" "$1/"
}

# A field of the JSON line a Playwright script printed: json FILE EXPRESSION (on the object "r").
json() { node -e 'const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); console.log(eval(process.argv[2]) ?? "")' "$1" "$2"; }

# stop_server: ends the server serve_folder started, with its process group (killed after 5 s).
stop_server() {
  [ -n "${server:-}" ] || return 0
  local i
  kill -TERM -- "-$server" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do kill -0 -- "-$server" 2>/dev/null || break; sleep 0.1; done
  kill -KILL -- "-$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
}

# serve_folder DIR LOG: a web server for DIR on 127.0.0.1 (python3, else node), in a process group of
# its own; its pid left in $server, its port in $port. False with its output when it did not start.
serve_folder() {
  if command -v python3 >/dev/null; then
    setsid python3 -u -m http.server --bind 127.0.0.1 --directory "$1" 0 >"$2" 2>&1 &
  elif command -v node >/dev/null; then
    setsid node "$bench_dir/static-server.mjs" "$1" >"$2" 2>&1 &
  else
    echo "neither python3 nor node found: no server for $1" >&2
    return 1
  fi
  server=$!
  port=""
  local i
  for ((i = 0; i < 100; i++)); do
    port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$2")
    [ -n "$port" ] && return 0
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  echo "the server for $1 did not start:" >&2
  cat "$2" >&2
  return 1
}
