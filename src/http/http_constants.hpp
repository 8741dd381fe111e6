#pragma once

// Réglages du client HTTP général du processus.

#include <chrono>
#include <string_view>

namespace ventrel_lib::http {

inline constexpr std::string_view GENERAL_USER_AGENT = "Mozilla/5.0 (compatible; Ventrel/1.0)";
inline constexpr std::chrono::seconds CONNECT_TIMEOUT{10};
// Plus longue attente de la donnée suivante ; aucune limite d'ensemble : un gros téléchargement
// régulier n'est jamais coupé.
inline constexpr std::chrono::seconds READ_STALL_TIMEOUT{30};
inline constexpr long MAX_REDIRECTS = 10;
// Plus longue attente de la boucle des transferts entre deux passages, comme celle de
// curl_easy_perform : l'abandon et le silence se voient au plus tard après ce délai.
inline constexpr std::chrono::milliseconds TRANSFER_CHECK_INTERVAL{1000};
// Attente de la boucle sans transfert en cours : un nouveau transfert la réveille de toute façon.
inline constexpr std::chrono::milliseconds TRANSFER_IDLE_WAIT{3'600'000};
// Pause après un échec de l'attente, pour ne pas tourner à vide.
inline constexpr std::chrono::milliseconds TRANSFER_RETRY_DELAY{10};

// Faisceau de certificats d'autorité qui remplace celui du système, seulement s'il est posé
// (les tests y mettent leur autorité de certification).
inline constexpr const char* CA_BUNDLE_ENV = "VENTREL_CA_BUNDLE";

}  // namespace ventrel_lib::http
