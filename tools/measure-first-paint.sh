#!/usr/bin/env bash
# Mesure, de l'extérieur, le temps entre le lancement de Ventrel et l'avertissement de démarrage
# peint à l'écran (le libellé cyan du bouton « J’accepte » apparaît), sur un écran virtuel Xvfb
# 1600 × 1000 avec un dossier de données neuf à chaque essai. Chaque essai mesure aussi, juste
# après, le plancher de la plateforme (tools/first_paint_floor.cpp) : les deux s'alternent, et
# les médianes finissent la sortie. Usage : tools/measure-first-paint.sh [essais] [ANCIEN_BINAIRE]
# Avec un ancien binaire (une copie de build/src/ventrel d'avant un changement), chaque essai
# mesure dans l'ordre le binaire construit, l'ancien puis le plancher, et la sortie donne aussi le
# rapport des deux binaires, tiré des mêmes essais alternés.
# Seul le lancement de Ventrel prend le verrou du port 14300 partagé avec les essais de bout en bout.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=build/src/ventrel
floor=build/tools/first-paint-floor
probe=build/tools/pixel-probe
runs=${1:-5}
before=${2:-}
lock=/tmp/ventrel-port-14300.lock
# Zone du libellé du bouton d'acceptation dans la fenêtre de 1400 × 900 placée en (0, 0).
zone=(850 720 100 25)
accept_colour=00C8FF

display_number=$(( 200 + RANDOM % 500 ))
Xvfb ":$display_number" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
# Le cache (shaders GL compilés) reste d'un essai à l'autre, comme sur la machine d'un pilote ;
# le premier essai le remplit. Un cache par programme mesuré.
cache=$(mktemp -d)
trap 'kill $xvfb_pid 2>/dev/null; rm -rf "$cache"' EXIT
sleep 0.5
export DISPLAY=":$display_number"

# measure NOM [flock VERROU] PROGRAMME : temps en ms, ou vide si le pavé n'est pas apparu.
measure() {
  local name=$1
  shift
  local home
  home=$(mktemp -d)
  mkdir -p "$cache/$name"
  XDG_DATA_HOME="$home/share" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$cache/$name" HOME="$home" \
    "$@" "$probe" "${zone[@]}" "$accept_colour" 70 15000 -- "${!name}" 2>/dev/null || true
  rm -rf "$home"
  sleep 0.5
}

median() { sort -n | awk 'NF { v[++n] = $1 } END { if (n) print (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2); else print "—" }'; }

app_times=()
before_times=()
floor_times=()
for run in $(seq "$runs"); do
  app=$(measure binary flock "$lock")
  old=""
  [ -n "$before" ] && old=$(measure before flock "$lock")
  bare=$(measure floor)
  echo "essai $run : avertissement peint en ${app:-absent après 15 s} ms${before:+ ; ancien ${old:-absent après 15 s} ms} ;" \
    "plancher ${bare:-absent après 15 s} ms ; charge $(cut -d' ' -f1 /proc/loadavg)"
  [ -n "$app" ] && app_times+=("$app")
  [ -n "$old" ] && before_times+=("$old")
  [ -n "$bare" ] && floor_times+=("$bare")
done
app_median=$(printf '%s\n' "${app_times[@]}" | median)
floor_median=$(printf '%s\n' "${floor_times[@]}" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "—" }'; }
echo "médianes : Ventrel $app_median ms ; plancher $floor_median ms ; rapport $(ratio "$app_median" "$floor_median")"
if [ -n "$before" ]; then
  before_median=$(printf '%s\n' "${before_times[@]}" | median)
  echo "ancien binaire : $before_median ms ; rapport au plancher $(ratio "$before_median" "$floor_median") ;" \
    "nouveau ÷ ancien $(ratio "$app_median" "$before_median")"
fi
