#pragma once

// Le vrai serveur de la boucle locale, sur un port libre et sur l'exécution partagée, le temps
// d'un test.

#include <cstdint>
#include <memory>

#include "loopback/feature_routes.hpp"
#include "loopback/router.hpp"
#include "proxies/proxy_settings.hpp"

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

// Le routeur de l'application avec ces relais et des places de fonctionnalités propres au test.
ventrel_lib::loopback::Router test_router(ventrel_lib::proxies::ProxySettings settings,
                                          const ventrel_lib::loopback::FeatureRoutes& features);

// Le serveur de l'application avec ces relais, sans route de fonctionnalité posée.
class RelayServer {
public:
    explicit RelayServer(ventrel_lib::proxies::ProxySettings settings)
        : server_(test_router(std::move(settings), features_)) {}

    std::uint16_t port() const { return server_.port(); }

private:
    ventrel_lib::loopback::FeatureRoutes features_;
    LoopbackServer server_;
};

}  // namespace ventrel_test
