#pragma once

// Poignée de l'application, copiable à volonté (« clone ») : valeurs gérées, bus d'événements,
// dossier de données et fenêtres de la coquille. La coquille fournit la plateforme ; les outils
// et les tests en fournissent une sans fenêtre.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "app_context/event_bus.hpp"
#include "app_context/managed_state.hpp"

namespace ventrel_lib::app_context {

class AppWindow {
public:
    virtual ~AppWindow() = default;
    virtual Status unminimize() = 0;
    virtual Status show() = 0;
    virtual Status focus() = 0;
};

class AppPlatform {
public:
    virtual ~AppPlatform() = default;
    // Dossier de données de l'application, sans rien créer.
    virtual Result<std::filesystem::path> application_data_directory() const = 0;
    // Fenêtre de cette étiquette, ou nullptr.
    virtual std::shared_ptr<AppWindow> window(std::string_view label) const = 0;
    // Événement du back-end vers la page, depuis n'importe quel fil ; perdu sans page.
    virtual void emit_to_page(std::string event, nlohmann::json payload) = 0;
};

class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<AppPlatform> platform);

    ManagedState& state() const { return core_->state; }
    EventBus& events() const { return core_->events; }
    Result<std::filesystem::path> application_data_directory() const {
        return core_->platform->application_data_directory();
    }
    std::shared_ptr<AppWindow> window(std::string_view label) const {
        return core_->platform->window(label);
    }
    void emit_page_event(std::string event, nlohmann::json payload) const {
        core_->platform->emit_to_page(std::move(event), std::move(payload));
    }

private:
    friend class WeakAppHandle;
    struct Core {
        explicit Core(std::shared_ptr<AppPlatform> p) : platform(std::move(p)) {}
        std::shared_ptr<AppPlatform> platform;
        ManagedState state;
        EventBus events;
    };
    explicit AppHandle(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<Core> core_;
};

// Poignée qui ne garde pas l'application en vie : pour ce que l'application elle-même retient
// (un auditeur de son bus), sans quoi elle se possède et n'est jamais libérée.
class WeakAppHandle {
public:
    explicit WeakAppHandle(const AppHandle& app) : core_(app.core_) {}
    std::optional<AppHandle> lock() const {
        auto core = core_.lock();
        if (!core) return std::nullopt;
        return AppHandle(std::move(core));
    }

private:
    std::weak_ptr<AppHandle::Core> core_;
};

// Plateforme sans fenêtre dont le dossier de données est donné (outils, tests).
std::shared_ptr<AppPlatform> headless_platform(std::filesystem::path data_directory);

}  // namespace ventrel_lib::app_context
