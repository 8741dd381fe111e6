#pragma once

// Route « /pdf-staging » du serveur local : la page y poste le PDF brut (POST) et reçoit son
// numéro d'attente ; OPTIONS répond à la requête préalable de son fetch (type application/pdf).

#include <memory>

#include "loopback/route.hpp"
#include "pdf_staging/staging_store.hpp"

namespace ventrel_lib::pdf_staging {

// 200 {"id": n}, ou 400 « PDF attendu » pour un corps qui ne commence pas par « %PDF- ».
loopback::Handler pdf_staging_handler(std::shared_ptr<PdfStagingStore> store);

// 204 et les quatre en-têtes de la requête préalable, sans corps.
runtime::Task<loopback::Response> pdf_staging_preflight(const loopback::RouteRequest& request);

}  // namespace ventrel_lib::pdf_staging
