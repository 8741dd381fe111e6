#!/usr/bin/env bash
# Mesure la route /oaci-data du serveur de l'application contre nginx, dans la même séance et sur
# les mêmes fichiers : plages aléatoires de 30 Kio d'une archive de 64 Mio (32 connexions, puis
# une) et un petit fichier de 1 390 octets entier (32 connexions). Notre côté est le vrai serveur
# (tools/loopback_bench_server.cpp : table des routes, exécution partagée et ses fils, port
# 14300) ; nginx a un seul worker avec sendfile. Tours alternés A B A B A B, wrk sur quatre fils
# (sur un seul, il plafonnait à 100 % d'un cœur : c'était lui qu'on mesurait).
#
#   tools/bench-loopback.sh [durée d'un tour, 5s par défaut] [tours, 3 par défaut] [petit : le seul petit fichier]
#
# VENTREL_BENCH_WRK_THREADS : fils de wrk (4 par défaut).
#
# Hors de la commande de test. Installe wrk et nginx-light au besoin. Tient le verrou du port
# 14300 tout du long : aucun autre serveur de l'application ne tourne pendant la mesure.
set -euo pipefail
cd "$(dirname "$0")/.."

duration="${1:-5s}"
rounds="${2:-3}"
cases="${3:-tout}"
client_threads="${VENTREL_BENCH_WRK_THREADS:-4}"
ours_port=14300
nginx_port="${VENTREL_BENCH_NGINX_PORT:-18432}"
archive_bytes=67108864
range_bytes=30720

if [ -z "${VENTREL_BENCH_LOCKED:-}" ]; then
  exec env VENTREL_BENCH_LOCKED=1 flock /tmp/ventrel-port-14300.lock "$0" "$@"
fi

scripts/install-deps --bench
# Seul le serveur de mesure est refait, sur quatre cœurs au plus (la machine est partagée).
cmake --build build --parallel 4 --target loopback-bench-server >/dev/null

work="$(mktemp -d)"
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/data"
head -c "$archive_bytes" /dev/urandom > "$work/data/archive.pmtiles"
head -c 1390 /dev/urandom > "$work/data/petit.pmtiles"
chmod -R a+rX "$work/data"

# Plages tirées au hasard, 30 Kio chacune, dans toute l'archive.
cat > "$work/plages.lua" <<LUA
math.randomseed(os.time())
request = function()
  local first = math.random(0, $archive_bytes - $range_bytes)
  return wrk.format("GET", wrk.path, { ["Range"] = "bytes=" .. first .. "-" .. (first + $range_bytes - 1) })
end
LUA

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
  default_type application/octet-stream;
  client_body_temp_path $work/body;
  server {
    listen 127.0.0.1:$nginx_port;
    location /oaci-data/ { alias $work/data/; add_header Access-Control-Allow-Origin *; }
  }
}
CONF

# Serveurs sur le processeur 0, wrk sur les autres : le client ne vole pas le processeur mesuré.
pin_server=(taskset -c 0)
pin_client=(taskset -c 1-"$(($(nproc) - 1))")
[ "$(nproc)" -ge 2 ] || { pin_server=(); pin_client=(); }

"${pin_server[@]}" build/tools/loopback-bench-server "$work/data" > "$work/ours.log" 2>&1 &
pids+=($!)
ours_pid=$!
"${pin_server[@]}" nginx -c "$work/nginx.conf" -e "$work/nginx-error.log" &
pids+=($!)

check() {
  local port="$1" file="$2" status
  for _ in $(seq 50); do
    status="$(curl -s -o /dev/null -w '%{http_code}' -H 'Range: bytes=0-99' "http://127.0.0.1:$port/oaci-data/$file")" || true
    [ "$status" = "206" ] && return 0
    sleep 0.1
  done
  echo "[bench] réponse $status pour $file sur le port $port" >&2
  cat "$work/ours.log" >&2
  exit 1
}
for port in "$ours_port" "$nginx_port"; do
  check "$port" archive.pmtiles
  check "$port" petit.pmtiles
done
cmp <(curl -s -H 'Range: bytes=1000-31719' "http://127.0.0.1:$ours_port/oaci-data/archive.pmtiles") \
  <(curl -s -H 'Range: bytes=1000-31719' "http://127.0.0.1:$nginx_port/oaci-data/archive.pmtiles")
