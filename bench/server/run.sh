#!/usr/bin/env bash
# Media server throughput against nginx (sendfile on) serving the same file
# in the same run, over loopback:
#   - whole-file GET of a 1 GiB file (curl)
#   - 1 MiB GETs at random offsets, one client (wrk), one request per
#     connection for both servers (the same requests, with "Connection:
#     close"); nginx keeping the connection alive is shown for information
#   - small (1 KiB) range GETs, 32 concurrent clients (wrk), likewise
# Each measurement is repeated in BENCH_ROUNDS rounds (3 unless set), the
# servers taking turns to go first. Figures are medians over the rounds and
# a ratio is the median of the rounds' own ratios, so a burst of load from
# elsewhere on the machine weighs on both servers alike. The server's CPU
# time per request (all threads of ours, nginx's one worker) is the figure
# that moves least when the machine is busy.
# The 1 GiB file is sparse and read once before measuring: both servers read
# the same page-cache zeros, so the figures compare the servers, not the
# disk, and neither pays for filling the cache.
# Usage: bench/server/run.sh BUILD_DIR   (BENCH_SECONDS sets the wrk runs' length)
set -euo pipefail
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; fi
build="$(cd "${1:?usage: bench/server/run.sh BUILD_DIR}" && pwd)"
host="$build/bench/server/reelhome_bench_server_host"
seconds="${BENCH_SECONDS:-5}"
rounds="${BENCH_ROUNDS:-3}"
for tool in nginx wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "server bench: $tool is missing (scripts/dev installs it)"; exit 1; }
done
[ -x "$host" ] || { echo "server bench: $host is not built"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/reelhome-bench-server-XXXXXX")"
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
cat "$work/www/media" > /dev/null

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
nginx_master=$!

"$host" "$work/www/media" > "$work/host-port" &
pids+=($!)
host_pid=$!

for _ in $(seq 50); do
  [ -s "$work/host-port" ] && curl -s -o /dev/null "http://127.0.0.1:$nginx_port/media" -r 0-0 && break
  sleep 0.1
done
reelhome_port=$(head -1 "$work/host-port")
[ -n "$reelhome_port" ] || { echo "server bench: the media server did not start"; exit 1; }
nginx_worker=$(pgrep -P "$nginx_master" | head -1)
[ -n "$nginx_worker" ] || { echo "server bench: nginx did not start its worker"; exit 1; }
ours="http://127.0.0.1:$reelhome_port/media"
theirs="http://127.0.0.1:$nginx_port/media"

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

whole_file() {  # MB/s of one GET
  curl -s -o /dev/null -w '%{speed_download}' "$1" | awk '{ printf "%.1f", $1 / 1e6 }'
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Prints "requests/s MB/s server-CPU-µs-per-request" from a wrk run.
wrk_figures() {
  local script="$1" connections="$2" url="$3" server_pid="$4" before after
  before=$(cpu_ticks "$server_pid")
  wrk -t "$(( connections < 2 ? 1 : 2 ))" -c "$connections" -d "${seconds}s" -s "$script" "$url" 2>/dev/null > "$work/wrk.out"
  after=$(cpu_ticks "$server_pid")
  awk -v ticks=$(( after - before )) -v hz="$(getconf CLK_TCK)" \
      '/ requests in / {n=$1}
       /^Requests\/sec/ {rps=$2}
       /^Transfer\/sec/ {v=$2; u=v; sub(/[0-9.]+/,"",u); sub(/[A-Za-z]+$/,"",v);
                         m=(u=="GB")?1024:(u=="MB")?1:(u=="KB")?1/1024:1/1048576; mbs=v*m*1.048576}
       END {printf "%.0f %.1f %.0f\n", rps, mbs, (n > 0 ? ticks * 1e6 / hz / n : 0)}' "$work/wrk.out"
}

# record KEY VALUE keeps one round's figure; summary KEY REFERENCE prints
# the medians of both and the median of the rounds' ratios KEY / REFERENCE.
record() { echo "$1 $2" >> "$work/figures"; }
summary() {
  python3 -c '
import statistics, sys
figures = {}
for line in open(sys.argv[1]):
    key, value = line.split()
    figures.setdefault(key, []).append(float(value))
ours, theirs = figures[sys.argv[2]], figures[sys.argv[3]]
ratios = [a / b for a, b in zip(ours, theirs) if b > 0]
ratio = f"{statistics.median(ratios):.2f}" if ratios else "n/a"
print(f"{statistics.median(ours):.1f} {statistics.median(theirs):.1f} {ratio}")
' "$work/figures" "$1" "$2"
}

# Runs both measurements once per round, taking turns to go first.
in_rounds() {
  local round
  for round in $(seq "$rounds"); do
    if (( round % 2 )); then "$1"; "$2"; else "$2"; "$1"; fi
  done
}

whole_ours() { record whole_ours "$(whole_file "$ours")"; }
whole_nginx() { record whole_nginx "$(whole_file "$theirs")"; }
random_ours() {
  local rps mbs cpu
  read -r rps mbs cpu < <(wrk_figures "$work/random_mib_close.lua" 1 "$ours" "$host_pid")
  record random_ours "$mbs"; record random_ours_rps "$rps"; record random_ours_cpu "$cpu"
}
random_nginx() {
  local rps mbs cpu
  read -r rps mbs cpu < <(wrk_figures "$work/random_mib_close.lua" 1 "$theirs" "$nginx_worker")
  record random_nginx "$mbs"; record random_nginx_rps "$rps"; record random_nginx_cpu "$cpu"
  read -r rps mbs cpu < <(wrk_figures "$work/random_mib.lua" 1 "$theirs" "$nginx_worker")
  record random_nginx_keep "$mbs"
}
small_ours() {
  local rps mbs cpu
  read -r rps mbs cpu < <(wrk_figures "$work/small_close.lua" 32 "$ours" "$host_pid")
  record small_ours "$rps"; record small_ours_cpu "$cpu"
}
small_nginx() {
  local rps mbs cpu
  read -r rps mbs cpu < <(wrk_figures "$work/small_close.lua" 32 "$theirs" "$nginx_worker")
  record small_nginx "$rps"; record small_nginx_cpu "$cpu"
  read -r rps mbs cpu < <(wrk_figures "$work/small.lua" 32 "$theirs" "$nginx_worker")
  record small_nginx_keep "$rps"
}

: > "$work/figures"
echo "Medians of $rounds rounds; a ratio is the median of the rounds' own ratios."

in_rounds whole_ours whole_nginx
echo "Whole-file GET of 1 GiB, MB/s:"
read -r a b r < <(summary whole_ours whole_nginx)
echo "  reelhome $a   nginx $b   ratio $r"

in_rounds random_ours random_nginx
echo "1 MiB GETs at random offsets, 1 client, one request per connection, ${seconds}s:"
read -r a b r < <(summary random_ours random_nginx)
read -r ar br _ < <(summary random_ours_rps random_nginx_rps)
echo "  reelhome $a MB/s ($ar req/s)   nginx $b MB/s ($br req/s)   ratio $r"
read -r a b r < <(summary random_ours_cpu random_nginx_cpu)
echo "  server CPU per request: reelhome $a µs   nginx $b µs   ratio $r"
read -r _ b r < <(summary random_ours random_nginx_keep)
echo "  (nginx keeping the connection alive: $b MB/s, ratio $r)"

in_rounds small_ours small_nginx
echo "1 KiB range GETs, 32 concurrent clients, one request per connection, ${seconds}s, requests/s:"
read -r a b r < <(summary small_ours small_nginx)
echo "  reelhome $a   nginx $b   ratio $r"
read -r a b r < <(summary small_ours_cpu small_nginx_cpu)
echo "  server CPU per request: reelhome $a µs   nginx $b µs   ratio $r"
read -r _ b r < <(summary small_ours small_nginx_keep)
echo "  (nginx keeping the connections alive: $b, ratio $r)"
