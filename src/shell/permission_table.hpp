#pragma once

// Table des permissions de la page : quelles opérations intégrées de la coquille un document
// peut appeler. Les commandes propres du programme n'y figurent pas : elles vont toujours au
// répartiteur.

#include <string>
#include <string_view>

namespace ventrel_lib::shell {

// Document appelant : servi par l'origine de l'application (« local ») ou non.
enum class CallerContext { Local, Remote };

enum class PermissionVerdict {
    OwnCommand,  // pas une opération de la coquille : au répartiteur
    Granted,
    Refused,     // opération connue, non accordée à cet appelant
};

PermissionVerdict check_permission(std::string_view operation, CallerContext context, std::string_view window_label);

// Nombre d'opérations accordées (à la fenêtre « main », documents locaux).
std::size_t granted_operation_count();

std::string not_allowed_by_acl(std::string_view operation);

}  // namespace ventrel_lib::shell