# Le petit fichier entier : 200 et ses 1 390 octets des deux côtés, pas un refus plus rapide.
for port in "$ours_port" "$nginx_port"; do
  answer="$(curl -s -o "$work/entier" -w '%{http_code} %{size_download}' "http://127.0.0.1:$port/oaci-data/petit.pmtiles")"
  if [ "$answer" != "200 1390" ] || ! cmp -s "$work/entier" "$work/data/petit.pmtiles"; then
    echo "[bench] petit fichier entier sur le port $port : $answer" >&2
    exit 1
  fi
done
nginx_pid="$(cat "$work/nginx.pid")"
echo "fils du serveur : $(ls "/proc/$ours_pid/task" | wc -l) (sur un processeur) ; nginx : $(pgrep -P "$nginx_pid" | wc -l) worker"

# Requêtes par seconde d'un tour ; une réponse hors 2xx fait échouer la mesure.
requests_per_second() {
  local connections="$1" port="$2" file="$3" out
  shift 3
  # Temps processeur de wrk (utilisateur + système des enfants), par fil : au-delà de 80 % d'un
  # cœur, le client limite la mesure et il faut plus de fils.
  local times="$work/wrk.time"
  # wrk veut au moins une connexion par fil.
  local threads=$(( connections < client_threads ? connections : client_threads ))
  out="$( { TIMEFORMAT='%U %S'; time "${pin_client[@]}" wrk -t"$threads" -c"$connections" -d"$duration" "$@" \
            "http://127.0.0.1:$port/oaci-data/$file"; } 2>"$times")"
  if grep -q 'Non-2xx' <<<"$out"; then echo "[bench] réponses en erreur :" >&2; echo "$out" >&2; exit 1; fi
  awk -v d="${duration%s}" -v p="$port" -v t="$threads" '{
      load = 100 * ($1 + $2) / d / t
      printf "  wrk vers le port %s : %.0f %% d'"'"'un cœur par fil%s\n", p, load, (load > 80 ? " (client saturé : plus de fils)" : "")
    }' "$times" >&2
  awk '/Requests\/sec/ { print $2 }' <<<"$out"
}

# Un cas : tours alternés, chaque chiffre affiché, puis les médianes et leur rapport.
measure() {
  local label="$1" connections="$2" file="$3"
  shift 3
  local ours=() theirs=()
  requests_per_second "$connections" "$ours_port" "$file" "$@" >/dev/null
  requests_per_second "$connections" "$nginx_port" "$file" "$@" >/dev/null
  for _ in $(seq "$rounds"); do
    ours+=("$(requests_per_second "$connections" "$ours_port" "$file" "$@")")
    theirs+=("$(requests_per_second "$connections" "$nginx_port" "$file" "$@")")
  done
  awk -v l="$label" -v o="${ours[*]}" -v n="${theirs[*]}" '
    function median(list, values,   count, i, j, t) {
      count = split(list, values, " ")
      for (i = 1; i <= count; i++) for (j = i + 1; j <= count; j++) if (values[j] < values[i]) { t = values[i]; values[i] = values[j]; values[j] = t }
      return count % 2 ? values[(count + 1) / 2] : (values[count / 2] + values[count / 2 + 1]) / 2
    }
    BEGIN {
      printf "%s\n  ventrel : %s\n  nginx   : %s\n", l, o, n
      mo = median(o); mn = median(n)
      printf "  médianes : ventrel %.0f req/s, nginx %.0f req/s, rapport %.1f %%\n", mo, mn, 100 * mo / mn
    }'
}

echo "wrk -t$client_threads, tours de $duration alternés ($rounds de chaque côté) ; un processeur pour chaque serveur"
if [ "$cases" != petit ]; then
  measure "plages aléatoires de 30 Kio d'une archive de 64 Mio, 32 connexions" 32 archive.pmtiles -s "$work/plages.lua"
  measure "plages aléatoires de 30 Kio d'une archive de 64 Mio, 1 connexion" 1 archive.pmtiles -s "$work/plages.lua"
fi
measure "fichier de 1 390 octets entier, 32 connexions" 32 petit.pmtiles
echo "mémoire résidente maximale du serveur : $(awk '/VmHWM/ { print $2, $3 }' "/proc/$ours_pid/status")"
