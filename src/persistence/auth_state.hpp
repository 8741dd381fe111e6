#pragma once

// Le compte connecté sur cette installation : une ligne de auth_state (id 1) qui ne garde que
// les noms des deux entrées du trousseau ; les jetons eux-mêmes vivent dans le trousseau.

#include <cstdint>
#include <optional>
#include <string>

#include "account/credential_store.hpp"
#include "account/remembered_credentials.hpp"
#include "common/result.hpp"
#include "persistence/app_db.hpp"

namespace ventrel_lib::persistence {

struct AuthState {
    std::string user_id;
    std::optional<std::string> email;
    std::string access_token;
    std::string refresh_token;
    std::int64_t jwt_exp_ms = 0;
    std::optional<std::string> role;
    std::optional<std::string> jwks_json;
    std::int64_t jwks_fetched_at_ms = 0;

    bool operator==(const AuthState&) const = default;
};

// Les trois opérations parlent au trousseau hors du verrou du magasin, et peuvent attendre
// longtemps (trousseau lent, demande de mot de passe) : jamais sur le fil de la fenêtre ni dans
// une commande qui répond sur le fil appelant ; une tâche les lance sur le groupe bloquant.

// Le compte, ou rien sans ligne. Une ligne dont un jeton a disparu du trousseau (trousseau vidé
// ou remplacé) se lit aussi comme rien, avec un avertissement : sans jeton le compte ne peut
// plus rien faire, et la connexion suivante réécrit la ligne.
Result<std::optional<AuthState>> read_auth_state(AppDb& db, account::CredentialStore& credentials);
// Pour une commande qui répond sur le fil appelant : la ligne et les jetons que le processus a
// déjà vus, sans appel au trousseau ni attente d'une opération du compte en cours. Un jeton pas
// encore lu (lecture du démarrage en cours, entrée absente) est un texte vide : il ne vérifie
// rien, et le compte se lit comme non connecté jusqu'à ce que la lecture l'apporte.
Result<std::optional<AuthState>> read_auth_state_in_memory(AppDb& db,
                                                           const account::RememberedCredentials& credentials);
// Jetons au trousseau, puis la ligne, créée ou remplacée en entier (updated_at_ms = now_ms).
Status write_auth_state(AppDb& db, account::CredentialStore& credentials, const AuthState& state);
// Retire la ligne et ses deux entrées ; un refus du trousseau laisse la ligne en place.
Status clear_auth_state(AppDb& db, account::CredentialStore& credentials);

}  // namespace ventrel_lib::persistence
