#!/usr/bin/env bash
# Media server throughput against nginx (sendfile on) serving the same file
# in the same run, over loopback:
#   - whole-file GET of a 1 GiB file (curl, best of 3)
#   - 1 MiB GETs at random offsets, one client (wrk, 5 s); nginx both
#     closing each connection, as this server does, and with keep-alive
#   - small (1 KiB) range GETs, 32 concurrent clients (wrk, 5 s)
# The 1 GiB file is sparse: both servers read the same page-cache zeros, so
# the figures compare the servers, not the disk.
# Usage: bench/server/run.sh BUILD_DIR   (BENCH_SECONDS sets the wrk runs' length)
set -euo pipefail
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; fi
build="$(cd "${1:?usage: bench/server/run.sh BUILD_DIR}" && pwd)"
host="$build/bench/server/reelhome_bench_server_host"
seconds="${BENCH_SECONDS:-5}"
for tool in nginx wrk curl; do
  command -v "$tool" >/dev/null || { echo "server bench: $tool is missing (scripts/dev installs it)"; exit 1; }
done
[ -x "$host" ] || { echo "server bench: $host is not built"; exit 1; }

work="$(mktemp -d /tmp/reelhome-bench-server-XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

chmod 755 "$work"  # nginx workers run as an unprivileged user
mkdir -p "$work/www" "$work/nginx-temp"
truncate -s 1G "$work/www/media"
size=$(stat -c %s "$work/www/media")

free_port() {  # a loopback port that nothing answers on
  local port
  while :; do
    port=$(( 20000 + RANDOM % 40000 ))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}

nginx_port=$(free_port)
cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx-temp/body;
  proxy_temp_path $work/nginx-temp/proxy;
  fastcgi_temp_path $work/nginx-temp/fastcgi;
  uwsgi_temp_path $work/nginx-temp/uwsgi;
  scgi_temp_path $work/nginx-temp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" 2>"$work/nginx-start.log" &
pids+=($!)

"$host" "$work/www/media" > "$work/host-port" &
pids+=($!)

for _ in $(seq 50); do
  [ -s "$work/host-port" ] && curl -s -o /dev/null "http://127.0.0.1:$nginx_port/media" -r 0-0 && break
  sleep 0.1
done
reelhome_port=$(head -1 "$work/host-port")
[ -n "$reelhome_port" ] || { echo "server bench: the media server did not start"; exit 1; }
ours="http://127.0.0.1:$reelhome_port/media"
theirs="http://127.0.0.1:$nginx_port/media"

best_whole_file() {  # MB/s, best of 3
  local best=0
  for _ in 1 2 3; do
    local speed
    speed=$(curl -s -o /dev/null -w '%{speed_download}' "$1")
    best=$(awk -v a="$best" -v b="$speed" 'BEGIN { b /= 1e6; print (b > a ? b : a) }')
  done
  printf '%.1f' "$best"
}

cat > "$work/random_mib.lua" <<LUA
local size = $size
local piece = 1048576
request = function()
  local first = math.random(0, size - piece)
  return wrk.format("GET", "/media", { ["Range"] = "bytes=" .. first .. "-" .. (first + piece - 1) })
end
LUA
cat > "$work/random_mib_close.lua" <<LUA
local size = $size
local piece = 1048576
request = function()
  local first = math.random(0, size - piece)
  return wrk.format("GET", "/media", { ["Range"] = "bytes=" .. first .. "-" .. (first + piece - 1), ["Connection"] = "close" })
end
LUA
cat > "$work/small.lua" <<LUA
local size = $size
request = function()
  local first = math.random(0, size - 1024)
  return wrk.format("GET", "/media", { ["Range"] = "bytes=" .. first .. "-" .. (first + 1023) })
end
LUA
cat > "$work/small_close.lua" <<LUA
local size = $size
request = function()
  local first = math.random(0, size - 1024)
  return wrk.format("GET", "/media", { ["Range"] = "bytes=" .. first .. "-" .. (first + 1023), ["Connection"] = "close" })
end
LUA

# Prints "requests/s MB/s" from a wrk run.
wrk_figures() {
  local script="$1" connections="$2" url="$3"
  wrk -t "$(( connections < 2 ? 1 : 2 ))" -c "$connections" -d "${seconds}s" -s "$script" "$url" 2>/dev/null |
    awk '/^Requests\/sec/ {rps=$2}
         /^Transfer\/sec/ {v=$2; u=v; sub(/[0-9.]+/,"",u); sub(/[A-Za-z]+$/,"",v);
                           m=(u=="GB")?1024:(u=="MB")?1:(u=="KB")?1/1024:1/1048576; mbs=v*m*1.048576}
         END {printf "%.0f %.1f\n", rps, mbs}'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo "Whole-file GET of 1 GiB, MB/s (best of 3):"
w_ours=$(best_whole_file "$ours"); w_nginx=$(best_whole_file "$theirs")
echo "  reelhome $w_ours   nginx $w_nginx   ratio $(ratio "$w_ours" "$w_nginx")"

echo "1 MiB GETs at random offsets, 1 client, ${seconds}s:"
read -r r_rps_ours r_mbs_ours < <(wrk_figures "$work/random_mib.lua" 1 "$ours")
read -r r_rps_nginx_close r_mbs_nginx_close < <(wrk_figures "$work/random_mib_close.lua" 1 "$theirs")
read -r r_rps_nginx r_mbs_nginx < <(wrk_figures "$work/random_mib.lua" 1 "$theirs")
echo "  reelhome $r_mbs_ours MB/s ($r_rps_ours req/s, one request per connection)"
echo "  nginx    $r_mbs_nginx_close MB/s ($r_rps_nginx_close req/s) with Connection: close   ratio $(ratio "$r_mbs_ours" "$r_mbs_nginx_close")"
echo "  nginx    $r_mbs_nginx MB/s ($r_rps_nginx req/s) with keep-alive           ratio $(ratio "$r_mbs_ours" "$r_mbs_nginx")"

echo "1 KiB range GETs, 32 concurrent clients, ${seconds}s, requests/s:"
read -r s_ours _ < <(wrk_figures "$work/small.lua" 32 "$ours")
read -r s_nginx_close _ < <(wrk_figures "$work/small_close.lua" 32 "$theirs")
read -r s_nginx_keep _ < <(wrk_figures "$work/small.lua" 32 "$theirs")
echo "  reelhome $s_ours (one request per connection)"
echo "  nginx    $s_nginx_close with Connection: close   ratio $(ratio "$s_ours" "$s_nginx_close")"
echo "  nginx    $s_nginx_keep with keep-alive           ratio $(ratio "$s_ours" "$s_nginx_keep")"
