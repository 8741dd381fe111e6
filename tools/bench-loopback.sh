#!/usr/bin/env bash
# Mesure le serveur de la boucle locale contre nginx, dans la même séance et sur les mêmes octets :
# un petit corps en mémoire et une plage de 30 Kio d'un fichier d'1 Mio. Un seul fil de service de
# chaque côté (notre serveur sur un fil, nginx avec un seul worker), wrk sur un fil.
#
#   tools/bench-loopback.sh [durée, 10s par défaut] [connexions, 32 par défaut]
#
# Hors de la commande de test. Installe wrk et nginx-light au besoin.
set -euo pipefail
cd "$(dirname "$0")/.."

duration="${1:-10s}"
connections="${2:-32}"
ours_port="${VENTREL_BENCH_PORT:-18431}"
nginx_port="${VENTREL_BENCH_NGINX_PORT:-18432}"
range_header="Range: bytes=0-30719"

scripts/install-deps --bench
scripts/build >/dev/null

work="$(mktemp -d)"
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www/plages"
printf 'ok\n' > "$work/www/petit"
head -c 1048576 /dev/urandom > "$work/www/plages/archive.pmtiles"
chmod -R a+rX "$work/www"

cat > "$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  open_file_cache max=16;
  open_file_cache_valid 600s;
  keepalive_requests 100000000;
  keepalive_timeout 120s;
  default_type text/plain;
  client_body_temp_path $work/body;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location / { add_header Access-Control-Allow-Origin *; }
  }
}
CONF

# Serveurs sur le processeur 0, wrk sur les autres : le client ne vole pas le fil mesuré.
pin_server=(taskset -c 0)
pin_client=(taskset -c 1-"$(($(nproc) - 1))")
[ "$(nproc)" -ge 2 ] || { pin_server=(); pin_client=(); }

"${pin_server[@]}" build/tools/loopback-bench-server "$ours_port" "$work/www/petit" "$work/www/plages" \
  > "$work/ours.log" 2>&1 &
pids+=($!)
"${pin_server[@]}" nginx -c "$work/nginx.conf" -e "$work/nginx-error.log" &
pids+=($!)

for port in "$ours_port" "$nginx_port"; do
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/petit" && break
    sleep 0.1
  done
done

requests_per_second() {
  "${pin_client[@]}" wrk -t1 -c"$connections" -d"$duration" "$@" | awk '/Requests\/sec/ { print $2 }'
}

check() {
  local status
  status="$(curl -s -o /dev/null -w '%{http_code}' "$@")"
  [ "$status" = "200" ] || [ "$status" = "206" ] || { echo "[bench] réponse $status pour $*" >&2; exit 1; }
}

report() {
  local label="$1" ours="$2" theirs="$3"
  awk -v l="$label" -v o="$ours" -v n="$theirs" \
    'BEGIN { printf "%-28s ventrel %10.0f req/s   nginx %10.0f req/s   rapport %5.1f %%\n", l, o, n, 100 * o / n }'
}

for target in petit plages/archive.pmtiles; do
  check -H "$range_header" "http://127.0.0.1:$ours_port/$target"
  check -H "$range_header" "http://127.0.0.1:$nginx_port/$target"
done

# Une passe d'échauffement, puis la mesure.
requests_per_second -d2s "http://127.0.0.1:$ours_port/petit" >/dev/null
requests_per_second -d2s "http://127.0.0.1:$nginx_port/petit" >/dev/null

small_ours="$(requests_per_second "http://127.0.0.1:$ours_port/petit")"
small_nginx="$(requests_per_second "http://127.0.0.1:$nginx_port/petit")"
range_ours="$(requests_per_second -H "$range_header" "http://127.0.0.1:$ours_port/plages/archive.pmtiles")"
range_nginx="$(requests_per_second -H "$range_header" "http://127.0.0.1:$nginx_port/plages/archive.pmtiles")"

echo "wrk -t1 -c$connections -d$duration ; un fil de service de chaque côté"
report "petit corps en mémoire" "$small_ours" "$small_nginx"
report "plage de 30 Kio" "$range_ours" "$range_nginx"
