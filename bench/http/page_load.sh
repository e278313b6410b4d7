#!/usr/bin/env bash
# The page and the status answer under keep-alive load: wrk against the real
# executable, and against nginx serving the same app.html from another
# loopback port in the same run, so both meet the same machine load.
#
#   bench/http/page_load.sh [build folder]      (default: build-bench)
#
# Settings (environment): THREADS=2 CONNECTIONS=16 DURATION=10 (seconds)
# WARMUP=2 (seconds) ROUNDS=3 (page runs alternate trackwell, nginx, ...)
# PORT_WAIT=180 (seconds to wait for port 18765 to be free), KEEP_WORK=1
# (keep the temporary folder with both servers' logs for a look afterwards),
# NGINX_SENDFILE=on (off makes nginx copy the page through user space, as
# trackwell does only where the system refuses it a sealed copy or sendfile).
# The last line starts with "summary:" for bench/run.
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$repo/build-bench}"
exe="$build/trackwell"
page="$build/page/app.html"
threads="${THREADS:-2}"
connections="${CONNECTIONS:-16}"
duration="${DURATION:-10}"
warmup="${WARMUP:-2}"
rounds="${ROUNDS:-3}"
nginx_sendfile="${NGINX_SENDFILE:-on}"
port=18765

for tool in wrk nginx curl; do
  command -v "$tool" >/dev/null || { echo "page_load: $tool is missing (scripts/setup-deps installs it)" >&2; exit 1; }
done
[ -x "$exe" ] || { echo "page_load: no executable at $exe" >&2; exit 1; }
[ -f "$page" ] || { echo "page_load: no page at $page" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/trackwell-page-load-XXXXXX")"
trackwell_pid=""
nginx_pid=""

stop() {
  local pid="$1" signal="$2"
  [ -n "$pid" ] || return 0
  kill "-$signal" "$pid" 2>/dev/null || return 0
  # Bounded wait, then no more asking.
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  stop "$nginx_pid" QUIT
  stop "$trackwell_pid" TERM
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port_answers() {
  curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$1/" 2>/dev/null
}

# The product's port is shared with the tests that start the real
# executable; wait for one to finish rather than fail at once.
for _ in $(seq "${PORT_WAIT:-180}"); do
  port_answers "$port" || break
  sleep 1
done
if port_answers "$port"; then
  echo "page_load: port $port is busy (a test or another instance runs)" >&2
  exit 1
fi

# A private home and stand-ins for the browsers, so nothing opens and no
# user's data or keyring is touched.
mkdir -p "$work/home" "$work/localappdata" "$work/config" "$work/data" "$work/cache" "$work/bin"
for program in chromium google-chrome microsoft-edge xdg-open zenity; do
  printf '#!/bin/sh\nexit 0\n' >"$work/bin/$program"
  chmod 700 "$work/bin/$program"
done

env -i \
  HOME="$work/home" LOCALAPPDATA="$work/localappdata" \
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  PATH="$work/bin:/usr/bin:/bin" \
  "$exe" >"$work/trackwell.out" 2>"$work/trackwell.err" &
trackwell_pid=$!

# nginx on a free loopback port, everything under the temporary prefix.
nginx_port="$(node -e "const s=require('net').createServer();s.listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")"
mkdir -p "$work/nginx/www" "$work/nginx/temp"
cp "$page" "$work/nginx/www/app.html"
# Started by root, nginx would hand its workers to "nobody", who cannot
# read the private temporary folder; they keep the caller's account instead.
user_line=""
[ "$(id -u)" -ne 0 ] || user_line="user $(id -un) $(id -gn);"
cat >"$work/nginx/nginx.conf" <<EOF
$user_line
daemon off;
master_process on;
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/temp/body;
  proxy_temp_path $work/nginx/temp/proxy;
  fastcgi_temp_path $work/nginx/temp/fastcgi;
  uwsgi_temp_path $work/nginx/temp/uwsgi;
  scgi_temp_path $work/nginx/temp/scgi;
  sendfile $nginx_sendfile;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_timeout 65;
  keepalive_requests 100000000;
  # trackwell answers from memory; the cache spares nginx an open per request.
  open_file_cache max=16 inactive=60s;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/www;
    # The same headers as trackwell's page answer, so both send as much.
    location = / {
      default_type "text/html; charset=utf-8";
      add_header Cache-Control no-store;
      add_header X-Content-Type-Options nosniff;
      add_header X-Frame-Options DENY;
      add_header Referrer-Policy no-referrer;
      try_files /app.html =404;
    }
  }
}
EOF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
nginx_pid=$!

