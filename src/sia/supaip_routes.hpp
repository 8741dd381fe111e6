#pragma once

// Routes /sia/supaip/:year/:seq (métadonnées et texte) et /sia/supaip-pdf/:year/:seq (le PDF).

#include <memory>
#include <string>
#include <vector>

#include "http/http_client.hpp"
#include "loopback/route.hpp"
#include "sia/supaip_service.hpp"

namespace ventrel_lib::sia {

// Le service des SUP AIP sur le site `supaip_base_url` ; les PDF ne sont suivis que vers les hôtes
// de ces adresses du SIA (SOFIA, eAIP, site des SUP AIP).
std::shared_ptr<SupAipService> supaip_service(const std::string& supaip_base_url,
                                              const std::vector<std::string>& sia_base_urls,
                                              std::shared_ptr<const http::HttpClient> client);

// Les hôtes (en minuscules) de ces adresses.

loopback::Handler supaip_document_handler(std::shared_ptr<SupAipService> service);
loopback::Handler supaip_pdf_handler(std::shared_ptr<SupAipService> service);

}  // namespace ventrel_lib::sia
