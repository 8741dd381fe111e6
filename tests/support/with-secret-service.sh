#!/bin/sh
# Lance une commande dans une session D-Bus privée munie d'un vrai Secret Service (gnome-keyring)
# dont le trousseau vit dans un dossier temporaire ; le démon et le bus s'arrêtent avec elle.
set -eu

for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool absent : lancer scripts/install-deps --test" >&2; exit 1; }
done

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
# Ni le trousseau ni les sockets de l'utilisateur ne sont touchés ; sans affichage, aucune fenêtre
# de demande ne peut attendre quelqu'un.
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
unset DISPLAY WAYLAND_DISPLAY

dbus-run-session -- sh -c '
  # Un mot de passe vide ferait demander celui du nouveau trousseau par une fenêtre.
  printf essai | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
  daemon=$!
  trap "kill $daemon 2>/dev/null; wait $daemon 2>/dev/null || true" EXIT
  # Attendre le nom sur le bus : sinon le premier appel ferait démarrer un second démon.
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then echo "le trousseau ne répond pas sur le bus" >&2; exit 1; fi
    sleep 0.1
  done
  "$@"
' with-secret-service "$@"