# The banner comes only once the port is bound, so what answers there is
# this process and not an instance that took the port meanwhile.
ready=""
for _ in $(seq 100); do
  if grep -q 'is running at' "$work/trackwell.out" && port_answers "$port" &&
    port_answers "$nginx_port"; then
    ready=1
    break
  fi
  kill -0 "$trackwell_pid" 2>/dev/null || break
  kill -0 "$nginx_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "page_load: servers did not start" >&2
  cat "$work/trackwell.err" "$work/nginx/error.log" >&2 2>/dev/null || true
  exit 1
fi

# Both must answer the same page, or the comparison means nothing.
curl -s --max-time 5 "http://127.0.0.1:$port/" -o "$work/from-trackwell.html"
curl -s --max-time 5 "http://127.0.0.1:$nginx_port/" -o "$work/from-nginx.html"
for server in trackwell nginx; do
  if ! cmp -s "$work/from-$server.html" "$page"; then
    echo "page_load: $server did not answer app.html unchanged" >&2
    exit 1
  fi
done
# The API answers only the window the program let in: a session had as the
# artist's second start has one.
session="$(cd "$repo" && node --input-type=module -e "
  import { sessionCookieFor } from './tests/browser/support/trackwell.mjs';
  console.log(await sessionCookieFor(process.argv[1]));" "$work/localappdata")"
status_code="$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 -H "Cookie: $session" "http://127.0.0.1:$port/api/status")"
[ "$status_code" = 200 ] || { echo "page_load: GET /api/status answered $status_code" >&2; exit 1; }

# Prints requests/s of one wrk run; fails on socket errors or non-2xx.
measure() {
  local url="$1" seconds="$2" output
  output="$(timeout $((seconds + 30)) wrk -t"$threads" -c"$connections" -d"${seconds}s" -H "Cookie: $session" "$url")"
  if grep -q -E 'Non-2xx|Socket errors' <<<"$output"; then
    echo "page_load: errors under load at $url:" >&2
    echo "$output" >&2
    return 1
  fi
  awk '/^Requests\/sec:/ { print $2 }' <<<"$output"
}

echo "wrk -t$threads -c$connections -d${duration}s, keep-alive; page $(stat -c %s "$page") bytes; nginx on port $nginx_port, sendfile $nginx_sendfile"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
measure "http://127.0.0.1:$port/" "$warmup" >/dev/null
measure "http://127.0.0.1:$nginx_port/" "$warmup" >/dev/null
measure "http://127.0.0.1:$port/api/status" "$warmup" >/dev/null

ours_total=0
theirs_total=0
ratios=()
for round in $(seq "$rounds"); do
  ours="$(measure "http://127.0.0.1:$port/" "$duration")"
  theirs="$(measure "http://127.0.0.1:$nginx_port/" "$duration")"
  ratio="$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')"
  ratios+=("$ratio")
  printf 'round %d: GET / trackwell %10.0f req/s   nginx %10.0f req/s   ratio %s\n' \
    "$round" "$ours" "$theirs" "$ratio"
  ours_total="$(awk -v a="$ours_total" -v b="$ours" 'BEGIN { print a + b }')"
  theirs_total="$(awk -v a="$theirs_total" -v b="$theirs" 'BEGIN { print a + b }')"
done
status="$(measure "http://127.0.0.1:$port/api/status" "$duration")"
for pid in "$trackwell_pid" "$nginx_pid"; do
  kill -0 "$pid" 2>/dev/null || { echo "page_load: a server ended during the run" >&2; exit 1; }
done
printf 'GET /api/status trackwell %10.0f req/s\n' "$status"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Each round's ratio sets both servers against the same moment's load; the
# median of them is the figure least moved by another program's burst.
median="$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END { print (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }')"
printf 'summary: page trackwell %.0f req/s, nginx %.0f req/s, ratio %.2f (median of %d rounds; aim: at least 1.0x nginx); /api/status %.0f req/s\n' \
  "$(awk -v a="$ours_total" -v n="$rounds" 'BEGIN { print a / n }')" \
  "$(awk -v a="$theirs_total" -v n="$rounds" 'BEGIN { print a / n }')" \
  "$median" "$rounds" "$status"
