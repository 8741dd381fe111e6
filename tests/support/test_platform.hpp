/*
 * Stands in for the application's platform and window, and records what is asked of them. Window
 * requests and page events go into two separate lists, each behind its own mutex, so the code
 * under test may call from several threads while the test reads. Readers get a copy taken under
 * the lock, which later calls do not change.
 */
#pragma once

// Plateforme de test : dossier de données donné, une fenêtre « main » qui note les requêtes.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_context/app_handle.hpp"

namespace ventrel_test {

class RecordingWindow final : public ventrel_lib::app_context::AppWindow {
public:
    ventrel_lib::Status unminimize() override { return note("unminimize"); }
    ventrel_lib::Status show() override { return note("show"); }
    ventrel_lib::Status focus() override { return note("focus"); }

    std::vector<std::string> requests() const {
        std::lock_guard guard(mutex_);
        return requests_;
    }

private:
    // Notes the request and reports success, so a caller never sees a window failure here.
    ventrel_lib::Status note(const char* request) {
        std::lock_guard guard(mutex_);
        requests_.emplace_back(request);
        return ventrel_lib::success();
    }
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

class TestPlatform final : public ventrel_lib::app_context::AppPlatform {
public:
    explicit TestPlatform(std::filesystem::path directory) : directory_(std::move(directory)) {}

    ventrel_lib::Result<std::filesystem::path> application_data_directory() const override { return directory_; }
    std::shared_ptr<ventrel_lib::app_context::AppWindow> window(std::string_view label) const override {
        // A label other than "main" gives a null pointer, as for a window that does not exist.
        return label == "main" ? main_window : nullptr;
    }
    void emit_to_page(std::string event, nlohmann::json payload) override {
        std::lock_guard guard(events_mutex_);
        events_.emplace_back(std::move(event), std::move(payload));
    }

    // Événements envoyés à la page, dans l'ordre.
    std::vector<std::pair<std::string, nlohmann::json>> events() const {
        std::lock_guard guard(events_mutex_);
        return events_;
    }

    // Public and shared, so a test can read the requests of the same window the application
    // receives.
    std::shared_ptr<RecordingWindow> main_window = std::make_shared<RecordingWindow>();

private:
    std::filesystem::path directory_;
    mutable std::mutex events_mutex_;
    std::vector<std::pair<std::string, nlohmann::json>> events_;
};

}  // namespace ventrel_test
