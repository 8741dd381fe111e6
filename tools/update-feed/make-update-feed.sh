#!/usr/bin/env bash
# Flux de mise à jour d'essai : archive .tar.gz d'un arbre installé, signée au format minisign
# (préhaché « ED ») avec une clé jetable de tools/update-signing-key.sh, et son latest.json.
#
#   make-update-feed.sh DOSSIER VERSION ARBRE [NOTES]
#
# Écrit dans DOSSIER : cle-jetable.pem (à ne jamais publier), public-key.txt (la clé publique
# sous la forme du réglage VENTREL_UPDATE_PUBLIC_KEY), public-key.pub (texte minisign, pour
# minisign -V), ventrel-VERSION-linux-ARCH.tar.gz, sa signature .minisig et latest.json, dont
# l'adresse de l'archive est relative (le pair des essais la complète avec sa propre origine).
# ARCH : celle de la machine (uname -m), ou VENTREL_UPDATE_ARCH.
set -euo pipefail
out=${1:?usage: make-update-feed.sh DOSSIER VERSION ARBRE [NOTES]}
version=${2:?version manquante}
tree=${3:?arbre manquant}
notes=${4:-"## Nouveautés\n- Version $version."}
arch=${VENTREL_UPDATE_ARCH:-$(uname -m)}
here=$(cd "$(dirname "$0")" && pwd)

[ -f "$tree/ventrel" ] || { echo "make-update-feed: $tree/ventrel manque" >&2; exit 1; }
mkdir -p "$out"
key="$out/cle-jetable.pem"
rm -f "$key"
public_setting=$("$here/../update-signing-key.sh" "$key")
printf '%s\n' "$public_setting" > "$out/public-key.txt"
printf '%s' "$public_setting" | base64 -d > "$out/public-key.pub"
# Identifiant de la clé : les 8 octets qui suivent « Ed » dans la ligne de clé.
key_id=$(sed -n 2p "$out/public-key.pub" | base64 -d | head -c 10 | tail -c 8 | xxd -p)

name="ventrel-$version-linux-$arch.tar.gz"
tar -C "$tree" --owner=0 --group=0 --numeric-owner --sort=name -czf "$out/$name" .

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Signature de l'empreinte BLAKE2b-512, puis signature globale de (signature ‖ commentaire).
comment="version:$version file:$name"
openssl dgst -blake2b512 -binary "$out/$name" > "$work/digest"
openssl pkeyutl -sign -inkey "$key" -rawin -in "$work/digest" -out "$work/signature"
{ cat "$work/signature"; printf '%s' "$comment"; } > "$work/global-input"
openssl pkeyutl -sign -inkey "$key" -rawin -in "$work/global-input" -out "$work/global"
signature_line=$( { printf 'ED'; printf '%s' "$key_id" | xxd -r -p; cat "$work/signature"; } | base64 -w0)
printf 'untrusted comment: signature de la clé jetable des essais\n%s\ntrusted comment: %s\n%s\n' \
  "$signature_line" "$comment" "$(base64 -w0 < "$work/global")" > "$out/$name.minisig"

VERSION="$version" NOTES="$notes" NAME="$name" PLATFORM="linux-$arch" SIGNATURE="$(base64 -w0 < "$out/$name.minisig")" \
  node -e '
    const e = process.env;
    const feed = {
      version: e.VERSION,
      notes: e.NOTES.replace(/\\n/g, "\n"),
      pub_date: new Date().toISOString().replace(/\.\d{3}Z$/, "Z"),
      platforms: { [e.PLATFORM]: { url: e.NAME, signature: e.SIGNATURE } },
    };
    process.stdout.write(JSON.stringify(feed, null, 2) + "\n");
  ' > "$out/latest.json"
echo "$out/latest.json"
