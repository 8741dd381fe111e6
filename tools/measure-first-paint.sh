#!/usr/bin/env bash
# Mesure le temps entre le lancement de Ventrel et la première image de la page à l'écran
# (écran virtuel Xvfb, dossier de données temporaire). Usage : tools/measure-first-paint.sh [essais]
set -euo pipefail
cd "$(dirname "$0")/.."
binary=build/src/ventrel
runs=${1:-5}
page_background="#0F1A2B"   # fond de l'écran de démarrage

display_number=$(( 200 + RANDOM % 500 ))
Xvfb ":$display_number" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null' EXIT
sleep 0.5
export DISPLAY=":$display_number"

# Le cache (shaders GL compilés) reste d'un essai à l'autre, comme sur la machine d'un pilote ;
# le premier essai le remplit.
cache=$(mktemp -d)
trap 'kill $xvfb_pid 2>/dev/null; rm -rf "$cache"' EXIT
for run in $(seq "$runs"); do
  home=$(mktemp -d)
  start=$(date +%s%N)
  XDG_DATA_HOME="$home/share" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$cache" HOME="$home" \
    "$binary" >/dev/null 2>&1 &
  app_pid=$!
  until [ "$(import -window root -crop 1x1+700+450 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1)" = "$page_background" ]; do
    sleep 0.02
    if [ $(( ($(date +%s%N) - start) / 1000000 )) -gt 15000 ]; then echo "essai $run : pas d'image après 15 s"; break; fi
  done
  echo "essai $run : $(( ($(date +%s%N) - start) / 1000000 )) ms"
  kill "$app_pid"; wait "$app_pid" 2>/dev/null || true
  rm -rf "$home"
done
