#pragma once

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace ventrel_test {

// En-tête « nom source source; nom … » lu en sources par directive.
inline std::map<std::string, std::vector<std::string>> policy_directives(std::string_view header) {
    std::map<std::string, std::vector<std::string>> directives;
    std::istringstream parts{std::string(header)};
    for (std::string part; std::getline(parts, part, ';');) {
        std::istringstream words(part);
        std::string name;
        words >> name;
        auto& sources = directives[name];
        for (std::string source; words >> source;) sources.push_back(source);
    }
    return directives;
}

// Valeurs des attributs nonce des éléments nommés, dans l'ordre du document.
inline std::vector<std::string> nonces_in(const std::string& body, std::string_view element) {
    const std::regex pattern("<" + std::string(element) + " nonce=\"([^\"]*)\"");
    std::vector<std::string> nonces;
    for (std::sregex_iterator it(body.begin(), body.end(), pattern), end; it != end; ++it) nonces.push_back((*it)[1]);
    return nonces;
}

}  // namespace ventrel_test
