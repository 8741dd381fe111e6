#pragma once

// Boucle des transferts : une poignée multi de libcurl servie par un seul fil à elle, qui
// attend dans curl_multi_poll ; un nouveau transfert la réveille par curl_multi_wakeup. Aucun
// transfert ne tient un fil du groupe bloquant, quelle que soit sa durée.

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"

namespace ventrel_lib::http {

class TransferLoop {
public:
    // Un transfert préparé : sa poignée easy, configurée, et sa conclusion. `finish` ou `cancel`
    // est appelée une seule fois, sur le fil de la boucle (ou sur celui de l'envoi, après l'arrêt).
    class Job {
    public:
        virtual ~Job() = default;
        virtual CURL* easy() const = 0;
        // Fin rendue par libcurl ; la poignée est déjà sortie de la poignée multi.
        virtual void finish(CURLcode code) = 0;
        // Le transfert n'a pas eu lieu, ou a été interrompu, parce que la boucle s'arrête.
        virtual void cancel() = 0;
    };

    static Result<std::unique_ptr<TransferLoop>> start();

    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;
    // Arrête la boucle : les transferts en cours sont annulés, leurs poignées libérées.
    ~TransferLoop();

    // Depuis n'importe quel fil. Après l'arrêt, le transfert est annulé tout de suite.
    void submit(std::unique_ptr<Job> job);

    // Annule tout ce qui est en cours et attend la fin du fil ; les envois suivants sont annulés.
    void stop();

private:
    struct MultiCleanup {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };

    explicit TransferLoop(CURLM* multi);
    void run();
    void add_arrivals(std::vector<std::unique_ptr<Job>>& arrivals);
    void collect_finished();
    void cancel_running();

    std::unique_ptr<CURLM, MultiCleanup> multi_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Job>> arrivals_;  // sous mutex_
    bool stopping_ = false;                       // sous mutex_
    std::once_flag joined_;
    // Sur le fil de la boucle seulement.
    std::unordered_map<CURL*, std::unique_ptr<Job>> running_;
    std::thread thread_;
};

}  // namespace ventrel_lib::http
