#!/usr/bin/env bash
# A throw-away nginx content host on a free loopback port, for end-to-end tests and benchmarks.
#   nginx-host.sh start ROOT STATE_DIR [--no-ranges]  → prints the port; nginx runs until "stop"
#   nginx-host.sh stop STATE_DIR
# --no-ranges makes it answer every request with the whole file (200), as some hosts do. The
# access log (STATE_DIR/logs/access.log) has one line a request: "REQUEST" STATUS "RANGE".
set -euo pipefail
cmd="$1"; shift
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"
case "$cmd" in
  start)
    root="$(cd "$1" && pwd)"; state="$2"
    ranges_line=""
    [ "${3:-}" = "--no-ranges" ] && ranges_line="max_ranges 0;"
    mkdir -p "$state/logs" "$state/tmp"
    state="$(cd "$state" && pwd)"
    for attempt in 1 2 3 4 5 6 7 8; do
      port=$(( 20000 + (RANDOM % 20000) ))
      user_line=""
      [ "$(id -u)" -eq 0 ] && user_line="user root;"
      cat > "$state/nginx.conf" <<CONF
$user_line
worker_processes 2;
daemon on;
pid $state/nginx.pid;
error_log $state/logs/error.log warn;
events { worker_connections 1024; }
http {
  log_format host '"\$request" \$status "\$http_range"';
  access_log $state/logs/access.log host;
  client_body_temp_path $state/tmp/body;
  proxy_temp_path $state/tmp/proxy;
  fastcgi_temp_path $state/tmp/fastcgi;
  uwsgi_temp_path $state/tmp/uwsgi;
  scgi_temp_path $state/tmp/scgi;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  $ranges_line
  types { application/json json dat; application/octet-stream bin bundle; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $root;
    location / { try_files \$uri =404; }
  }
}
CONF
      if "$NGINX" -p "$state" -c "$state/nginx.conf" -e "$state/logs/error.log" 2>>"$state/logs/start.log"; then
        echo "$port" > "$state/port"
        echo "$port"
        exit 0
      fi
    done
    echo "nginx-host: could not start nginx (see $state/logs)" >&2
    exit 1
    ;;
  stop)
    state="$1"
    if [ -f "$state/nginx.pid" ]; then
      "$NGINX" -p "$state" -c "$state/nginx.conf" -e "$state/logs/error.log" -s stop 2>/dev/null || kill "$(cat "$state/nginx.pid")" 2>/dev/null || true
      for _ in $(seq 50); do [ -f "$state/nginx.pid" ] || break; sleep 0.05; done
    fi
    ;;
  *) echo "usage: nginx-host.sh start ROOT STATE_DIR | stop STATE_DIR" >&2; exit 2 ;;
esac
