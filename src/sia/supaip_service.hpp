#pragma once

// Recherche d'un SUP AIP dans la liste en vigueur du SIA, téléchargement de son PDF et texte
// extrait ; les deux caches du processus (LIST_CACHE, TEXT_CACHE) vivent ici.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "loopback/http_message.hpp"
#include "runtime/asio.hpp"
#include "sia/pdf_text.hpp"
#include "sia/supaip_list.hpp"

namespace ventrel_lib::sia {

using SupAipClock = std::function<std::chrono::steady_clock::time_point()>;

struct SupAipSettings {
    std::string base_url;  // site du SIA, sans barre finale
    // Hôtes des services du SIA configurés : seuls liens de PDF suivis depuis la liste.
    std::vector<std::string> document_hosts;
    // Aucun : le client général du processus.
    std::shared_ptr<const http::HttpClient> client;
    std::filesystem::path pdf_text_program = pdf_text_program_beside_executable();
    PdfTextLimits pdf_text_limits;
    SupAipClock now = [] { return std::chrono::steady_clock::now(); };
};

struct SupAipFailure {
    loopback::HttpStatus status;
    std::string message;
};

class SupAipService {
public:
    explicit SupAipService(SupAipSettings settings) : settings_(std::move(settings)) {}

    runtime::Task<Result<SupAipItem, SupAipFailure>> lookup_supaip(std::uint32_t year, std::uint32_t seq);
    runtime::Task<Result<std::string>> download_supaip_pdf(const std::string& url);
    // Le texte du document : TEXT_CACHE, sinon téléchargement et extraction sur le groupe bloquant.
    runtime::Task<Result<std::string>> document_text(const SupAipItem& item);

private:
    runtime::Task<Result<std::vector<SupAipItem>, SupAipFailure>> fetch_list();
    const http::HttpClient& client() const {
        return settings_.client != nullptr ? *settings_.client : http::http_client();
    }

    struct ListEntry {
        std::chrono::steady_clock::time_point fetched_at;
        std::vector<SupAipItem> items;
    };
    struct TextEntry {
        std::chrono::steady_clock::time_point extracted_at;
        std::string text;
    };

    SupAipSettings settings_;
    std::mutex list_mutex_;
    std::optional<ListEntry> list_cache_;  // LIST_CACHE
    std::optional<std::chrono::steady_clock::time_point> last_list_attempt_;
    std::mutex text_mutex_;
    std::map<std::string, TextEntry> text_cache_;  // TEXT_CACHE
};

}  // namespace ventrel_lib::sia
