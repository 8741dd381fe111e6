#include "sia/sia_settings.hpp"

#include "common/ascii_case.hpp"
#include "http/url_text.hpp"

namespace ventrel_lib::sia {

bool SiaSettings::is_configured_host(std::string_view host) const {
    const std::string wanted = ascii_lower(host);
    for (const std::string* base : {&sofia_base_url, &eaip_base_url, &supaip_base_url}) {
        const auto parts = http::split_url(*base);
        if (parts && ascii_lower(parts->host) == wanted) return true;
    }
    return false;
}

}  // namespace ventrel_lib::sia
