#!/usr/bin/env bash
# Crée une paire de clés Ed25519 pour signer les mises à jour et affiche la clé publique au
# format attendu par la configuration (texte minisign de deux lignes, encodé en base64).
# La clé privée reste hors du dépôt : chemin donné en argument.
set -euo pipefail
private_key=${1:?usage: update-signing-key.sh CHEMIN_CLE_PRIVEE.pem}
[ -e "$private_key" ] || openssl genpkey -algorithm ed25519 -out "$private_key"
raw_public=$(openssl pkey -in "$private_key" -pubout -outform DER | tail -c 32 | xxd -p -c 64)
key_id=$(openssl rand -hex 8)
# Ligne de clé minisign : "Ed" + identifiant (8 octets, petit-boutiste) + clé publique (32 octets).
key_line=$( { printf 'Ed'; echo "$key_id" | xxd -r -p; echo "$raw_public" | xxd -r -p; } | base64 -w0)
key_id_upper=$(echo "$key_id" | fold -w2 | tac | tr -d '\n' | tr '[:lower:]' '[:upper:]')
printf 'untrusted comment: minisign public key %s\n%s\n' "$key_id_upper" "$key_line" | base64 -w0
echo
