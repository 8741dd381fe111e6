#!/usr/bin/env bash
# Mesure, de l'extérieur, le temps entre le lancement de Ventrel et l'avertissement de démarrage
# peint à l'écran (le libellé cyan du bouton « J’accepte » apparaît), sur un écran virtuel Xvfb
# 1600 × 1000 avec un dossier de données neuf à chaque essai. Usage : tools/measure-first-paint.sh [essais]
set -euo pipefail
cd "$(dirname "$0")/.."
binary=build/src/ventrel
probe=build/tools/pixel-probe
runs=${1:-5}
# Zone du libellé du bouton d'acceptation dans la fenêtre de 1400 × 900 placée en (0, 0).
zone=(850 720 100 25)
accept_colour=00C8FF

display_number=$(( 200 + RANDOM % 500 ))
Xvfb ":$display_number" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
# Le cache (shaders GL compilés) reste d'un essai à l'autre, comme sur la machine d'un pilote ;
# le premier essai le remplit.
cache=$(mktemp -d)
trap 'kill $xvfb_pid 2>/dev/null; rm -rf "$cache"' EXIT
sleep 0.5
export DISPLAY=":$display_number"

for run in $(seq "$runs"); do
  home=$(mktemp -d)
  elapsed=$(XDG_DATA_HOME="$home/share" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$cache" HOME="$home" \
    "$probe" "${zone[@]}" "$accept_colour" 70 15000 -- "$binary" 2>/dev/null) || elapsed="absent après 15 s"
  echo "essai $run : avertissement peint en $elapsed ms"
  rm -rf "$home"
  sleep 0.5
done
