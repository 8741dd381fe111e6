#pragma once

// Le vrai serveur de la boucle locale, sur un port libre et sur l'exécution partagée, le temps
// d'un test.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app_context/data_folders.hpp"
#include "loopback/router.hpp"
#include "pdf_staging/staging_store.hpp"
#include "proxies/proxy_settings.hpp"
#include "weather_cache/weather_service.hpp"

namespace ventrel_test {

class LoopbackServer {
public:
    explicit LoopbackServer(ventrel_lib::loopback::Router router);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }

    struct Listening;

private:
    std::shared_ptr<Listening> listening_;
    std::uint16_t port_ = 0;
};

// Relais tournés vers des pairs (adresses à remplir) ; client général, délais d'origine.
ventrel_lib::proxies::ProxySettings unreachable_upstreams();

// Le gestionnaire d'un test à la place de celui de la table, pour ce motif et cette méthode.
struct HandlerSwap {
    std::string pattern;
    ventrel_lib::loopback::Method method;
    ventrel_lib::loopback::Handler handler;
};

// Le routeur de l'application avec ces relais, ces dossiers (par défaut : aucun prêt) et les
// gestionnaires échangés ; un motif ou une méthode absents de la table lèvent une exception.
// `staging` : la file des PDF (par défaut une neuve, propre à ce routeur).
ventrel_lib::loopback::Router test_router(ventrel_lib::proxies::ProxySettings settings,
                                          const ventrel_lib::app_context::DataFolders& folders = {},
                                          std::vector<HandlerSwap> swaps = {},
                                          std::shared_ptr<ventrel_lib::pdf_staging::PdfStagingStore> staging = {},
                                          std::shared_ptr<const ventrel_lib::weather_cache::WeatherService> weather = {});

// Le serveur de l'application avec ces relais, sans dossier de données prêt.
class RelayServer {
public:
    explicit RelayServer(ventrel_lib::proxies::ProxySettings settings) : server_(test_router(std::move(settings))) {}

    std::uint16_t port() const { return server_.port(); }

private:
    LoopbackServer server_;
};

}  // namespace ventrel_test
