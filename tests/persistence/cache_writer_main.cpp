// Écrit sans fin dans le cache (famille sans limite de nombre) par le vrai répartiteur et annonce chaque écriture répondue :
// « ok N » sur la sortie standard, vidée aussitôt. Usage : ventrel-cache-writer DOSSIER

#include <cstdio>
#include <string>

#include "app/command_table.hpp"
#include "app/setup.hpp"
#include "persistence/app_db.hpp"
#include "app_context/app_handle.hpp"
#include "commands/dispatch_and_wait.hpp"

int main(int argc, char** argv) {
    using namespace ventrel_lib;
    if (argc != 2) return 2;
    const app_context::AppHandle app(app_context::headless_platform(argv[1]));
    auto db = persistence::AppDb::open(app);
    if (!db) {
        std::fprintf(stderr, "%s\n", db.error().c_str());
        return 1;
    }
    app.state().manage(std::move(db).value());
    for (long n = 0;; ++n) {
        auto args = commands::parse_call_arguments(R"({"namespace":"ecmwf_route_weather_profile","key":"k)" + std::to_string(n) +
                                                   R"(","value":{"n":)" + std::to_string(n) + "}}");
        if (!commands::dispatch_and_wait(command_dispatcher(), app, "db_put_cache", std::move(args).value()).ok) return 1;
        std::printf("ok %ld\n", n);
        std::fflush(stdout);
    }
}
