#pragma once

// Une seule copie de l'application par utilisateur et dossier de données : un lancement
// suivant remet ses arguments à la copie en marche par une prise Unix abstraite, puis s'arrête.

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ventrel_lib::shell {

struct LaunchNotice {
    std::vector<std::string> args;
    std::string cwd;
};

class SingleInstance {
public:
    enum class Outcome {
        Primary,            // cette copie écoute les lancements suivants
        HandedOver,         // une copie tournait déjà : l'avis lui est remis, ce processus s'arrête
        AloneNotListening,  // écoute impossible : démarrage normal, comme seule copie
    };

    using NoticeHandler = std::function<void(LaunchNotice)>;

    explicit SingleInstance(const std::filesystem::path& data_directory);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Sur le fil principal, avant la boucle d'événements ; les avis arrivent sur ce fil.
    Outcome claim(const LaunchNotice& own_launch, NoticeHandler on_notice);
    // Libère la prise (avant un redémarrage, pour que la nouvelle copie devienne la principale).
    void release();

private:
    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);
    bool hand_over(const LaunchNotice& notice);

    std::string socket_name_;
    GSocketService* service_ = nullptr;
    NoticeHandler on_notice_;
};

}  // namespace ventrel_lib::shell
